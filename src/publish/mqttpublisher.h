#pragma once
// Readings handed to the plant's MQTT broker: each one a message of its own
// on TOPIC/<station>, QoS 0, over one connection kept open for as long as
// the publisher lives and made again whenever the broker goes away.
//
// Built on libmosquitto's own network thread; everything the publisher
// reports comes as signals on the thread that made it. A reading that
// cannot go out because there is no connection is held (the library itself
// would drop a QoS 0 message then) and sent, in order, as soon as the broker
// is back; missed() says so each time. Only beyond kMaxHeld readings are the
// oldest given up, and dropped() says how many.
//
// libmosquitto is loaded when first needed, not linked. Where it cannot be
// loaded, or is not built in at all (the Windows build), available() is
// false and says why, and start() says so; nothing else changes for the
// caller.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

namespace kt::publish {

// Where readings go: mqtt://HOST[:PORT]/TOPIC.
struct MqttTarget
{
    QString host;
    quint16 port = 1883;
    QString topic;  // without a trailing '/'; a station's messages go to topic + "/" + station
    QString text() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

// False, with *error saying what is wrong, unless `url` is
// mqtt://HOST[:PORT]/TOPIC with a topic that holds no wildcard.
bool ParseMqttUrl(const QString &url, MqttTarget &out, QString *error);

// The topic of one station's readings.
QString StationTopic(const MqttTarget &target, int station);

class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    // Readings held while the broker is away; at 1 Hz about 2.8 hours.
    static constexpr int kMaxHeld = 10000;

    // Whether publishing works here; *why says why not.
    static bool available(QString *why = nullptr);

    explicit MqttPublisher(MqttTarget target, QObject *parent = nullptr);
    ~MqttPublisher() override;  // disconnects; what is still held is lost

    // Begins connecting and returns at once; false (and *error) when the
    // publisher cannot work at all (no library, no resources). A broker that
    // is not there yet is not an error: it is tried again and again.
    bool start(QString *error = nullptr);

    // One reading for `station`: out now, or held until the broker is back.
    void publish(int station, const QByteArray &payload);

    bool connected() const { return m_connected; }
    // Readings held, plus one while the library still has bytes to write.
    int pending() const;
    const MqttTarget &target() const { return m_target; }

signals:
    void connectedChanged(bool connected, const QString &reason);
    // A reading could not go out now; `held` readings wait for the broker.
    void missed(int held, const QString &reason);
    // The held readings went out after the broker came back.
    void flushed(int count);
    void dropped(int count);

private:
    struct Native;
    void onConnect(int rc, const QString &reason);
    void onDisconnect(int rc, const QString &reason);
    bool send(const QString &topic, const QByteArray &payload, QString *reason);
    void flushHeld();

    MqttTarget m_target;
    std::unique_ptr<Native> m_native;
    bool m_connected = false;
    QString m_lastReason;
    std::deque<std::pair<QString, QByteArray>> m_held;
};

} // namespace kt::publish
