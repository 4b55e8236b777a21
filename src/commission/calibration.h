#pragma once
// Zero-offset calibration against a reference instrument: read the live
// value N times, check that it has settled, move the offset by the
// difference to the reference, write it, let the module settle, read N
// again and judge.
//
// The live value and the reference are in the live value's unit (°C, mV,
// mA); the offset register holds tenths of that unit, -12.8..12.7, whatever
// the input type. The arithmetic is plain functions; CalibrationJob runs it
// on the line like the other commissioning jobs.
//
// Bounds, from the resolution q of the input type's live value (0.1 for the
// thermocouples and the volt range, 0.01 mV, 0.001 mA):
//   settled  when the readings' spread (sample standard deviation) is at
//            most max(2q, 0.01) and their drift (mean of the later half
//            minus mean of the earlier half) at most max(q, 0.005) in size.
//            Two counts of spread let a value that sits between two counts
//            flicker; below a tenth of an offset step (0.01) noise cannot
//            change the offset chosen, so no tighter bound is asked of the
//            finer inputs.
//   offset   o' = o + (R - mean), rounded to tenths by the program's one
//            rule (halves to even), refused outside -12.8..12.7.
//   pass     |R - mean'| <= 0.05 + spread' : within half an offset step,
//            widened by what the readings themselves scatter.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <functional>

#include "commission/job.h"

namespace kt::commission {

// Resolution of the live value for an input type position (-1: unknown,
// taken as a thermocouple).
double LiveResolution(int inputPosition);

struct SampleStats
{
    int count = 0;
    double mean = 0.0;
    double spread = 0.0;  // sample standard deviation; 0 for fewer than two
    double drift = 0.0;   // later half's mean minus earlier half's (odd count: middle left out)
};
SampleStats Summarise(const QVector<double> &values);

struct SettleBounds
{
    double spread = 0.0;
    double drift = 0.0;
};
SettleBounds SettleBoundsFor(int inputPosition);
bool Settled(const SampleStats &stats, const SettleBounds &bounds);

// The offset range the module accepts, in tenths.
qint32 OffsetMinTenths();
qint32 OffsetMaxTenths();

struct OffsetProposal
{
    qint32 tenths = 0;     // o', possibly outside the range
    bool inRange = false;
};
OffsetProposal ProposeOffset(qint32 currentTenths, double reference, double mean);

// The pass rule's allowance for readings with this spread.
double PassTolerance(const SampleStats &after);
bool Passes(double reference, const SampleStats &after);

// The module's side of a calibration, before or after the write.
struct CalibrationSide
{
    qint32 offsetTenths = 0;
    SampleStats stats;
    bool taken = false;  // the readings were made
};

struct CalibrationResult
{
    enum Status {
        Running,     // not over yet
        Proposed,    // as-found taken, offset proposed, waiting for the go-ahead
        Passed,      // written, and the module reads the reference
        Unchanged,   // already within half a tenth: nothing to write, and it passes
        NotReached,  // written, but the module does not read the reference
        OutOfRange,  // the offset needed is outside the range: nothing written
        NotSettled,  // the readings scatter or drift too much: nothing written
        SensorError, // the module reports a failed reading
        Refused,     // the module refused the write (exception), or read back another offset
        NoAnswer,    // a request got no proper answer
        PortFailed,  // the serial routines failed
        Cancelled,   // the go-ahead was not given
    };
    Status status = Running;
    double reference = 0.0;
    int inputPosition = -1;
    CalibrationSide asFound;
    CalibrationSide asLeft;
    qint32 proposedTenths = 0;  // o' (also when out of range)
    bool written = false;       // the new offset reached the module
    link::Answer failure;       // NoAnswer, PortFailed, Refused: the answer that failed
    QDateTime time;             // when it ended (UTC)

    bool passed() const { return status == Passed || status == Unchanged; }
    bool over() const { return status != Running && status != Proposed; }
};

// "12.7" for tenths.
QString TenthsText(qint32 tenths);
// The unit of the live value for the input type ("°C", "mV", "mA").
QString CalibrationUnit(int inputPosition);

class CalibrationJob : public Job
{
public:
    static constexpr int kDefaultSamples = 20;
    static constexpr int kMinSamples = 2;
    static constexpr int kMaxSamples = 1000;
    // Time the module is given after the write before the second readings:
    // a few of its conversion cycles.
    static constexpr int kDefaultSettleMs = 1000;

    struct Options
    {
        double reference = 0.0;
        int samples = kDefaultSamples;
        int settleMs = kDefaultSettleMs;
        // Stop at Proposed and wait for confirm() (the window asks first);
        // without it the offset is written at once.
        bool askFirst = false;
    };

    // `now` gives the time the result is stamped with (UTC); `progress` is
    // called after every reading and every change of phase.
    explicit CalibrationJob(Options options, std::function<QDateTime()> now = {}, std::function<void()> progress = {});

    enum class Phase { Setup, AsFound, Writing, ReadingBack, Settling, AsLeft, Done };

    Action start() override;
    Action answered(const link::Answer &answer) override;
    Action resumed() override;

    // After Proposed: go ahead (run the job again to write) or give up.
    void confirm() { m_confirmed = true; }
    void cancel();

    Phase phase() const { return m_phase; }
    const CalibrationResult &result() const { return m_result; }
    // The readings of the phase now sampling (as-found or as-left), so far.
    const QVector<double> &readings() const { return m_readings; }
    const Options &options() const { return m_options; }

private:
    Action sample();
    Action judgeAsFound();
    Action write();
    Action judgeAsLeft();
    Action end(CalibrationResult::Status status);
    Action failed(const link::Answer &answer);
    void changed();

    Options m_options;
    std::function<QDateTime()> m_now;
    std::function<void()> m_progress;
    Phase m_phase = Phase::Setup;
    int m_setupStep = 0;
    bool m_confirmed = false;
    QVector<double> m_readings;
    CalibrationResult m_result;
};

} // namespace kt::commission

namespace kt::commission {

// In the window's language (the translation system, Chinese source):
// the result as one monitor line,
//   "校准合格: 参考 25.00 °C; 校准前 偏移值 0.0, 平均 24.31, 离散 0.04 (20 次);
//    校准后 偏移值 0.7, 平均 25.01, 离散 0.03 (20 次) (COM1 9600)"
// and what went wrong, for the dialog, the report and ktctl: "所需偏移值 13.4
// 超出范围 (-12.8..12.7), 未写入" ("needs an offset of 13.4, outside
// -12.8..12.7: nothing written"); empty when nothing went wrong.
QString CalibrationLine(const CalibrationResult &r, const QString &where);
QString CalibrationProblemText(const CalibrationResult &r);
QString CalibrationStatusText(const CalibrationResult &r);
// A value of the live value's unit to the resolution of the input and one
// digit more (a mean of readings is finer than one reading).
QString CalibrationNumber(double v, int inputPosition);

} // namespace kt::commission
Q_DECLARE_METATYPE(kt::commission::CalibrationResult)
