#include "serial/qtserialio.h"

#include <cerrno>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <mutex>
#include <QSerialPort>
#include <QSerialPortInfo>

#include "serial/boundedopen.h"
#include "serial/netport.h"
#include "serial/portprobe.h"
#include "serial/ratetable.h"

#ifdef Q_OS_WIN
#include <winerror.h>
#endif

namespace kt {

namespace {
// A write timeout the port starts with until the connection sets its own.
constexpr int kDefaultWriteTimeoutMs = 100;
// Where the kernel buffers more than this, QSerialPort stops reading from the
// device, so a flooding line cannot grow the process's memory without bound.
constexpr qint64 kReadBufferBytes = 64 * 1024;
} // namespace

struct QtSerialIo::Open {
    std::unique_ptr<QSerialPort> port;
    QString path;
    int writeTimeoutMs = kDefaultWriteTimeoutMs;
    QMetaObject::Connection ready;
};

struct QtSerialIo::Look {
    bool details = false;   // `map` is the system's answer anew
    PortMap map;
    QVector<SurveyedPort> ports;
};

// The look under way, shared with its thread. `context` is cleared when the
// routines go, so that a late look reports to nobody.
struct QtSerialIo::Pending {
    std::mutex mutex;
    QObject *context = nullptr;
    std::function<void()> fresh;   // the latest caller's
};

QtSerialIo::QtSerialIo(PortMap map, std::function<PortMap()> rebuild, TickSource clock)
    : m_map(std::move(map)), m_rebuild(std::move(rebuild)), m_clock(clock ? std::move(clock) : &GetTickCount),
      m_context(std::make_unique<QObject>())
{
    m_detailsAt = m_clock();
#ifdef Q_OS_UNIX
    // An adapter plugged in or out adds or removes its node in /dev; a
    // watcher there costs nothing until it does.
    if (m_rebuild) {
        m_watcher = std::make_unique<QFileSystemWatcher>(QStringList{QStringLiteral("/dev")});
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_context.get(),
                         [changed = m_devicesChanged] { changed->store(true); });
    }
#endif
}

namespace {
// The device itself rather than a name for it: a symlink and its target
// are one device with one lock, so two programs cannot hold it under two
// names.
QString openName(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// A device that did not answer its open in time: unavailable.
PortProbe openTimedOut(const QString &path)
{
    return TimedOutOpen(path, std::chrono::duration<double>(kOpenTimeLimit).count());
}
} // namespace

namespace {
// What a trial open of `path` found, for the user.
PortProbe Classified(const QString &path, const TrialOpen &trial)
{
    PortProbe p;
    p.device = path;
    if (trial.outcome == TrialOpen::Opened) {
        p.state = PortProbe::Ok;
        return p;
    }
    if (trial.outcome == TrialOpen::TimedOut)
        return openTimedOut(path);
    return ClassifyRefusedOpen(path, trial.qtError, trial.errorText, NodeFactsOf(path));
}

bool NoNode(const QString &path)
{
#ifdef Q_OS_UNIX
    // A device is a node; Windows' port names (COM3) are no files.
    return !QFileInfo::exists(path);
#else
    Q_UNUSED(path);
    return false;
#endif
}
} // namespace

PortProbe QtSerialIo::sio_probe(int port)
{
    PortProbe p;
    if (!m_map.contains(port))
        return p;
    p.device = m_map.device(port).path;
    if (find(port)) {   // held by this program: it can be opened
        p.state = PortProbe::Ok;
        return p;
    }
    if (NoNode(p.device))
        return ClassifyRefusedOpen(p.device, QSerialPort::DeviceNotFoundError, {}, NodeFacts{});
    // Bounded: a device that does not answer cannot hold up the port list.
    return Classified(p.device, TryOpen(openName(p.device)));
}

std::function<QtSerialIo::Look()> QtSerialIo::lookAtPorts(bool details) const
{
    QSet<int> held;
    for (auto it = m_open.cbegin(); it != m_open.cend(); ++it)
        held.insert(it.key());
    return [map = m_map, rebuild = details ? m_rebuild : std::function<PortMap()>(), held] {
        Look look;
        look.details = bool(rebuild);
        look.map = rebuild ? rebuild() : map;
        // Every port tried at once: sixteen ports take as long as the
        // slowest one, not as long as all of them together.
        QVector<int> tried;
        std::vector<std::function<TrialOpen()>> attempts;
        for (int n : look.map.numbers()) {
            const QString path = look.map.device(n).path;
            // A serial device server's name is no device of this machine.
            if (!held.contains(n) && !NoNode(path) && !LooksLikeNetPort(path)) {
                tried << n;
                attempts.push_back(OpenAttempt(openName(path)));
            }
        }
        const std::vector<TrialOpen> trials = RunAllBounded(std::move(attempts), kOpenTimeLimit);
        for (int n : look.map.numbers()) {
            const QString path = look.map.device(n).path;
            SurveyedPort s{n, {}, look.map.describe(n)};
            s.probe.device = path;
            bool missingFromMap = false;
            if (held.contains(n))
                s.probe.state = PortProbe::Ok;
            else if (const qsizetype i = tried.indexOf(n); i >= 0)
                s.probe = Classified(path, trials.at(size_t(i)));
            else if (NoNode(path) && !LooksLikeNetPort(path)) {
                // A device of the user's map that is not there (unplugged, a
                // typing error) stays listed and says so: a port that
                // silently disappears cannot be told from one never set up.
                s.probe = ClassifyRefusedOpen(path, QSerialPort::DeviceNotFoundError, qt_error_string(ENOENT), NodeFacts{});
                missingFromMap = true;
            }
            // A name tried and found absent is no port of this machine (on
            // Windows every COM number of the system's range is tried, and
            // most of them are not there).
            if (s.probe.exists() || missingFromMap)
                look.ports << s;
        }
        return look;
    };
}

void QtSerialIo::adopt(const Look &look)
{
    if (look.details) {
        // Ports opened meanwhile go by the numbers of the map they were
        // opened from.
        if (!m_open.isEmpty())
            return;
        m_map = look.map;
        m_detailsAt = m_clock();
    }
    m_survey = look.ports;
    m_surveyed = true;
}

bool QtSerialIo::detailsStale() const
{
    return m_rebuild && (m_devicesChanged->load() || TicksSince(m_detailsAt, m_clock()) >= kPortDetailsLifetime.count());
}

QVector<SurveyedPort> QtSerialIo::sio_survey()
{
    if (!m_surveyed)
        adopt(lookAtPorts(false)());
    return m_survey;
}

bool QtSerialIo::sio_resurvey(std::function<void()> fresh)
{
    if (m_pending) {   // one look at a time; its result serves the latest caller
        const std::lock_guard<std::mutex> lock(m_pending->mutex);
        m_pending->fresh = std::move(fresh);
        return true;
    }
    const bool details = m_open.isEmpty() && detailsStale();
    if (details)
        m_devicesChanged->store(false);
    auto pending = std::make_shared<Pending>();
    pending->context = m_context.get();
    pending->fresh = std::move(fresh);
    m_pending = pending;
    QThread *thread = QThread::create([pending, look = lookAtPorts(details), this] {
        Look result = look();
        const std::lock_guard<std::mutex> lock(pending->mutex);
        if (!pending->context)
            return;
        // Posted while the context is known to live; dropped if it goes
        // before the event is delivered.
        QMetaObject::invokeMethod(
            pending->context,
            [this, pending, result = std::move(result)] {
                if (m_pending == pending)
                    m_pending.reset();
                adopt(result);
                std::function<void()> notify;
                {
                    const std::lock_guard<std::mutex> l(pending->mutex);
                    notify = std::move(pending->fresh);
                }
                if (notify)
                    notify();
            },
            Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

bool QtSerialIo::sio_exists(int port) const
{
    return m_map.contains(port) && QFileInfo::exists(m_map.device(port).path);
}

void QtSerialIo::sio_refresh()
{
    if (m_rebuild && m_open.isEmpty()) {
        m_map = m_rebuild();
        m_detailsAt = m_clock();
        m_surveyed = false;
    }
}

QtSerialIo::~QtSerialIo()
{
    for (const std::function<void()> &giveUp : std::as_const(m_opening))
        giveUp();
    if (m_pending) {
        const std::lock_guard<std::mutex> lock(m_pending->mutex);
        m_pending->context = nullptr;
    }
}

QtSerialIo::Open *QtSerialIo::find(int port) const
{
    auto it = m_open.constFind(port);
    return it == m_open.constEnd() ? nullptr : it->get();
}

int QtSerialIo::fail(int port, int code, const QString &why)
{
    m_lastError.insert(port, why);
    return code;
}

QString QtSerialIo::sio_device(int port) const { return m_map.device(port).path; }

int QtSerialIo::openRefused(int port)
{
    if (!m_map.contains(port))
        return fail(port, sio::kBadPort, QCoreApplication::translate("serial", "COM%1: 没有对应的设备").arg(port));
    if (find(port) || m_opening.contains(port))
        return fail(port, sio::kOpenFailed,
                    QCoreApplication::translate("serial", "%1: 端口已打开").arg(sio_device(port)));
    return sio::kOk;
}

int QtSerialIo::takeOpened(int port, std::unique_ptr<QSerialPort> opened, const TrialOpen &trial)
{
    auto open = std::make_shared<Open>();
    open->path = m_map.device(port).path;
    if (trial.outcome == TrialOpen::TimedOut)
        return fail(port, sio::kOpenFailed, openTimedOut(open->path).reason);
    if (trial.outcome == TrialOpen::Refused || !opened)
        return fail(port, sio::kOpenFailed,
                    describeOpenFailure(open->path, trial.qtError, trial.errorText));
    open->port = std::move(opened);
    open->port->setReadBufferSize(kReadBufferBytes);
    m_open.insert(port, open);
    m_lastError.remove(port);
    return sio::kOk;
}

int QtSerialIo::sio_open(int port)
{
    if (const int refused = openRefused(port))
        return refused;
    // Opened once, on a thread of its own: a device that does not answer
    // the open in time is unavailable, and the caller waits no longer.
    TrialOpen trial;
    std::unique_ptr<QSerialPort> opened = OpenBounded(openName(m_map.device(port).path), trial);
    return takeOpened(port, std::move(opened), trial);
}

void QtSerialIo::sio_openlater(int port, std::function<void(int)> done)
{
    if (const int refused = openRefused(port)) {
        done(refused);
        return;
    }
    // The same open as sio_open's, but the caller's thread goes on; the
    // map may change meanwhile, so the device is the one asked for now.
    m_opening.insert(port, OpenLater(openName(m_map.device(port).path), m_context.get(),
                                     [this, port, done = std::move(done)](std::unique_ptr<QSerialPort> opened,
                                                                          const TrialOpen &trial) {
                                         m_opening.remove(port);
                                         done(takeOpened(port, std::move(opened), trial));
                                     }));
}

int QtSerialIo::sio_close(int port)
{
    if (const auto pending = m_opening.find(port); pending != m_opening.end()) {
        // Given up: the open's outcome goes to no one, and a port it still
        // opens is closed again.
        const std::function<void()> giveUp = pending.value();
        m_opening.erase(pending);
        giveUp();
        return sio::kOk;
    }
    auto it = m_open.find(port);
    if (it == m_open.end())
        return sio::kBadPort;
    (*it)->port->close();
    m_open.erase(it);
    return sio::kOk;
}

int QtSerialIo::sio_ioctl(int port, int baudCode, int mode)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    const qint32 rate = RateForCode(baudCode);
    if (rate <= 0)
        return fail(port, sio::kBadParam, QCoreApplication::translate("serial", "%1: 不支持的波特率代码 %2").arg(o->path).arg(baudCode));

    const QSerialPort::DataBits bits[] = {QSerialPort::Data5, QSerialPort::Data6,
                                          QSerialPort::Data7, QSerialPort::Data8};
    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (mode & 0x38) {
    case sio::kParityOdd: parity = QSerialPort::OddParity; break;
    case sio::kParityEven: parity = QSerialPort::EvenParity; break;
    case sio::kParityMark: parity = QSerialPort::MarkParity; break;
    case sio::kParitySpace: parity = QSerialPort::SpaceParity; break;
    default: break;
    }
    const auto stop = (mode & sio::kStop2) ? QSerialPort::TwoStop : QSerialPort::OneStop;
    const bool ok = o->port->setBaudRate(rate) && o->port->setDataBits(bits[mode & 0x03])
        && o->port->setParity(parity) && o->port->setStopBits(stop);
    if (!ok)
        return fail(port, sio::kBadParam, QStringLiteral("%1: %2").arg(o->path, SystemReason(o->port->error(), o->port->errorString())));
    return sio::kOk;
}

int QtSerialIo::sio_flowctrl(int port, int mode)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mode & sio::kFlowRtsCts)
        flow = QSerialPort::HardwareControl;
    else if (mode & sio::kFlowXonXoff)
        flow = QSerialPort::SoftwareControl;
    if (!o->port->setFlowControl(flow))
        return fail(port, sio::kBadParam, QStringLiteral("%1: %2").arg(o->path, SystemReason(o->port->error(), o->port->errorString())));
    return sio::kOk;
}

// Virtual ports (ptys, some USB bridges) have no modem-control lines: the
// system answers "not supported", and there is nothing to raise. Qt says so
// as UnsupportedOperationError where it knows the system's answer; on
// Windows it passes ERROR_NOT_SUPPORTED on as UnknownError with the
// system's own sentence for that code (Wine answers so for a COM port on a
// pty), and only that sentence counts: any other unknown error is a fault.
bool isNoModemLinesError(int qtError, const QString &qtErrorText)
{
    if (qtError == QSerialPort::UnsupportedOperationError)
        return true;
#ifdef Q_OS_WIN
    return qtError == QSerialPort::UnknownError && qtErrorText == qt_error_string(ERROR_NOT_SUPPORTED);
#else
    Q_UNUSED(qtErrorText);
    return false;
#endif
}

namespace {
bool noModemLines(const QSerialPort &p)
{
    return isNoModemLinesError(p.error(), p.errorString());
}
} // namespace

int QtSerialIo::setModemLine(int port, const char *line, bool (QSerialPort::*set)(bool), int level)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    if (((*o->port).*set)(level != 0))
        return sio::kOk;
    if (noModemLines(*o->port)) {
        o->port->clearError();
        return sio::kOk;
    }
    return fail(port, sio::kIoError,
                QStringLiteral("%1: %2: %3").arg(o->path, QLatin1String(line), SystemReason(o->port->error(), o->port->errorString())));
}

int QtSerialIo::sio_DTR(int port, int level)
{
    return setModemLine(port, "DTR", &QSerialPort::setDataTerminalReady, level);
}

int QtSerialIo::sio_RTS(int port, int level)
{
    return setModemLine(port, "RTS", &QSerialPort::setRequestToSend, level);
}

int QtSerialIo::sio_getbaud(int port)
{
    Open *o = find(port);
    return o ? static_cast<int>(o->port->baudRate()) : sio::kBadPort;
}

int QtSerialIo::sio_SetWriteTimeouts(int port, int ms)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    o->writeTimeoutMs = ms;
    return sio::kOk;
}

int QtSerialIo::sio_GetWriteTimeouts(int port, int &ms)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    ms = o->writeTimeoutMs;
    return sio::kOk;
}

int QtSerialIo::sio_read(int port, char *buf, int len)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    // Take what the system holds now, without waiting: a zero wait reads the
    // device once even when no event loop has run since the last call.
    if (o->port->bytesAvailable() < len)
        o->port->waitForReadyRead(0);
    const qint64 n = o->port->read(buf, len);
    const auto err = o->port->error();
    if (err == QSerialPort::ResourceError || err == QSerialPort::ReadError
        || err == QSerialPort::PermissionError || n < 0)
        return fail(port, sio::kIoError, QStringLiteral("%1: %2").arg(o->path, SystemReason(o->port->error(), o->port->errorString())));
    if (err == QSerialPort::TimeoutError)
        o->port->clearError();
    return static_cast<int>(n);
}

int QtSerialIo::sio_write(int port, const char *buf, int len)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    const qint64 queued = o->port->write(buf, len);
    if (queued < 0)
        return fail(port, sio::kIoError, QStringLiteral("%1: %2").arg(o->path, SystemReason(o->port->error(), o->port->errorString())));
    // Wait for the bytes to leave, bounded by the write timeout.
    while (o->port->bytesToWrite() > 0) {
        if (!o->port->waitForBytesWritten(o->writeTimeoutMs))
            break;
    }
    const auto err = o->port->error();
    if (err != QSerialPort::NoError && err != QSerialPort::TimeoutError)
        return fail(port, sio::kIoError, QStringLiteral("%1: %2").arg(o->path, SystemReason(o->port->error(), o->port->errorString())));
    if (err == QSerialPort::TimeoutError)
        o->port->clearError();
    return static_cast<int>(queued - o->port->bytesToWrite());
}

bool QtSerialIo::sio_present(int port)
{
    Open *o = find(port);
    if (!o)
        return false;
    const auto err = o->port->error();
    if (err == QSerialPort::ResourceError)
        return false;
#ifdef Q_OS_UNIX
    // An unplugged USB adapter's node goes away (and so does a closed pty's);
    // QSerialPort itself may report nothing at all.
    return QFileInfo::exists(o->path);
#else
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        if (info.portName() == o->path || info.systemLocation() == o->path)
            return true;
    return false;
#endif
}

int QtSerialIo::sio_notify(int port, std::function<void()> ready)
{
    Open *o = find(port);
    if (!o)
        return sio::kBadPort;
    QObject::disconnect(o->ready);
    if (ready)
        o->ready = QObject::connect(o->port.get(), &QSerialPort::readyRead, o->port.get(), std::move(ready));
    return sio::kOk;
}

QString QtSerialIo::sio_lasterror(int port) const { return m_lastError.value(port); }

} // namespace kt
