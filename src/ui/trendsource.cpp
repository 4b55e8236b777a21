/*
 * Reads the trend's values one register at a time on the port the connection already has open.
 * request() takes the line, rests the polling timer and fills m_plan; next() sends the plan's
 * first step, and onAnswer() removes it, then sends another or hands the line back and emits the
 * reading. m_taken holds from request to release, which cancel() also goes through.
 */
#include "ui/trendsource.h"

#include <QTimer>

#include "commission/texts.h"
#include "link/link.h"
#include "protocol/registers.h"
#include "serial/cComm.h"

namespace kt {

LinkTrendSource::LinkTrendSource(cComm *comm, Hooks hooks, QObject *parent)
    : TrendSource(parent), m_comm(comm), m_hooks(std::move(hooks))
{
    m_clock.start();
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
    // Only the low eight bits are kept: 256 would become station 0.
    return static_cast<quint8>(m_hooks.station ? m_hooks.station() : 0);
}

TrendSource::Start LinkTrendSource::request(const Ask &what)
{
    if (!m_comm || !m_comm->PortOpen())
        return Start::Closed;
    if (m_taken || (m_hooks.lineFree && !m_hooks.lineFree()))
        return Start::Busy;
    // The link is kept from one reading to the next and rebuilt only when the port number has
    // changed.
    if (!m_link || m_link->port() != m_comm->PortNo()) {
        m_link = std::make_unique<link::Link>(m_comm->io(), m_comm->PortNo());
        connect(m_link.get(), &link::Link::sent, this, [this] { m_sentUs = m_clock.nsecsElapsed() / 1000; });
    }
    // The connection's polling would take the answer's bytes: it rests
    // while the reading is out.
    QTimer *poll = m_comm->oTimer();
    // Remembered so that release() restarts only a timer that was running before.
    m_pollWasActive = poll && poll->isActive();
    if (poll)
        poll->stop();
    m_taken = true;
    m_reading = {};
    m_plan = {Step::Live};
    if (what.temperature)
        m_plan << Step::Temperature;
    if (what.inputType)
        m_plan << Step::InputType;
    next();
    return Start::Started;
}

void LinkTrendSource::next()
{
    // The plan must not be empty here; the step stays first in it until its answer arrives.
    switch (m_plan.first()) {
    case Step::Live: ask(link::Request::read(reg::kLive, 1, Station())); return;
    case Step::Temperature: ask(link::Request::read(reg::kTemperature, 1, Station())); return;
    case Step::InputType: ask(link::Request::read(reg::kInput, 1, Station())); return;
    }
}

void LinkTrendSource::ask(const link::Request &request)
{
    // Captured by value: a request sent under generation 4 is ignored once cancel() has made it 5.
    const quint64 generation = m_generation;
    m_link->submit(request, [this, generation](const link::Answer &answer) {
        if (generation == m_generation)
            onAnswer(answer);
    });
}

void LinkTrendSource::onAnswer(const link::Answer &answer)
{
    const Step step = m_plan.takeFirst();
    const bool value = answer.done() && !answer.values.isEmpty();
    // The input type's exchange is left out, so a reading that also asks for it does not count as
    // slower.
    if (value && step != Step::InputType)
        m_reading.lineUs += m_clock.nsecsElapsed() / 1000 - m_sentUs;
    switch (step) {
    case Step::Live:
        if (value)
            m_reading.live = static_cast<qint16>(answer.values.first());
        else
            m_reading.failure = commission::DescribeAnswer(answer);
        // A line that did not answer is not asked the rest of the reading.
        if (!answer.done())
            m_plan.clear();
        break;
    case Step::Temperature:
        if (value)
            m_reading.temperature = static_cast<qint16>(answer.values.first());
        break;
    case Step::InputType:
        // A value the register does not define leaves inputType empty, as no answer would.
        if (value && IsDefinedValue(RegisterAt(reg::kInput), answer.values.first()))
            m_reading.inputType = answer.values.first();
        break;
    }
    if (!m_plan.isEmpty()) {
        next();
        return;
    }
    // Copied before release(), because a slot on lineReleased may start another reading, which
    // clears m_reading.
    const Reading r = m_reading;
    release();
    emit reading(r);
}

void LinkTrendSource::cancel()
{
    if (!m_taken)
        return;
    // Raised before cancelAll(), so a callback run from there already counts as stale.
    ++m_generation;
    if (m_link)
        m_link->cancelAll();
    m_plan.clear();
    release();
    Reading r;
    r.cancelled = true;
    emit reading(r);
}

void LinkTrendSource::detach()
{
    // Cancelled first, while m_comm is still set, so that release() can restart the polling timer.
    // Later requests return Closed.
    cancel();
    m_link.reset();
    m_comm = nullptr;
}

void LinkTrendSource::release()
{
    if (!m_taken)
        return;
    // Cleared before the signal, so a slot on it finds the line free.
    m_taken = false;
    if (m_comm && m_pollWasActive && m_comm->PortOpen() && m_comm->oTimer())
        m_comm->oTimer()->start();
    emit lineReleased();
}

} // namespace kt
