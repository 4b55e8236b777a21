#include "serial/netroutines.h"

#include <QFileInfo>
#include <QLibrary>

#include "companions.h"
#include "serial/netport.h"
#include "serial/seriallog.h"

namespace kt {

namespace {

NetRoutinesMaker g_maker = nullptr;

// The module's entry: the routines made with new, owned by the caller.
using ModuleEntry = NetRoutines *(*)(const std::function<QString(int)> *nameOf);
// Looked up as a string, so it must equal the extern "C" name the module exports; the compiler
// cannot check that name or the signature behind it.
constexpr char kModuleEntry[] = "kt_make_net_routines";

// After construction either entry is set or missing holds the reason, which NoNetRoutines then
// reports.
struct Module
{
    ModuleEntry entry = nullptr;
    QString missing;   // why not loaded

    Module()
    {
        const QStringList places = NetRoutinesModulePlaces();
        for (const QString &place : places) {
            // Only an absent file moves the search on. The first file found decides: if it fails
            // to load or lacks the entry, later places are not tried.
            if (!QFileInfo(place).isFile())
                continue;
            // Destroying a QLibrary does not unload it, so entry stays valid after this local is
            // gone.
            QLibrary library(place);
            if (!library.load()) {
                missing = QStringLiteral("%1 could not be loaded (%2)").arg(place, library.errorString());
                return;
            }
            entry = reinterpret_cast<ModuleEntry>(library.resolve(kModuleEntry));
            if (!entry)
                missing = QStringLiteral("%1 is not the network routines' module").arg(place);
            // Loaded to the end: its routines live as long as the program.
            return;
        }
        missing = QStringLiteral("network ports need the module %1 (looked for %2)")
                      .arg(QStringLiteral(KT_NET_MODULE), places.join(QStringLiteral(" and ")));
    }
};

// Routines that open nothing: this program has no network ports.
class NoNetRoutines : public NetRoutines
{
public:
    NoNetRoutines(std::function<QString(int)> nameOf, QString why) : m_nameOf(std::move(nameOf)), m_why(std::move(why))
    {
        qCInfo(lcSerial).noquote() << m_why;
    }
    // No port ever opens here, so the calls that need an open one answer kBadPort.
    int sio_open(int) override { return sio::kOpenFailed; }
    int sio_close(int) override { return sio::kBadPort; }
    int sio_ioctl(int, int, int) override { return sio::kBadPort; }
    int sio_flowctrl(int, int) override { return sio::kBadPort; }
    int sio_DTR(int, int) override { return sio::kBadPort; }
    int sio_RTS(int, int) override { return sio::kBadPort; }
    int sio_getbaud(int) override { return sio::kBadPort; }
    int sio_SetWriteTimeouts(int, int) override { return sio::kBadPort; }
    int sio_GetWriteTimeouts(int, int &) override { return sio::kBadPort; }
    int sio_read(int, char *, int) override { return sio::kBadPort; }
    int sio_write(int, const char *, int) override { return sio::kBadPort; }
    QString sio_device(int port) const override { return m_nameOf(port); }
    bool sio_present(int) override { return false; }
    QString sio_lasterror(int) const override { return m_why; }
    QString sio_describe(int port) const override { return m_nameOf(port); }
    PortProbe sio_probe(int port) override
    {
        PortProbe p;
        p.device = m_nameOf(port);
        p.state = PortProbe::Other;
        p.reason = m_why;
        return p;
    }
    // Judged by the name alone: a port can exist here and still refuse to open.
    bool sio_exists(int port) const override { return LooksLikeNetPort(m_nameOf(port)); }
    int sio_notify(int, std::function<void()>) override { return sio::kBadPort; }
    int sio_delayus(int) override { return 0; }
    bool connected(int) const override { return false; }

private:
    std::function<QString(int)> m_nameOf;
    QString m_why;
};

} // namespace

void SetNetRoutinesMaker(NetRoutinesMaker maker) { g_maker = maker; }

QStringList NetRoutinesModulePlaces()
{
    return CompanionPlaces(QStringLiteral(KT_NET_MODULE), QStringLiteral(KT_NET_MODULE_FROM_BIN));
}

std::unique_ptr<NetRoutines> MakeNetRoutines(std::function<QString(int)> nameOf)
{
    if (g_maker)
        return g_maker(std::move(nameOf));
    static const Module module;
    // The module gets a pointer to this local and copies the function during the call, so nothing
    // refers to it afterwards.
    if (module.entry)
        return std::unique_ptr<NetRoutines>(module.entry(&nameOf));
    return std::make_unique<NoNetRoutines>(std::move(nameOf), module.missing);
}

} // namespace kt
