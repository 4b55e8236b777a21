#include "serial/netserialio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>

#include "serial/netport.h"
#include "serial/ratetable.h"
#include "serial/seriallog.h"
#include "serial/telnetcodec.h"

namespace kt {

namespace {
// Received bytes kept for the reader; a server flooding a port nobody reads
// cannot grow the process without bound (the same bound as a local port's).
constexpr qsizetype kMaxPending = 64 * 1024;
// Bytes waiting to leave for a server that takes none: past this the port
// counts as failed instead of buffering forever.
constexpr qint64 kMaxUnsent = 64 * 1024;
constexpr int kDefaultWriteTimeoutMs = 100;
// A server that turns a client away says why in a line of text before it
// closes (ser2net: "Port already in use"); this much of it is kept.
constexpr qsizetype kMaxServerText = 160;

double seconds(std::chrono::milliseconds t) { return std::chrono::duration<double>(t).count(); }

bool printable(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t';
}
} // namespace

// One connection to a server, and what the port has asked of it.
class NetSerialIo::Line : public QObject
{
public:
    enum class State { Connecting, Negotiating, Ready, Failed };

    Line(const NetSerialIo &owner, const NetPort &address, const QString &name)
        : m_owner(owner), m_address(address), m_name(name)
    {
        m_bound.setSingleShot(true);
        m_linger.setSingleShot(true);
        connect(&m_bound, &QTimer::timeout, this, [this] {
            if (m_state == State::Connecting)
                failWith(QCoreApplication::translate("serial", "%1: %2 秒内未能连接到服务器")
                             .arg(m_name)
                             .arg(seconds(kConnectTimeLimit)));
            else if (m_state == State::Negotiating)
                failWith(QCoreApplication::translate("serial", "%1: 服务器在 %2 秒内未同意 RFC 2217 串口控制")
                             .arg(m_name)
                             .arg(seconds(kConnectTimeLimit)));
        });
        connect(&m_socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
            // The round trip is the TCP handshake's, without the host lookup.
            if (s == QAbstractSocket::ConnectingState)
                m_handshake.start();
        });
        connect(&m_socket, &QAbstractSocket::connected, this, &Line::onConnected);
        connect(&m_socket, &QIODevice::readyRead, this, &Line::onReadable);
        connect(&m_socket, &QAbstractSocket::errorOccurred, this, &Line::onError);
        connect(&m_socket, &QAbstractSocket::disconnected, this, [this] { onError(QAbstractSocket::RemoteHostClosedError); });
    }

    // The socket goes last of the members and tells of its end as it goes:
    // nothing of this line may hear it any more.
    ~Line() override { m_socket.disconnect(this); }

    void start()
    {
        m_bound.start(kConnectTimeLimit);
        m_socket.connectToHost(m_address.host, m_address.port);
        qCInfo(lcSerial).noquote() << QStringLiteral("%1: connecting").arg(m_name);
    }

    // Let go for good: nothing of it runs again before it is deleted.
    void retire()
    {
        m_bound.stop();
        m_linger.stop();
        m_ready = {};
        m_socket.disconnect(this);
        m_socket.abort();
        deleteLater();
    }

    State state() const { return m_state; }
    const NetPort &address() const { return m_address; }
    QTimer &linger() { return m_linger; }
    const QString &failure() const { return m_failure; }
    void setReady(std::function<void()> ready) { m_ready = std::move(ready); }
    int writeTimeoutMs = kDefaultWriteTimeoutMs;
    qint32 rate() const { return m_rate; }

    // Taken up again after a close: what came meanwhile belongs to nobody,
    // here or in the server's buffers.
    void reuse()
    {
        m_linger.stop();
        m_rx.clear();
        if (m_address.kind == NetPort::Rfc2217 && m_state == State::Ready)
            send(telnet::TelnetCodec::purgeData(telnet::cpc::kPurgeBoth));
    }

    void configure(qint32 rate, int mode)
    {
        m_rate = rate;
        m_mode = mode;
        if (m_address.kind == NetPort::Rfc2217 && m_state == State::Ready)
            sendSettings();
    }

    qsizetype take(char *buf, qsizetype len)
    {
        const qsizetype n = std::min(len, m_rx.size());
        std::copy_n(m_rx.constData(), n, buf);
        m_rx.remove(0, n);
        return n;
    }

    bool write(const char *buf, int len)
    {
        const QByteArray raw(buf, len);
        const QByteArray bytes = m_address.kind == NetPort::Rfc2217 ? telnet::TelnetCodec::escape(raw) : raw;
        if (m_state != State::Ready) {
            if (!m_heldSince.isValid())
                m_heldSince.start();
            m_unsent += bytes;
            return true;
        }
        m_heldUs = 0;
        if (m_socket.bytesToWrite() > kMaxUnsent) {
            failWith(QCoreApplication::translate("serial", "%1: 服务器不接收数据").arg(m_name));
            return false;
        }
        send(bytes);
        return true;
    }

    // Microseconds an answer to the last write may take beyond the line's
    // own time: the round trip, and how long the write was held back while
    // the connection was being made (still growing while it is).
    qint64 delayUs() const
    {
        const qint64 cap = std::chrono::duration_cast<std::chrono::microseconds>(kMaxRoundTrip).count();
        const qint64 held = m_heldSince.isValid() ? m_heldSince.nsecsElapsed() / 1000 : m_heldUs;
        return std::clamp<qint64>(m_roundTripUs, 0, cap) + held;
    }

private:
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // Out now, not at the next turn of the event loop.
        m_socket.flush();
    }

    void onConnected()
    {
        m_roundTripUs = m_handshake.isValid() ? m_handshake.nsecsElapsed() / 1000 : 0;
        // Modbus frames are small and each is waited for: no coalescing.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        qCInfo(lcSerial).noquote()
            << QStringLiteral("%1: connected to %2 (%3 us)").arg(m_name, m_socket.peerAddress().toString()).arg(m_roundTripUs);
        if (m_address.kind == NetPort::RawTcp) {
            becomeReady();
            return;
        }
        m_state = State::Negotiating;
        send(m_codec.start());
        // A server that asked for the option first has agreed already.
        if (m_codec.comPortAgreed())
            becomeReady();
    }

    void becomeReady()
    {
        m_bound.stop();
        m_state = State::Ready;
        if (m_address.kind == NetPort::Rfc2217 && m_rate > 0)
            sendSettings();
        if (!m_unsent.isEmpty()) {
            send(m_unsent);
            m_unsent.clear();
        }
        if (m_heldSince.isValid()) {
            m_heldUs = m_heldSince.nsecsElapsed() / 1000;
            m_heldSince.invalidate();
        }
    }

    // The serial port's setting, in one write; the data that follows it
    // in the stream goes out at that setting.
    void sendSettings()
    {
        using namespace telnet;
        const quint8 sizes[] = {5, 6, 7, 8};
        quint8 parity = cpc::kParityNone;
        switch (m_mode & 0x38) {
        case sio::kParityOdd: parity = cpc::kParityOdd; break;
        case sio::kParityEven: parity = cpc::kParityEven; break;
        case sio::kParityMark: parity = cpc::kParityMark; break;
        case sio::kParitySpace: parity = cpc::kParitySpace; break;
        default: break;
        }
        const quint8 stop = (m_mode & sio::kStop2) ? cpc::kStop2 : cpc::kStop1;
        const quint8 size = sizes[m_mode & 0x03];
        const auto rate = static_cast<quint32>(m_rate);
        m_asked.append({cpc::kSetBaudRate, rate});
        m_asked.append({cpc::kSetDataSize, size});
        m_asked.append({cpc::kSetParity, parity});
        m_asked.append({cpc::kSetStopSize, stop});
        if (!m_askedAt.isValid())
            m_askedAt.start();
        send(TelnetCodec::setBaudRate(rate) + TelnetCodec::setDataSize(size) + TelnetCodec::setParity(parity)
             + TelnetCodec::setStopSize(stop));
    }

    void onReadable()
    {
        const QByteArray in = m_socket.readAll();
        if (in.isEmpty())
            return;
        QByteArray data = in;
        if (m_address.kind == NetPort::Rfc2217) {
            const telnet::TelnetCodec::Decoded d = m_codec.feed(in);
            if (!d.reply.isEmpty())
                send(d.reply);
            data = d.data;
            for (const telnet::ComPortAnswer &a : d.answers)
                checkAnswer(a);
            if (m_state == State::Negotiating) {
                if (m_codec.comPortAgreed())
                    becomeReady();
                else if (m_codec.comPortRefused())
                    failWith(QCoreApplication::translate("serial", "%1: 服务器不支持 RFC 2217 串口控制")
                                 .arg(m_name));
            }
        }
        if (data.isEmpty())
            return;
        noteText(data);
        const qsizetype room = kMaxPending - m_rx.size();
        if (room > 0)
            m_rx += data.left(room);
        notify();
    }

    // The server's answer to a setting is the setting it made: anything
    // else means it did not take ours.
    void checkAnswer(const telnet::ComPortAnswer &a)
    {
        using namespace telnet;
        if (a.command == cpc::kSetBaudRate && m_askedAt.isValid() && !m_roundTripMeasured) {
            // The first answer to a setting is a round trip through the server.
            m_roundTripMeasured = true;
            m_roundTripUs = std::max(m_roundTripUs, m_askedAt.nsecsElapsed() / 1000);
        }
        const auto it = std::find_if(m_asked.begin(), m_asked.end(), [&](const Asked &q) { return q.command == a.command; });
        if (it == m_asked.end())
            return;   // a notification, or an answer nobody waits for
        const quint32 wanted = it->value;
        m_asked.erase(it);
        if (a.number() == wanted)
            return;
        if (a.command == cpc::kSetBaudRate)
            failWith(QCoreApplication::translate("serial", "%1: 服务器拒绝了波特率 %2 (其串口为 %3)")
                         .arg(m_name)
                         .arg(wanted)
                         .arg(a.number()));
        else
            failWith(QCoreApplication::translate("serial", "%1: 服务器拒绝了串口设置 %2=%3 (实际为 %4)")
                         .arg(m_name)
                         .arg(a.command)
                         .arg(wanted)
                         .arg(a.number()));
    }

    void noteText(const QByteArray &data)
    {
        if (!std::all_of(data.begin(), data.end(), printable)) {
            m_text.clear();
            return;
        }
        m_text = (m_text + data).right(kMaxServerText);
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (m_state == State::Failed)
            return;
        QString why;
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            why = QCoreApplication::translate("serial", "%1: 连接被拒绝 (该端口上没有服务)")
                      .arg(m_name);
            break;
        case QAbstractSocket::HostNotFoundError:
            why = QCoreApplication::translate("serial", "%1: 找不到主机 %2")
                      .arg(m_name, m_address.host);
            break;
        case QAbstractSocket::RemoteHostClosedError: {
            const QString text = QString::fromLatin1(m_text).simplified();
            why = text.isEmpty() ? QCoreApplication::translate("serial", "%1: 服务器关闭了连接")
                                       .arg(m_name)
                                 : QCoreApplication::translate("serial", "%1: 服务器关闭了连接 (服务器: %2)")
                                       .arg(m_name, text);
            break;
        }
        case QAbstractSocket::NetworkError:
            why = QCoreApplication::translate("serial", "%1: 无法到达服务器 (%2)")
                      .arg(m_name, m_socket.errorString());
            break;
        default:
            why = QCoreApplication::translate("serial", "%1: 网络错误 (%2)")
                      .arg(m_name, m_socket.errorString());
            break;
        }
        failWith(why);
    }

    void failWith(const QString &why)
    {
        if (m_state == State::Failed)
            return;
        m_state = State::Failed;
        m_bound.stop();
        m_failure = why;
        qCInfo(lcSerial).noquote() << m_failure;
        // Nothing more goes out; received bytes stay for the reader.
        m_socket.abort();
        notify();
    }

    void notify()
    {
        if (!m_ready)
            return;
        // A copy: the receiver may close the port from inside the notice,
        // which takes the notice away.
        const auto ready = m_ready;
        ready();
    }

    struct Asked {
        quint8 command;
        quint32 value;
    };

    const NetSerialIo &m_owner;
    NetPort m_address;
    QString m_name;
    QTcpSocket m_socket;
    telnet::TelnetCodec m_codec;
    State m_state = State::Connecting;
    QString m_failure;
    QByteArray m_rx;
    QByteArray m_unsent;
    QByteArray m_text;
    QVector<Asked> m_asked;
    qint32 m_rate = 0;
    int m_mode = sio::kBit8;
    std::function<void()> m_ready;
    QTimer m_bound;
    QTimer m_linger;
    QElapsedTimer m_heldSince;   // since the first write held back, while it is
    qint64 m_heldUs = 0;         // how long the last write was held back
    QElapsedTimer m_handshake;
    QElapsedTimer m_askedAt;
    qint64 m_roundTripUs = 0;
    bool m_roundTripMeasured = false;
};

NetSerialIo::NetSerialIo(std::function<QString(int)> nameOf)
    : m_nameOf(std::move(nameOf))
{
}

NetSerialIo::~NetSerialIo()
{
    qDeleteAll(m_open);
    qDeleteAll(m_lingering);
    // Lines let go but not yet deleted (no event loop ran since): gone too.
    for (const QPointer<Line> &line : std::as_const(m_retired))
        delete line.data();
}

void NetSerialIo::retire(Line *line)
{
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(), [](const QPointer<Line> &l) { return l.isNull(); }),
                    m_retired.end());
    m_retired.append(line);
    line->retire();
}

NetSerialIo::Line *NetSerialIo::find(int port) const { return m_open.value(port, nullptr); }

int NetSerialIo::fail(int port, int code, const QString &why)
{
    m_lastError.insert(port, why);
    return code;
}

int NetSerialIo::sio_open(int port)
{
    const QString name = m_nameOf(port);
    const NetPort address = ParseNetPort(name);
    if (!address.valid())
        return fail(port, sio::kBadPort,
                    QCoreApplication::translate("serial", "%1: 不是串口服务器地址 (tcp://主机:端口 或 rfc2217://主机:端口)")
                        .arg(name.isEmpty() ? QStringLiteral("COM%1").arg(port) : name));
    if (find(port))
        return fail(port, sio::kOpenFailed, QCoreApplication::translate("serial", "%1: 端口已打开").arg(name));
    Line *line = m_lingering.take(port);
    if (line && (line->state() == Line::State::Failed || line->address().host != address.host
                 || line->address().port != address.port || line->address().kind != address.kind)) {
        retire(line);
        line = nullptr;
    }
    if (line) {
        line->reuse();
    } else {
        line = new Line(*this, address, name);
        line->start();
    }
    m_open.insert(port, line);
    m_lastError.remove(port);
    return sio::kOk;
}

int NetSerialIo::sio_close(int port)
{
    Line *line = m_open.take(port);
    if (!line)
        return sio::kBadPort;
    line->setReady({});
    if (line->state() == Line::State::Failed) {
        // Possibly inside one of its own signals: gone once that returns.
        retire(line);
        return sio::kOk;
    }
    if (Line *old = m_lingering.take(port))
        retire(old);
    m_lingering.insert(port, line);
    QObject::disconnect(&line->linger(), nullptr, nullptr, nullptr);
    QObject::connect(&line->linger(), &QTimer::timeout, line, [this, port, line] {
        if (m_lingering.value(port) == line)
            m_lingering.remove(port);
        retire(line);
    });
    line->linger().start(kLingerTime);
    return sio::kOk;
}

int NetSerialIo::sio_ioctl(int port, int baudCode, int mode)
{
    Line *line = find(port);
    if (!line)
        return sio::kBadPort;
    const qint32 rate = RateForCode(baudCode);
    if (rate <= 0)
        return fail(port, sio::kBadParam,
                    QCoreApplication::translate("serial", "%1: 不支持的波特率代码 %2")
                        .arg(m_nameOf(port))
                        .arg(baudCode));
    line->configure(rate, mode);
    return sio::kOk;
}

int NetSerialIo::sio_flowctrl(int port, int mode)
{
    if (!find(port))
        return sio::kBadPort;
    if (mode != sio::kFlowNone)
        return fail(port, sio::kBadParam,
                    QCoreApplication::translate("serial", "%1: 流控制由串口服务器设置")
                        .arg(m_nameOf(port)));
    return sio::kOk;
}

int NetSerialIo::sio_DTR(int port, int) { return find(port) ? sio::kOk : sio::kBadPort; }
int NetSerialIo::sio_RTS(int port, int) { return find(port) ? sio::kOk : sio::kBadPort; }

int NetSerialIo::sio_getbaud(int port)
{
    const Line *line = find(port);
    return line ? line->rate() : sio::kBadPort;
}

int NetSerialIo::sio_SetWriteTimeouts(int port, int ms)
{
    Line *line = find(port);
    if (!line)
        return sio::kBadPort;
    line->writeTimeoutMs = ms;
    return sio::kOk;
}

int NetSerialIo::sio_GetWriteTimeouts(int port, int &ms)
{
    const Line *line = find(port);
    if (!line)
        return sio::kBadPort;
    ms = line->writeTimeoutMs;
    return sio::kOk;
}

int NetSerialIo::sio_read(int port, char *buf, int len)
{
    Line *line = find(port);
    if (!line)
        return sio::kBadPort;
    const qsizetype n = line->take(buf, len);
    if (n > 0)
        return static_cast<int>(n);
    if (line->state() == Line::State::Failed)
        return fail(port, sio::kIoError, line->failure());
    return 0;
}

int NetSerialIo::sio_write(int port, const char *buf, int len)
{
    Line *line = find(port);
    if (!line)
        return sio::kBadPort;
    if (line->state() == Line::State::Failed || !line->write(buf, len))
        return fail(port, sio::kIoError, line->failure());
    return len;
}

bool NetSerialIo::sio_present(int port)
{
    const Line *line = find(port);
    return line && line->state() != Line::State::Failed;
}

bool NetSerialIo::connected(int port) const
{
    const Line *line = find(port);
    return line && line->state() == Line::State::Ready;
}

QString NetSerialIo::sio_lasterror(int port) const
{
    const Line *line = find(port);
    if (line && line->state() == Line::State::Failed)
        return line->failure();
    return m_lastError.value(port);
}

QString NetSerialIo::sio_describe(int port) const
{
    const QString name = m_nameOf(port);
    const NetPort p = ParseNetPort(name);
    if (!p.valid())
        return name;
    return name + QLatin1Char('\n')
         + (p.setsRate() ? QCoreApplication::translate("serial", "串口服务器 (RFC 2217): 由本程序设置其串口波特率")
                         : QCoreApplication::translate("serial", "串口服务器 (TCP): 波特率在服务器上设置"));
}

PortProbe NetSerialIo::sio_probe(int port)
{
    PortProbe p;
    p.device = m_nameOf(port);
    if (ParseNetPort(p.device).valid()) {
        p.state = PortProbe::Ok;
    } else {
        p.state = PortProbe::Other;
        sio_open(port);   // says why
        p.reason = p.why = m_lastError.value(port);   // words that name the server already
    }
    return p;
}

bool NetSerialIo::sio_exists(int port) const { return LooksLikeNetPort(m_nameOf(port)); }

int NetSerialIo::sio_notify(int port, std::function<void()> ready)
{
    Line *line = find(port);
    if (!line)
        return sio::kBadPort;
    line->setReady(std::move(ready));
    return sio::kOk;
}

int NetSerialIo::sio_delayus(int port)
{
    const Line *line = find(port);
    return line ? static_cast<int>(line->delayUs()) : 0;
}

void LinkNetRoutines()
{
    SetNetRoutinesMaker([](std::function<QString(int)> nameOf) -> std::unique_ptr<NetRoutines> {
        return std::make_unique<NetSerialIo>(std::move(nameOf));
    });
}

} // namespace kt
