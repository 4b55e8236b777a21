// Zero-offset calibration: the arithmetic as tables, then the job step by
// step against a module whose live value follows a measured quantity and
// its offset register, as the real input does.
#include <QtTest>

#include "commission/calibration.h"
#include "commission/english.h"

using namespace kt;
using namespace kt::commission;
using kt::link::Answer;
using kt::link::Outcome;
using kt::link::Request;

namespace {

// Gives the braces a type, so that a row can stream them into a QVector<double> column, the empty
// list included.
QVector<double> Values(std::initializer_list<double> v) { return QVector<double>(v); }

// A module with a measured value at its input: the live value register is
// the measured value (plus a scripted wobble) plus the offset, in the
// input type's scaling.
struct SensorModule
{
    // The input type's position, as register 0007 reports it; it also sets the scaling of the live
    // value through divisor().
    int input = 0;             // K
    double measured = 25.0;
    // Held in the unit of the measured value, before scaling.
    QVector<double> wobble;    // added to the readings in turn (repeats)
    qint16 offset = 0;         // tenths
    bool ignoresOffset = false;
    bool refusesOffset = false;
    // Unlike a refusal, this fault shows only when the offset register is read back.
    bool storesOther = false;  // echoes the write but keeps another value
    bool sensorError = false;
    // -1 means it keeps answering. With 4, the input type, the offset and two live readings are
    // answered and the fifth request is not.
    int silentAfter = -1;      // requests answered before falling silent
    // Counts live readings alone, as the index into the wobble; reads of other registers do not
    // move it on.
    int reads = 0;
    int requests = 0;
    // The words the module accepted, in order. A refused write is not among them, so an empty list
    // means nothing was changed.
    QVector<qint16> written;

    // Counts per unit of the live value: a reading of 4.03 is sent as 4030 by inputs 10 and 11,
    // and one of 24.3 as 243 by input 0.
    int divisor() const { return input == 8 ? 100 : (input == 10 || input == 11) ? 1000 : 10; }

    // Plays the module's side of one exchange. Silence is tested first, then writes are handled,
    // then reads; the fault switches act at the point where the real exchange would go wrong.
    Answer answer(const Request &r)
    {
        Answer a;
        if (silentAfter >= 0 && requests >= silentAfter) {
            a.outcome = Outcome::NoAnswer;
            return a;
        }
        // Counted after the test for silence, so that silentAfter is the exact number of requests
        // answered.
        ++requests;
        a.outcome = Outcome::Done;
        if (!r.isRead()) {
            // Leaves before the word is recorded or the offset touched, so a refused write changes
            // nothing in the module.
            if (r.address == 0x0004 && refusesOffset) {
                a.outcome = Outcome::Exception;
                a.exceptionCode = 0x03;
                return a;
            }
            written << static_cast<qint16>(r.word);
            if (r.address == 0x0004 && !storesOther)
                offset = static_cast<qint16>(r.word);
            // The kept value is the old offset plus one tenth, whatever was asked for: from 0, a
            // write of 7 leaves 1, which reads back as 0.1.
            if (r.address == 0x0004 && storesOther)
                offset = static_cast<qint16>(offset + 1);
            // The answer to a write repeats the word sent, even when another value was kept.
            a.values = {r.word};
            return a;
        }
        switch (r.address) {
        case 0x0000: {
            if (sensorError) {
                // The failed reading's fixed code, -2048, sent as a 16-bit two's complement word.
                // It takes the place of the scaled value, so neither the offset nor the wobble
                // reaches it.
                a.values = {static_cast<quint16>(static_cast<qint16>(-2048))};
                return a;
            }
            double v = measured + (wobble.isEmpty() ? 0.0 : wobble.at(reads % wobble.size()));
            // The offset is in tenths whatever the input type, so it is added in units before
            // scaling. With this fault the register still takes writes and reads back right, but
            // the live value does not follow.
            if (!ignoresOffset)
                v += offset / 10.0;
            ++reads;
            // Negative readings go through qint16 to keep their sign in the word: -39.3 on input 0
            // is -393, sent as FE77.
            a.values = {static_cast<quint16>(static_cast<qint16>(std::lround(v * divisor())))};
            return a;
        }
        case 0x0004: a.values = {static_cast<quint16>(offset)}; return a;
        case 0x0007: a.values = {static_cast<quint16>(input)}; return a;
        default: a.values = {0}; return a;
        }
    }
};

// Runs the job as a runner would; the steps taken ("read 0000", "write 0004 -3", "pause 1000").
QStringList Run(CalibrationJob &job, SensorModule &m)
{
    QStringList steps;
    // start() is also how a job that stopped to ask is taken up again: askFirst() runs the same
    // job through here twice.
    Action a = job.start();
    // The limit ends the loop for a job that would not finish by itself. A whole calibration with
    // five samples takes 15 actions, far below it.
    for (int guard = 0; guard < 200 && a.kind != Action::Finish; ++guard) {
        if (a.kind == Action::Send) {
            const Request r = a.request;
            if (r.isRead())
                steps << QStringLiteral("read %1").arg(r.address, 4, 16, QLatin1Char('0'));
            else
                steps << QStringLiteral("write %1 %2").arg(r.address, 4, 16, QLatin1Char('0')).arg(static_cast<qint16>(r.word));
            // The step is noted before the module replies, so a request that meets silence is in
            // the list as well.
            a = job.answered(m.answer(r));
        } else if (a.kind == Action::Pause) {
            // The pause is noted but not waited for, so the tests take no real time; the job is
            // told at once that it is over.
            steps << QStringLiteral("pause %1").arg(a.ms);
            a = job.resumed();
        } else {
            // An action of another kind leaves a word no expected list holds, so the comparison of
            // the steps fails.
            steps << QStringLiteral("unexpected");
            break;
        }
    }
    // Reads of the live value come in runs; one entry a run keeps the lists short.
    QStringList folded;
    for (const QString &s : steps) {
        // mid(11) skips "read 0000 x" to reach the count, so "read 0000 x4" followed by another
        // live reading becomes "read 0000 x5". Any other step in between starts a new run.
        if (s == QLatin1String("read 0000") && !folded.isEmpty() && folded.last().startsWith(QLatin1String("read 0000")))
            folded.last() = QStringLiteral("read 0000 x%1").arg(folded.last().mid(11).toInt() + 1);
        else
            folded << (s == QLatin1String("read 0000") ? QStringLiteral("read 0000 x1") : s);
    }
    return folded;
}

// The job gets its time from a function passed in, so a fixed moment lets the result's time be
// compared exactly.
const QDateTime kThen = QDateTime(QDate(2026, 12, 31), QTime(9, 30), Qt::UTC);

} // namespace

// The small calculations come first (statistics, bounds, proposal, verdict), then the whole job
// played by Run() against a SensorModule, then the messages. The job tests build on the
// arithmetic, so when both fail, the tables at the top are the place to start.
class TestCalibration : public QObject
{
    Q_OBJECT
private slots:
    void summarise_data()
    {
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("spread");
        QTest::addColumn<double>("drift");
        QTest::newRow("steady") << Values({25.0, 25.0, 25.0, 25.0}) << 25.0 << 0.0 << 0.0;
        // The squared distances from 2.5 add up to 5, divided by n - 1 = 3. Drift is the later
        // half's mean less the earlier half's: 3.5 - 1.5 = 2.
        QTest::newRow("sample deviation, n-1") << Values({1.0, 2.0, 3.0, 4.0}) << 2.5 << std::sqrt(5.0 / 3.0) << 2.0;
        // With three values the halves are 1 and 3, so the drift is 2 and the 9 does not count in
        // it. The 9 still counts in the mean and the spread.
        QTest::newRow("odd count leaves the middle out of the drift") << Values({1.0, 9.0, 3.0}) << 13.0 / 3 << std::sqrt(52.0 / 3.0) << 2.0;
        QTest::newRow("falling drift is negative") << Values({-10.0, -10.0, -10.4, -10.4}) << -10.2 << std::sqrt(0.16 / 3.0) << -0.4;
        // One reading would make n - 1 zero; the spread must come out as 0, not as a division by
        // zero.
        QTest::newRow("one reading") << Values({7.5}) << 7.5 << 0.0 << 0.0;
    }
    void summarise()
    {
        QFETCH(QVector<double>, values);
        QFETCH(double, mean);
        QFETCH(double, spread);
        QFETCH(double, drift);
        const SampleStats s = Summarise(values);
        QCOMPARE(s.count, int(values.size()));
        // An absolute tolerance, because QCOMPARE compares doubles relative to their size and
        // would reject a tiny rounding remainder where 0 is expected.
        QVERIFY(std::abs(s.mean - mean) < 1e-9);
        QVERIFY2(std::abs(s.spread - spread) < 1e-9, qPrintable(QString::number(s.spread)));
        QVERIFY2(std::abs(s.drift - drift) < 1e-9, qPrintable(QString::number(s.drift)));
    }

    // The stated bounds: spread <= max(2q, 0.01), |drift| <= max(q, 0.005).
    void bounds_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<double>("resolution");
        QTest::addColumn<double>("spread");
        QTest::addColumn<double>("drift");
        QTest::newRow("K: 0.1") << 0 << 0.1 << 0.2 << 0.1;
        QTest::newRow("N: 0.1") << 7 << 0.1 << 0.2 << 0.1;
        QTest::newRow("unknown input as a thermocouple") << -1 << 0.1 << 0.2 << 0.1;
        // At a resolution of 0.01 the spread bound is 0.02 and the drift bound 0.01, both above
        // their floors of 0.01 and 0.005.
        QTest::newRow("mV: 0.01") << 8 << 0.01 << 0.02 << 0.01;
        QTest::newRow("V range in mV: 0.1") << 9 << 0.1 << 0.2 << 0.1;
        // Twice the resolution would be 0.002, so the floors of 0.01 and 0.005 take over. Finer
        // settling would gain nothing, as the offset moves in steps of 0.1.
        QTest::newRow("mA: 0.001, floored at the offset step") << 10 << 0.001 << 0.01 << 0.005;
        QTest::newRow("4-20 mA") << 11 << 0.001 << 0.01 << 0.005;
    }
    void bounds()
    {
        QFETCH(int, input);
        QFETCH(double, resolution);
        QFETCH(double, spread);
        QFETCH(double, drift);
        QCOMPARE(LiveResolution(input), resolution);
        const SettleBounds b = SettleBoundsFor(input);
        QCOMPARE(b.spread, spread);
        QCOMPARE(b.drift, drift);
    }

    void settled_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<bool>("settled");
        QTest::newRow("K steady") << 0 << Values({25.3, 25.3, 25.3, 25.3}) << true;
        QTest::newRow("K flickering between two counts") << 0 << Values({25.3, 25.4, 25.3, 25.4, 25.3, 25.4}) << true;
        // Both bounds are met exactly: the spread is the root of 0.16 / 4 = 0.2, and the drift
        // 25.4 - 25.3 = 0.1. A value at its bound has to pass in spite of rounding in the sums.
        QTest::newRow("K spread just at two counts") << 0 << Values({25.1, 25.5, 25.1, 25.5, 25.3}) << true;
        // The mean is 25.2 and the spread about 0.31, over the bound of 0.2.
        QTest::newRow("K spread past two counts") << 0 << Values({24.9, 25.5, 25.0, 25.6, 25.3, 24.9}) << false;
        QTest::newRow("K drift of one count") << 0 << Values({25.0, 25.0, 25.1, 25.1}) << true;
        // The spread is about 0.11 and within its bound, so the drift of 0.2 alone has to fail
        // this row.
        QTest::newRow("K drifting two counts") << 0 << Values({25.0, 25.0, 25.0, 25.2, 25.2, 25.2}) << false;
        // The drift is -0.2: its size is compared, not its signed value, which would lie below any
        // upper bound.
        QTest::newRow("K drifting down two counts") << 0 << Values({-40.0, -40.0, -40.2, -40.2}) << false;
        QTest::newRow("mV steady to the hundredth") << 8 << Values({10.25, 10.26, 10.25, 10.26}) << true;
        // The spread of about 0.06 would do for a thermocouple, but the bound for this input is
        // 0.02.
        QTest::newRow("mV scattering a tenth") << 8 << Values({10.2, 10.3, 10.2, 10.3}) << false;
        QTest::newRow("mA within a hundredth") << 11 << Values({12.001, 12.003, 11.999, 12.002, 12.000, 12.001}) << true;
        // The drift of 0.006 is just over its bound of 0.005, while the spread of about 0.0035 is
        // inside 0.01.
        QTest::newRow("mA drifting 6 uA") << 11 << Values({12.000, 12.000, 12.006, 12.006}) << false;
        // Without readings there is no spread or drift to object to, so the empty set needs a
        // refusal of its own.
        QTest::newRow("nothing read") << 0 << Values({}) << false;
    }
    void settled()
    {
        QFETCH(int, input);
        QFETCH(QVector<double>, values);
        QFETCH(bool, settled);
        QCOMPARE(Settled(Summarise(values), SettleBoundsFor(input)), settled);
    }

    // o' = o + (R - mean) to tenths, halves to even, within -12.8..12.7.
    void propose_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("reference");
        QTest::addColumn<double>("mean");
        QTest::addColumn<int>("proposed");
        QTest::addColumn<bool>("inRange");
        QTest::newRow("reads low by 0.7") << 0 << 25.0 << 24.3 << 7 << true;
        // The correction is added to the offset the module already applies: -5 tenths and -12
        // tenths give -17.
        QTest::newRow("reads high, offset there already") << -5 << 100.0 << 101.2 << -17 << true;
        QTest::newRow("negative reference") << 3 << -40.0 << -38.9 << -8 << true;
        QTest::newRow("rounds 0.04 down") << 0 << 25.04 << 25.0 << 0 << true;
        QTest::newRow("rounds 0.06 up") << 0 << 25.06 << 25.0 << 1 << true;
        // In binary 25.35 - 25.3 is not exactly 0.05, yet it has to count as a tie and go to the
        // even 0.
        QTest::newRow("half a tenth to even: 0") << 0 << 25.35 << 25.3 << 0 << true;
        // The sum is rounded, not the correction alone: 1 + 0.5 = 1.5 goes to 2, whereas rounding
        // 0.5 first would leave 1.
        QTest::newRow("half a tenth to even: 2") << 1 << 25.35 << 25.3 << 2 << true;
        QTest::newRow("minus half a tenth to even") << 0 << 25.25 << 25.3 << 0 << true;
        // The correction is -2.37 tenths; the offset's step is 0.1 mV, so the hundredths the input
        // can show are lost here.
        QTest::newRow("mV to tenths of a mV") << 0 << 10.0 << 10.237 << -2 << true;
        QTest::newRow("mA to tenths of a mA") << 0 << 4.0 << 3.8604 << 1 << true;
        QTest::newRow("at the upper limit") << 0 << 12.7 << 0.0 << 127 << true;
        // The value needed is still reported when it does not fit, so that the message can name
        // it.
        QTest::newRow("one past the upper limit") << 0 << 12.8 << 0.0 << 128 << false;
        QTest::newRow("at the lower limit") << -28 << 0.0 << 10.0 << -128 << true;
        // -28 and -101 tenths make -129, one below what the register's range allows.
        QTest::newRow("one past the lower limit") << -28 << 0.0 << 10.1 << -129 << false;
        QTest::newRow("far off") << 0 << 300.0 << 25.0 << 2750 << false;
    }
    void propose()
    {
        QFETCH(int, offset);
        QFETCH(double, reference);
        QFETCH(double, mean);
        QFETCH(int, proposed);
        QFETCH(bool, inRange);
        const OffsetProposal p = ProposeOffset(offset, reference, mean);
        QCOMPARE(p.tenths, proposed);
        QCOMPARE(p.inRange, inRange);
    }

    // |R - mean'| <= 0.05 + spread'.
    void passes_data()
    {
        QTest::addColumn<double>("reference");
        QTest::addColumn<QVector<double>>("after");
        QTest::addColumn<bool>("passes");
        QTest::newRow("on the reference") << 25.0 << Values({25.0, 25.0, 25.0}) << true;
        // A distance of exactly 0.05 passes with no spread to help it, as half a step is the most
        // that rounding the offset can leave.
        QTest::newRow("half a tenth off") << 25.0 << Values({25.05, 25.05}) << true;
        QTest::newRow("past half a tenth, steady") << 25.0 << Values({25.06, 25.06}) << false;
        // The mean is 25.05 and the spread about 0.06, so up to about 0.11 from the reference
        // would be allowed.
        QTest::newRow("past half a tenth, within the spread") << 25.0 << Values({25.0, 25.1, 25.0, 25.1}) << true;
        QTest::newRow("negative reference, a tenth off") << -40.0 << Values({-40.1, -40.1, -40.1}) << false;
        // The reference is 0 so that a mean left at zero could not pass for a match: no readings
        // means no pass.
        QTest::newRow("nothing read") << 0.0 << Values({}) << false;
    }
    void passes()
    {
        QFETCH(double, reference);
        QFETCH(QVector<double>, after);
        QFETCH(bool, passes);
        QCOMPARE(Passes(reference, Summarise(after)), passes);
    }

    // The whole job against modules that do and do not play along.
    void job_data()
    {
        // The fault's name is turned into the module's switches in job(); an empty one is a module
        // that behaves. The measured value is what the input sees before the offset, and the
        // offset is in tenths.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("input");
        QTest::addColumn<double>("measured");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("reference");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("problem");
        // The full course: input type, offset, samples as found, write, read back, a pause, then
        // samples as left. The written 7 is in tenths.
        const QStringList full{"read 0007", "read 0004", "read 0000 x5", "write 0004 7", "read 0004", "pause 1000", "read 0000 x5"};
        // The course up to the decision. Outcomes that must leave the module alone end here, which
        // shows that no write was sent.
        const QStringList before{"read 0007", "read 0004", "read 0000 x5"};
        QTest::newRow("K reading low: written and passed") << "" << 0 << 24.3 << 0 << 25.0
            << int(CalibrationResult::Passed) << full << "";
        QTest::newRow("already calibrated: nothing written") << "" << 0 << 25.0 << 0 << 25.0
            << int(CalibrationResult::Unchanged) << before << "";
        // The module reads -39.3 with its offset of -3, so 7 more tenths down are needed: -10,
        // after which it reads -40.0.
        QTest::newRow("negative reference, offset there already") << "" << 0 << -39.0 << -3 << -40.0
            << int(CalibrationResult::Passed)
            << QStringList{"read 0007", "read 0004", "read 0000 x5", "write 0004 -10", "read 0004", "pause 1000", "read 0000 x5"}
            << "";
        // 0.07 is 0.7 of a step and rounds to 1. The module then reads 4.03, which is 0.03 from
        // the reference and passes.
        QTest::newRow("mA input") << "" << 11 << 3.93 << 0 << 4.0 << int(CalibrationResult::Passed)
            << QStringList{"read 0007", "read 0004", "read 0000 x5", "write 0004 1", "read 0004", "pause 1000", "read 0000 x5"}
            << "";
        // With the offset of 2 it reads 10.72, so 2 - 7.2 = -5.2 rounds to -5 and leaves 10.02.
        QTest::newRow("mV input") << "" << 8 << 10.52 << 2 << 10.0 << int(CalibrationResult::Passed)
            << QStringList{"read 0007", "read 0004", "read 0000 x5", "write 0004 -5", "read 0004", "pause 1000", "read 0000 x5"}
            << "";
        // The wobble gives a spread of about 0.43 against the bound of 0.20.
        QTest::newRow("noisy: nothing written") << "noisy" << 0 << 24.3 << 0 << 25.0
            << int(CalibrationResult::NotSettled) << before << "readings have not settled: spread";
        QTest::newRow("past the limit: nothing written") << "" << 0 << 10.0 << 0 << 22.9
            << int(CalibrationResult::OutOfRange) << before << "needs an offset of 12.9, outside -12.8..12.7";
        // The write and the reading back both succeed here; the second set of samples is what
        // uncovers the fault.
        QTest::newRow("module ignores its offset") << "ignores" << 0 << 24.3 << 0 << 25.0
            << int(CalibrationResult::NotReached) << full << "after the write the module reads 24.30";
        QTest::newRow("module refuses the offset") << "refuses" << 0 << 24.3 << 0 << 25.0
            << int(CalibrationResult::Refused) << QStringList{"read 0007", "read 0004", "read 0000 x5", "write 0004 7"}
            << "refused the offset 0.7";
        // The job ends at the reading back, without the pause or new samples, since the offset in
        // the module is not the one proposed.
        QTest::newRow("module keeps another offset") << "other" << 0 << 24.3 << 0 << 25.0
            << int(CalibrationResult::Refused) << QStringList{"read 0007", "read 0004", "read 0000 x5", "write 0004 7", "read 0004"}
            << "reads back 0.1";
        // One failed reading is enough to end the sampling.
        QTest::newRow("sensor error: nothing written") << "sensor" << 0 << 24.3 << 0 << 25.0
            << int(CalibrationResult::SensorError) << QStringList{"read 0007", "read 0004", "read 0000 x1"}
            << "sensor error";
        // Two live readings are answered and the third is not; the unanswered one is in the list
        // too, hence x3.
        QTest::newRow("falls silent while sampling") << "silent" << 0 << 24.3 << 0 << 25.0
            << int(CalibrationResult::NoAnswer) << QStringList{"read 0007", "read 0004", "read 0000 x3"}
            << "nothing written";
    }
    void job()
    {
        QFETCH(QString, fault);
        QFETCH(int, input);
        QFETCH(double, measured);
        QFETCH(int, offset);
        QFETCH(double, reference);
        QFETCH(int, status);
        QFETCH(QStringList, steps);
        QFETCH(QString, problem);
        SensorModule m;
        m.input = input;
        m.measured = measured;
        m.offset = static_cast<qint16>(offset);
        m.ignoresOffset = fault == "ignores";
        m.refusesOffset = fault == "refuses";
        m.storesOther = fault == "other";
        m.sensorError = fault == "sensor";
        // Four answers cover the input type, the offset and two samples, so the silence falls in
        // the middle of the first sampling.
        m.silentAfter = fault == "silent" ? 4 : -1;
        // Five values for five samples, so the set is used up once. They add up to -0.1, which
        // moves the mean by -0.02.
        if (fault == "noisy")
            m.wobble = {0.0, 0.5, -0.4, 0.3, -0.5};
        int progress = 0;
        // The options are the reference, the number of samples, the pause in ms and whether to
        // stop at the proposal. Here the job goes straight on to the write.
        CalibrationJob job({reference, 5, 1000, false}, [] { return kThen; }, [&] { ++progress; });
        QCOMPARE(Run(job, m), steps);
        const CalibrationResult &r = job.result();
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.time, kThen);
        QCOMPARE(r.inputPosition, input);
        // The as-found offset stays the one from before the write, even after the job has put in a
        // new one.
        QCOMPARE(r.asFound.offsetTenths, offset);
        QVERIFY(progress > 0);
        const bool wrote = !m.written.isEmpty();
        // The flag follows the module's acceptance, not the outcome: a module that keeps another
        // offset ends as Refused with written true, one that refuses the write with written false.
        QCOMPARE(r.written, wrote && fault != "refuses");
        // As ktctl says it.
        QVERIFY(UseEnglish());
        const QString said = CalibrationProblemText(r);
        // Switched back before the check, because a failing QVERIFY2 leaves the function at once
        // and the tests after it would then run in English.
        UseChinese();
        QVERIFY2(said.contains(problem), qPrintable(said));
        // A run cut short by silence or a sensor error has fewer than five readings, so its set
        // must not be marked as taken.
        if (r.asFound.taken) {
            QCOMPARE(r.asFound.stats.count, 5);
            QVERIFY(std::abs(r.asFound.stats.mean - (fault == "noisy" ? measured - 0.02 : measured + offset / 10.0)) < 1e-9);
        }
        if (r.passed()) {
            QVERIFY(r.asLeft.taken);
            // The as-left offset has to be what the module really holds, not just what was
            // proposed.
            QCOMPARE(r.asLeft.offsetTenths, int(m.offset));
            QVERIFY(std::abs(r.asLeft.stats.mean - reference) <= 0.05 + 1e-9);
        }
    }

    // What went wrong, in the window's Chinese and, through the catalogue,
    // in ktctl's English: every way a calibration can fail.
    void problemTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("input");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("outcome");   // of the failed answer
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // Rows in which no exchange failed carry Done as the outcome of the last failure.
        const int none = int(Outcome::Done);
        QTest::newRow("offset out of range") << int(CalibrationResult::OutOfRange) << 0 << false << none
            << "所需偏移值 12.9 超出范围 (-12.8..12.7), 未写入" << "needs an offset of 12.9, outside -12.8..12.7: nothing written";
        QTest::newRow("not settled, K") << int(CalibrationResult::NotSettled) << 0 << false << none
            << "读数不稳定: 离散 0.62 °C (最大 0.20 °C), 漂移 -0.05 °C (最大 0.10 °C), 未写入"
            << "readings have not settled: spread 0.62 °C (at most 0.20 °C), drift -0.05 °C (at most 0.10 °C): nothing written";
        // The same figures as the row above with one more decimal, and with this input's tighter
        // bounds: 0.020 and 0.010.
        QTest::newRow("not settled, mV to its resolution") << int(CalibrationResult::NotSettled) << 8 << false << none
            << "读数不稳定: 离散 0.620 mV (最大 0.020 mV), 漂移 -0.050 mV (最大 0.010 mV), 未写入"
            << "readings have not settled: spread 0.620 mV (at most 0.020 mV), drift -0.050 mV (at most 0.010 mV): nothing written";
        // The 0.07 allowed is 0.05 plus the as-left spread of 0.02; the 0.70 is 25.0 - 24.3.
        QTest::newRow("written, reference not reached") << int(CalibrationResult::NotReached) << 0 << true << none
            << "写入后读数 24.30 °C, 与参考值相差 0.70 °C (最大 0.07 °C)"
            << "after the write the module reads 24.30 °C, 0.70 °C from the reference (at most 0.07 °C)";
        QTest::newRow("sensor error before the write") << int(CalibrationResult::SensorError) << 0 << false << none
            << "模块报告读数错误 (传感器故障), 未写入" << "the module reports a failed reading (sensor error): nothing written";
        // With the offset already in the module the text must not end in "nothing written"; the
        // written flag decides this for silence as well.
        QTest::newRow("sensor error after the write") << int(CalibrationResult::SensorError) << 0 << true << none
            << "模块报告读数错误 (传感器故障)" << "the module reports a failed reading (sensor error)";
        QTest::newRow("offset refused") << int(CalibrationResult::Refused) << 0 << false << int(Outcome::Exception)
            << "模块拒绝偏移值 0.7 (异常: 非法数据值)" << "the module refused the offset 0.7 (exception: illegal data value)";
        // Shares its status with the row above. That one failed with an exception; here the write
        // was taken, and the two offsets, 7 and 8 tenths, are named instead.
        QTest::newRow("offset taken, another read back") << int(CalibrationResult::Refused) << 0 << true << none
            << "写入偏移值 0.7, 回读为 0.8" << "the module took the offset 0.7 but reads back 0.8";
        QTest::newRow("no answer before the write") << int(CalibrationResult::NoAnswer) << 0 << false << int(Outcome::NoAnswer)
            << "无应答, 未写入" << "no answer: nothing written";
        QTest::newRow("no answer after the write") << int(CalibrationResult::NoAnswer) << 0 << true << int(Outcome::NoAnswer)
            << "无应答" << "no answer";
        QTest::newRow("a spoilt answer is not called silence") << int(CalibrationResult::NoAnswer) << 0 << false
            << int(Outcome::Corrupt) << "应答错误, 未写入" << "bad answer: nothing written";
        QTest::newRow("port failed") << int(CalibrationResult::PortFailed) << 0 << false << int(Outcome::PortError)
            << "串口错误: gone, 未写入" << "port error: gone: nothing written";
        QTest::newRow("cancelled") << int(CalibrationResult::Cancelled) << 0 << false << none
            << "已取消, 未写入" << "cancelled: nothing written";
        QTest::newRow("passed: nothing to say") << int(CalibrationResult::Passed) << 0 << true << none << "" << "";
    }
    void problemTexts()
    {
        QFETCH(int, status);
        QFETCH(int, input);
        QFETCH(bool, written);
        QFETCH(int, outcome);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // Filled in by hand instead of by a job, so that each ending can be put into words with
        // the same figures.
        CalibrationResult r;
        r.status = CalibrationResult::Status(status);
        r.inputPosition = input;
        r.written = written;
        r.reference = 25.0;
        // 129 tenths is just past the upper limit of 127; the other endings use 0.7, the 25.0 -
        // 24.3 of a usual correction.
        r.proposedTenths = status == int(CalibrationResult::OutOfRange) ? 129 : 7;
        r.asFound.taken = true;
        // In order: count, mean, spread, drift. The spread of 0.62 is over the bound of both input
        // types in the table.
        r.asFound.stats = {5, 24.3, 0.62, -0.05};
        // A second set of samples makes sense only after a write, so it goes with that flag.
        r.asLeft.taken = written;
        r.asLeft.offsetTenths = 8;
        r.asLeft.stats = {5, 24.3, 0.02, 0.0};
        r.failure.outcome = Outcome(outcome);
        r.failure.exceptionCode = 0x03;
        r.failure.attempts = 2;
        r.failure.error = QStringLiteral("gone");
        // Chinese is the language in force unless told otherwise, so this comparison comes before
        // the switch to English.
        QCOMPARE(CalibrationProblemText(r), chinese);
        QVERIFY(UseEnglish());
        const QString inEnglish = CalibrationProblemText(r);
        UseChinese();
        QCOMPARE(inEnglish, english);
    }

    // The window's way: stop at the proposal, then go ahead or not.
    void askFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed: written") << true;
        QTest::newRow("cancelled: nothing written") << false;
    }
    void askFirst()
    {
        QFETCH(bool, confirm);
        SensorModule m;
        m.measured = 25.6;
        // The last option makes the job stop once the proposal is known. The progress function is
        // left out, as it is optional.
        CalibrationJob job({25.0, 4, 500, true}, [] { return kThen; });
        // Run() returns here because the job hands back Finish at the proposal, although over() is
        // still false.
        QCOMPARE(Run(job, m), (QStringList{"read 0007", "read 0004", "read 0000 x4"}));
        QCOMPARE(job.result().status, CalibrationResult::Proposed);
        // 25.0 - 25.6 is -0.6, or -6 tenths.
        QCOMPARE(job.result().proposedTenths, -6);
        QVERIFY(!job.result().over());
        QVERIFY(m.written.isEmpty());
        if (confirm)
            job.confirm();
        // Starting again goes on from the proposal without sampling afresh. If confirm() was not
        // called, the same start cancels the job and sends nothing.
        const QStringList rest = Run(job, m);
        if (confirm) {
            QCOMPARE(rest, (QStringList{"write 0004 -6", "read 0004", "pause 500", "read 0000 x4"}));
            QCOMPARE(job.result().status, CalibrationResult::Passed);
        } else {
            QVERIFY(rest.isEmpty());
            QCOMPARE(job.result().status, CalibrationResult::Cancelled);
            QVERIFY(m.written.isEmpty());
        }
        QVERIFY(job.result().over());
    }

    void sampleCountBounded()
    {
        // Counts outside the limits are brought to the nearer one when the job is made, so the
        // options read back already hold the number that will be used.
        QCOMPARE(CalibrationJob({0.0, 0, 0, false}).options().samples, CalibrationJob::kMinSamples);
        QCOMPARE(CalibrationJob({0.0, 100000, 0, false}).options().samples, CalibrationJob::kMaxSamples);
    }
};

QTEST_GUILESS_MAIN(TestCalibration)
#include "tst_calibration.moc"
