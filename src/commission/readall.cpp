#include "commission/readall.h"

#include <algorithm>

namespace kt::commission {

namespace {

bool Covers(const link::Request &request, const RegisterInfo &r)
{
    return r.address >= request.address && r.address < request.address + request.word;
}

} // namespace

QVector<const RegisterInfo *> AllRegisters()
{
    QVector<const RegisterInfo *> regs;
    for (const RegisterInfo &r : kRegisters)
        regs << &r;
    return regs;
}

QVector<const RegisterInfo *> SettingRegisters()
{
    QVector<const RegisterInfo *> regs;
    for (const RegisterInfo &r : kRegisters)
        if (r.writable)
            regs << &r;
    return regs;
}

bool IsPromised(const link::Request &request)
{
    return !request.isRead() || request.word == 1 || (request.address == kBlockFirst && request.word == kBlockCount);
}

QVector<link::Request> ReadPlan(const QVector<const RegisterInfo *> &regs, bool merge)
{
    QVector<link::Request> plan;
    const auto inBlock = std::count_if(regs.begin(), regs.end(), [](const RegisterInfo *r) { return InBlock(r->address); });
    // One block request costs 8 bytes more on the line than a single read
    // and saves a whole request (turnaround and all) for every register
    // beyond the first.
    if (inBlock >= 2)
        plan << link::Request::read(kBlockFirst, kBlockCount);
    QVector<quint16> rest;
    for (const RegisterInfo *r : regs)
        if ((inBlock < 2 || !InBlock(r->address)) && !rest.contains(r->address))
            rest << r->address;
    std::sort(rest.begin(), rest.end());
    // Runs of adjacent addresses, at most a block's length each; a gap (an
    // address the module does not have) ends a run.
    for (qsizetype i = 0; i < rest.size();) {
        qsizetype end = i + 1;
        if (merge)
            while (end < rest.size() && rest.at(end) == rest.at(end - 1) + 1 && end - i < kBlockCount)
                ++end;
        plan << link::Request::read(rest.at(i), static_cast<quint16>(end - i));
        i = end;
    }
    std::stable_sort(plan.begin(), plan.end(),
                     [](const link::Request &a, const link::Request &b) { return a.address < b.address; });
    // A one-register answer is taken only once nothing begins right behind
    // it (it could be a frame the module sent by itself); the link spends
    // that wait writing the next read, where that one's answer looks
    // otherwise. So each single read goes in front of a longer one, as far
    // as there are longer ones: single, longer, single, longer, ...
    QVector<link::Request> singles, longer;
    for (const link::Request &r : std::as_const(plan))
        (r.word == 1 ? singles : longer) << r;
    if (!singles.isEmpty() && !longer.isEmpty()) {
        plan.clear();
        for (qsizetype i = 0; i < std::max(singles.size(), longer.size()); ++i) {
            if (i < singles.size())
                plan << singles.at(i);
            if (i < longer.size())
                plan << longer.at(i);
        }
    }
    // Two reads whose answers look alike, one right after the other, make
    // the second's answer harder to tell from the first's sent again (it is
    // then taken only once the line is quiet behind it): where another
    // request can go between them, it does.
    for (qsizetype i = 1; i < plan.size(); ++i) {
        if (!plan.at(i).answeredAlike(plan.at(i - 1)))
            continue;
        for (qsizetype j = i + 1; j < plan.size(); ++j) {
            if (!plan.at(j).answeredAlike(plan.at(i - 1))) {
                plan.move(j, i);
                break;
            }
        }
    }
    return plan;
}

QVector<Setting> ValuesOf(const link::Request &request, const link::Answer &answer,
                          const QVector<const RegisterInfo *> &regs)
{
    QVector<Setting> values;
    if (!answer.done() || !request.isRead())
        return values;
    for (const RegisterInfo *r : regs) {
        const int i = r->address - request.address;
        if (Covers(request, *r) && i < answer.values.size())
            values << Setting{r, answer.values.at(i)};
    }
    return values;
}

ReadJob::ReadJob(QVector<const RegisterInfo *> regs, MergedReads *merged, QString module)
    : m_regs(std::move(regs)), m_merged(merged), m_module(std::move(module))
{
    m_plan = ReadPlan(m_regs, !m_merged || m_merged->allowed(m_module));
}

Action ReadJob::start()
{
    m_next = 0;
    m_sent = 0;
    m_values.clear();
    m_failures.clear();
    m_elapsedUs = 0;
    m_silentMerge = false;
    m_mergeAllowed = !m_merged || m_merged->allowed(m_module);
    m_plan = ReadPlan(m_regs, m_mergeAllowed);
    return m_plan.isEmpty() ? Action::finish() : sendNext();
}

namespace {

Action SendFor(const link::Request &r)
{
    // A read the module may not take is tried once: a refusal by silence
    // then costs one deadline, not one for every retry.
    return IsPromised(r) ? Action::send(r) : Action::send(r, 0);
}

} // namespace

Action ReadJob::sendNext()
{
    ++m_sent;
    return SendFor(m_plan.at(m_next));
}

std::optional<Action> ReadJob::following() const
{
    if (m_next + 1 >= m_plan.size())
        return std::nullopt;
    return SendFor(m_plan.at(m_next + 1));
}

void ReadJob::splitRest()
{
    QVector<link::Request> plan = m_plan.mid(0, m_next + 1);
    for (qsizetype i = m_next; i < m_plan.size(); ++i) {
        const link::Request &r = m_plan.at(i);
        if (IsPromised(r)) {
            if (i > m_next)
                plan << r;
            continue;
        }
        for (quint16 k = 0; k < r.word; ++k)
            plan << link::Request::read(static_cast<quint16>(r.address + k), 1);
    }
    m_plan = plan;
    m_mergeAllowed = false;
}

Action ReadJob::finish()
{
    m_next = int(m_plan.size());
    // Table order, whatever the requests' order.
    std::sort(m_values.begin(), m_values.end(), [](const Setting &a, const Setting &b) { return a.reg < b.reg; });
    return Action::finish();
}

Action ReadJob::answered(const link::Answer &answer)
{
    const link::Request request = m_plan.at(m_next);
    m_elapsedUs += answer.elapsedUs;
    if (!IsPromised(request)
        && (answer.outcome == link::Outcome::Exception || answer.outcome == link::Outcome::NoAnswer)) {
        // Refused (or not heard): the same registers one by one, and no more
        // merged reads of this module.
        if (answer.outcome == link::Outcome::Exception) {
            if (m_merged)
                m_merged->refused(m_module);
        } else {
            m_silentMerge = true;
        }
        splitRest();
        ++m_next;
        return sendNext();
    }
    if (m_silentMerge && request.word == 1 && answer.outcome != link::Outcome::NoAnswer) {
        // The module is there and answers single reads: the silence was its
        // refusal of the merged one.
        m_silentMerge = false;
        if (m_merged)
            m_merged->refused(m_module);
    }
    if (answer.done()) {
        m_values += ValuesOf(request, answer, m_regs);
    } else {
        ReadFailure f{request, answer, {}};
        for (const RegisterInfo *r : m_regs)
            if (Covers(request, *r))
                f.regs << r;
        m_failures << f;
        // A port that failed cannot serve the rest, and a module that has
        // not answered the first request is not there to answer the others.
        if (answer.outcome == link::Outcome::PortError
            || (answer.outcome == link::Outcome::NoAnswer && m_values.isEmpty())) {
            for (int i = m_next + 1; i < m_plan.size(); ++i) {
                ReadFailure rest{m_plan.at(i), answer, {}};
                for (const RegisterInfo *r : m_regs)
                    if (Covers(m_plan.at(i), *r))
                        rest.regs << r;
                m_failures << rest;
            }
            return finish();
        }
    }
    if (++m_next < m_plan.size())
        return sendNext();
    return finish();
}

bool ReadJob::silent() const
{
    return m_values.isEmpty() && !m_failures.isEmpty();
}

bool ReadJob::unanswered() const
{
    return silent()
        && std::all_of(m_failures.cbegin(), m_failures.cend(),
                       [](const ReadFailure &f) { return f.answer.outcome == link::Outcome::NoAnswer; });
}

} // namespace kt::commission
