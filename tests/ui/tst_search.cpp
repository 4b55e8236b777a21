// The automatic search from the main window, against the simulated module
// on real ptys: COM1 a port with nothing behind it, COM2 absent, the module
// (or nothing) on COM3.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <optional>

#include "detect/cAutoComm.h"
#include "distinctmodule.h"
#include "pressopen.h"
#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "quietwindow.h"
#include "silentpty.h"
#include "ui/frmMain.h"

using namespace kt;

namespace {
// Long enough for a search over two silent ports at every rate; the waits
// end as soon as the search does.
constexpr int kSearchTimeoutMs = 60000;

QStringList lines(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n'); }
} // namespace

class TestSearch : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
        s.clear();
    }

    void layouts_data()
    {
        QTest::addColumn<int>("rate");   // 0: no module
        QTest::addColumn<bool>("echo");  // the adapter echoes every frame
        QTest::addColumn<int>("noise");  // noise bytes ahead of every reply
        QTest::newRow("module on COM3 at 300") << 300 << false << 0;
        QTest::newRow("module on COM3 at 1200") << 1200 << false << 0;
        QTest::newRow("module on COM3 at 9600") << 9600 << false << 0;
        QTest::newRow("module on COM3 at 57600") << 57600 << false << 0;
        QTest::newRow("module on COM3 at 115200") << 115200 << false << 0;
        QTest::newRow("module behind an echoing adapter at 9600") << 9600 << true << 0;
        QTest::newRow("no module anywhere") << 0 << false << 0;
        QTest::newRow("noise ahead of every reply") << 9600 << false << 3;
    }
    void layouts()
    {
        QFETCH(int, rate);
        QFETCH(bool, echo);
        QFETCH(int, noise);
        kt::test::SilentPty com1;
        kt::test::SilentPty silent3;
        // Live value 25.3, station 17, offset -1.5: what the probe's answer shows.
        sim::Module module = kt::test::DistinctModule();
        module.setBaudPosition(sim::Module::positionOfRate(rate ? rate : 9600));
        sim::LineOptions options;
        options.faults.echoRequests = echo;
        options.faults.noiseBeforeReply = noise;
        std::optional<sim::SimThread> simThread;
        QString com3 = silent3.slave;
        if (rate) {
            simThread.emplace(module, options);
            QVERIFY(simThread->start());
            com3 = simThread->path();
        }
        frmMain w(kt::test::QuietDeps(std::make_shared<QtSerialIo>(
            PortMap::fromSpec(QStringLiteral("1=%1;2=/tmp/ktsetup-absent-port;3=%2").arg(com1.slave, com3)))));
        // COM2's device is missing: listed, marked so, and never selected.
        QCOMPARE(w.ComboPort->count(), 3);
        QCOMPARE(w.ComboPort->itemText(1), QStringLiteral("COM2 (不存在)"));
        w.ComboPort->setCurrentIndex(0);
        w.Combt->setCurrentText("19200");
        w.CH1->setText("old");

        w.Command1->click();
        QCOMPARE(w.Command1->text(), QStringLiteral("停止"));
        QCOMPARE(w.ReplyKind, -1);
        QCOMPARE(w.bt->currentIndex(), 0);
        QCOMPARE(w.CH1->text(), QStringLiteral(" "));
        QTRY_COMPARE_WITH_TIMEOUT(w.Command1->text(), QStringLiteral("自动查找"), kSearchTimeoutMs);
        QVERIFY(w.Command1->isEnabled());
        const QStringList log = lines(w);
        QCOMPARE(log.at(log.size() - 2), QStringLiteral("检测完成!"));
        QVERIFY(log.contains("开始检测: COM1, 波特率 = 300"));
        QVERIFY(log.contains("完成检测: COM1, 波特率 = 300, 通讯超时"));
        QVERIFY(!log.contains("开始检测: COM2, 波特率 = 300") || log.contains("完成检测: COM2, 波特率 = 300, 通讯超时"));

        const bool expectFound = rate && noise == 0;
        if (!expectFound) {
            QVERIFY(!log.join('\n').contains("通讯正常"));
            QCOMPARE(w.ComboPort->currentText(), QStringLiteral("COM1"));
            QCOMPARE(w.Combt->currentText(), QStringLiteral("19200"));
            QCOMPARE(w.CH1->text(), QStringLiteral(" "));
            return;
        }
        const QString ok = QStringLiteral("完成检测: COM3, 波特率 = %1, 通讯正常").arg(rate);
        QCOMPARE(log.filter("通讯正常"), QStringList{ok});
        QCOMPARE(log.at(log.size() - 3), ok);
        QVERIFY(log.at(log.size() - 4).startsWith("    00 03 0A 00 FD"));
        QCOMPARE(log.at(log.size() - 5), QStringLiteral("收到: "));
        QCOMPARE(w.ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(w.Combt->currentText(), QString::number(rate));
        QVERIFY(!w.oComm()->PortOpen());
        // The probe's answer shows what it carries, as the read buttons would.
        QCOMPARE(w.CH1->text(), QStringLiteral("25.3"));
        QCOMPARE(w.fhGPRSaddr->text(), QStringLiteral("17"));
        QCOMPARE(w.just1->text(), QStringLiteral("-1.5"));
        QCOMPARE(w.bt->currentText(), QString::number(rate));
        w.CH1->setText("old");

        // Open at once and read the live value.
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        w.Command8->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.CH1->text(), QStringLiteral("25.3"), 5000);
    }

    // A running search stops at once, by the button or by Esc: the port
    // closed, the port group usable again, one line, and nothing after it.
    void stop_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("the button, reading 停止") << false;
        QTest::newRow("Esc") << true;
    }
    void stop()
    {
        QFETCH(bool, byEscape);
        kt::test::SilentPty com1;
        frmMain w(kt::test::QuietDeps(std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + com1.slave))));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Command1->click();
        QCOMPARE(w.Command1->text(), QStringLiteral("停止"));
        QVERIFY(w.Command1->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w.oComm()->PortOpen(), 5000);
        if (byEscape)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.Command1->click();
        QVERIFY(!w.oComm()->PortOpen());
        QCOMPARE(w.Command1->text(), QStringLiteral("自动查找"));
        QVERIFY(w.Command1->isEnabled());
        QVERIFY(w.cmdOpenPort->isEnabled());
        QVERIFY(w.ComboPort->isEnabled());
        QVERIFY(!w.cmdClosePort->isEnabled());
        QVERIFY(!w.oAC());
        const int count = lines(w).size();
        QVERIFY(lines(w).at(count - 2).startsWith(QStringLiteral("检测已停止: COM1, 波特率 = ")));
        QTest::qWait(600);
        QCOMPARE(lines(w).size(), count);
        QVERIFY(!w.oComm()->PortOpen());

        // The port opens as after any search, and a new search can start.
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        w.cmdClosePort->click();
        w.Command1->click();
        QCOMPARE(w.Command1->text(), QStringLiteral("停止"));
        w.Command1->click();
        QCOMPARE(w.Command1->text(), QStringLiteral("自动查找"));
    }

    // Closing the window while a search runs: nothing of the released
    // connection or timer is touched afterwards.
    void closeDuringSearch()
    {
        kt::test::SilentPty com1;
        auto w = std::make_unique<frmMain>(
            kt::test::QuietDeps(std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + com1.slave))));
        w->show();
        w->Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->oComm()->PortOpen(), 5000);
        w->close();
        w.reset();
        // Let anything queued run; a use of the released objects would crash
        // here (and is caught by the sanitizer build).
        QTest::qWait(400);
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
