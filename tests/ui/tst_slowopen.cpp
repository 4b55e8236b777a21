// The window against a device slow to answer its open: the window goes on
// meanwhile (its timers fire), says the result when it comes, and a press
// made while the port is being opened waits for the open instead of failing.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "fakeserial.h"
#include "ktsim/simthread.h"
#include "link/line.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/frmMain.h"

using namespace kt;
using kt::test::FakeSerialIo;

namespace {

// The system's routines behind a device that answers its open only when
// the test says so; everything else is the real port's.
class SlowToOpen : public QtSerialIo
{
public:
    using QtSerialIo::QtSerialIo;
    bool stuck = true;
    void sio_openlater(int port, std::function<void(int)> done) override
    {
        if (!stuck) {
            QtSerialIo::sio_openlater(port, std::move(done));
            return;
        }
        m_held = [this, port, done = std::move(done)]() mutable { QtSerialIo::sio_openlater(port, std::move(done)); };
    }
    int sio_close(int port) override
    {
        m_held = nullptr;
        return QtSerialIo::sio_close(port);
    }
    bool pending() const { return bool(m_held); }
    // The device answers the open now.
    void answer()
    {
        stuck = false;
        auto held = std::move(m_held);
        m_held = nullptr;
        if (held)
            held();
    }

private:
    std::function<void()> m_held;
};

QStringList MonitorLines(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n'); }

} // namespace

class TestSlowOpen : public QObject
{
    Q_OBJECT
private slots:
    void init() { QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).clear(); }

    // The device answers late: until then the window's timers fire, the
    // port list and Open wait, and the status line says so; a read pressed
    // meanwhile goes out once the port is open and fills its field.
    void pressWaitsForTheOpen()
    {
        sim::Module module;
        module.setStation(7);
        sim::SimThread sim(module);
        QVERIFY(sim.start());
        auto io = std::make_shared<SlowToOpen>(PortMap::fromSpec("1=" + sim.path()));
        QVector<MessageBoxRequest> boxes;
        frmMain w({io, {}, [&boxes](const MessageBoxRequest &m) { boxes << m; }});
        w.Combt->setCurrentIndex(w.Combt->findData(9600));
        w.cmdOpenPort->click();
        QVERIFY(io->pending());
        QVERIFY(w.line()->opening());
        QVERIFY(!w.oComm()->PortOpen());
        QVERIFY(!w.cmdOpenPort->isEnabled());
        QVERIFY(!w.ComboPort->isEnabled());
        QVERIFY(!w.Command1->isEnabled());
        QVERIFY2(w.statusLine->toolTip().contains(QStringLiteral("正在打开")), qPrintable(w.statusLine->toolTip()));

        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(10);
        QTest::qWait(200);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));

        w.findChild<QPushButton *>(QStringLiteral("Command20"))->click();
        QTest::qWait(100);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.first().text));
        QVERIFY(!MonitorLines(w).contains(QStringLiteral("发送: ")));

        io->answer();
        QTRY_VERIFY(w.oComm()->PortOpen());
        QVERIFY(!w.line()->opening());
        QVERIFY(w.cmdClosePort->isEnabled());
        QVERIFY(!w.cmdOpenPort->isEnabled());
        QVERIFY(w.statusLine->toolTip().contains(QStringLiteral("已打开")));
        QTRY_COMPARE_WITH_TIMEOUT(w.fhGPRSaddr->text(), QStringLiteral("7"), 3000);
        QVERIFY(boxes.isEmpty());
    }

    // A device that ends its open refused (or not in time): the result is
    // said when it comes, with the reason, the buttons are as after a
    // refused open, and a press made meanwhile finds the port closed.
    void refusedWhenItComes()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1).stuckOpen = true;
        io->port(1).openable = false;
        io->port(1).refusalReason = QStringLiteral("no answer to the open");
        QVector<MessageBoxRequest> boxes;
        frmMain w({io, {}, [&boxes](const MessageBoxRequest &m) { boxes << m; }});
        w.cmdOpenPort->click();
        QVERIFY(w.line()->opening());
        w.findChild<QPushButton *>(QStringLiteral("Command20"))->click();
        QVERIFY(boxes.isEmpty());
        QVERIFY(io->answerOpen(1));
        QTRY_VERIFY(!w.line()->opening());
        QVERIFY(MonitorLines(w).contains(QStringLiteral("打开串口失败: COM1 /dev/fake1: no answer to the open")));
        QVERIFY(w.cmdOpenPort->isEnabled());
        QVERIFY(w.ComboPort->isEnabled());
        QVERIFY(!w.cmdClosePort->isEnabled());
        QVERIFY(w.Command1->isEnabled());
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("串口未打开!"));
        QVERIFY(w.statusLine->toolTip().contains(QStringLiteral("已关闭")));
    }

    // The window closed while the device still has not answered: the open
    // is given up and tells no one.
    void closedWhileOpening()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1).stuckOpen = true;
        {
            frmMain w({io, {}, [](const MessageBoxRequest &) {}});
            w.cmdOpenPort->click();
            QVERIFY(w.line()->opening());
            w.close();
        }
        QVERIFY(!io->answerOpen(1));
        QTest::qWait(20);
        QVERIFY(!io->port(1).open);
    }
};

QTEST_MAIN(TestSlowOpen)
#include "tst_slowopen.moc"
