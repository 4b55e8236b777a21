/*
 * Feeds a watch's readings to an MQTT publisher and turns the publisher's signals into status
 * lines. start() has to succeed before publish() does anything: until then, and again after
 * finish(), m_publisher is null and readings are ignored. Signals and timers need a running event
 * loop, which finish() supplies itself for its last wait.
 */
#include "watchpublish.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

namespace ktctl {

namespace {
constexpr int kFinishCheckMs = 20;
}

Failure WatchPublish::start(const QString &url)
{
    kt::publish::MqttTarget target;
    QString error;
    if (!kt::publish::ParseMqttUrl(url, target, &error))
        return {kUsage, error};
    m_publisher = std::make_unique<kt::publish::MqttPublisher>(target);
    kt::publish::MqttPublisher *p = m_publisher.get();
    const QString where = target.text();
    // The publisher is both sender and context object, so the connections end with it. The lambdas
    // copy `where`, because the local is gone once start() returns.
    QObject::connect(p, &kt::publish::MqttPublisher::connectedChanged, p, [where](bool up, const QString &why) {
        Say(up ? QStringLiteral("ktctl: mqtt: connected to %1").arg(where)
               : QStringLiteral("ktctl: mqtt: %1: %2; trying again").arg(where, why));
    });
    QObject::connect(p, &kt::publish::MqttPublisher::missed, p, [where](int held, const QString &why) {
        Say(QStringLiteral("ktctl: mqtt: reading not published (%1: %2); %3 held until the broker is back")
                .arg(where, why.isEmpty() ? QStringLiteral("not connected") : why)
                .arg(held));
    });
    QObject::connect(p, &kt::publish::MqttPublisher::flushed, p, [](int n) {
        Say(QStringLiteral("ktctl: mqtt: %1 held reading(s) published").arg(n));
    });
    QObject::connect(p, &kt::publish::MqttPublisher::dropped, p, [](int n) {
        Say(QStringLiteral("ktctl: mqtt: %1 oldest held reading(s) given up (more than %2 held)")
                .arg(n)
                .arg(kt::publish::MqttPublisher::kMaxHeld));
    });
    // Started after the connections, so no signal raised from here on goes unheard; on failure the
    // reset leaves active() false.
    if (!m_publisher->start(&error)) {
        m_publisher.reset();
        return {kUsage, error};
    }
    return {};
}

void WatchPublish::publish(int station, const QJsonObject &reading)
{
    if (m_publisher)
        m_publisher->publish(station, QJsonDocument(reading).toJson(QJsonDocument::Compact));
}

void WatchPublish::finish(int ms)
{
    if (!m_publisher)
        return;
    QEventLoop loop;
    QTimer check;
    // Whichever comes first ends the loop: this deadline, or the 20 ms check finding nothing
    // pending.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (m_publisher->pending() == 0)
            loop.quit();
    });
    check.start(kFinishCheckMs);
    if (m_publisher->pending() > 0)
        loop.exec();
    if (const int left = m_publisher->pending(); left > 0)
        Say(QStringLiteral("ktctl: mqtt: %1 reading(s) not published: no connection to %2")
                .arg(left)
                .arg(m_publisher->target().text()));
    m_publisher.reset();
}

} // namespace ktctl
