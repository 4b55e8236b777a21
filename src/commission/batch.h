#pragma once
// The same settings, module after module: apply the file to the module on
// the line, then watch the line until that module is gone and the next one
// answers, and apply it there too, until stopped.
//
// The watch uses the search's probe (the five-register block): first at the
// rate the file sets (the rate every module is left at), then at the others,
// most likely first. A module is "gone" once the probe at the rate it was
// left at goes unanswered, so the same module is never set up twice in a row.
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

#include "commission/apply.h"
#include "commission/readall.h"

namespace kt::commission {

// The rates a module is looked for at: `first`, then the others of the
// module's list most likely first.
QVector<qint32> WatchRates(qint32 first);

struct BatchRow
{
    qint32 rate = 0;             // the rate the module was found at
    bool ok = false;             // every setting verified (or none differed)
    QString result;              // "成功", "相同", "失败: ...", "无应答"
    QStringList differed;        // "站地址 3 → 17", in table order
    QVector<Setting> found;      // what the module was found with
    QVector<ChangeResult> results; // the writes, each with its outcome
};

class BatchJob : public Job
{
public:
    enum class Phase { Reading, Applying, WaitingGone, Seeking };

    // `settings`: the file's; `rate`: the port's rate now, where the first
    // module is. `changed` is called whenever a row is added or the phase
    // changes.
    BatchJob(QVector<Setting> settings, qint32 rate, std::function<void()> changed = {});

    Action start() override;
    Action answered(const link::Answer &answer) override;
    Action reopened(bool open) override;
    Action resumed() override;

    Phase phase() const { return m_phase; }
    const QVector<BatchRow> &rows() const { return m_rows; }
    // The results of the last module's writes, for the monitor.
    const QVector<ChangeResult> &lastResults() const { return m_lastResults; }
    // How long to wait between looks at the line.
    static constexpr int kWatchPauseMs = 200;

private:
    Action readModule(qint32 rate);
    Action finishModule(BatchRow row);
    Action probe();
    Action seekFrom(int index);
    void setPhase(Phase p);

    QVector<Setting> m_settings;
    QVector<const RegisterInfo *> m_regs;
    qint32 m_leftAt = 0;       // the rate the last module was left at
    qint32 m_foundAt = 0;
    QVector<qint32> m_rates;
    int m_rateIndex = 0;
    Phase m_phase = Phase::Reading;
    std::unique_ptr<ReadJob> m_read;
    std::unique_ptr<ApplyJob> m_apply;
    QVector<SettingChange> m_changes;
    QVector<BatchRow> m_rows;
    QVector<ChangeResult> m_lastResults;
    std::function<void()> m_changed;
};

// The batch table as CSV (csv.h: UTF-8 with a byte order mark, a header
// line, fields quoted and guarded).
// `stamps` and `port` give each row's time and port as the window shows them.
QByteArray BatchCsv(const QVector<BatchRow> &rows, const QStringList &stamps, const QStringList &ports);

} // namespace kt::commission
