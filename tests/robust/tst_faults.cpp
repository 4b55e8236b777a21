// The window on bad lines and bad settings: noise, split and glued frames,
// flipped bytes, a flood, a device that goes away and comes back, a settings
// file full of rubbish, and quitting with the port open.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <sys/resource.h>
#include <poll.h>
#include <thread>

#include "codec/codec.h"
#include "pressopen.h"
#include "fakeserial.h"
#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/portmap.h"
#include "serial/qtserialio.h"
#include "silentpty.h"
#include "ui/frmMain.h"

using namespace kt;
using kt::test::FakeClock;
using kt::test::FakeSerialIo;

namespace {

void quiet(const MessageBoxRequest &) {}

// A window on a scripted port, driven poll by poll and tick by tick.
struct Rig {
    std::shared_ptr<FakeSerialIo> io = std::make_shared<FakeSerialIo>();
    FakeClock clock;
    std::unique_ptr<frmMain> w;
    Rig()
    {
        io->port(1);
        w = std::make_unique<frmMain>(frmMain::Deps{io, clock.source(), quiet});
        w->Combt->setCurrentText("9600");
        kt::test::PressOpen(*w);
    }
    void arrive(const QByteArray &bytes) { io->port(1).incoming += bytes; }
    void poll(quint32 ms = 50)
    {
        clock.advance(ms);
        w->oComm()->PollTick();
    }
    // Lets the line fall silent and the reply timer run out.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            poll();
        if (w->Timer1()->isActive())
            QMetaObject::invokeMethod(w->Timer1(), "timeout");
    }
    int receivedLines() const { return w->txtMonitor->toPlainText().count(QStringLiteral("接收: ")); }
};

const QByteArray kTemp253 = CloseRequest("00 03 02 00 FD");   // 25.3
const QByteArray kTemp300 = CloseRequest("00 03 02 01 2C");   // 30

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
        s.clear();
    }

    // A reply split in two at any byte, the pieces less than 100 ms apart,
    // is one frame and decoded once.
    void replySplitAtEveryByte()
    {
        for (int cut = 1; cut < kTemp253.size(); ++cut) {
            Rig r;
            r.w->Command13->click();
            r.arrive(kTemp253.left(cut));
            r.poll();
            r.arrive(kTemp253.mid(cut));
            r.poll(60);
            r.settle();
            QCOMPARE(r.w->device->text(), QStringLiteral("25.3"));
            QCOMPARE(r.receivedLines(), 1);
        }
    }

    // Anything that is not one valid reply leaves the field empty and the
    // monitor without a received line; a valid reply after it still works.
    void badLineNeverShowsAValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QRandomGenerator rng(7);
        QByteArray noise(64, '\0');
        for (char &c : noise)
            c = static_cast<char>(rng.bounded(256));
        QTest::newRow("two replies glued") << kTemp253 + kTemp300;
        QTest::newRow("noise ahead of the reply") << QByteArray("\x55\xAA\x13", 3) + kTemp253;
        QTest::newRow("noise behind the reply") << kTemp253 + QByteArray("\x00", 1);
        QTest::newRow("noise inside the reply") << kTemp253.left(3) + QByteArray("\x7E", 1) + kTemp253.mid(3);
        QTest::newRow("random bytes") << noise;
        QTest::newRow("a fragment") << kTemp253.left(4);
        QTest::newRow("one byte") << QByteArray("\x00", 1);
        for (int i = 0; i < kTemp253.size(); ++i) {
            QByteArray flipped = kTemp253;
            flipped[i] = static_cast<char>(flipped.at(i) ^ 0x10);
            QTest::newRow(qPrintable(QStringLiteral("byte %1 flipped").arg(i))) << flipped;
        }
    }
    void badLineNeverShowsAValue()
    {
        QFETCH(QByteArray, bytes);
        Rig r;
        r.w->Command13->click();
        r.arrive(bytes);
        r.settle();
        QCOMPARE(r.w->device->text(), QStringLiteral(" "));
        // A flipped byte can still leave a valid frame of another shape
        // (byte 0 is the station, not checked): then it is logged, but only
        // a one-register reply may fill the field.
        if (!CheckCRC(bytes, quint16(bytes.size())))
            QCOMPARE(r.receivedLines(), 0);
        r.w->Command13->click();
        r.arrive(kTemp300);
        r.settle();
        QCOMPARE(r.w->device->text(), QStringLiteral("30"));
    }

    // A flood faster than anything takes it, on a real pty: the receive
    // buffer's bound holds, the window keeps turning, and the reply after
    // the flood is decoded.
    void flood()
    {
        kt::test::SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        frmMain w(frmMain::Deps{std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + pty.slave)), {}, quiet});
        w.Combt->setCurrentText("115200");
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());

        std::atomic<bool> done{false};
        std::atomic<qint64> written{0};
        std::thread writer([&] {
            QByteArray chunk(4096, '\0');
            QRandomGenerator rng(3);
            while (written < 1024 * 1024) {
                for (char &c : chunk)
                    c = static_cast<char>(rng.bounded(256));
                pollfd p{pty.master, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::write(pty.master, chunk.constData(), chunk.size());
                if (n > 0)
                    written += n;
            }
            done = true;
        });
        int turns = 0;
        int maxLen = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            ++turns;
            maxLen = qMax(maxLen, int(w.oComm()->DataLen()));
        });
        ticker.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        writer.join();
        ticker.stop();
        QVERIFY(maxLen <= kRxBufSize);
        QVERIFY2(turns > 10, qPrintable(QString::number(turns)));

        // Drain what is left in the kernel, let the garbage frame complete
        // and be dropped, then a read goes through.
        QTRY_VERIFY_WITH_TIMEOUT(w.oComm()->FrameDone() && w.oComm()->DataLen() == 0
                                     && !w.Timer1()->isActive(),
                                 10000);
        w.Command13->click();
        QByteArray request;
        QElapsedTimer t;
        t.start();
        while (request.size() < 8 && t.elapsed() < 5000) {
            QCoreApplication::processEvents();
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[64];
                const ssize_t n = ::read(pty.master, buf, sizeof buf);
                if (n > 0)
                    request.append(buf, int(n));
            }
        }
        QCOMPARE(request.right(8), CloseRequest("00 03 00 05 00 01"));
        QCOMPARE(::write(pty.master, kTemp253.constData(), kTemp253.size()), ssize_t(kTemp253.size()));
        QTRY_COMPARE_WITH_TIMEOUT(w.device->text(), QStringLiteral("25.3"), 5000);
    }

    // The device goes away while open and comes back.
    void deviceGoneAndBack()
    {
        QTemporaryDir dir;
        sim::LineOptions options;
        options.linkPath = dir.filePath("vport").toStdString();
        sim::Module module;
        module.setTemperature(253);
        sim::SimThread simThread(module, options);
        QVERIFY(simThread.start());
        frmMain w(frmMain::Deps{std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + simThread.path())), {}, quiet});
        w.Combt->setCurrentText("9600");
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());

        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        wall.start();
        simThread.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!w.oComm()->PortOpen(), 1500);
        QVERIFY(w.cmdOpenPort->isEnabled());
        QVERIFY(!w.cmdClosePort->isEnabled());
        QVERIFY(w.txtMonitor->toPlainText().contains(QStringLiteral("串口已断开: ") + simThread.path()));
        // Idle for a while with the device gone: no spinning on a dead handle.
        QTest::qWait(500);
        const double cpuUsed = cpuSeconds() - cpu0;
        QVERIFY2(cpuUsed < 0.5 * wall.elapsed() / 1000.0, qPrintable(QString::number(cpuUsed)));

        // Plugged back in behind the same name: Open works again.
        QVERIFY(simThread.start());
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        w.Command13->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.device->text(), QStringLiteral("25.3"), 5000);
    }

    void quitWithPortOpen()
    {
        sim::SimThread simThread;
        QVERIFY(simThread.start());
        auto w = std::make_unique<frmMain>(
            frmMain::Deps{std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + simThread.path())), {}, quiet});
        w->show();
        kt::test::PressOpen(*w);
        QVERIFY(w->oComm()->PortOpen());
        w->Command8->click();
        w->close();
        w.reset();
        QTest::qWait(200);
    }

    // A settings file that is truncated or full of rubbish: the window still
    // opens at position 0 with a usable port list.
    void badSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("[Config]\nBaudrate=3\nComPo");
        QTest::newRow("not numbers") << QByteArray("[Config]\nComPort=abc\nBaudrate=@Variant(\\0\\0\\0\n");
        QTest::newRow("huge numbers") << QByteArray("[Config]\nComPort=99999999999999999999\nBaudrate=-99999999999\n");
        QTest::newRow("binary rubbish") << QByteArray("\x00\xFF[\x01]=\n\n[Config\nComPort", 24);
        QTest::newRow("bad Ports entries")
            << QByteArray("[Ports]\nCOM0=/dev/x\nCOM1=\nCOMx=/dev/y\nCOM77777=/dev/z\n[Config]\nComPort=5\n");
    }
    void badSettingsFile()
    {
        QFETCH(QByteArray, content);
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ktsetup";
        QDir().mkpath(dir);
        QFile f(dir + "/ktsetup.conf");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();

        QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
        const PortMap map = PortMap::build(PortMap::readSettings(s), {});
        QVERIFY(map.numbers().isEmpty());

        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        io->port(3);
        frmMain w(frmMain::Deps{io, {}, quiet});
        QCOMPARE(w.ComboPort->count(), 2);
        QCOMPARE(w.ComboPort->currentIndex(), 0);
        // A rate that is not there is the factory's 9600 (position 5); one
        // that is there but cannot be used, the list's first.
        const int rate = content.contains("Baudrate=3") ? 3 : content.contains("Baudrate=") ? 0 : 5;
        QCOMPARE(w.Combt->currentIndex(), rate);
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
