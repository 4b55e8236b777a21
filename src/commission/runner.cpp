/*
 * Drives one Job at a time: take() carries out an action, and the link's answer, the pause timer
 * or the reopen callback brings the job's next one. Steps that could follow at once are queued on
 * the event loop, so they do not nest. Each queued step remembers m_generation, which changes when
 * a job starts or ends, so a step left over from an ended job does nothing.
 */
#include "commission/runner.h"

#include <QMetaObject>
#include <QPointer>

#include "protocol/registers.h"

namespace kt::commission {

// A write of 7 to the station register, sent to station 3 and confirmed, gives 7; the same write
// sent to station 0 gives nothing.
std::optional<int> StationAfter(const link::Request &request, const link::Answer &answer)
{
    if (request.function != modbus::kWriteSingle || request.address != reg::kStation || request.station == 0
        || !answer.done())
        return std::nullopt;
    return int(request.word);
}

Runner::Runner(link::Link *link, Reopen reopen, QObject *parent)
    : QObject(parent), m_link(link), m_timing(link->timing()), m_reopen(std::move(reopen))
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        if (m_job)
            take(m_job->resumed());
    });
    connect(m_link, &link::Link::sent, this, [this](const QByteArray &frame) {
        if (m_job)
            emit sent(frame);
    });
    connect(m_link, &link::Link::finished, this, [this](const link::Answer &a) {
        if (!m_job)
            return;
        emit answer(m_request, a);
        // The new station is set before the job takes the answer, so its next request already goes
        // there. A runner working at station 0 stays at 0.
        if (const std::optional<int> station = StationAfter(m_request, a); station && m_station != 0) {
            m_station = *station;
            emit stationFollowed(m_station);
        }
        // A slot on the signals above may have called stop(), so the job is checked again.
        if (m_job)
            answered(a);
    });
}

bool Runner::run(Job *job)
{
    if (m_job || !job)
        return false;
    m_job = job;
    // Without this number, run(), stop() and run() in a row would leave two queued starts, and
    // both would start the second job.
    const quint64 generation = ++m_generation;
    // The first step from the event loop too, so that a caller sees
    // nothing happen inside run().
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (m_job && generation == m_generation)
                take(m_job->start());
        },
        Qt::QueuedConnection);
    return true;
}

void Runner::stop()
{
    if (!m_job)
        return;
    m_link->cancel();
    m_pause.stop();
    m_job = nullptr;
    ++m_generation;
    QMetaObject::invokeMethod(this, [this] { emit finished(true); }, Qt::QueuedConnection);
}

void Runner::take(const Action &action)
{
    // Every step's follow-up goes round the event loop, so a chain of
    // reopens and pauses never nests.
    switch (action.kind) {
    case Action::Send: {
        // Starts from the link's own timing each time, so one action's retries do not carry over
        // to the next request.
        link::Timing timing = m_timing;
        if (action.retries >= 0)
            timing.retries = action.retries;
        m_link->setTiming(timing);
        m_request = action.request;
        if (m_request.station == 0)
            m_request.station = static_cast<quint8>(m_station);
        // The request the job expects to send next is handed over too, so it needs the same
        // station and retry treatment as the current one.
        std::optional<link::Following> following;
        if (const std::optional<Action> next = m_job->following(); next && next->kind == Action::Send) {
            following = link::Following{next->request, m_timing};
            if (following->request.station == 0)
                following->request.station = static_cast<quint8>(m_station);
            if (next->retries >= 0)
                following->timing.retries = next->retries;
        }
        if (!m_link->start(m_request, following)) {
            // A refused start becomes a port error answer, so the job still gets a reply and does
            // not hang.
            link::Answer a;
            a.outcome = link::Outcome::PortError;
            a.error = QStringLiteral("busy");
            const quint64 generation = m_generation;
            QMetaObject::invokeMethod(
                this,
                [this, a, generation] {
                    if (m_job && generation == m_generation)
                        answered(a);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    case Action::Reopen: {
        const quint64 generation = m_generation;
        const qint32 rate = action.rate;
        const QPointer<Runner> self(this);
        const auto opened = [this, self, generation, rate](bool open) {
            // The owner may call back late. `self` is tested first, because the members may not be
            // read once the Runner is gone.
            if (!self || !m_job || generation != m_generation)
                return;
            // What the link learnt of the line at the old rate (shadows, the
            // module's timing) means nothing at the new one.
            if (open)
                m_link->lineChanged(rate);
            QMetaObject::invokeMethod(
                this,
                [this, open, generation] {
                    if (m_job && generation == m_generation)
                        take(m_job->reopened(open));
                },
                Qt::QueuedConnection);
        };
        if (m_reopen)
            m_reopen(rate, opened);
        else
            opened(false);
        return;
    }
    case Action::Pause:
        m_pause.start(action.ms);
        return;
    case Action::Finish:
        end(false);
        return;
    }
}

void Runner::answered(const link::Answer &a)
{
    // Copied because take() overwrites m_request with the next one.
    const link::Request request = m_request;
    const Action next = m_job->answered(a);
    emit taken(request, a);
    // stop() from taken() ends the job before its next step.
    if (m_job)
        take(next);
}

void Runner::end(bool stopped)
{
    // Cleared before the signal, so a slot on finished() can call run() straight away.
    m_job = nullptr;
    ++m_generation;
    emit finished(stopped);
}

} // namespace kt::commission
