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
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/calibrationdialog.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"

using namespace kt;

namespace {

constexpr int kWaitMs = 15000;

QString LastLine(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n', Qt::SkipEmptyParts).last(); }

// A window with a module measuring `measured` behind COM1, the port open at 9600.
struct Bench
{
    sim::SimThread sim;
    std::unique_ptr<frmMain> w;

    explicit Bench(double measured, int input = 0, double noise = 0.02) : sim(module(measured, input, noise))
    {
        QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).clear();
        if (!sim.start())
            qFatal("no pty");
        frmMain::Deps deps;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path()));
        deps.message = [](const MessageBoxRequest &) {};
        w = std::make_unique<frmMain>(deps);
        w->Combt->setCurrentIndex(w->Combt->findData(9600));
        w->cmdOpenPort->click();
        w->sensor->setCurrentIndex(input);
    }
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
    CalibrationDialog *open()
    {
        w->tools()->actCalibrate->trigger();
        return w->tools()->calibrationDialog();
    }
    qint16 offset() { return static_cast<qint16>(*sim.registerValue(sim::reg::kOffset)); }
};

} // namespace

class TestCalibrationDialog : public QObject
{
    Q_OBJECT
private slots:
    void writeOrCancel_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("写入: written, as left shown") << true;
        QTest::newRow("取消: nothing written") << false;
    }
    void writeOrCancel()
    {
        QFETCH(bool, write);
        Bench b(24.3);
        QVERIFY(b.w->oComm()->PortOpen());
        CalibrationDialog *d = b.open();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QCOMPARE(d->windowTitle(), QStringLiteral("校准"));
        QCOMPARE(b.w->tools()->actCalibrate->text(), QStringLiteral("校准…"));
        // The window's live value until a calibration reads its own.
        b.w->CH1->setText(QStringLiteral("24.3"));
        QCOMPARE(d->labLive->text(), QStringLiteral("24.3 °C"));

        QSignalSpy over(d, &CalibrationDialog::finished);
        d->editReference->setText(QStringLiteral("25"));
        d->cmdStart->click();
        QVERIFY(b.w->tools()->running());
        QVERIFY(!b.w->Command8->isEnabled());
        QVERIFY(!d->cmdStart->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return d->cmdWrite->isEnabled(); }, kWaitMs));
        // The line is given back while the technician decides.
        QVERIFY(!b.w->tools()->running());
        QVERIFY(b.w->Command8->isEnabled());
        QVERIFY2(d->labReadings->text().startsWith(QStringLiteral("20/20 次, 平均 24.3")), qPrintable(d->labReadings->text()));
        QCOMPARE(d->labProposal->text(), QStringLiteral("0.0 → 0.7"));
        QCOMPARE(b.offset(), qint16(0));
        QVERIFY(over.isEmpty());

        (write ? d->cmdWrite : d->cmdCancel)->click();
        QVERIFY(QTest::qWaitFor([&] { return !over.isEmpty(); }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        const auto r = over.first().first().value<commission::CalibrationResult>();
        QCOMPARE(b.offset(), qint16(write ? 7 : 0));
        QCOMPARE(r.status, write ? commission::CalibrationResult::Passed : commission::CalibrationResult::Cancelled);
        const QString line = LastLine(*b.w);
        if (write) {
            QVERIFY2(line.startsWith(QStringLiteral("校准合格: 参考 25.00 °C; 校准前 偏移值 0.0, 平均 24.3")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("; 校准后 偏移值 0.7, 平均 25.0")), qPrintable(line));
            QVERIFY2(line.endsWith(QStringLiteral("(COM1 9600)")), qPrintable(line));
            QVERIFY2(d->labResult->text().startsWith(QStringLiteral("合格: 校准后 平均 25.0")), qPrintable(d->labResult->text()));
            QCOMPARE(b.w->just1->text(), QStringLiteral("0.7"));
        } else {
            QVERIFY2(line.startsWith(QStringLiteral("校准失败: ")) && line.contains(QStringLiteral("已取消, 未写入")), qPrintable(line));
        }
        QVERIFY(d->cmdStart->isEnabled());
        QVERIFY(!d->cmdWrite->isEnabled());
    }

    void outOfRangeWritesNothing()
    {
        Bench b(4.0, 11, 0.002);   // 4-20 mA reading 4 mA against 20 mA: 16 mA is past 12.7
        CalibrationDialog *d = b.open();
        QSignalSpy over(d, &CalibrationDialog::finished);
        d->editReference->setText(QStringLiteral("20"));
        d->cmdStart->click();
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
        CalibrationDialog *d = b.open();
        const quint64 before = b.sim.stats().requests;
        d->cmdStart->click();
        QCOMPARE(d->labResult->text(), QStringLiteral("请输入参考值"));
        b.w->cmdClosePort->click();
        QVERIFY(!b.w->oComm()->PortOpen());
        d->editReference->setText(QStringLiteral("25"));
        d->cmdStart->click();
        QVERIFY(d->cmdStart->isEnabled());
        QCOMPARE(b.sim.stats().requests, before);
    }

    void closingStopsTheRun()
    {
        Bench b(24.3);
        CalibrationDialog *d = b.open();
        QPointer<CalibrationDialog> guard(d);
        d->editReference->setText(QStringLiteral("25"));
        d->cmdStart->click();
        QVERIFY(b.w->tools()->running());
        d->close();
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        QCOMPARE(b.offset(), qint16(0));
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, kWaitMs));
    }
};

QTEST_MAIN(TestCalibrationDialog)
#include "tst_calibrationdialog.moc"
