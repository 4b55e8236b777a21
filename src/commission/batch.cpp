/*
 * Runs a read job and then, if settings differ, an apply job on the module at hand, and afterwards
 * watches the line for the next one. The phase decides which of these an answer, a reopened port
 * or an elapsed pause belongs to. The inner jobs' requests are passed on unchanged, but their
 * Finish is caught here and turned into a table row and the next phase. The cycle runs Reading,
 * Applying, WaitingGone, Seeking and back to Reading; a module that already matches skips
 * Applying.
 */
#include "commission/batch.h"

#include <QCoreApplication>

#include "commission/texts.h"
#include "log/csv.h"

namespace kt::commission {

namespace {

const QVector<qint32> kLikelyRates{9600, 19200, 38400, 115200, 57600, 4800, 2400, 1200, 600, 300};

} // namespace

QVector<qint32> WatchRates(qint32 first)
{
    // The first rate is left out of the rest so that no rate is tried twice in a round: 19200
    // gives 19200, 9600, 38400 and so on.
    QVector<qint32> rates{first};
    for (qint32 r : kLikelyRates)
        if (r != first)
            rates << r;
    return rates;
}

BatchJob::BatchJob(QVector<Setting> settings, qint32 rate, std::function<void()> changed)
    : m_settings(std::move(settings)), m_leftAt(rate), m_changed(std::move(changed))
{
    for (const Setting &s : m_settings) {
        // Just the registers named in the settings are read from each module, so the comparison
        // has a value for what it needs and no more.
        m_regs << s.reg;
        // Every module is left at the file's rate, so it is looked for there first.
        if (s.reg->address == reg::kBaud && s.raw < ModuleRates().size())
            m_rates = WatchRates(ModuleRates().at(s.raw));
    }
    // Without a usable rate in the settings, modules are looked for first at the port's present
    // rate.
    if (m_rates.isEmpty())
        m_rates = WatchRates(rate);
}

void BatchJob::setPhase(Phase p)
{
    m_phase = p;
    if (m_changed)
        m_changed();
}

Action BatchJob::start() { return readModule(m_leftAt); }

Action BatchJob::readModule(qint32 rate)
{
    // Both rates start equal; finishModule() moves m_leftAt if the apply job followed the module
    // to another rate.
    m_foundAt = rate;
    m_leftAt = rate;
    m_read = std::make_unique<ReadJob>(m_regs);
    setPhase(Phase::Reading);
    return m_read->start();
}

// One try at each look: a module that is there answers the first.
Action BatchJob::probe() { return Action::send(link::Request::read(kBlockFirst, kBlockCount), 0); }

Action BatchJob::seekFrom(int index)
{
    m_rateIndex = index;
    if (m_rateIndex >= m_rates.size()) {
        // After the last rate the round starts over, with a pause first; resumed() then reopens
        // the port at the first rate.
        m_rateIndex = 0;
        return Action::pause(kWatchPauseMs);
    }
    return Action::reopen(m_rates.at(m_rateIndex));
}

Action BatchJob::finishModule(BatchRow row)
{
    // The row gets the rate the module was found at, even when the writes have since changed it.
    row.rate = m_foundAt;
    if (m_read)
        row.found = m_read->values();
    if (m_apply)
        row.results = m_apply->results();
    // m_changes is empty when the read failed or nothing differed, so such a row lists no
    // differences.
    for (const SettingChange &c : m_changes)
        row.differed << QCoreApplication::translate("commission", "%1 %2 → %3")
                            .arg(GroupName(*c.reg), ShownValue(*c.reg, c.now), ShownValue(*c.reg, c.wanted));
    m_rows << row;
    m_lastResults = m_apply ? m_apply->results() : QVector<ChangeResult>{};
    if (m_apply && m_apply->followedRate() > 0)
        m_leftAt = m_apply->followedRate();
    m_apply.reset();
    m_read.reset();
    m_changes.clear();
    // The row and the last results are stored before this call, because it notifies the listener,
    // which can then read them.
    setPhase(Phase::WaitingGone);
    return Action::pause(kWatchPauseMs);
}

Action BatchJob::answered(const link::Answer &answer)
{
    switch (m_phase) {
    case Phase::Reading: {
        const Action next = m_read->answered(answer);
        // Anything but Finish is the read job's own next step and goes straight out.
        if (next.kind != Action::Finish)
            return next;
        if (m_read->silent()) {
            // Nothing answers where a module was looked for: no module to
            // set up, only one to wait for.
            m_read.reset();
            setPhase(Phase::Seeking);
            return seekFrom(0);
        }
        if (!m_read->complete()) {
            BatchRow row;
            row.result = QCoreApplication::translate("commission", "读取失败");
            return finishModule(row);
        }
        m_changes = DiffSettings(m_read->values(), m_settings);
        if (m_changes.isEmpty()) {
            BatchRow row;
            row.ok = true;
            row.result = QCoreApplication::translate("commission", "相同");
            return finishModule(row);
        }
        // The apply job is created only when something differs, so its absence in finishModule()
        // means that no write was attempted.
        m_apply = std::make_unique<ApplyJob>(m_changes);
        setPhase(Phase::Applying);
        return m_apply->start();
    }
    case Phase::Applying: {
        const Action next = m_apply->answered(answer);
        if (next.kind != Action::Finish)
            return next;
        BatchRow row;
        row.ok = m_apply->allVerified();
        if (row.ok) {
            row.result = QCoreApplication::translate("commission", "成功");
        } else {
            QStringList failed;
            // Settings left unsent after a failure are listed too, since ok() holds for Verified
            // alone.
            for (const ChangeResult &r : m_apply->results())
                if (!r.ok())
                    failed << ChangeLine(r, {});
            row.result = QCoreApplication::translate("commission", "失败: ") + failed.join(QStringLiteral("; "));
        }
        return finishModule(row);
    }
    case Phase::WaitingGone:
        // An exception reply still proves that a module is there, so it counts as presence just as
        // data does.
        if (answer.outcome == link::Outcome::Done || answer.outcome == link::Outcome::Exception)
            return Action::pause(kWatchPauseMs);   // still there
        setPhase(Phase::Seeking);
        return seekFrom(0);
    case Phase::Seeking:
        if (answer.outcome == link::Outcome::Done || answer.outcome == link::Outcome::Exception)
            return readModule(m_rates.at(m_rateIndex));
        return seekFrom(m_rateIndex + 1);
    }
    return Action::finish();
}

Action BatchJob::reopened(bool open)
{
    switch (m_phase) {
    case Phase::Applying: {
        const Action next = m_apply->reopened(open);
        if (next.kind != Action::Finish)
            return next;
        BatchRow row;
        row.result = QCoreApplication::translate("commission", "失败: 串口未能以新波特率打开");
        return finishModule(row);
    }
    case Phase::Seeking:
    case Phase::WaitingGone:
        // A device that is not there (unplugged between modules) is looked
        // for again after a pause.
        if (!open) {
            // The next try begins with the most likely rate again, not with the one that failed to
            // open.
            m_rateIndex = 0;
            return Action::pause(kWatchPauseMs);
        }
        return probe();
    case Phase::Reading:
        break;
    }
    return Action::finish();
}

Action BatchJob::resumed()
{
    switch (m_phase) {
    case Phase::WaitingGone:
        // The module is looked at where it was left; a port whose device
        // went away fails the probe, which counts as gone.
        return probe();
    case Phase::Seeking:
        return seekFrom(m_rateIndex);
    default:
        return Action::finish();
    }
}

QByteArray BatchCsv(const QVector<BatchRow> &rows, const QStringList &stamps, const QStringList &ports)
{
    QByteArray out(csv::kByteOrderMark);
    out += csv::Line({QCoreApplication::translate("commission", "时间"), QCoreApplication::translate("commission", "串口"),
                      QCoreApplication::translate("commission", "波特率"), QCoreApplication::translate("commission", "结果"),
                      QCoreApplication::translate("commission", "差异")});
    for (int i = 0; i < rows.size(); ++i) {
        const BatchRow &r = rows.at(i);
        // value() gives an empty text past the end of a list, so a missing stamp or port leaves an
        // empty cell.
        out += csv::Line({stamps.value(i), ports.value(i), csv::Cell::Number(r.rate), r.result,
                          r.differed.join(QStringLiteral("; "))});
    }
    return out;
}

} // namespace kt::commission
