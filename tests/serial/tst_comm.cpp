// The connection over scripted serial routines and a clock the test drives.
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

#include "fakeserial.h"
#include "serial/cComm.h"
#include "serial/ratetable.h"

using namespace kt;
using kt::test::FakeClock;
using kt::test::FakeSerialIo;

namespace {

struct Rig {
    std::shared_ptr<FakeSerialIo> io = std::make_shared<FakeSerialIo>();
    FakeClock clock;
    QTimer timer;
    std::unique_ptr<cComm> comm;
    Rig()
    {
        io->port(1);
        io->port(3);
        comm = std::make_unique<cComm>(io, clock.source());
        comm->InitObject(&timer);
    }
    // One 50 ms polling step: time passes, then the tick runs.
    void poll(quint32 ms = 50)
    {
        clock.advance(ms);
        comm->PollTick();
    }
    void arrive(int port, const QByteArray &bytes) { io->port(port).incoming += bytes; }
};

// The lines of the serial layer's logging category while it lives.
struct SerialLogCapture {
    static inline QStringList lines;
    QtMessageHandler previous;
    SerialLogCapture()
    {
        lines.clear();
        previous = qInstallMessageHandler(&record);
    }
    ~SerialLogCapture() { qInstallMessageHandler(previous); }
    static void record(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "kt.serial") == 0)
            lines << message;
    }
};

} // namespace

class TestComm : public QObject
{
    Q_OBJECT
private slots:
    void initObjectSetsTimer()
    {
        QTimer t;
        t.setInterval(999);
        t.start();
        cComm c(std::make_shared<FakeSerialIo>());
        c.InitObject(&t);
        QVERIFY(!t.isActive());
        QCOMPARE(t.interval(), 50);
    }

    void rateLookup_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("code");
        QTest::newRow("50 first row") << 50 << 0;
        QTest::newRow("9600") << 9600 << 12;
        QTest::newRow("921600 last row") << 921600 << 19;
        QTest::newRow("56000 absent") << 56000 << -1;
        QTest::newRow("43000 absent") << 43000 << -1;
        QTest::newRow("0 absent") << 0 << -1;
    }
    void rateLookup()
    {
        QFETCH(int, rate);
        QFETCH(int, code);
        QCOMPARE(LookupBaudCode(rate), code);
        QCOMPARE(kRateTable.size(), std::size_t(20));
    }

    // Each open result and what it leaves behind.
    void openResults()
    {
        Rig r;
        // 3: rate outside the table; PortNo takes the new number, nothing opens.
        QCOMPARE(r.comm->OpenComm(3, 56000), qint32(cComm::BadRate));
        QCOMPARE(r.comm->PortNo(), 3);
        QVERIFY(!r.comm->PortOpen());
        QVERIFY(!r.io->port(3).open);
        QVERIFY(!r.timer.isActive());
        QVERIFY(!r.comm->LastOpenError().isEmpty());

        // 1: a port that is missing; the polling timer stays off.
        QCOMPARE(r.comm->OpenComm(2, 9600), qint32(cComm::Refused));
        QVERIFY(!r.comm->PortOpen());
        QVERIFY(!r.timer.isActive());

        // 0: opened at 8N1, DTR and RTS raised, polling on.
        r.io->calls.clear();
        QVERIFY2(r.comm->OpenComm(1, 9600) == cComm::Opened, qPrintable(r.comm->LastOpenError()));
        QVERIFY(r.comm->PortOpen());
        QVERIFY(r.timer.isActive());
        QCOMPARE(r.io->calls, (QVector<QString>{"open 1", "ioctl 1 12 3", "flowctrl 1 0",
                                                "DTR 1 1", "RTS 1 1"}));
        QCOMPARE(r.io->port(1).writeTimeout, 100);

        // 2: already open; nothing changes.
        QCOMPARE(r.comm->OpenComm(3, 300), qint32(cComm::AlreadyOpen));
        QCOMPARE(r.comm->PortNo(), 1);
        QCOMPARE(r.comm->BaudCode(), qint16(12));
        QVERIFY(r.io->port(1).open);

        // Close keeps the polling timer running.
        r.comm->CloseComm();
        QVERIFY(!r.comm->PortOpen());
        QVERIFY(!r.io->port(1).open);
        QVERIFY(r.timer.isActive());
        // 3 after a close: the timer is left running.
        QCOMPARE(r.comm->OpenComm(1, 43000), qint32(cComm::BadRate));
        QVERIFY(r.timer.isActive());
    }

    void configureFailureClosesAndRefuses_data()
    {
        QTest::addColumn<bool>("modemLines");
        QTest::addColumn<int>("ioctlResult");
        QTest::newRow("rate refused by device") << true << -3;
        QTest::newRow("DTR fails") << false << 0;
    }
    void configureFailureClosesAndRefuses()
    {
        QFETCH(bool, modemLines);
        QFETCH(int, ioctlResult);
        Rig r;
        r.io->port(1).modemLines = modemLines;
        r.io->port(1).failIoctl = ioctlResult;
        QCOMPARE(r.comm->OpenComm(1, 9600), qint32(cComm::Refused));
        QVERIFY(!r.io->port(1).open);
        QVERIFY(!r.comm->PortOpen());
        QVERIFY(!r.timer.isActive());
    }

    void portListClosesEveryNumber()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        io->port(3);
        io->port(12);
        io->port(5).openable = false;
        cComm c(io);
        QVector<qint32> list;
        QCOMPARE(c.GetComPortList(list), 3);
        QCOMPARE(list.size(), 100);
        QCOMPARE(list.mid(0, 4), (QVector<qint32>{1, 3, 12, 0}));
        QCOMPARE(io->calls.count(QStringLiteral("close 100")), 1);
        QCOMPARE(io->calls.size(), 200);
    }

    // A reply split over several polls yields one OnComm at the first poll
    // more than 100 ms after the poll that read its last bytes.
    void splitReplyOneOnComm()
    {
        Rig r;
        QSignalSpy spy(r.comm.get(), &cComm::OnComm);
        r.comm->OpenComm(1, 9600);
        r.arrive(1, QByteArray("\x00\x03", 2));
        r.poll();
        r.arrive(1, QByteArray("\x02\x00", 2));
        r.poll();
        r.arrive(1, QByteArray("\xFA\x38\x4E", 3));
        r.poll(); // last bytes read here, at t0
        QVERIFY(!r.comm->FrameDone());
        r.poll(50);  // t0 + 50
        r.poll(50);  // t0 + 100: not more than 100
        QCOMPARE(spy.count(), 0);
        r.poll(1);   // t0 + 101
        QCOMPARE(spy.count(), 1);
        QVERIFY(r.comm->FrameDone());
        r.poll();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(r.comm->GetData(), QByteArray("\x00\x03\x02\x00\xFA\x38\x4E", 7));
        QCOMPARE(r.comm->DataLen(), 0);
    }

    // A frame is stamped with the poll that read its first byte: the time
    // counts from there through later pieces and the silence, across the
    // tick counter's wrap, and starts again with the next frame.
    void firstByteTime_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::newRow("far from the wrap") << quint32(1000);
        QTest::newRow("first byte 30 ms before the wrap") << quint32(0xFFFFFFFFu - 30);
    }
    void firstByteTime()
    {
        QFETCH(quint32, start);
        Rig r;
        r.comm->OpenComm(1, 9600);
        r.clock.now = start;
        QCOMPARE(r.comm->MsSinceFirstRx(), 0u);
        r.arrive(1, QByteArray("\x00\x03", 2));
        r.comm->PollTick();              // first byte read here
        r.arrive(1, QByteArray("\x02\x00\xFA\x38\x4E", 5));
        r.poll(50);                      // more bytes, 50 ms later
        r.poll(50);
        r.poll(51);                      // OnComm
        QVERIFY(r.comm->FrameDone());
        r.clock.advance(300);            // the reply timer
        QCOMPARE(r.comm->MsSinceFirstRx(), 451u);
        r.comm->GetData();
        QCOMPARE(r.comm->MsSinceFirstRx(), 0u);
        r.clock.advance(1000);
        r.arrive(1, "x");
        r.comm->PollTick();
        r.clock.advance(7);
        QCOMPARE(r.comm->MsSinceFirstRx(), 7u);
    }

    void silenceAcrossTickWrap_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::newRow("far from the wrap") << quint32(1000);
        QTest::newRow("bytes 20 ms before the wrap") << quint32(0xFFFFFFFFu - 20);
        QTest::newRow("bytes at the last tick") << quint32(0xFFFFFFFFu);
    }
    void silenceAcrossTickWrap()
    {
        QFETCH(quint32, start);
        Rig r;
        QSignalSpy spy(r.comm.get(), &cComm::OnComm);
        r.comm->OpenComm(1, 9600);
        r.clock.now = start;
        r.arrive(1, "x");
        r.comm->PollTick();
        r.poll(100);
        QCOMPARE(spy.count(), 0);
        r.poll(1);
        QCOMPARE(spy.count(), 1);
    }

    void getDataWithNothingPending()
    {
        Rig r;
        QCOMPARE(r.comm->GetData(), QByteArray(1, '\0'));
        r.comm->OpenComm(1, 9600);
        r.arrive(1, "AB");
        r.poll();
        QCOMPARE(r.comm->GetData(), QByteArray("AB"));
        // The bytes stay behind; an empty take shows the first of them.
        QCOMPARE(r.comm->GetData(), QByteArray("A"));
    }

    void rxBufferKeepsFirst20480()
    {
        Rig r;
        r.comm->OpenComm(1, 9600);
        QByteArray flood;
        for (int i = 0; i < 30000; ++i)
            flood.append(static_cast<char>(i % 251));
        r.arrive(1, flood);
        for (int i = 0; i < 40; ++i)
            r.poll();
        QCOMPARE(r.comm->DataLen(), kRxBufSize);
        QCOMPARE(r.comm->GetData(), flood.left(kRxBufSize));
    }

    // A flood beyond the buffer is drained quickly, and the buffer still
    // keeps the first bytes it took.
    void floodIsDrainedWhileFull()
    {
        Rig r;
        QSignalSpy spy(r.comm.get(), &cComm::OnComm);
        r.comm->OpenComm(1, 9600);
        QByteArray flood(200 * 1024, 'x');
        flood[0] = 'A';
        r.arrive(1, flood);
        int polls = 0;
        while (!r.io->port(1).incoming.isEmpty() && polls < 100) {
            r.poll();
            ++polls;
            QVERIFY(r.comm->DataLen() <= kRxBufSize);
        }
        // 20 polls fill the buffer at 1024 a poll; the rest goes within a few more.
        QVERIFY2(polls <= 25, qPrintable(QString::number(polls)));
        QCOMPARE(spy.count(), 0);
        r.poll(101);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(r.comm->GetData().left(1), QByteArray("A"));
        // After the flood a reply comes through whole.
        r.arrive(1, "reply");
        r.poll();
        r.poll(101);
        QCOMPARE(r.comm->GetData(), QByteArray("reply"));
    }

    // Bytes pending from before are dropped by a successful open, so they are
    // never glued in front of the next reply.
    void staleBytesDiscardedAtOpen()
    {
        Rig r;
        QSignalSpy spy(r.comm.get(), &cComm::OnComm);
        r.comm->OpenComm(1, 9600);
        r.arrive(1, "stale");
        r.poll();
        r.comm->CloseComm();
        // A frame pending when the port closes still completes after the silence.
        r.poll(101);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(r.comm->DataLen(), 5);

        // Not taken before the next open: gone after it.
        r.arrive(1, "late");
        r.poll();
        QVERIFY2(r.comm->OpenComm(3, 9600) == cComm::Opened, qPrintable(r.comm->LastOpenError()));
        QCOMPARE(r.comm->DataLen(), 0);
        QVERIFY(r.comm->FrameDone());
        r.arrive(3, "reply");
        r.poll();
        r.poll(101);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(r.comm->GetData(), QByteArray("reply"));

        // A refused open leaves the pending bytes alone.
        r.arrive(3, "kept");
        r.poll();
        r.comm->CloseComm();
        QCOMPARE(r.comm->OpenComm(2, 9600), qint32(cComm::Refused));
        QCOMPARE(r.comm->DataLen(), 4);
    }

    void writeTimeouts_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("sendTimeout");
        QTest::newRow("300 baud 1707 ms") << 300 << -1 << 1707;
        QTest::newRow("1200 baud 512 ms") << 1200 << -1 << 512;
        QTest::newRow("115200 baud 512 ms") << 115200 << -1 << 512;
        QTest::newRow("rate reported 0: floor") << 9600 << 0 << 512;
    }
    void writeTimeouts()
    {
        QFETCH(int, rate);
        QFETCH(int, reported);
        QFETCH(int, sendTimeout);
        Rig r;
        r.io->port(1).reportedBaud = reported;
        QSignalSpy sent(r.comm.get(), &cComm::OnSend);
        QVERIFY2(r.comm->OpenComm(1, rate) == cComm::Opened, qPrintable(r.comm->LastOpenError()));
        QCOMPARE(r.io->port(1).writeTimeout, 100);
        r.comm->SendData("frame");
        QCOMPARE(r.io->port(1).writeTimeouts.value(0), sendTimeout);
        QCOMPARE(r.io->port(1).writeTimeout, 100); // restored after the write
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray("frame"));
    }

    void sendOnClosedPortStillRaisesOnSend()
    {
        Rig r;
        QSignalSpy sent(r.comm.get(), &cComm::OnSend);
        r.comm->SendData("x");
        QCOMPARE(sent.count(), 1);
    }

    // A device that fails or vanishes while open: the connection closes the
    // port itself and says which device went.
    void deviceLostWhileOpen_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("read error") << true;
        QTest::newRow("node gone, reads just return nothing") << false;
    }
    void deviceLostWhileOpen()
    {
        QFETCH(bool, readFails);
        Rig r;
        QSignalSpy lost(r.comm.get(), &cComm::OnLost);
        r.comm->OpenComm(1, 9600);
        r.poll();
        QCOMPARE(lost.count(), 0);
        r.io->port(1).present = false;
        if (readFails)
            r.io->port(1).readError = sio::kIoError;
        // Within one second of polls.
        for (int i = 0; i < 20 && lost.isEmpty(); ++i)
            r.poll();
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("/dev/fake1"));
        QVERIFY(!r.comm->PortOpen());
        QVERIFY(!r.io->port(1).open);
        // Back again: opens as before.
        r.io->port(1).present = true;
        r.io->port(1).readError = 0;
        QVERIFY2(r.comm->OpenComm(1, 9600) == cComm::Opened, qPrintable(r.comm->LastOpenError()));
    }

    void releaseStopsTimerAndCloses()
    {
        Rig r;
        r.comm->OpenComm(1, 9600);
        r.comm.reset();
        QVERIFY(!r.timer.isActive());
        QVERIFY(!r.io->port(1).open);
    }

    // Opens, refusals and losses go to the "kt.serial" category, which says
    // nothing unless enabled (QT_LOGGING_RULES="kt.serial=true").
    void serialLog_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("off by default") << false << "lost" << QStringList{};
        QTest::newRow("open") << true << "open" << QStringList{"COM1 opened: /dev/fake1 at 9600 baud"};
        QTest::newRow("rate refused") << true << "56000"
                                      << QStringList{"COM1 refused: /dev/fake1: 不支持波特率 56000"};
        QTest::newRow("device missing") << true << "missing" << QStringList{"COM1 refused: /dev/fake1: gone"};
        QTest::newRow("lost while open")
            << true << "lost"
            << QStringList{"COM1 opened: /dev/fake1 at 9600 baud", "COM1 lost: /dev/fake1 (gone)"};
    }
    void serialLog()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        QLoggingCategory::setFilterRules(enabled ? QStringLiteral("kt.serial=true") : QString());
        {
            SerialLogCapture log;
            Rig r;
            if (action == "56000") {
                r.comm->OpenComm(1, 56000);
            } else if (action == "missing") {
                r.io->port(1).present = false;
                r.comm->OpenComm(1, 9600);
            } else {
                r.comm->OpenComm(1, 9600);
                if (action == "lost") {
                    r.io->port(1).present = false;
                    for (int i = 0; i < 20 && r.comm->PortOpen(); ++i)
                        r.poll();
                    QVERIFY(!r.comm->PortOpen());
                }
            }
            QCOMPARE(SerialLogCapture::lines, expected);
        }
        QLoggingCategory::setFilterRules(QString());
    }
};

QTEST_GUILESS_MAIN(TestComm)
#include "tst_comm.moc"
