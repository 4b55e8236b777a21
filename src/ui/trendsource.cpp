#include "ui/trendsource.h"

#include <QTimer>

#include "link/link.h"
#include "protocol/registers.h"
#include "serial/cComm.h"

namespace kt {

LinkTrendSource::LinkTrendSource(cComm *comm, Hooks hooks, QObject *parent)
    : TrendSource(parent), m_comm(comm), m_hooks(std::move(hooks))
{
}

LinkTrendSource::~LinkTrendSource() { cancel(); }

qint32 LinkTrendSource::rate() const
{
    if (!m_comm || !m_comm->PortOpen())
        return 0;
    return m_hooks.rate ? m_hooks.rate() : 0;
}

int LinkTrendSource::sensorPosition() const
{
    return m_hooks.sensorPosition ? m_hooks.sensorPosition() : -1;
}

quint8 LinkTrendSource::Station() const
{
    return static_cast<quint8>(m_hooks.station ? m_hooks.station() : 0);
}

TrendSource::Start LinkTrendSource::request(bool withTemperature)
{
    if (!m_comm || !m_comm->PortOpen())
        return Start::Closed;
    if (m_taken || (m_hooks.lineFree && !m_hooks.lineFree()))
        return Start::Busy;
    if (!m_link || m_link->port() != m_comm->PortNo()) {
        m_link = std::make_unique<link::Link>(m_comm->io(), m_comm->PortNo());
        connect(m_link.get(), &link::Link::finished, this, &LinkTrendSource::onFinished);
    }
    // The connection's polling would take the answer's bytes: it rests
    // while the request is out.
    QTimer *poll = m_comm->oTimer();
    m_pollWasActive = poll && poll->isActive();
    if (poll)
        poll->stop();
    m_taken = true;
    m_withTemperature = withTemperature;
    m_askedTemperature = false;
    m_reading = {};
    if (!m_link->start(link::Request::read(reg::kLive, 1, Station()))) {
        release();
        return Start::Busy;
    }
    return Start::Started;
}

void LinkTrendSource::onFinished(const link::Answer &answer)
{
    if (!m_askedTemperature) {
        if (answer.done() && !answer.values.isEmpty())
            m_reading.live = static_cast<qint16>(answer.values.first());
        else
            m_reading.failure = link::DescribeFailure(answer);
        // A silent line is not asked twice in one reading.
        if (m_withTemperature && answer.done()) {
            m_askedTemperature = true;
            if (m_link->start(link::Request::read(reg::kTemperature, 1, Station())))
                return;
        }
    } else if (answer.done() && !answer.values.isEmpty()) {
        m_reading.temperature = static_cast<qint16>(answer.values.first());
    }
    const Reading r = m_reading;
    release();
    emit reading(r);
}

void LinkTrendSource::cancel()
{
    if (!m_taken)
        return;
    if (m_link)
        m_link->cancel();
    release();
    Reading r;
    r.cancelled = true;
    emit reading(r);
}

void LinkTrendSource::detach()
{
    cancel();
    m_link.reset();
    m_comm = nullptr;
}

void LinkTrendSource::release()
{
    if (!m_taken)
        return;
    m_taken = false;
    if (m_comm && m_pollWasActive && m_comm->PortOpen() && m_comm->oTimer())
        m_comm->oTimer()->start();
    emit lineReleased();
}

} // namespace kt
