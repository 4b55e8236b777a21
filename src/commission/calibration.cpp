/*
 * Calibrates the module's offset against a reference value: it averages readings, works out the
 * offset that would bring them to the reference, writes it, and averages again to judge the
 * outcome. CalibrationJob is the state machine for this, and the free functions above it hold the
 * arithmetic and the limits, free of any job state. Control runs from Setup through AsFound,
 * Writing, ReadingBack and Settling to AsLeft, and end() closes the run from whichever phase it
 * stops in. A run that must ask first finishes as Proposed and is taken up by a second start().
 * The text functions at the end describe a result using the same limits the job judged by.
 */
#include "commission/calibration.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "codec/rounding.h"
#include "commission/texts.h"
#include "protocol/registers.h"
#include "protocol/replies.h"

namespace kt::commission {

namespace {

// Comparisons against the bounds forgive what double arithmetic adds to
// values that sit exactly on them (a spread of two counts, say).
constexpr double kSlack = 1e-9;

// Half an offset step: the closest a tenths offset can bring any reading.
constexpr double kHalfStep = 0.05;

const RegisterInfo &OffsetRegister() { return RegisterAt(reg::kOffset); }
const RegisterInfo &LiveRegister() { return RegisterAt(reg::kLive); }

// Covers from up to but not including to; an empty span gives 0 instead of dividing by zero.
double Mean(const QVector<double> &v, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += v.at(i);
    return to > from ? sum / (to - from) : 0.0;
}

} // namespace

double LiveResolution(int inputPosition)
{
    // A position with no divisor of its own takes the one for -1, which is also the position
    // stored for an input type above 11.
    int divisor = LiveValueDivisor(inputPosition);
    if (divisor == 0)
        divisor = LiveValueDivisor(-1);
    return 1.0 / divisor;
}

// Spread is the sample standard deviation, and drift the mean of the later half minus that of the
// earlier half. For 20.0, 20.1, 20.2, 20.3, 20.4 the mean is 20.2, the spread about 0.16, and the
// drift 20.35 - 20.05 = 0.30; the middle reading of an odd count belongs to neither half.
SampleStats Summarise(const QVector<double> &values)
{
    SampleStats s;
    s.count = int(values.size());
    if (values.isEmpty())
        return s;
    s.mean = Mean(values, 0, s.count);
    // The spread divides by count - 1, so a single reading leaves spread and drift at their
    // defaults.
    if (s.count >= 2) {
        double sq = 0.0;
        for (double v : values)
            sq += (v - s.mean) * (v - s.mean);
        s.spread = std::sqrt(sq / (s.count - 1));
        const int half = s.count / 2;
        s.drift = Mean(values, s.count - half, s.count) - Mean(values, 0, half);
    }
    return s;
}

SettleBounds SettleBoundsFor(int inputPosition)
{
    const double q = LiveResolution(inputPosition);
    // The bounds follow the resolution down to a floor: a step of 0.1 allows a spread of 0.2 and a
    // drift of 0.1, a step of 0.001 allows 0.01 and 0.005.
    return {std::max(2.0 * q, 0.01), std::max(q, 0.005)};
}

bool Settled(const SampleStats &stats, const SettleBounds &bounds)
{
    // Drift counts in either direction, and no readings at all is not settled.
    return stats.count > 0 && stats.spread <= bounds.spread + kSlack && std::abs(stats.drift) <= bounds.drift + kSlack;
}

qint32 OffsetMinTenths() { return OffsetRegister().min; }
qint32 OffsetMaxTenths() { return OffsetRegister().max; }

// The shortfall is added to the offset already in the module, because the mean was read with that
// offset in effect. With an offset of 5 tenths, a reference of 25.0 and a mean of 24.75, delta is
// 2.5 and 7.5 rounds to 8; from 4 tenths, 6.5 rounds to 6.
OffsetProposal ProposeOffset(qint32 currentTenths, double reference, double mean)
{
    // The difference in tenths, cleared of the double's noise below a
    // millionth of a tenth first, so that a difference of exactly half a
    // tenth is seen as one and rounds by the rule, not by the noise.
    const double delta = std::round((reference - mean) * 10.0 * 1e6) / 1e6;
    const double tenths = RoundHalfEven(currentTenths + delta);
    OffsetProposal p;
    const double lo = OffsetMinTenths(), hi = OffsetMaxTenths();
    // Far outside the range the value only has to say so: keep it within
    // what the text can carry.
    p.tenths = static_cast<qint32>(std::clamp(tenths, -1e9, 1e9));
    p.inRange = tenths >= lo && tenths <= hi;
    return p;
}

// Half a step is the error that rounding the offset can leave, and the spread allows for scatter.
// A spread of 0.02 gives 0.07, so a mean of 24.94 passes against 25.0.
double PassTolerance(const SampleStats &after) { return kHalfStep + after.spread; }

bool Passes(double reference, const SampleStats &after)
{
    return after.count > 0 && std::abs(reference - after.mean) <= PassTolerance(after) + kSlack;
}

QString TenthsText(qint32 tenths)
{
    // Dividing by 10.0 keeps the fraction: -15 becomes "-1.5".
    return QString::number(tenths / 10.0, 'f', 1);
}

QString CalibrationUnit(int inputPosition)
{
    return UnitText(LiveRegister(), inputPosition);
}

CalibrationJob::CalibrationJob(Options options, std::function<QDateTime()> now, std::function<void()> progress)
    : m_options(options), m_now(std::move(now)), m_progress(std::move(progress))
{
    // Clamped once here, so that the sampling loop in answered() can rely on a count between the
    // two limits.
    m_options.samples = std::clamp(m_options.samples, kMinSamples, kMaxSamples);
    m_result.reference = m_options.reference;
}

void CalibrationJob::changed()
{
    if (m_progress)
        m_progress();
}

Action CalibrationJob::start()
{
    // Run again after Proposed: the go-ahead was given (or not).
    if (m_result.status == CalibrationResult::Proposed) {
        if (!m_confirmed)
            return end(CalibrationResult::Cancelled);
        return write();
    }
    m_result = CalibrationResult{};
    // The fresh result has lost the reference, which judgeAsFound() and the texts take from the
    // result.
    m_result.reference = m_options.reference;
    m_phase = Phase::Setup;
    m_setupStep = 0;
    m_readings.clear();
    changed();
    // The input type first (it gives the unit and the bounds), then the offset as found.
    return Action::send(link::Request::read(reg::kInput, 1));
}

void CalibrationJob::cancel()
{
    // Acts only on a waiting proposal; in any other state the result stays as it is. The returned
    // action is not needed, as the job had already finished when it proposed.
    if (m_result.status == CalibrationResult::Proposed)
        end(CalibrationResult::Cancelled);
}

Action CalibrationJob::sample()
{
    return Action::send(link::Request::read(reg::kLive, 1));
}

Action CalibrationJob::end(CalibrationResult::Status status)
{
    m_result.status = status;
    // Proposed is a halt, not an end, so it gets neither the Done phase nor a completion time.
    if (status != CalibrationResult::Proposed) {
        m_phase = Phase::Done;
        m_result.time = m_now ? m_now() : QDateTime::currentDateTimeUtc();
    }
    changed();
    return Action::finish();
}

// Outcomes other than a port error share the NoAnswer status, including an exception to a read.
// The answer itself is kept so that CalibrationProblemText() can say what really came.
Action CalibrationJob::failed(const link::Answer &answer)
{
    m_result.failure = answer;
    if (answer.outcome == link::Outcome::PortError)
        return end(CalibrationResult::PortFailed);
    return end(CalibrationResult::NoAnswer);
}

Action CalibrationJob::answered(const link::Answer &answer)
{
    // The write is judged apart from the reads because the check further down demands a value in
    // the answer, and because an exception here means a refusal of the offset.
    if (m_phase == Phase::Writing) {
        if (answer.outcome == link::Outcome::Exception) {
            m_result.failure = answer;
            return end(CalibrationResult::Refused);
        }
        if (!answer.done())
            return failed(answer);
        // The echo is the module's word that it took the value; the read-back proves it.
        m_result.written = true;
        m_phase = Phase::ReadingBack;
        return Action::send(link::Request::read(reg::kOffset, 1));
    }
    if (!answer.done() || answer.values.isEmpty())
        return failed(answer);
    const quint16 raw = answer.values.first();

    switch (m_phase) {
    case Phase::Setup:
        // The step counter tells the two Setup answers apart: the first carries the input type,
        // the second the offset.
        if (m_setupStep++ == 0) {
            m_result.inputPosition = raw <= 11 ? int(raw) : -1;
            return Action::send(link::Request::read(reg::kOffset, 1));
        }
        // The register word is signed: 0xFFF6 is -10 tenths, an offset of -1.0.
        m_result.asFound.offsetTenths = static_cast<qint16>(raw);
        m_phase = Phase::AsFound;
        changed();
        return sample();
    case Phase::AsFound:
    case Phase::AsLeft: {
        // Checked on the raw word before scaling, so an error code does not enter the mean. The
        // readings taken so far are still summarised, but the side is not marked as taken.
        if (IsErrorReading(LiveRegister(), raw)) {
            (m_phase == Phase::AsFound ? m_result.asFound : m_result.asLeft).stats = Summarise(m_readings);
            return end(CalibrationResult::SensorError);
        }
        // The word is signed and counts in steps of the resolution: 253 at 0.1 a step is 25.3.
        m_readings << static_cast<qint16>(raw) * LiveResolution(m_result.inputPosition);
        changed();
        if (m_readings.size() < m_options.samples)
            return sample();
        return m_phase == Phase::AsFound ? judgeAsFound() : judgeAsLeft();
    }
    case Phase::ReadingBack:
        m_result.asLeft.offsetTenths = static_cast<qint16>(raw);
        // A different value read back ends as Refused too, but with no exception in failure, which
        // is how the texts tell the two cases apart.
        if (m_result.asLeft.offsetTenths != m_result.proposedTenths)
            return end(CalibrationResult::Refused);
        m_phase = Phase::Settling;
        changed();
        // The reading gets time to follow the new offset; resumed() starts the second series after
        // the pause.
        return Action::pause(m_options.settleMs);
    case Phase::Writing:
    case Phase::Settling:
    case Phase::Done:
        break;
    }
    return Action::finish();
}

// The order of the tests matters. An unsteady mean is rejected before any offset is derived from
// it, and an offset outside the register's range is rejected before the user could be asked to
// confirm it.
Action CalibrationJob::judgeAsFound()
{
    CalibrationSide &found = m_result.asFound;
    found.stats = Summarise(m_readings);
    found.taken = true;
    if (!Settled(found.stats, SettleBoundsFor(m_result.inputPosition)))
        return end(CalibrationResult::NotSettled);
    const OffsetProposal p = ProposeOffset(found.offsetTenths, m_result.reference, found.stats.mean);
    m_result.proposedTenths = p.tenths;
    if (!p.inRange)
        return end(CalibrationResult::OutOfRange);
    if (p.tenths == found.offsetTenths) {
        // Nothing to write: the module is as close as its tenths allow, and
        // what it was found at is what it is left at.
        m_result.asLeft = found;
        return end(Passes(m_result.reference, found.stats) ? CalibrationResult::Unchanged : CalibrationResult::NotReached);
    }
    // Finishing here leaves the proposal in m_result; the next start() writes it if confirmed and
    // cancels it if not.
    if (m_options.askFirst && !m_confirmed)
        return end(CalibrationResult::Proposed);
    return write();
}

Action CalibrationJob::write()
{
    // After a confirmed proposal the status still reads Proposed; setting it back also makes a
    // later cancel() a no-op while the write is under way.
    m_result.status = CalibrationResult::Running;
    m_phase = Phase::Writing;
    changed();
    // Goes through qint16 so that a negative offset is sent as its two's complement: -15 tenths
    // becomes 0xFFF1.
    return Action::send(link::Request::write(reg::kOffset, static_cast<quint16>(static_cast<qint16>(m_result.proposedTenths))));
}

Action CalibrationJob::resumed()
{
    // Settling is the one phase in which this job pauses.
    if (m_phase != Phase::Settling)
        return Action::finish();
    m_phase = Phase::AsLeft;
    // The as-found readings must go, or they would count towards the new series and pull its mean
    // back towards the old offset.
    m_readings.clear();
    changed();
    return sample();
}

Action CalibrationJob::judgeAsLeft()
{
    CalibrationSide &left = m_result.asLeft;
    left.stats = Summarise(m_readings);
    left.taken = true;
    // Scattering readings widen the allowance rather than fail on their
    // own: the offset is written by now, and what counts is whether the
    // module reads the reference.
    return end(Passes(m_result.reference, left.stats) ? CalibrationResult::Passed : CalibrationResult::NotReached);
}

} // namespace kt::commission

namespace kt::commission {

namespace {

// The name arrives as a marked source text and is translated here. A side whose series was not
// completed shows its offset alone.
QString SideText(const char *name, const CalibrationSide &s, int input)
{
    QString t = QCoreApplication::translate("commission", name) + QLatin1Char(' ') + QCoreApplication::translate("commission", "偏移值 %1").arg(TenthsText(s.offsetTenths));
    if (s.taken)
        t += QCoreApplication::translate("commission", ", 平均 %1, 离散 %2 (%3 次)")
                 .arg(CalibrationNumber(s.stats.mean, input), CalibrationNumber(s.stats.spread, input))
                 .arg(s.stats.count);
    return t;
}

} // namespace

QString CalibrationNumber(double v, int inputPosition)
{
    const double q = LiveResolution(inputPosition);
    // One digit more than the resolution, so that a mean between two steps stays visible: 0.1
    // gives two decimals, 0.01 three, 0.001 four.
    const int decimals = q < 0.005 ? 4 : q < 0.05 ? 3 : 2;
    return QString::number(v, 'f', decimals);
}

QString CalibrationStatusText(const CalibrationResult &r)
{
    switch (r.status) {
    case CalibrationResult::Passed: return QCoreApplication::translate("commission", "合格");
    case CalibrationResult::Unchanged: return QCoreApplication::translate("commission", "合格 (无需修改)");
    case CalibrationResult::Proposed: return QCoreApplication::translate("commission", "待写入");
    case CalibrationResult::Running: return QCoreApplication::translate("commission", "进行中");
    case CalibrationResult::Cancelled: return QCoreApplication::translate("commission", "已取消");
    // Every status not named above reads as a failure, so a new status that is not one needs its
    // own case.
    default: return QCoreApplication::translate("commission", "失败");
    }
}

// Gives the reason a run stopped, with the figures it was judged by, or an empty text when there
// is no problem to report.
QString CalibrationProblemText(const CalibrationResult &r)
{
    const int input = r.inputPosition;
    const QString unit = CalibrationUnit(input);
    const auto value = [&](double v) { return CalibrationNumber(v, input) + QLatin1Char(' ') + unit; };
    // Appended to failures that can occur both before and after the write, so the reader knows
    // whether the module was changed.
    const QString notWritten = r.written ? QString() : QCoreApplication::translate("commission", ", 未写入");
    switch (r.status) {
    case CalibrationResult::OutOfRange:
        return QCoreApplication::translate("commission", "所需偏移值 %1 超出范围 (%2..%3), 未写入")
            .arg(TenthsText(r.proposedTenths), TenthsText(OffsetMinTenths()), TenthsText(OffsetMaxTenths()));
    case CalibrationResult::NotSettled: {
        // Only the readings as found are judged for settling; after the
        // write only the pass rule judges.
        const SampleStats &s = r.asFound.stats;
        const SettleBounds b = SettleBoundsFor(input);
        return QCoreApplication::translate("commission", "读数不稳定: 离散 %1 (最大 %2), 漂移 %3 (最大 %4)")
                   .arg(value(s.spread), value(b.spread), value(s.drift), value(b.drift))
               + notWritten;
    }
    // The limit shown comes from PassTolerance(), as in Passes(), so the text agrees with the
    // verdict.
    case CalibrationResult::NotReached:
        return QCoreApplication::translate("commission", "写入后读数 %1, 与参考值相差 %2 (最大 %3)")
            .arg(value(r.asLeft.stats.mean), value(std::abs(r.reference - r.asLeft.stats.mean)),
                 value(PassTolerance(r.asLeft.stats)));
    case CalibrationResult::SensorError: return QCoreApplication::translate("commission", "模块报告读数错误 (传感器故障)") + notWritten;
    case CalibrationResult::Refused:
        // An exception to the write or a different value read back both end as Refused; the stored
        // outcome picks the wording.
        if (r.failure.outcome == link::Outcome::Exception)
            return QCoreApplication::translate("commission", "模块拒绝偏移值 %1 (异常: %2)").arg(TenthsText(r.proposedTenths), ExceptionName(r.failure.exceptionCode));
        return QCoreApplication::translate("commission", "写入偏移值 %1, 回读为 %2").arg(TenthsText(r.proposedTenths), TenthsText(r.asLeft.offsetTenths));
    case CalibrationResult::NoAnswer:
    case CalibrationResult::PortFailed:
        // What became of the request that failed, as a list says it: "无应答",
        // "串口错误: ...", and for a reading the module spoilt, that.
        return DescribeAnswer(r.failure, Said::Brief) + notWritten;
    case CalibrationResult::Cancelled: return QCoreApplication::translate("commission", "已取消, 未写入");
    case CalibrationResult::Running:
    case CalibrationResult::Proposed:
    case CalibrationResult::Passed:
    case CalibrationResult::Unchanged: break;
    }
    return {};
}

QString CalibrationLine(const CalibrationResult &r, const QString &where)
{
    const int input = r.inputPosition;
    QString line = (r.passed() ? QCoreApplication::translate("commission", "校准合格: ") : QCoreApplication::translate("commission", "校准失败: "))
                   + QCoreApplication::translate("commission", "参考 %1 %2").arg(CalibrationNumber(r.reference, input), CalibrationUnit(input));
    if (r.asFound.taken)
        line += QStringLiteral("; ") + SideText(QT_TRANSLATE_NOOP("commission", "校准前"), r.asFound, input);
    // An unchanged run wrote nothing but has a copied as-left side, while a run that failed after
    // its echo wrote but has no finished series; either is enough to show this side.
    if (r.asLeft.taken || r.written)
        line += QStringLiteral("; ") + SideText(QT_TRANSLATE_NOOP("commission", "校准后"), r.asLeft, input);
    const QString problem = CalibrationProblemText(r);
    if (!problem.isEmpty())
        line += QStringLiteral("; ") + problem;
    return line + QStringLiteral(" (") + where + QLatin1Char(')');
}

} // namespace kt::commission
