// The serial routines over a real pty: what a virtual port without modem
// lines accepts, bytes both ways, and a device that goes away.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "codec/codec.h"
#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "serial/ratetable.h"
#include "silentpty.h"

using namespace kt;

namespace {
// The far end of a virtual port, raw, as a module would see the line.
struct Pty {
    int master = -1;
    QString path;
    Pty() { master = test::OpenRawPty(path); }
    ~Pty() { hangUp(); }
    void hangUp()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    QByteArray readFor(int ms, int want)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < want && t.elapsed() < ms) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, static_cast<int>(n));
            }
        }
        return got;
    }
};

PortMap mapOf(const QString &path)
{
    return PortMap::fromSpec(QStringLiteral("2=%1").arg(path));
}
} // namespace

class TestQtSerialIo : public QObject
{
    Q_OBJECT
private slots:
    // First in this file on purpose: nothing before it has built a
    // connection, so the rate table must be there on its own.
    void ratesAcceptedBeforeAnyConnection()
    {
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        QtSerialIo io(mapOf(pty.path));
        QCOMPARE(io.sio_open(2), sio::kOk);
        for (int rate : {1200, 9600, 115200}) {
            QCOMPARE(io.sio_ioctl(2, LookupBaudCode(rate), sio::kBit8 | sio::kStop1 | sio::kParityNone),
                     sio::kOk);
            QCOMPARE(io.sio_getbaud(2), rate);
        }
        QCOMPARE(io.sio_close(2), sio::kOk);
    }

    // A connection built without routines of its own has no ports, even
    // where the environment names one that exists and would open.
    void defaultConnectionTouchesNoDevice()
    {
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        qputenv("KTSETUP_PORTS", QStringLiteral("1=%1").arg(pty.path).toLocal8Bit());
        cComm comm;
        QVector<qint32> list;
        QCOMPARE(comm.GetComPortList(list), qint32(0));
        QVERIFY(!list.contains(1));
        QVERIFY(comm.OpenComm(1, 9600) != cComm::Opened);
        QVERIFY(!comm.PortOpen());
        qputenv("KTSETUP_PORTS", "");
    }

    void ptyOpensAtEveryTableRate()
    {
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        cComm comm(std::make_shared<QtSerialIo>(mapOf(pty.path)));
        for (int rate : {300, 9600, 57600, 115200}) {
            QVERIFY2(comm.OpenComm(2, rate) == cComm::Opened, qPrintable(comm.LastOpenError()));
            termios t{};
            QCOMPARE(tcgetattr(pty.master, &t), 0);
            QCOMPARE(comm.io()->sio_getbaud(2), rate);
            comm.CloseComm();
        }
    }

    void bytesBothWays()
    {
        Pty pty;
        QTimer timer;
        cComm comm(std::make_shared<QtSerialIo>(mapOf(pty.path)));
        comm.InitObject(&timer);
        QVERIFY2(comm.OpenComm(2, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        comm.SendData(QByteArray("\x00\x03\x00\x00\x00\x01\x85\xDB", 8));
        QCOMPARE(pty.readFor(2000, 8), QByteArray("\x00\x03\x00\x00\x00\x01\x85\xDB", 8));

        QSignalSpy spy(&comm, &cComm::OnComm);
        const QByteArray reply("\x00\x03\x02\x00\xFA\x38\x4E", 7);
        QCOMPARE(::write(pty.master, reply.constData(), reply.size()), ssize_t(reply.size()));
        // Let the real timer and clock run: wait for the event, not a fixed time.
        QVERIFY(spy.wait(3000));
        QCOMPARE(comm.GetData(), reply);
    }

    // The open that does not wait: the connection is open only once the
    // outcome has come from the event loop, configured and polling, and
    // bytes go both ways; a close before then gives the open up, and the
    // port opened meanwhile is closed again.
    void openLater_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("opened when it comes") << false;
        QTest::newRow("closed before it came") << true;
    }
    void openLater()
    {
        QFETCH(bool, closeFirst);
        Pty pty;
        QTimer timer;
        cComm comm(std::make_shared<QtSerialIo>(mapOf(pty.path)));
        comm.InitObject(&timer);
        qint32 result = -1;
        comm.OpenCommLater(2, 9600, [&result](qint32 r) { result = r; });
        QCOMPARE(result, -1);
        QVERIFY(comm.Opening());
        QVERIFY(!comm.PortOpen());
        QCOMPARE(comm.OpenComm(2, 9600), qint32(cComm::AlreadyOpen));
        if (closeFirst) {
            comm.CloseComm();
            QVERIFY(!comm.Opening());
            QTest::qWait(300);
            QCOMPARE(result, -1);
            QVERIFY(!comm.PortOpen());
            // Nothing holds the port: it opens again at once.
            QVERIFY2(comm.OpenComm(2, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
            return;
        }
        QTRY_COMPARE(result, qint32(cComm::Opened));
        QVERIFY(comm.PortOpen());
        QVERIFY(!comm.Opening());
        QVERIFY(timer.isActive());
        QCOMPARE(comm.io()->sio_getbaud(2), 9600);
        comm.SendData(QByteArray("\x00\x03\x00\x00\x00\x01\x85\xDB", 8));
        QCOMPARE(pty.readFor(2000, 8), QByteArray("\x00\x03\x00\x00\x00\x01\x85\xDB", 8));
    }

    // Against the simulated module: at its rate a request gets its reply; at
    // another rate the module hears nothing it understands and stays silent.
    void moduleAnswersOnlyAtItsRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("answered");
        QTest::newRow("9600 module at 9600") << 9600 << true;
        QTest::newRow("9600 module at 19200") << 19200 << false;
        QTest::newRow("9600 module at 300") << 300 << false;
    }
    void moduleAnswersOnlyAtItsRate()
    {
        QFETCH(int, rate);
        QFETCH(bool, answered);
        sim::Module module;
        module.setLiveValue(-250);
        sim::SimThread simThread(module);
        QVERIFY(simThread.start());
        QTimer timer;
        cComm comm(std::make_shared<QtSerialIo>(mapOf(simThread.path())));
        comm.InitObject(&timer);
        QVERIFY2(comm.OpenComm(2, rate) == cComm::Opened, qPrintable(comm.LastOpenError()));
        QSignalSpy spy(&comm, &cComm::OnComm);
        comm.SendData(CloseRequest("00 03 00 00 00 01"));
        // The module counts what it dropped, so silence is known, not guessed.
        if (answered) {
            QVERIFY(spy.wait(3000));
            QCOMPARE(comm.GetData(), CloseRequest("00 03 02 FF 06"));
        } else {
            QVERIFY(simThread.waitForStats([](const sim::LineStats &s) { return s.wrongRate >= 1; },
                                           std::chrono::milliseconds(3000)));
            QVERIFY(!spy.wait(300));
            QCOMPARE(simThread.stats().replies, quint64(0));
        }
    }

    void missingDeviceIsRefusedWithReason()
    {
        cComm comm(std::make_shared<QtSerialIo>(mapOf(QStringLiteral("/tmp/ktsetup-no-such-port"))));
        QCOMPARE(comm.OpenComm(2, 9600), qint32(cComm::Refused));
        QVERIFY(comm.LastOpenError().contains(QStringLiteral("/tmp/ktsetup-no-such-port")));
        QCOMPARE(comm.OpenComm(5, 9600), qint32(cComm::Refused));
    }

    void busyDeviceIsRefused()
    {
        Pty pty;
        auto io = std::make_shared<QtSerialIo>(mapOf(pty.path));
        cComm first(io);
        QVERIFY2(first.OpenComm(2, 9600) == cComm::Opened, qPrintable(first.LastOpenError()));
        cComm second(std::make_shared<QtSerialIo>(mapOf(pty.path)));
        QCOMPARE(second.OpenComm(2, 9600), qint32(cComm::Refused));
        QVERIFY(!second.LastOpenError().isEmpty());
    }

    void hangUpClosesThePort()
    {
        Pty pty;
        QTimer timer;
        cComm comm(std::make_shared<QtSerialIo>(mapOf(pty.path)));
        comm.InitObject(&timer);
        QSignalSpy lost(&comm, &cComm::OnLost);
        QVERIFY2(comm.OpenComm(2, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        pty.hangUp();
        QVERIFY(lost.wait(2000));
        QVERIFY(!comm.PortOpen());
        QCOMPARE(lost.at(0).at(0).toString(), pty.path);
        // Writing to the vanished device returns at once.
        QElapsedTimer t;
        t.start();
        comm.SendData("x");
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestQtSerialIo)
#include "tst_qtserialio.moc"
