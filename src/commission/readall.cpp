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

QVector<link::Request> ReadPlan(const QVector<const RegisterInfo *> &regs)
{
    QVector<link::Request> plan;
    const auto inBlock = std::count_if(regs.begin(), regs.end(), [](const RegisterInfo *r) { return InBlock(r->address); });
    // One block request costs 8 bytes more on the line than a single read
    // and saves a whole request (turnaround and all) for every register
    // beyond the first.
    if (inBlock >= 2)
        plan << link::Request::read(kBlockFirst, kBlockCount);
    for (const RegisterInfo *r : regs)
        if (inBlock < 2 || !InBlock(r->address))
            plan << link::Request::read(r->address, 1);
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

ReadJob::ReadJob(QVector<const RegisterInfo *> regs) : m_regs(std::move(regs)), m_plan(ReadPlan(m_regs)) {}

Action ReadJob::start()
{
    m_next = 0;
    m_values.clear();
    m_failures.clear();
    m_elapsedUs = 0;
    return m_plan.isEmpty() ? Action::finish() : Action::send(m_plan.at(0));
}

Action ReadJob::answered(const link::Answer &answer)
{
    const link::Request &request = m_plan.at(m_next);
    m_elapsedUs += answer.elapsedUs;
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
            m_next = int(m_plan.size());
            std::sort(m_values.begin(), m_values.end(), [](const Setting &a, const Setting &b) { return a.reg < b.reg; });
            return Action::finish();
        }
    }
    if (++m_next < m_plan.size())
        return Action::send(m_plan.at(m_next));
    // Table order, whatever the requests' order.
    std::sort(m_values.begin(), m_values.end(), [](const Setting &a, const Setting &b) { return a.reg < b.reg; });
    return Action::finish();
}

bool ReadJob::silent() const
{
    return m_values.isEmpty() && !m_failures.isEmpty();
}

} // namespace kt::commission
