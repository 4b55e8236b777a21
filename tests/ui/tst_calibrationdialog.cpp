// 工具 → 校准… against the simulated module's sensor on a real pty: the
// readings shown while sampling, the proposal held until 写入 or 取消,
// the offset written and the as-left shown, one monitor line, and nothing
// written when the module is out of reach of its offset.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "ktsim/simthread.h"
#include "pressopen.h"
#include "reportpdf.h"
#include "serial/cComm.h"
#include "ui/calibrationdialog.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"
#include "ui/language.h"
#include "ui/reportdialog.h"
#include "windowbench.h"
#ifdef KTSETUP_HAVE_TREND_WINDOW
#include <QCheckBox>
#include <QSpinBox>

#include "ui/frmTrend.h"
#endif

#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

using namespace kt;

namespace {

// Upper limit in milliseconds for each wait. QTest::qWaitFor returns as soon as its condition
// holds, so a large value costs time only in a run that fails.
constexpr int kWaitMs = 15000;

// SkipEmptyParts drops the empty piece after a closing newline, so last() is the last line with
// text. The monitor must already hold one such line, since last() needs a non-empty list.
QString LastLine(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n', Qt::SkipEmptyParts).last(); }

// A window with a module measuring `measured` behind COM1, the port open at
// 9600, the window's input type the module's.
struct Bench : test::WindowBench
{
    // The module is built first and handed to the base, so the window w already exists when the
    // body runs. The same number serves as the module's input type and as the index in the
    // window's sensor list.
    explicit Bench(double measured, int input = 0, double noise = 0.02) : WindowBench(module(measured, input, noise))
    {
        w->sensor->setCurrentIndex(input);
    }
    // Static because it runs while the base class is still being constructed, before there is a
    // Bench to call it on. A test that builds its own simulator threads uses it too.
    static sim::Module module(double measured, int input, double noise)
    {
        sim::Module m;
        m.setInputType(input);
        sim::SensorOptions so;
        so.value = measured;
        so.noise = noise;
        m.setSensor(so);
        return m;
    }
    // Goes through the menu action, as a user would, and then asks the tools for the dialog that
    // this opened. Each call triggers the action again, so tests keep the pointer.
    CalibrationDialog *dialog()
    {
        w->tools()->actCalibrate->trigger();
        return w->tools()->calibrationDialog();
    }
    // The register holds the offset in tenths as a raw 16-bit word: 0.7 is stored as 7. The cast
    // to qint16 makes negative offsets readable as such.
    qint16 offset() { return static_cast<qint16>(*sim.registerValue(sim::reg::kOffset)); }
};

} // namespace

// Each test builds its own simulated module and window, so neither offsets nor monitor lines carry
// over. The application language does outlive a test, which is why the tests that change it set it
// back.
class TestCalibrationDialog : public QObject
{
    Q_OBJECT
private slots:
    // Both rows take the same path up to the proposal and part only at the button clicked there.
    void writeOrCancel_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("写入: written, as left shown") << true;
        QTest::newRow("取消: nothing written") << false;
    }
    void writeOrCancel()
    {
        QFETCH(bool, write);
        // The module reads 24.3 and the reference below is 25, so the proposal is 25 - 24.3 = 0.7,
        // or 7 in the register. The default noise of 0.02 is small against the 0.1 step of the
        // offset.
        Bench b(24.3);
        QVERIFY(b.w->oComm()->PortOpen());
        CalibrationDialog *d = b.dialog();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QCOMPARE(d->windowTitle(), QStringLiteral("校准"));
        QCOMPARE(b.w->tools()->actCalibrate->text(), QStringLiteral("校准…"));
        // The window's live value until a calibration reads its own.
        b.w->CH1->setText(QStringLiteral("24.3"));
        QCOMPARE(d->labLive->text(), QStringLiteral("24.3 °C"));

        // The spy is connected before the click, so a finished signal cannot slip by before the
        // test starts to wait.
        QSignalSpy over(d, &CalibrationDialog::finished);
        d->editReference->setText(QStringLiteral("25"));
        d->cmdStart->click();
        // Checked with no wait in between: the click itself must start the run and lock the
        // buttons, before any event is processed.
        QVERIFY(b.w->tools()->running());
        QVERIFY(!b.w->Command8->isEnabled());
        QVERIFY(!d->cmdStart->isEnabled());
        // The write button becoming enabled is the sign that sampling is over and a proposal is on
        // show.
        QVERIFY(QTest::qWaitFor([&] { return d->cmdWrite->isEnabled(); }, kWaitMs));
        // The line is given back while the technician decides.
        QVERIFY(!b.w->tools()->running());
        QVERIFY(b.w->Command8->isEnabled());
        QVERIFY2(d->labReadings->text().startsWith(QStringLiteral("20/20 次, 平均 24.3")), qPrintable(d->labReadings->text()));
        QCOMPARE(d->labProposal->text(), QStringLiteral("0.0 → 0.7"));
        // At the proposal the module still has its old offset and finished has not been emitted;
        // the run ends only with the technician's choice.
        QCOMPARE(b.offset(), qint16(0));
        QVERIFY(over.isEmpty());

        (write ? d->cmdWrite : d->cmdCancel)->click();
        QVERIFY(QTest::qWaitFor([&] { return !over.isEmpty(); }, kWaitMs));
        // Waited for apart from the signal, so the test relies on no order between the two.
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        const auto r = over.first().first().value<commission::CalibrationResult>();
        // Read from the simulator itself and not from the dialog, which proves what reached the
        // module: 7 for the written 0.7, 0 after a cancel.
        QCOMPARE(b.offset(), qint16(write ? 7 : 0));
        QCOMPARE(r.status, write ? commission::CalibrationResult::Passed : commission::CalibrationResult::Cancelled);
        const QString line = LastLine(*b.w);
        if (write) {
            // Only the start of the averages is compared, because the sensor's noise can change
            // later digits. With the offset of 0.7 in force, the as-left average is 24.3 + 0.7 =
            // 25.0.
            QVERIFY2(line.startsWith(QStringLiteral("校准合格: 参考 25.00 °C; 校准前 偏移值 0.0, 平均 24.3")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("; 校准后 偏移值 0.7, 平均 25.0")), qPrintable(line));
            QVERIFY2(line.endsWith(QStringLiteral("(COM1 9600)")), qPrintable(line));
            QVERIFY2(d->labResult->text().startsWith(QStringLiteral("合格: 校准后 平均 25.0")), qPrintable(d->labResult->text()));
            // The main window's field shows the new offset too, with no further read asked for by
            // the test.
            QCOMPARE(b.w->just1->text(), QStringLiteral("0.7"));
        } else {
            // A cancel is logged under the failure heading, with the reason in the same line.
            QVERIFY2(line.startsWith(QStringLiteral("校准失败: ")) && line.contains(QStringLiteral("已取消, 未写入")), qPrintable(line));
        }
        // After either outcome the dialog is ready for another run, and the old proposal can no
        // longer be written.
        QVERIFY(d->cmdStart->isEnabled());
        QVERIFY(!d->cmdWrite->isEnabled());
    }

    // The session's report from the window: read everything, calibrate,
    // then 报告… as PDF, read back with pdftotext, in Chinese and English.
    void reportOfTheSession()
    {
        Bench b(24.3);
        QTemporaryDir dir;
        // The read supplies the report's as-found values, such as the offset of 0, so it has to
        // come before the calibration changes them. The wait lets it finish before the calibration
        // needs the line.
        b.w->tools()->actReadAll->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        CalibrationDialog *d = b.dialog();
        QSignalSpy over(d, &CalibrationDialog::finished);
        d->editReference->setText(QStringLiteral("25"));
        d->cmdStart->click();
        QVERIFY(QTest::qWaitFor([&] { return d->cmdWrite->isEnabled(); }, kWaitMs));
        d->cmdWrite->click();
        QVERIFY(QTest::qWaitFor([&] { return !over.isEmpty() && !b.w->tools()->running(); }, kWaitMs));

        b.w->tools()->actReport->trigger();
        ReportDialog *r = b.w->tools()->reportDialog();
        QVERIFY(r && r->isVisible());
        QCOMPARE(r->labModules->text(), QStringLiteral("本次 1 个模块"));
        r->editTechnician->setText(QStringLiteral("王工"));
        r->editRemarks->setPlainText(QStringLiteral("油浴 2 号"));
        // The assignment is also the argument, so b.chosen keeps the path of the latest save for
        // the check of the monitor line.
        const auto save = [&](const QString &name) { return SavedReportText(r, b.w->tools(), b.chosen = dir.filePath(name)); };
        const QString zh = save(QStringLiteral("zh.pdf"));
        QVERIFY(!zh.isEmpty());
        QVERIFY2(LastLine(*b.w).startsWith(QStringLiteral("已保存报告: ") + b.chosen), qPrintable(LastLine(*b.w)));
        // In the extracted text the cells of a row are separated by spaces, so one string checks a
        // whole row: 偏移值 0 0.7 is the offset as found and as left.
        for (const char *item : {"调试报告", "技术员: 王工", "备注: 油浴 2 号", "模块 COM1, 站地址 1", "调试前", "调试后",
                                    "偏移值 0 0.7", "参考值: 25.00 °C", "结果: 合格", "校准前 0.0 24.3", "校准后 0.7 25.0",
                                    "实时数据", "设备温度 25.10 °C", "通讯统计", "项目", "自动发送协议", "自动发送间隔",
                                    "离散", "请求", "异常", "无应答", "应答错误", "串口错误", "最新", "平均"})
            QVERIFY2(zh.contains(QString::fromUtf8(item)), qPrintable(QString::fromUtf8(item) + " not in: " + zh));

        ApplyLanguage(Language::English);
        const QString en = save(QStringLiteral("en.pdf"));
        // Set back before the checks: a failing QVERIFY2 returns from the function at once and
        // would leave the tests after it in English.
        ApplyLanguage(Language::Chinese);
        for (const char *item : {"Commissioning report", "Technician: 王工", "Module COM1, station 1", "As found", "As left",
                                    "Offset 0 0.7", "Reference: 25.00 °C", "Result: Passed", "Calibration",
                                    "Live value", "Device temperature 25.10 °C", "Line statistics", "Item", "Sending protocol",
                                    "Sending interval", "Spread", "Requests", "Exceptions", "No answer", "Bad answers", "Port errors",
                                    "Last", "Mean", "Program version", "Report time", "Remarks: 油浴 2 号"})
            QVERIFY2(en.contains(QString::fromUtf8(item)), qPrintable(QString::fromUtf8(item) + " not in: " + en));
    }

#ifdef KTSETUP_HAVE_TREND_WINDOW
    // A trend in the session: its readings of the module (last, min, max,
    // mean of its samples, and its misses) in the report beside the reads'.
    void trendInTheReport()
    {
        // More noise than the default, so that last, min, max and mean differ and a swapped column
        // would show.
        Bench b(24.3, 0, 0.05);
        QTemporaryDir dir;
        b.chosen = dir.filePath(QStringLiteral("r.html"));
        b.w->tools()->actReadAll->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        frmTrend *t = b.w->TrendWindow();
        t->chkTemperature->setChecked(true);
        // The shortest interval the window allows keeps the waits for samples short.
        t->spinInterval->setValue(t->spinInterval->minimum());
        b.w->actTrend->trigger();
        QVERIFY(t->isRunning());
        // A miss takes a place in the store as well, so the readings that were answered are the
        // size less the misses.
        const auto values = [&] { return t->store().size() - t->store().misses(); };
        QVERIFY(QTest::qWaitFor([&] { return values() >= 5; }, kWaitMs));
        sim::LineFaults silent;
        silent.silent = true;
        b.sim.setFaults(silent);
        QVERIFY(QTest::qWaitFor([&] { return t->store().misses() >= 1; }, kWaitMs));
        // A default set of faults makes the module answer again. The next wait asks for 8 values
        // in total, not 8 more.
        b.sim.setFaults({});
        QVERIFY(QTest::qWaitFor([&] { return values() >= 8; }, kWaitMs));
        // Paused before the statistics are taken, so that the figures in the report and those
        // expected here come from the same samples.
        t->pause();

        const TrendStats live = t->store().stats(TrendStore::Series::Value, t->store().firstTime(), t->store().lastTime());
        const TrendStats temperature = t->store().stats(TrendStore::Series::Temperature, t->store().firstTime(), t->store().lastTime());
        QVERIFY(live.min < live.max);   // the sensor's noise: the four figures tell apart
        b.w->tools()->actReport->trigger();
        ReportDialog *r = b.w->tools()->reportDialog();
        QSignalSpy saved(r, &ReportDialog::saved);
        r->cmdHtml->click();
        // No wait is needed: the signal must have come by the time click() returns, and its second
        // argument tells whether the save succeeded.
        QVERIFY(!saved.isEmpty() && saved.first().at(1).toBool());
        QFile f(b.chosen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        const auto n = [](double v, const char *unit) { return commission::CalibrationNumber(v, 0) + QString::fromUtf8(unit); };
        // The first arg() call fills %1 to %4 in one pass; the second puts the sample count into
        // the remaining %5.
        const QString liveRow = QStringLiteral("<tr><td>实时数据 (趋势)</td><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                                    .arg(n(live.last, " °C"), n(live.min, " °C"), n(live.max, " °C"), n(live.mean, " °C"))
                                    .arg(live.count);
        QVERIFY2(html.contains(liveRow), qPrintable(liveRow + " not in: " + html));
        QVERIFY(html.contains(QStringLiteral("<td>设备温度 (趋势)</td><td>25.10 °C</td>")));
        // The module may fall silent between a reading's two requests: that
        // reading has its live value and no temperature.
        QVERIFY2(temperature.count == live.count || temperature.count == live.count - 1,
                 qPrintable(QStringLiteral("%1 temperatures, %2 live values").arg(temperature.count).arg(live.count)));
        QVERIFY2(html.contains(QStringLiteral(", 无应答 %1 次").arg(live.misses)), qPrintable(html));
        // The reads' own row is still there: 读取全部 read the live value once.
        QVERIFY(html.contains(QStringLiteral("<td>实时数据</td>")));

        // The same in the PDF's text, in both languages.
        const auto pdf = [&](const QString &name) { return SavedReportText(r, b.w->tools(), dir.filePath(name)); };
        const QString zh = pdf(QStringLiteral("zh.pdf"));
        for (const QString &item : {QStringLiteral("实时数据 (趋势) ") + n(live.last, " °C"), QStringLiteral("设备温度 (趋势) 25.10 °C"),
                                    QStringLiteral("无应答 %1 次").arg(live.misses), QStringLiteral("趋势: ")})
            QVERIFY2(zh.contains(item), qPrintable(item + " not in: " + zh));
        ApplyLanguage(Language::English);
        const QString en = pdf(QStringLiteral("en.pdf"));
        ApplyLanguage(Language::Chinese);
        for (const QString &item : {QStringLiteral("Live value (trend) ") + n(live.last, " °C"), QStringLiteral("Device temperature (trend) 25.10 °C"),
                                    QStringLiteral("%1 without an answer").arg(live.misses), QStringLiteral("Trend: ")})
            QVERIFY2(en.contains(item), qPrintable(item + " not in: " + en));
    }

    // The window set for a thermocouple, the module a 4~20 mA input: the
    // trend scales by the module's own type, and so do its rows.
    void trendInTheModulesUnit()
    {
        Bench b(12.0, 11, 0.0);
        // Undoes the choice made by Bench, so the window now says type 0 while the module is type
        // 11.
        b.w->sensor->setCurrentIndex(0);
        frmTrend *t = b.w->TrendWindow();
        t->spinInterval->setValue(t->spinInterval->minimum());
        b.w->actTrend->trigger();
        // Values alone are not enough: the module's own type must have been read as well, since
        // the unit checked below depends on it.
        QVERIFY(QTest::qWaitFor([&] { return t->inputTypeRead() && t->store().size() - t->store().misses() >= 3; }, kWaitMs));
        t->pause();
        const QVector<commission::ModuleRecord> modules = b.w->tools()->reportModules();
        QCOMPARE(modules.size(), 1);
        QVERIFY(modules.first().trend);
        QCOMPARE(modules.first().trend->inputPosition, 11);
        QCOMPARE(modules.first().trend->live.max, 12.0);
        const QString html = commission::ReportHtml(modules, {});
        QVERIFY2(html.contains(QStringLiteral("<td>实时数据 (趋势)</td><td>12.0000 mA</td>")), qPrintable(html));
    }

    // The trend goes on while the technician moves to the module on another
    // port: each module's page has the trend's readings of that module only.
    void trendFollowsTheModuleOnTheLine()
    {
        // Without noise each module gives one exact value, 20 or 80, so a sample's value tells
        // which module it came from.
        sim::SimThread first(Bench::module(20.0, 0, 0.0)), second(Bench::module(80.0, 0, 0.0));
        QVERIFY(first.start() && second.start());
        test::WindowOnLine window;   // after the modules: it closes its ports first
        // Maps port number 2 to the second simulator; findData(2) below picks it by that number.
        window.morePorts = "2=" + second.path();
        window.open(first.path());
        frmMain &w = *window.w;
        QVERIFY(w.oComm()->PortOpen());
        QCOMPARE(w.ComboPort->currentData().toInt(), 1);
        frmTrend *t = w.TrendWindow();
        t->spinInterval->setValue(t->spinInterval->minimum());
        w.actTrend->trigger();
        // Exact comparison of floats is sound here because 20 and 80 have exact binary forms. The
        // kind is tested so that a miss is not counted as a value.
        const auto valuesOf = [&](float v) {
            int k = 0;
            for (qsizetype i = 0; i < t->store().size(); ++i)
                k += t->store().at(i).kind == TrendSample::Kind::Value && t->store().at(i).value == v;
            return k;
        };
        QVERIFY(QTest::qWaitFor([&] { return valuesOf(20.0f) >= 3; }, kWaitMs));
        // The trend is neither paused nor restarted around the change of port, so one store ends
        // up holding samples of both modules.
        w.cmdClosePort->click();
        w.ComboPort->setCurrentIndex(w.ComboPort->findData(2));
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        QVERIFY(QTest::qWaitFor([&] { return valuesOf(80.0f) >= 3; }, kWaitMs));
        t->pause();

        const QVector<commission::ModuleRecord> modules = w.tools()->reportModules();
        QCOMPARE(modules.size(), 2);
        QCOMPARE(modules.at(0).port, QStringLiteral("COM1"));
        QCOMPARE(modules.at(1).port, QStringLiteral("COM2"));
        QVERIFY(modules.at(0).trend && modules.at(1).trend);
        // The counts must match the store exactly. A single 80 put on the first page would also
        // raise its maximum above 20, and a 20 on the second would lower its minimum.
        QCOMPARE(modules.at(0).trend->live.count, valuesOf(20.0f));
        QCOMPARE(modules.at(0).trend->live.max, 20.0);
        QCOMPARE(modules.at(1).trend->live.count, valuesOf(80.0f));
        QCOMPARE(modules.at(1).trend->live.min, 80.0);
    }
#endif

    void outOfRangeWritesNothing()
    {
        Bench b(4.0, 11, 0.002);   // 4-20 mA reading 4 mA against 20 mA: 16 mA is past 12.7
        CalibrationDialog *d = b.dialog();
        QSignalSpy over(d, &CalibrationDialog::finished);
        d->editReference->setText(QStringLiteral("20"));
        d->cmdStart->click();
        // Here finished comes without any click on write or cancel: the needed offset, 20 - 4 =
        // 16.0, is refused before a proposal can be accepted.
        QVERIFY(QTest::qWaitFor([&] { return !over.isEmpty(); }, kWaitMs));
        QVERIFY(!d->cmdWrite->isEnabled());
        QCOMPARE(b.offset(), qint16(0));
        QVERIFY2(d->labResult->text().contains(QStringLiteral("所需偏移值 16.0 超出范围 (-12.8..12.7), 未写入")),
                 qPrintable(d->labResult->text()));
        QCOMPARE(d->labUnit->text(), QStringLiteral("mA"));
    }

    void needsAReferenceAndAnOpenPort()
    {
        Bench b(25.0);
        CalibrationDialog *d = b.dialog();
        // Taken after the dialog is open, so requests made up to then do not count against the two
        // clicks below.
        const quint64 before = b.sim.stats().requests;
        d->cmdStart->click();
        QCOMPARE(d->labResult->text(), QStringLiteral("请输入参考值"));
        b.w->cmdClosePort->click();
        QVERIFY(!b.w->oComm()->PortOpen());
        d->editReference->setText(QStringLiteral("25"));
        d->cmdStart->click();
        // The start button still being enabled right after the click shows that no run began; the
        // unchanged request count covers both refused clicks.
        QVERIFY(d->cmdStart->isEnabled());
        QCOMPARE(b.sim.stats().requests, before);
    }

    void closingStopsTheRun()
    {
        Bench b(24.3);
        CalibrationDialog *d = b.dialog();
        // Turns null when the dialog is destroyed. After close() the plain pointer d may dangle,
        // so only the guard is used from there on.
        QPointer<CalibrationDialog> guard(d);
        d->editReference->setText(QStringLiteral("25"));
        d->cmdStart->click();
        // Makes sure that a run is really under way, or closing would have nothing to stop.
        QVERIFY(b.w->tools()->running());
        d->close();
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        QCOMPARE(b.offset(), qint16(0));
        // The dialog is deleted on closing, not just hidden; the wait runs the event loop, so a
        // deferred deletion can take place.
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, kWaitMs));
    }
};

// Supplies main() with the application object and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCalibrationDialog)
#include "tst_calibrationdialog.moc"
