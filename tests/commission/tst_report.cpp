// The session's record as the commands feed it, and the report made from
// it: as found kept from the first read, as left following every write, a
// batch's modules kept apart, and user text escaped.
#include <QtTest>

#include "commission/report.h"

using namespace kt;
using namespace kt::commission;

namespace {

Setting S(const char *name, quint16 raw) { return Setting{FindRegister(QString::fromLatin1(name)), raw}; }

ChangeResult Verified(const char *name, quint16 was, quint16 now, ChangeResult::Status status = ChangeResult::Verified)
{
    ChangeResult r;
    r.change = SettingChange{FindRegister(QString::fromLatin1(name)), was, now};
    r.status = status;
    return r;
}

const QDateTime kT0(QDate(2026, 12, 31), QTime(9, 0), Qt::UTC);

quint16 Raw(const QVector<Setting> &v, const char *name)
{
    for (const Setting &s : v)
        if (s.reg == FindRegister(QString::fromLatin1(name)))
            return s.raw;
    return 0xFFFF;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT
private slots:
    void foundAndLeft()
    {
        SessionRecord rec;
        ModuleRecord &m = rec.at("COM1", "/dev/ttyUSB0", 9600);
        rec.noteValues(m, {S("live", 253), S("station", 5), S("offset", 0), S("input", 0), S("temperature", 251)}, kT0);
        rec.noteChanges(m, {Verified("offset", 0, 7), Verified("station", 5, 9, ChangeResult::Mismatch)}, kT0.addSecs(60));
        rec.noteValues(m, {S("live", 260), S("offset", 7)}, kT0.addSecs(120));
        QCOMPARE(rec.modules().size(), 1);
        const ModuleRecord &r = rec.modules().first();
        QCOMPARE(Raw(r.asFound, "offset"), quint16(0));
        QCOMPARE(Raw(r.asLeft, "offset"), quint16(7));
        QCOMPARE(Raw(r.asLeft, "station"), quint16(5));   // the failed write left it
        QCOMPARE(r.live.count, 2);
        QCOMPARE(r.live.min, 25.3);
        QCOMPARE(r.live.max, 26.0);
        QCOMPARE(r.temperature.last, 25.1);
        QCOMPARE(r.first, kT0);
        QCOMPARE(r.last, kT0.addSecs(120));
        // The same device again is the same module.
        QCOMPARE(&rec.at("COM1", "/dev/ttyUSB0", 19200), &rec.modules().first());
    }

    void batchModulesApart()
    {
        SessionRecord rec;
        for (int i = 0; i < 3; ++i) {
            ModuleRecord &m = rec.startModule("COM1", "/dev/ttyUSB0", 9600);
            rec.noteValues(m, {S("station", 1), S("offset", quint16(i))}, kT0.addSecs(i));
            rec.noteChanges(m, {Verified("station", 1, 12)}, kT0.addSecs(i));
        }
        QCOMPARE(rec.modules().size(), 3);
        const QString html = ReportHtml(rec.modules(), {kT0, "1.0.0", "A & B", "<script>"});
        // One row per module in the summary, then each module's page.
        QCOMPARE(html.count(QStringLiteral("page-break-before")), 3);
        QCOMPARE(html.count(QStringLiteral("模块 COM1, 站地址 12")), 3);
        QVERIFY(html.contains(QStringLiteral("模块一览")));
        QVERIFY(html.contains(QStringLiteral("A &amp; B")));
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;")));
        QVERIFY(!html.contains(QStringLiteral("<script>")));
    }

    void calibrationInTheRecord()
    {
        SessionRecord rec;
        ModuleRecord &m = rec.at("COM1", "/dev/ttyUSB0", 9600);
        CalibrationResult c;
        c.status = CalibrationResult::Passed;
        c.reference = 25.0;
        c.inputPosition = 0;
        c.asFound = {0, {20, 24.3, 0.04, 0.0}, true};
        c.asLeft = {7, {20, 25.0, 0.03, 0.0}, true};
        c.proposedTenths = 7;
        c.written = true;
        c.time = kT0;
        rec.noteCalibration(m, c);
        const ModuleRecord &r = rec.modules().first();
        QCOMPARE(Raw(r.asFound, "offset"), quint16(0));
        QCOMPARE(Raw(r.asLeft, "offset"), quint16(7));
        const QString html = ReportHtml(rec.modules(), {kT0, "1.0.0", {}, {}});
        for (const char *item : {"参考值", "25.00 °C", "合格", "校准前", "校准后", "24.30 °C", "25.00 °C"})
            QVERIFY2(html.contains(QString::fromUtf8(item)), item);
        QVERIFY(!html.contains(QStringLiteral("模块一览")));   // one module: no summary
    }

    // The trend's samples go to the module that was on the line when each
    // was taken: a span grows while the same module is read with the same
    // input type, and the report's readings of each module come from its
    // own spans only.
    void trendSpans_data()
    {
        QTest::addColumn<QString>("steps");     // per sample: module (a/b), input position
        QTest::addColumn<QString>("spansOfA");  // "from-to" in seconds
        QTest::addColumn<QString>("spansOfB");
        QTest::newRow("one module, one span") << "a0 a0 a0" << "1-3" << "";
        QTest::newRow("another module between: a new span") << "a0 b0 a0" << "1-1 3-3" << "2-2";
        QTest::newRow("the input type changed: a new span") << "a0 a0 a2 a2" << "1-2 3-4" << "";
    }
    void trendSpans()
    {
        QFETCH(QString, steps);
        QFETCH(QString, spansOfA);
        QFETCH(QString, spansOfB);
        SessionRecord rec;
        rec.at("COM1", "/dev/a", 9600);
        rec.at("COM2", "/dev/b", 9600);
        int t = 0;
        for (const QString &step : steps.split(' ')) {
            ++t;
            ModuleRecord &m = rec.at(step.startsWith('a') ? "COM1" : "COM2", step.startsWith('a') ? "/dev/a" : "/dev/b", 9600);
            rec.noteTrend(m, kT0.addSecs(t).toMSecsSinceEpoch(), step.mid(1).toInt());
        }
        const auto spans = [&](int i) {
            QStringList out;
            for (const TrendSpan &s : rec.modules().at(i).trendSpans)
                out << QStringLiteral("%1-%2").arg(kT0.msecsTo(QDateTime::fromMSecsSinceEpoch(s.span.from, Qt::UTC)) / 1000)
                                                   .arg(kT0.msecsTo(QDateTime::fromMSecsSinceEpoch(s.span.to, Qt::UTC)) / 1000);
            return out.join(' ');
        };
        QCOMPARE(spans(0), spansOfA);
        QCOMPARE(spans(1), spansOfB);
    }

    void trendReadingsInTheReport()
    {
        SessionRecord rec;
        ModuleRecord &a = rec.at("COM1", "/dev/a", 9600);
        rec.noteValues(a, {S("input", 0), S("live", 253)}, kT0);
        TrendStore store;
        const qint64 t0 = kT0.toMSecsSinceEpoch();
        // Module a: 25.0, 26.0, a miss, 27.0; then b on another port; then a
        // again, scaled for another input type (left out of a's readings).
        const struct { int second; char module; float value; int input; } samples[] = {
            {1, 'a', 25.0f, 0}, {2, 'a', 26.0f, 0}, {3, 'a', -1.0f, 0}, {4, 'a', 27.0f, 0},
            {5, 'b', 4.0f, 11}, {6, 'b', 5.0f, 11}, {7, 'a', 99.0f, 2}};
        for (const auto &s : samples) {
            const qint64 at = t0 + s.second * 1000;
            if (s.value < 0)
                store.addMiss(at);
            else
                store.addValue(at, s.value, s.module == 'a' ? 24.0f : std::numeric_limits<float>::quiet_NaN());
            ModuleRecord &m = s.module == 'a' ? rec.at("COM1", "/dev/a", 9600) : rec.at("COM2", "/dev/b", 9600);
            rec.noteTrend(m, at, s.input);
        }
        QVector<ModuleRecord> modules = rec.modules();
        AddTrend(modules, store);
        QVERIFY(modules.at(0).trend);
        const TrendReadings &ta = *modules.at(0).trend;
        QCOMPARE(ta.live.count, 3);
        QCOMPARE(ta.live.last, 27.0);
        QCOMPARE(ta.live.min, 25.0);
        QCOMPARE(ta.live.mean, 26.0);
        QCOMPARE(ta.temperature.count, 3);
        QCOMPARE(ta.misses, 1);
        // b's input type is unknown: the trend's own (4~20 mA) names the unit.
        QVERIFY(modules.at(1).trend);
        QCOMPARE(modules.at(1).trend->inputPosition, 11);
        QCOMPARE(modules.at(1).trend->live.mean, 4.5);
        QCOMPARE(modules.at(1).trend->temperature.count, 0);

        const QString html = ReportHtml(modules, {kT0, "1.0.0", {}, {}});
        QVERIFY2(html.contains(QStringLiteral("<tr><td>实时数据 (趋势)</td><td>27.00 °C</td><td>25.00 °C</td><td>27.00 °C</td><td>26.00 °C</td><td>3</td></tr>")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("<td>设备温度 (趋势)</td><td>24.00 °C</td>")));
        QVERIFY(html.contains(QStringLiteral("<td>实时数据 (趋势)</td><td>5.0000 mA</td>")));
        QVERIFY(html.contains(QStringLiteral(", 无应答 1 次")));
        QCOMPARE(html.count(QStringLiteral("设备温度 (趋势)")), 1);   // b's trend had no temperature

        // A cleared trend has nothing left to tell.
        store.clear();
        AddTrend(modules, store);
        QVERIFY(!modules.at(0).trend && !modules.at(1).trend);
        QVERIFY(!ReportHtml(modules, {kT0, "1.0.0", {}, {}}).contains(QStringLiteral("趋势")));
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
