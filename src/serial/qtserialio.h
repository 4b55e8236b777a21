#pragma once
// The serial routines over QSerialPort, with port numbers resolved through
// the port map.
#include <QHash>
#include <QObject>
#include <QSet>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "serial/boundedopen.h"
#include "serial/portmap.h"
#include "serial/sio.h"
#include "serial/tickcount.h"

class QFileSystemWatcher;
class QSerialPort;

namespace kt {

// How long what the system says of its ports (descriptions, VID:PID, which
// devices there are) is taken as still true by the port list, unless the
// devices change meanwhile: asking costs about 14 ms.
constexpr std::chrono::milliseconds kPortDetailsLifetime{1000};

class QtSerialIo : public SerialIo
{
public:
    // `rebuild`, when given, makes the map anew for sio_refresh (main passes
    // PortMap::fromEnvironment); without it the map stays as given.
    // `clock` (default GetTickCount) times what the system said of its ports.
    explicit QtSerialIo(PortMap map = PortMap::fromEnvironment(), std::function<PortMap()> rebuild = {},
                        TickSource clock = {});
    ~QtSerialIo() override;

    const PortMap &portMap() const { return m_map; }

    int sio_open(int port) override;
    // Opened on a thread of its own (OpenLater): `done` comes from the
    // event loop once the device answered, or when it did not in time.
    void sio_openlater(int port, std::function<void(int)> done) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int level) override;
    int sio_RTS(int port, int level) override;
    int sio_getbaud(int port) override;
    int sio_SetWriteTimeouts(int port, int ms) override;
    int sio_GetWriteTimeouts(int port, int &ms) override;
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;
    QString sio_device(int port) const override;
    bool sio_present(int port) override;
    QString sio_lasterror(int port) const override;
    QString sio_describe(int port) const override { return m_map.describe(port); }
    PortProbe sio_probe(int port) override;
    // The last look; the first call looks at once (every port tried at the
    // same time, each bounded).
    QVector<SurveyedPort> sio_survey() override;
    // A fresh look on a thread of its own: every port tried at once, and the
    // system asked for its ports again only when the devices changed or
    // what it said is older than kPortDetailsLifetime.
    bool sio_resurvey(std::function<void()> fresh) override;
    void sio_refresh() override;
    bool sio_exists(int port) const override;
    // Forwards QSerialPort::readyRead.
    int sio_notify(int port, std::function<void()> ready) override;

private:
    struct Open;
    struct Look;
    struct Pending;
    // A look at the ports that needs nothing of this object: runnable on any
    // thread. `details`: the system is asked for its ports again.
    std::function<Look()> lookAtPorts(bool details) const;
    void adopt(const Look &look);
    bool detailsStale() const;

    Open *find(int port) const;
    // Why `port` cannot be opened now (a negative code), or 0.
    int openRefused(int port);
    // Takes the port an open of `port` brought (null unless `trial` says
    // Opened) as the open one; sio_open's result.
    int takeOpened(int port, std::unique_ptr<QSerialPort> opened, const TrialOpen &trial);
    int fail(int port, int code, const QString &why);
    // Raises or lowers DTR or RTS; a port without modem lines takes it as done.
    int setModemLine(int port, const char *line, bool (QSerialPort::*set)(bool), int level);

    PortMap m_map;
    std::function<PortMap()> m_rebuild;
    QHash<int, std::shared_ptr<Open>> m_open;
    QHash<int, std::function<void()>> m_opening;   // opens under way, and how to give each up
    QHash<int, QString> m_lastError;

    QVector<SurveyedPort> m_survey;
    bool m_surveyed = false;
    TickSource m_clock;
    quint32 m_detailsAt = 0;   // tick when the system was last asked
    // Set by the device folder's watcher; read when a look starts.
    std::shared_ptr<std::atomic<bool>> m_devicesChanged = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    // Receives the looks' results on this object's thread; gone with it,
    // and with it any result still on its way.
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<Pending> m_pending;   // the look under way, if any
};

// Whether a failed DTR or RTS change means only that the port has no modem
// lines (`qtError` a QSerialPort::SerialPortError, with Qt's text for it).
bool isNoModemLinesError(int qtError, const QString &qtErrorText);

// A sentence for the user on why `path` could not be opened: the system's
// reason and, for a permission error, the group that owns the node and the
// command that adds the user to it. Nothing about the node is changed.
QString describeOpenFailure(const QString &path, int qtError, const QString &qtErrorText);

} // namespace kt
