#pragma once
// Reading registers in as few requests as the module answers: the
// five-register block from 0x0000 (live value, station, a reserved word,
// rate, offset) when it holds two or more of those wanted, single reads for
// the rest. Reading everything is then six requests where the classic
// buttons take nine.
#include <QStringList>
#include <QVector>

#include "commission/job.h"
#include "protocol/moduleconfig.h"
#include "protocol/registers.h"

namespace kt::commission {

QVector<link::Request> ReadPlan(const QVector<const RegisterInfo *> &regs);

// Every register of the table, and the settings alone.
QVector<const RegisterInfo *> AllRegisters();
QVector<const RegisterInfo *> SettingRegisters();

// The values of `regs` that `answer` to `request` carries.
QVector<Setting> ValuesOf(const link::Request &request, const link::Answer &answer,
                          const QVector<const RegisterInfo *> &regs);

// A request of the plan that did not bring its values.
struct ReadFailure
{
    link::Request request;
    link::Answer answer;
    QVector<const RegisterInfo *> regs;  // what it should have read
};

// Reads `regs` by the plan. A request that fails does not stop the others:
// the job ends with what it could read, and says what it could not.
class ReadJob : public Job
{
public:
    explicit ReadJob(QVector<const RegisterInfo *> regs);

    Action start() override;
    Action answered(const link::Answer &answer) override;

    const QVector<Setting> &values() const { return m_values; }  // table order
    const QVector<ReadFailure> &failures() const { return m_failures; }
    bool complete() const { return m_failures.isEmpty() && m_next >= m_plan.size(); }
    int requests() const { return int(m_plan.size()); }
    qint64 elapsedUs() const { return m_elapsedUs; }   // the answers' own times, summed
    // The module refused or did not answer at all (every request failed).
    bool silent() const;

private:
    QVector<const RegisterInfo *> m_regs;
    QVector<link::Request> m_plan;
    int m_next = 0;
    QVector<Setting> m_values;
    QVector<ReadFailure> m_failures;
    qint64 m_elapsedUs = 0;
};

} // namespace kt::commission
