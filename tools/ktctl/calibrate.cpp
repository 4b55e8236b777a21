// ktctl calibrate: the zero offset against a reference, by the same job as
// the window's.
#include <QJsonObject>

#include "commission/calibration.h"
#include "session.h"

using namespace kt;
using namespace kt::commission;

namespace ktctl {

namespace {

QString Number(double v, int input) { return CalibrationNumber(v, input); }

// Builds one side's JSON object. The offset is held in tenths, so -15 goes out as -1.5, and
// dividing by 10.0 keeps the fraction. Measured values appear only when the side was taken, so a
// reader must expect those keys to be absent. Each goes through Number() and back to double, which
// gives the JSON the same rounding as the text report.
QJsonObject SideJson(const CalibrationSide &s, int input)
{
    QJsonObject o;
    o.insert(QStringLiteral("offset"), s.offsetTenths / 10.0);
    if (s.taken) {
        o.insert(QStringLiteral("mean"), Number(s.stats.mean, input).toDouble());
        o.insert(QStringLiteral("spread"), Number(s.stats.spread, input).toDouble());
        o.insert(QStringLiteral("drift"), Number(s.stats.drift, input).toDouble());
        o.insert(QStringLiteral("samples"), s.stats.count);
    }
    return o;
}

// Text counterpart of SideJson. The name is padded to 9 characters and the offset to 5, so the "as
// found" and "as left" lines stand in columns under each other.
QString SideLine(const char *name, const CalibrationSide &s, int input)
{
    const QString unit = CalibrationUnit(input);
    QString line = QStringLiteral("%1 offset %2").arg(QString::fromLatin1(name).leftJustified(9), TenthsText(s.offsetTenths).rightJustified(5));
    if (s.taken)
        line += QStringLiteral("  mean %1 %2  spread %3  drift %4  n %5")
                    .arg(Number(s.stats.mean, input), unit, Number(s.stats.spread, input), Number(s.stats.drift, input))
                    .arg(s.stats.count);
    return line;
}

// There is no default case, so a compiler can warn when a new status lacks a word. Running and
// Proposed break out to the "unfinished" after the switch.
const char *StatusWord(CalibrationResult::Status s)
{
    switch (s) {
    case CalibrationResult::Passed: return "passed";
    case CalibrationResult::Unchanged: return "unchanged";
    case CalibrationResult::NotReached: return "not-reached";
    case CalibrationResult::OutOfRange: return "out-of-range";
    case CalibrationResult::NotSettled: return "not-settled";
    case CalibrationResult::SensorError: return "sensor-error";
    case CalibrationResult::Refused: return "refused";
    case CalibrationResult::NoAnswer: return "no-answer";
    case CalibrationResult::PortFailed: return "port-failed";
    case CalibrationResult::Cancelled: return "cancelled";
    case CalibrationResult::Running:
    case CalibrationResult::Proposed: break;
    }
    return "unfinished";
}

// Unchanged counts as done, like Passed. The default gathers NotSettled, SensorError, Cancelled
// and the unfinished states with NoAnswer, so a status added later also ends as kNoAnswer unless
// it gets its own case.
int ExitCode(CalibrationResult::Status s)
{
    switch (s) {
    case CalibrationResult::Passed:
    case CalibrationResult::Unchanged: return kDone;
    case CalibrationResult::NotReached:
    case CalibrationResult::Refused: return kRefused;
    case CalibrationResult::OutOfRange: return kUsage;
    case CalibrationResult::PortFailed: return kPortFailed;
    default: return kNoAnswer;
    }
}

} // namespace

int CmdCalibrate(Session &s)
{
    const Options &o = s.options();
    // Tests whether a reference was given, not its value, so a reference of 0 is accepted. Both
    // usage checks come before connect(), so a mistyped command ends without opening a session.
    if (!o.reference) {
        Say(QStringLiteral("ktctl: calibrate wants --reference VALUE (the reference instrument's reading)"));
        return kUsage;
    }
    if (!o.args.isEmpty()) {
        Say(QStringLiteral("ktctl: calibrate takes no arguments"));
        return kUsage;
    }
    if (Failure f = s.connect()) {
        // A failure may come without a message; then only its exit code is passed on.
        if (!f.message.isEmpty())
            Say(QStringLiteral("ktctl: ") + f.message);
        return f.code;
    }

    CalibrationJob::Options co;
    co.reference = *o.reference;
    co.samples = o.samples;
    co.settleMs = o.settleMs;
    CalibrationJob job(co);
    // On the session, as every job: to the station addressed.
    s.run(job);

    const CalibrationResult &r = job.result();
    // The input position selects the unit and the number format for every measured value below.
    const int input = r.inputPosition;
    const QString problem = CalibrationProblemText(r);
    if (o.json) {
        QJsonObject out;
        out.insert(QStringLiteral("port"), s.port().name());
        out.insert(QStringLiteral("device"), s.port().device);
        out.insert(QStringLiteral("baud"), s.rate());
        out.insert(QStringLiteral("reference"), r.reference);
        out.insert(QStringLiteral("unit"), CalibrationUnit(input));
        out.insert(QStringLiteral("status"), QString::fromLatin1(StatusWord(r.status)));
        out.insert(QStringLiteral("passed"), r.passed());
        out.insert(QStringLiteral("written"), r.written);
        out.insert(QStringLiteral("proposedOffset"), r.proposedTenths / 10.0);
        out.insert(QStringLiteral("asFound"), SideJson(r.asFound, input));
        // A written offset is reported even if no as-left reading followed; SideJson then gives
        // the offset alone.
        if (r.asLeft.taken || r.written)
            out.insert(QStringLiteral("asLeft"), SideJson(r.asLeft, input));
        out.insert(QStringLiteral("time"), r.time.toUTC().toString(Qt::ISODate));
        if (!problem.isEmpty())
            out.insert(QStringLiteral("error"), problem);
        PrintJson(out);
    } else {
        Print(QStringLiteral("reference %1 %2 on %3 at %4")
                  .arg(Number(r.reference, input), CalibrationUnit(input), s.port().name())
                  .arg(s.rate()));
        // Left out only when nothing was measured and the status is NoAnswer. With any other
        // status and no reading, the line shows just the offset.
        if (r.asFound.taken || r.status != CalibrationResult::NoAnswer)
            Print(SideLine("as found", r.asFound, input));
        if (r.asLeft.taken || r.written)
            Print(SideLine("as left", r.asLeft, input));
        Print(r.passed() ? QStringLiteral("passed: reads the reference within %1 %2")
                               .arg(Number(PassTolerance(r.asLeft.stats), input), CalibrationUnit(input))
                         : QStringLiteral("FAILED: ") + problem);
    }
    // In text mode the FAILED line already carries the problem, so it is repeated through Say only
    // for JSON.
    if (!r.passed() && o.json)
        Say(QStringLiteral("ktctl: ") + problem);
    return ExitCode(r.status);
}

} // namespace ktctl
