#include "publish/mqttpublisher.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMetaObject>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <type_traits>

#if KT_HAVE_MQTT
#include <mosquitto.h>
#endif

namespace kt::publish {

namespace {

// Seconds between keep-alive pings: a broker that vanished without closing
// the connection is noticed within about one and a half of these.
constexpr int kKeepAliveS = 10;
// Reconnection: first after 1 s, doubling up to 8 s while the broker stays away.
constexpr unsigned kReconnectFirstS = 1;
constexpr unsigned kReconnectMaxS = 8;

} // namespace

bool ParseMqttUrl(const QString &url, MqttTarget &out, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("--mqtt %1: %2 (mqtt://HOST[:PORT]/TOPIC)").arg(url, why);
        return false;
    };
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != QLatin1String("mqtt"))
        return fail(QStringLiteral("not an mqtt:// address"));
    if (u.host().isEmpty())
        return fail(QStringLiteral("no host"));
    // A bare # in the address starts a fragment and a bare ? starts a query, so both end here and
    // do not silently shorten the topic.
    if (!u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment())
        return fail(QStringLiteral("only a host, a port and a topic are understood"));
    const int port = u.port(1883);
    if (port < 1 || port > 65535)
        return fail(QStringLiteral("bad port"));
    // Decoding comes before the wildcard test below, so a # or + written as %23 or %2B is caught
    // as well.
    QString topic = u.path(QUrl::FullyDecoded);
    while (topic.startsWith(QLatin1Char('/')))
        topic.remove(0, 1);
    // StationTopic adds its own slash; one left at the end here would put an empty level in the
    // topic.
    while (topic.endsWith(QLatin1Char('/')))
        topic.chop(1);
    if (topic.isEmpty())
        return fail(QStringLiteral("no topic"));
    if (topic.contains(QLatin1Char('#')) || topic.contains(QLatin1Char('+')))
        return fail(QStringLiteral("a topic to publish to holds no wildcard"));
    out.host = u.host();
    out.port = static_cast<quint16>(port);
    out.topic = topic;
    return true;
}

// Topic lab/temp and station 12 give lab/temp/12, so each station has a topic of its own below the
// common one.
QString StationTopic(const MqttTarget &target, int station)
{
    return target.topic + QLatin1Char('/') + QString::number(station);
}

#if KT_HAVE_MQTT

struct MqttPublisher::Native
{
    mosquitto *mosq = nullptr;
    // True once loop_start has succeeded; the destructor stops the thread only then.
    bool looping = false;
};

namespace {

// libmosquitto is loaded when a publisher is first asked for, not linked:
// it and the TLS libraries it pulls in cost every start of every program
// (a few milliseconds of ktctl's), and only `watch --mqtt` needs them. Its
// ABI has kept the number 1 (libmosquitto.so.1) across its versions.
struct Mosquitto
{
    // decltype does not evaluate its operand, so these take their exact signatures from the header
    // without making the program link against the library.
    decltype(&mosquitto_lib_init) lib_init = nullptr;
    decltype(&mosquitto_lib_cleanup) lib_cleanup = nullptr;
    decltype(&mosquitto_new) create = nullptr;
    decltype(&mosquitto_destroy) destroy = nullptr;
    decltype(&mosquitto_reconnect_delay_set) reconnect_delay_set = nullptr;
    decltype(&mosquitto_connect_callback_set) connect_callback_set = nullptr;
    decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
    decltype(&mosquitto_connect_async) connect_async = nullptr;
    decltype(&mosquitto_disconnect) disconnect = nullptr;
    decltype(&mosquitto_loop_start) loop_start = nullptr;
    decltype(&mosquitto_loop_stop) loop_stop = nullptr;
    decltype(&mosquitto_publish) publish = nullptr;
    decltype(&mosquitto_want_write) want_write = nullptr;
    decltype(&mosquitto_strerror) strerror = nullptr;
    decltype(&mosquitto_connack_string) connack_string = nullptr;
    QString missing;   // why it could not be loaded; empty when loaded

    Mosquitto()
    {
        QLibrary library(QStringLiteral("mosquitto"), 1);
        if (!library.load()) {
            missing = QStringLiteral("libmosquitto could not be loaded (%1)").arg(library.errorString());
            return;
        }
        // Resolves one symbol and casts it to the type of the pointer it fills. Only the first
        // missing name is kept for the message, and one missing symbol is enough to count the
        // whole library as unusable.
        const auto take = [&](auto &f, const char *name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(library.resolve(name));
            if (!f && missing.isEmpty())
                missing = QStringLiteral("libmosquitto lacks %1").arg(QLatin1String(name));
        };
        take(lib_init, "mosquitto_lib_init");
        take(lib_cleanup, "mosquitto_lib_cleanup");
        take(create, "mosquitto_new");
        take(destroy, "mosquitto_destroy");
        take(reconnect_delay_set, "mosquitto_reconnect_delay_set");
        take(connect_callback_set, "mosquitto_connect_callback_set");
        take(disconnect_callback_set, "mosquitto_disconnect_callback_set");
        take(connect_async, "mosquitto_connect_async");
        take(disconnect, "mosquitto_disconnect");
        take(loop_start, "mosquitto_loop_start");
        take(loop_stop, "mosquitto_loop_stop");
        take(publish, "mosquitto_publish");
        take(want_write, "mosquitto_want_write");
        take(strerror, "mosquitto_strerror");
        take(connack_string, "mosquitto_connack_string");
        // Initialised only when every symbol was found; the destructor tests the same condition,
        // so init and cleanup stay paired. QLibrary's destructor does not unload, which keeps the
        // pointers valid after this constructor returns.
        if (missing.isEmpty())
            lib_init();
        // The library stays loaded to the end: the client's thread runs in it.
    }
    ~Mosquitto()
    {
        if (missing.isEmpty())
            lib_cleanup();
    }
};

// The first call loads the library, and C++ makes that initialisation thread-safe. The result is
// kept for the life of the process, so a failed load is not tried again.
const Mosquitto &Library()
{
    static const Mosquitto library;
    return library;
}

} // namespace

// Asking is what triggers the load. On success why is set to an empty text.
bool MqttPublisher::available(QString *why)
{
    if (why)
        *why = Library().missing;
    return Library().missing.isEmpty();
}

MqttPublisher::MqttPublisher(MqttTarget target, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_native(std::make_unique<Native>())
{
}

// The order matters: disconnect lets the network loop end, loop_stop without force then waits for
// the thread, and only after that is the client it was using freed. Callbacks still queued to this
// object are discarded by Qt when the QObject goes.
MqttPublisher::~MqttPublisher()
{
    if (m_native->mosq) {
        Library().disconnect(m_native->mosq);
        if (m_native->looping)
            Library().loop_stop(m_native->mosq, false);
        Library().destroy(m_native->mosq);
    }
}

// True means that the client's thread is running, not that the broker has answered; that news
// comes later through onConnect. Both callbacks are set before connecting, so the first answer
// cannot be missed.
bool MqttPublisher::start(QString *error)
{
    if (m_native->mosq)
        return true;
    QString missing;
    if (!available(&missing)) {
        if (error)
            *error = QStringLiteral("mqtt: ") + missing;
        return false;
    }
    // A clean session with a name the library makes up: readings are QoS 0
    // and nothing about this client has to outlive the connection.
    m_native->mosq = Library().create(nullptr, true, this);
    if (!m_native->mosq) {
        if (error)
            *error = QStringLiteral("mqtt: cannot make a client");
        return false;
    }
    Library().reconnect_delay_set(m_native->mosq, kReconnectFirstS, kReconnectMaxS, true);
    // These run on the library's thread: hand everything to ours.
    Library().connect_callback_set(m_native->mosq, [](mosquitto *, void *self, int rc) {
        // Copied into a QString here, so the queued call carries its own text and no pointer into
        // the library.
        const QString reason = QString::fromUtf8(Library().connack_string(rc));
        QMetaObject::invokeMethod(static_cast<MqttPublisher *>(self), [self, rc, reason] {
            static_cast<MqttPublisher *>(self)->onConnect(rc, reason);
        }, Qt::QueuedConnection);
    });
    Library().disconnect_callback_set(m_native->mosq, [](mosquitto *, void *self, int rc) {
        const QString reason = rc == 0 ? QStringLiteral("disconnected") : QString::fromUtf8(Library().strerror(rc));
        QMetaObject::invokeMethod(static_cast<MqttPublisher *>(self), [self, rc, reason] {
            static_cast<MqttPublisher *>(self)->onDisconnect(rc, reason);
        }, Qt::QueuedConnection);
    });
    const QByteArray host = m_target.host.toUtf8();
    // errno is read directly after this call, since any later library call could overwrite it.
    const int rc = Library().connect_async(m_native->mosq, host.constData(), m_target.port, kKeepAliveS);
    // A broker that is not there yet is tried again by the loop.
    m_lastReason = rc == MOSQ_ERR_SUCCESS ? QStringLiteral("connecting")
                   : rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                          : QString::fromUtf8(Library().strerror(rc));
    // Invalid arguments would fail the same way on every retry, so this result alone ends the
    // start. Other errors, such as a refused connection, go on to the loop.
    if (rc == MOSQ_ERR_INVAL) {
        if (error)
            *error = QStringLiteral("mqtt: %1: %2").arg(m_target.text(), m_lastReason);
        return false;
    }
    if (Library().loop_start(m_native->mosq) != MOSQ_ERR_SUCCESS) {
        if (error)
            *error = QStringLiteral("mqtt: cannot start the client's thread");
        return false;
    }
    m_native->looping = true;
    return true;
}

// Counts the held readings, plus one while the library still has bytes to write. That one is a
// flag, not a message count: three held while disconnected give 3, and an empty queue with output
// unfinished gives 1.
int MqttPublisher::pending() const
{
    const bool writing = m_native->mosq && m_connected && Library().want_write(m_native->mosq);
    return static_cast<int>(m_held.size()) + (writing ? 1 : 0);
}

// Needs a client made by start; publish and flushHeld ensure that by testing m_connected first.
// Success means that the library took the message, not that the broker received it: at QoS 0
// nothing is acknowledged. The last argument leaves the message unretained.
bool MqttPublisher::send(const QString &topic, const QByteArray &payload, QString *reason)
{
    const QByteArray t = topic.toUtf8();
    const int rc = Library().publish(m_native->mosq, nullptr, t.constData(), static_cast<int>(payload.size()),
                                     payload.constData(), 0, false);
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    if (reason)
        *reason = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                       : QString::fromUtf8(Library().strerror(rc));
    return false;
}

#else // no libmosquitto in this build

// Empty, but it must be a complete type for make_unique and for destroying the unique_ptr.
struct MqttPublisher::Native
{
};

bool MqttPublisher::available(QString *why)
{
    if (why)
        *why = QStringLiteral("this build has no MQTT client");
    return false;
}

MqttPublisher::MqttPublisher(MqttTarget target, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_native(std::make_unique<Native>())
{
}

MqttPublisher::~MqttPublisher() = default;

bool MqttPublisher::start(QString *error)
{
    if (error)
        *error = QStringLiteral("mqtt: this build has no MQTT client (publishing is not available on this platform)");
    return false;
}

int MqttPublisher::pending() const
{
    return static_cast<int>(m_held.size());
}

// Fails every time, so publish keeps the reading in the bounded queue and reports it through
// missed.
bool MqttPublisher::send(const QString &, const QByteArray &, QString *reason)
{
    if (reason)
        *reason = QStringLiteral("no MQTT client in this build");
    return false;
}

#endif

// The reason starts as the last known connection trouble and is replaced when send itself fails,
// so missed tells why this reading waits.
void MqttPublisher::publish(int station, const QByteArray &payload)
{
    const QString topic = StationTopic(m_target, station);
    QString reason = m_lastReason;
    // Held readings go first, so that the broker sees them in order.
    if (m_connected && m_held.empty() && send(topic, payload, &reason))
        return;
    m_held.emplace_back(topic, payload);
    // At the limit the oldest reading gives way to the newest. The trim comes before missed, so
    // the count reported there never exceeds kMaxHeld.
    if (static_cast<int>(m_held.size()) > kMaxHeld) {
        m_held.pop_front();
        emit dropped(1);
    }
    emit missed(static_cast<int>(m_held.size()), reason);
}

// A reading leaves the queue only after send accepted it, so a failure keeps it at the front and
// the order holds. With five held and the third refused, two are reported as flushed and three
// remain.
void MqttPublisher::flushHeld()
{
    int sent = 0;
    while (!m_held.empty() && m_connected) {
        QString reason;
        if (!send(m_held.front().first, m_held.front().second, &reason)) {
            m_lastReason = reason;
            break;
        }
        m_held.pop_front();
        ++sent;
    }
    if (sent > 0)
        emit flushed(sent);
}

void MqttPublisher::onConnect(int rc, const QString &reason)
{
    if (rc != 0) {
        // Refused by the broker (not authorised, say): the loop tries again.
        m_lastReason = QStringLiteral("refused: ") + reason;
        return;
    }
    m_lastReason.clear();
    // Set before flushHeld, whose loop tests it. The signal goes out before the flush; a reading
    // published from a directly connected slot still queues behind older ones.
    m_connected = true;
    emit connectedChanged(true, QString());
    flushHeld();
}

void MqttPublisher::onDisconnect(int, const QString &reason)
{
    m_lastReason = QStringLiteral("connection lost (%1)").arg(reason);
    // The reason is refreshed on each call, but the signal marks only the change from connected to
    // not connected, so failed retries do not repeat it.
    if (!m_connected)
        return;
    m_connected = false;
    emit connectedChanged(false, m_lastReason);
}

} // namespace kt::publish
