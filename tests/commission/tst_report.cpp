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
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
