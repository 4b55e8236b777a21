#include "ui/trendsource.h"

#include <QTimer>

#include "link/line.h"
#include "protocol/registers.h"

namespace kt {

LinkTrendSource::LinkTrendSource(link::Line *line, Hooks hooks, QObject *parent)
    : TrendSource(parent), m_line(line), m_hooks(std::move(hooks))
{
}

LinkTrendSource::~LinkTrendSource() { cancel(); }

qint32 LinkTrendSource::rate() const
{
    return m_line ? m_line->rate() : 0;
}

int LinkTrendSource::sensorPosition() const
{
    return m_hooks.sensorPosition ? m_hooks.sensorPosition() : -1;
}

TrendSource::Start LinkTrendSource::request(bool withTemperature)
{
    if (!m_line || !m_line->isOpen())
        return Start::Closed;
    if (m_taken || (m_hooks.lineFree && !m_hooks.lineFree()) || !m_line->hold())
        return Start::Busy;
    m_taken = true;
    m_withTemperature = withTemperature;
    m_askedTemperature = false;
    m_reading = {};
    ask(reg::kLive);
    return Start::Started;
}

void LinkTrendSource::ask(quint16 address)
{
    const QPointer<LinkTrendSource> self(this);
    m_line->link()->submit(link::Request::read(address), [self](const link::Answer &a) {
        if (self)
            self->onFinished(a);
    });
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
            ask(reg::kTemperature);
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
    if (m_line)
        m_line->link()->cancel();
    release();
    Reading r;
    r.cancelled = true;
    emit reading(r);
}

void LinkTrendSource::detach()
{
    cancel();
    m_line = nullptr;
}

void LinkTrendSource::release()
{
    if (!m_taken)
        return;
    m_taken = false;
    if (m_line)
        m_line->give();
    emit lineReleased();
}

} // namespace kt
