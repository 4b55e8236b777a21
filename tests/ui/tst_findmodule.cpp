// A module that does not answer where the user looks for it, and the way the
// window leads to it: the no-answer line names the fast search, 读取全部 of
// a silent module says so in one line, and the fast search leaves the port
// open where the module answered, so the next press reaches it. In Chinese
// and in English, against the simulated module and a silent port on ptys.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "ktsim/simthread.h"
#include "pressopen.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "serial/usersettings.h"
#include "silentpty.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"
#include "ui/language.h"
#include "ui/searchcontroller.h"

using namespace kt;

namespace {

constexpr int kWaitMs = 15000;

QStringList lines(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n', Qt::SkipEmptyParts); }

// The lines written since `from` lines were there.
QStringList since(const frmMain &w, qsizetype from) { return lines(w).mid(from); }

sim::Module ModuleAt(qint32 rate)
{
    sim::Module m;
    m.setBaudPosition(sim::Module::positionOfRate(rate));
    m.setLiveValue(253);
    m.setTemperature(251);
    m.setStation(17);
    m.setInputType(0);
    return m;
}

// COM1 a port with nothing behind it; COM3 the module at 19200.
struct Bench
{
    kt::test::SilentPty com1;
    sim::SimThread sim{ModuleAt(19200)};
    std::unique_ptr<frmMain> w;

    Bench()
    {
        UserSettings().clear();
        if (!sim.start())
            qFatal("no pty");
        frmMain::Deps deps;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec(QStringLiteral("1=%1;3=%2").arg(com1.slave, sim.path())));
        deps.message = [](const MessageBoxRequest &) {};
        w = std::make_unique<frmMain>(deps);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qFatal("no window");
    }
};

} // namespace

class TestFindModule : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { ApplyLanguage(Language::Chinese); }

    // A read that goes unanswered, and 读取全部 of a module that answers
    // nothing: each one line, which names the key that finds the module.
    void silentModuleLine_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("readAll");
        QTest::addColumn<QString>("opening");   // how the line begins
        QTest::addColumn<QString>("hint");      // how it ends
        QTest::newRow("a read, in Chinese") << false << false << QStringLiteral("无应答: 设备温度 (COM1 9600, ")
                                            << QStringLiteral(" s) — F3 查找模块");
        QTest::newRow("a read, in English") << true << false << QStringLiteral("No answer: ")
                                            << QStringLiteral(" s) — F3 finds the module");
        QTest::newRow("读取全部, in Chinese") << false << true << QStringLiteral("模块无应答 (COM1 9600)")
                                             << QStringLiteral("模块无应答 (COM1 9600) — F3 查找模块");
        QTest::newRow("读取全部, in English") << true << true << QStringLiteral("The module does not answer (COM1 9600)")
                                             << QStringLiteral("The module does not answer (COM1 9600) — F3 finds the module");
    }
    void silentModuleLine()
    {
        QFETCH(bool, english);
        QFETCH(bool, readAll);
        QFETCH(QString, opening);
        QFETCH(QString, hint);
        Bench b;
        if (english)
            ApplyLanguage(Language::English);
        frmMain &w = *b.w;
        w.ComboPort->setCurrentIndex(w.ComboPort->findData(1));
        // Nothing saved: the rate modules leave the factory with.
        QCOMPARE(w.Combt->currentData().toInt(), 9600);
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        const qsizetype from = lines(w).size();
        if (readAll) {
            QTest::keyClick(&w, Qt::Key_F5);
            QTRY_VERIFY_WITH_TIMEOUT(!w.tools()->running(), kWaitMs);
        } else {
            w.Command13->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!since(w, from).filter(opening).isEmpty(), kWaitMs);
        QTest::qWait(100);
        const QStringList outcome = since(w, from).filter(opening);
        QCOMPARE(outcome.size(), 1);
        QVERIFY2(outcome.first().endsWith(hint), qPrintable(outcome.first()));
        // Nothing listed group by group.
        const QString written = since(w, from).join('\n');
        QVERIFY2(!written.contains(english ? QStringLiteral("(no answer)") : QStringLiteral("(无应答)")), qPrintable(written));
    }

    // From a silent port to a module that answers: F3 finds it on COM3 at
    // 19200 and leaves the port open there, and the next press is answered.
    void fastSearchLeadsToTheModule()
    {
        Bench b;
        frmMain &w = *b.w;
        w.ComboPort->setCurrentIndex(w.ComboPort->findData(1));
        kt::test::PressOpen(w);
        w.Command13->click();
        QTRY_VERIFY_WITH_TIMEOUT(lines(w).last().endsWith(QStringLiteral("F3 查找模块")), kWaitMs);

        QTest::keyClick(&w, Qt::Key_F3);
        QVERIFY(w.search()->running());
        QVERIFY(!w.oComm()->PortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!w.search()->running(), kWaitMs);
        QVERIFY2(lines(w).last().startsWith(QStringLiteral("快速查找完成: COM3, 波特率 = 19200")), qPrintable(lines(w).last()));
        // The window opens the port found in the device's own time.
        QTRY_VERIFY_WITH_TIMEOUT(w.oComm()->PortOpen(), kWaitMs);
        QCOMPARE(w.oComm()->PortNo(), 3);
        QCOMPARE(w.ComboPort->currentData().toInt(), 3);
        QCOMPARE(w.Combt->currentData().toInt(), 19200);
        QVERIFY(!w.cmdOpenPort->isEnabled());
        QVERIFY(w.cmdClosePort->isEnabled());

        // COM1's unanswered read was still within the time its answer could
        // come late when the search ended: closing the port for the search
        // ended it, so COM3's answer goes to the new read, not to it.
        w.device->setText(QStringLiteral("old"));
        w.Command13->click();
        QTRY_VERIFY2_WITH_TIMEOUT(w.device->text() == QStringLiteral("25.1"), qPrintable(lines(w).join('\n')), kWaitMs);
        // Closed again by hand, the port group is as after any close.
        w.cmdClosePort->click();
        QVERIFY(!w.oComm()->PortOpen());
        QVERIFY(w.Command1->isEnabled());
    }

    // F3 pressed again the moment a search has found the module, while the
    // window is still opening the port found: the new search waits for that
    // open instead of finding the port held by it, and finds the module
    // again, each time.
    void fastSearchAgainAtOnce()
    {
        Bench b;
        frmMain &w = *b.w;
        int rounds = 0, whileOpening = 0;
        connect(w.search(), &SearchController::idle, &w, [&] {
            if (!lines(w).last().startsWith(QStringLiteral("快速查找完成: COM3, 波特率 = 19200")) || ++rounds == 4)
                return;
            whileOpening += w.line()->opening() ? 1 : 0;
            QTest::keyClick(&w, Qt::Key_F3);
        });
        QTest::keyClick(&w, Qt::Key_F3);
        QTRY_VERIFY2_WITH_TIMEOUT(rounds == 4 || (!w.search()->running() && !w.line()->opening()),
                                  qPrintable(lines(w).join('\n')), 4 * kWaitMs);
        QVERIFY2(rounds == 4, qPrintable(lines(w).join('\n')));
        QVERIFY(whileOpening > 0);   // the case this is about did come up
        QTRY_VERIFY_WITH_TIMEOUT(w.oComm()->PortOpen(), kWaitMs);
        QCOMPARE(w.oComm()->PortNo(), 3);
    }

    // A search that finds nothing leaves the port closed, the lists as
    // they were.
    void fastSearchFindingNothing()
    {
        Bench b;
        b.sim.stop();
        frmMain &w = *b.w;
        w.ComboPort->setCurrentIndex(w.ComboPort->findData(1));
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        QTest::keyClick(&w, Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(!w.search()->running(), 3 * kWaitMs);
        QVERIFY2(lines(w).last().startsWith(QStringLiteral("快速查找完成: 未发现模块")), qPrintable(lines(w).last()));
        QVERIFY(!w.oComm()->PortOpen());
        QCOMPARE(w.ComboPort->currentData().toInt(), 1);
        QCOMPARE(w.Combt->currentData().toInt(), 9600);
        QVERIFY(w.cmdOpenPort->isEnabled());
    }

    // Esc gives the fast search up at once: one line, every port closed,
    // the window's buttons back.
    void fastSearchStoppedByEscape()
    {
        Bench b;
        b.sim.stop();
        frmMain &w = *b.w;
        QTest::keyClick(&w, Qt::Key_F3);
        QVERIFY(w.search()->running());
        QVERIFY(!w.Command13->isEnabled());
        QTest::keyClick(&w, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w.search()->running(), kWaitMs);
        QVERIFY(lines(w).contains(QStringLiteral("快速查找已停止")));
        QVERIFY2(lines(w).last().startsWith(QStringLiteral("快速查找完成: 未发现模块")), qPrintable(lines(w).last()));
        QVERIFY(!w.oComm()->PortOpen());
        QVERIFY(w.Command13->isEnabled());
        QVERIFY(w.Command1->isEnabled());
        QVERIFY(w.cmdOpenPort->isEnabled());
        // The ports are free again: the window opens the first at once.
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
    }

    // The search's lines name the ports as the port list does: COM1, in
    // both languages.
    void searchLinesNamePortsAsListed_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("classic");
        QTest::addColumn<QString>("fast");
        QTest::newRow("Chinese") << false << QStringLiteral("开始检测: COM1, 波特率 = 300")
                                 << QStringLiteral("快速查找: COM3, 波特率 = 19200, 通讯正常");
        QTest::newRow("English") << true << QStringLiteral("Trying: COM1, baud rate = 300")
                                 << QStringLiteral("Fast search: COM3, baud rate = 19200, answered");
    }
    void searchLinesNamePortsAsListed()
    {
        QFETCH(bool, english);
        QFETCH(QString, classic);
        QFETCH(QString, fast);
        Bench b;
        if (english)
            ApplyLanguage(Language::English);
        frmMain &w = *b.w;
        w.Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(lines(w).contains(classic), kWaitMs);
        w.Command1->click();   // stopped
        QVERIFY(!w.search()->running());
        QTest::keyClick(&w, Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(!w.search()->running(), kWaitMs);
        QVERIFY2(lines(w).contains(fast), qPrintable(lines(w).join('\n')));
        for (const QString &l : lines(w))
            QVERIFY2(!l.contains(QStringLiteral("COM-")), qPrintable(l));
    }
};

QTEST_MAIN(TestFindModule)
#include "tst_findmodule.moc"
