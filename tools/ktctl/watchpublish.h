#pragma once
// watch --mqtt: each poll's JSON object handed to the broker, with what the
// connection does said on stderr.
#include <QJsonObject>
#include <memory>

#include "publish/mqttpublisher.h"
#include "session.h"

namespace ktctl {

class WatchPublish
{
public:
    // Parses --mqtt and starts connecting; a Failure (usage, or a build
    // without MQTT) when it cannot.
    Failure start(const QString &url);
    bool active() const { return m_publisher != nullptr; }
    void publish(int station, const QJsonObject &reading);
    // At the end of the watch: waits (in the event loop) up to `ms` for held
    // readings to go out, and says how many did not.
    void finish(int ms);

private:
    std::unique_ptr<kt::publish::MqttPublisher> m_publisher;
};

} // namespace ktctl
