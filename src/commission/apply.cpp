/*
 * Works through a list of setting changes one at a time, as a state machine driven by the answers
 * to its own requests. Each change goes through a write and, once echoed, a read-back; m_index and
 * m_phase together say which request is outstanding, and next() builds the request from them. A
 * refused or unconfirmed write costs that change alone, while a silent module or a failed port
 * ends the whole run.
 */
#include "commission/apply.h"

namespace kt::commission {

namespace {

bool IsRate(const SettingChange &c) { return c.reg->address == reg::kBaud; }

} // namespace

ApplyJob::ApplyJob(QVector<SettingChange> changes)
{
    // The reordering happens before the results are built, so m_index is both the order of work
    // and the place in results().
    for (const SettingChange &c : RateLast(std::move(changes)))
        m_results << ChangeResult{c, ChangeResult::Pending, 0, 0, {}};
}

bool ApplyJob::allVerified() const
{
    for (const ChangeResult &r : m_results)
        if (!r.ok())
            return false;
    return true;
}

Action ApplyJob::start()
{
    m_index = 0;
    m_phase = Phase::Write;
    m_followedRate = 0;
    return next();
}

Action ApplyJob::next()
{
    if (m_index >= m_results.size())
        return Action::finish();
    const SettingChange &c = m_results.at(m_index).change;
    return m_phase == Phase::Write ? Action::send(link::Request::write(c.reg->address, c.wanted))
                                   : Action::send(link::Request::read(c.reg->address, 1));
}

Action ApplyJob::giveUpRest(ChangeResult::Status status, const QString &error)
{
    // Starts after the current change, whose own status the caller has already set.
    for (int i = m_index + 1; i < m_results.size(); ++i) {
        m_results[i].status = status;
        m_results[i].error = error;
    }
    m_index = int(m_results.size());
    return Action::finish();
}

Action ApplyJob::answered(const link::Answer &answer)
{
    ChangeResult &r = m_results[m_index];
    // Tested ahead of the phase, so a port failure ends the run the same way during a write and
    // during a read-back.
    if (answer.outcome == link::Outcome::PortError) {
        r.status = ChangeResult::PortFailed;
        r.error = answer.error;
        return giveUpRest(ChangeResult::NotSent, answer.error);
    }
    if (m_phase == Phase::Write) {
        switch (answer.outcome) {
        case link::Outcome::Done:
            m_phase = Phase::ReadBack;
            if (IsRate(r.change)) {
                // The echo came at the old rate; the module talks at the new one now.
                const QVector<qint32> rates = ModuleRates();
                // The register holds a position in the rate list, not a baud rate; a position past
                // its end gives 0.
                const qint32 rate = r.change.wanted < rates.size() ? rates.at(r.change.wanted) : 0;
                // Recorded at the echo, before it is known whether the port reopens.
                m_followedRate = rate;
                return Action::reopen(rate);
            }
            return next();
        case link::Outcome::Exception:
            r.status = ChangeResult::Refused;
            r.exceptionCode = answer.exceptionCode;
            break;
        case link::Outcome::Corrupt:
        case link::Outcome::Differs:
            r.status = ChangeResult::Unconfirmed;
            break;
        case link::Outcome::NoAnswer:
        case link::Outcome::PortError:
            r.status = ChangeResult::NoAnswer;
            // Nothing more is sent to a module that no longer answers.
            return giveUpRest(ChangeResult::NotSent);
        }
        // The phase is still Write here, so the next request is the following change's write, with
        // no read-back of this one.
        ++m_index;
        return next();
    }
    // Read-back.
    if (answer.done() && !answer.values.isEmpty()) {
        r.readBack = answer.values.at(0);
        r.status = r.readBack == r.change.wanted ? ChangeResult::Verified : ChangeResult::Mismatch;
    } else {
        r.status = ChangeResult::NoReadBack;
    }
    ++m_index;
    m_phase = Phase::Write;
    return next();
}

Action ApplyJob::reopened(bool open)
{
    if (!open) {
        ChangeResult &r = m_results[m_index];
        r.status = ChangeResult::PortFailed;
        r.error = QStringLiteral("reopen");
        return giveUpRest(ChangeResult::NotSent);
    }
    // The phase is already ReadBack and m_index has not moved, so this reads the rate register
    // back at the new rate.
    return next();
}

} // namespace kt::commission
