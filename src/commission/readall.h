#pragma once
// Reading registers in as few requests as the module answers: the
// five-register block from 0x0000 (live value, station, a reserved word,
// rate, offset) when it holds two or more of those wanted, and every other
// run of adjacent registers (automatic sending, its interval and protocol at
// 0x000A..0x000C) in one read of up to five. Reading everything is then four
// requests where the classic buttons take nine.
//
// The module's documentation promises only reads of one register and of the
// block. Any other merged read is tried once per module and line; where the
// module refuses it (an exception, or silence where a single read is then
// answered) its registers are read one by one, and that is remembered for
// the module for the rest of the session.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "commission/job.h"
#include "protocol/moduleconfig.h"
#include "protocol/registers.h"

namespace kt::commission {

// What the session has learnt of which modules refuse merged reads. The
// owner of a line keeps one and names the module by its line (the device);
// the knowledge lasts as long as the object.
class MergedReads
{
public:
    bool allowed(const QString &module) const { return !m_refused.contains(module); }
    void refused(const QString &module) { m_refused.insert(module); }
    void forget() { m_refused.clear(); }

private:
    QSet<QString> m_refused;
};

// Whether the module's documentation promises an answer to `request`: a
// write, a read of one register, or the block read.
bool IsPromised(const link::Request &request);

// The requests for `regs`: single reads each in front of a longer one where
// there are enough, otherwise in address order. Without `merge` only the
// promised reads: the block and single reads.
QVector<link::Request> ReadPlan(const QVector<const RegisterInfo *> &regs, bool merge = true);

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
    // `merged`, when given, says whether the module on `module` answers
    // merged reads and learns it when they are first tried; without it a
    // merged read is tried once by this job.
    explicit ReadJob(QVector<const RegisterInfo *> regs, MergedReads *merged = nullptr, QString module = {});

    Action start() override;
    Action answered(const link::Answer &answer) override;
    // The plan's next read, which an answered read is always followed by.
    std::optional<Action> following() const override;

    const QVector<Setting> &values() const { return m_values; }  // table order
    const QVector<ReadFailure> &failures() const { return m_failures; }
    bool complete() const { return m_failures.isEmpty() && m_next >= m_plan.size(); }
    int requests() const { return m_sent; }   // sent so far, single reads after a refusal included
    qint64 elapsedUs() const { return m_elapsedUs; }   // the answers' own times, summed
    // The module refused or did not answer at all (every request failed).
    bool silent() const;
    // Nothing came back at all: every request went without an answer (not
    // refused, not garbled). The module is off, or at another rate or port.
    bool unanswered() const;

private:
    // The rest of the plan without merged reads: the request at m_next is
    // followed by single reads of its registers, and so is every later one.
    void splitRest();
    Action sendNext();
    Action finish();

    QVector<const RegisterInfo *> m_regs;
    MergedReads *m_merged;
    QString m_module;
    bool m_mergeAllowed = true;
    // A merged read went unanswered and its registers are now asked one by
    // one: the first of them answered means the module refuses merged reads
    // (silence from both means it is not there).
    bool m_silentMerge = false;
    QVector<link::Request> m_plan;
    int m_next = 0;
    int m_sent = 0;
    QVector<Setting> m_values;
    QVector<ReadFailure> m_failures;
    qint64 m_elapsedUs = 0;
};

} // namespace kt::commission
