// The buttons' reply cycle as the line's owner runs it, over scripted serial
// routines: the classic timing (the poll, the silence, the reply timer)
// collects what comes, and the line's judge, hearing each piece as it came,
// says which frame of a take answers the press. Two clocks are driven by
// hand: the cycle's millisecond tick and the judge's microseconds.
#include <QtTest>

#include "codec/codec.h"
#include "fakeserial.h"
#include "link/classiccycle.h"
#include "link/line.h"
#include "link/link.h"
#include "link/arrivalstamped.h"
#include "protocol/replykind.h"
#include "serial/cComm.h"

using namespace kt;
using kt::test::FakeClock;
using kt::test::FakeSerialIo;

namespace {

const QByteArray kReadDevice = CloseRequest("00 03 00 05 00 01");
const QByteArray kReadStation = CloseRequest("00 03 00 01 00 01");
// The module's own frame and the answers carry station 0 alike: only the
// time they come at tells them apart.
const QByteArray kOwn253 = CloseRequest("00 03 02 00 FD");
const QByteArray kDevice251 = CloseRequest("00 03 02 00 FB");
const QByteArray kStation17 = CloseRequest("00 03 02 00 11");

struct Rig
{
    std::shared_ptr<FakeSerialIo> io = std::make_shared<FakeSerialIo>();
    FakeClock ticks;
    qint64 us = 10'000'000;
    std::unique_ptr<link::Line> line;
    QStringList lines;
    QStringList device, station, live;

    explicit Rig(bool notices = true)
    {
        io->port(1).notifies = notices;
        line = std::make_unique<link::Line>(io, ticks.source());
        line->link()->setClock([this] { return us; });
        link::ClassicCycle::Hooks hooks;
        hooks.context = [] { return ReplyContext(); };
        cycle()->setHooks(hooks);
        QObject::connect(cycle(), &link::ClassicCycle::outcome, [this](const Outcome &o, qint64) {
            lines += o.lines;
            if (o.fields.device)
                device << *o.fields.device;
            if (o.fields.fhGPRSaddr)
                station << *o.fields.fhGPRSaddr;
            if (o.fields.CH1)
                live << *o.fields.CH1;
        });
        // The poll is driven by hand here.
        line->open(1, 9600);
        line->pollTimer()->stop();
    }
    link::ClassicCycle *cycle() const { return line->classic(); }
    link::ClassicCycle::Sending press(const QByteArray &frame, qint32 kind, const QString &group)
    {
        return cycle()->send(cycle()->tracked(frame, kind, group, {}, QStringLiteral("COM1 9600"), false)).result;
    }
    // Bytes that arrive at `atUs` on the judge's clock: heard on the
    // routines' notice at once, collected by the next poll.
    void arrive(const QByteArray &bytes, qint64 atUs)
    {
        us = atUs;
        io->deliver(1, bytes);
        QCoreApplication::processEvents();
    }
    // Time passes on both clocks; a frame held to see what follows it is
    // decided meanwhile.
    void wait(int ms)
    {
        us += qint64(ms) * 1000;
        QTest::qWait(qMin(ms, 30));
    }
    void poll(quint32 ms = 50)
    {
        ticks.advance(ms);
        line->comm()->PollTick();
    }
    // The line falls silent and the reply timer runs out.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            poll();
        if (cycle()->replyTimer()->isActive())
            QMetaObject::invokeMethod(cycle()->replyTimer(), "timeout");
    }
    // The module sends by itself at uneven gaps, nothing asked.
    void ownFrames()
    {
        for (const int gap : {250, 410, 330}) {
            wait(gap);
            arrive(kOwn253, us);
            settle();
        }
    }
    int written() const { return int(io->port(1).writes.size()); }
};

} // namespace

class TestClassicCycle : public QObject
{
    Q_OBJECT
private slots:
    // The line's timer keeps its name and interval, and reaches the cycle
    // first on every tick.
    void replyTimer()
    {
        Rig r;
        QCOMPARE(r.cycle()->replyTimer()->objectName(), QStringLiteral("Timer1"));
        QCOMPARE(r.cycle()->replyTimer()->interval(), 300);
        QVERIFY(!r.cycle()->replyTimer()->isActive());
    }

    // A normal exchange shows the same whether or not the routines say when
    // bytes come: one sent request, its answer in its field, no other line.
    void normalExchangeUnchanged_data()
    {
        QTest::addColumn<bool>("notices");
        QTest::newRow("routines that give notices") << true;
        QTest::newRow("routines that give none") << false;
    }
    void normalExchangeUnchanged()
    {
        QFETCH(bool, notices);
        Rig r(notices);
        QCOMPARE(r.press(kReadDevice, kReplyDeviceTemp, QStringLiteral("设备温度")), link::ClassicCycle::Sending::Sent);
        r.poll();
        r.arrive(kDevice251, r.us + 12000);
        r.wait(20);
        r.settle();
        QCOMPARE(r.device, QStringList{QStringLiteral("25.1")});
        QCOMPARE(r.lines.size(), 1);
        QVERIFY(r.lines.first().startsWith(QStringLiteral("接收: ")));
        QVERIFY(!r.cycle()->busy());
    }

    // With the module sending by itself, a frame of its own that comes in
    // the press's window before the answer (whole sooner than the module
    // could have answered) is logged and taken for no one; the answer is.
    void ownFrameBeforeTheAnswer()
    {
        Rig r;
        r.ownFrames();
        r.lines.clear();
        QCOMPARE(r.press(kReadDevice, kReplyDeviceTemp, QStringLiteral("设备温度")), link::ClassicCycle::Sending::Sent);
        const qint64 sent = r.us;
        r.arrive(kOwn253, sent + 1500);
        r.poll();
        r.poll(150);   // 100 ms of silence: a frame of its own in the take
        r.arrive(kDevice251, sent + 20000);
        r.wait(30);
        r.settle();
        QCOMPARE(r.device, QStringList{QStringLiteral("25.1")});
        QVERIFY2(r.lines.filter(QStringLiteral("未采用")).size() == 1, qPrintable(r.lines.join('\n')));
    }

    // Two frames of the same look in the press's window: the answer cannot
    // be told from the module's own, so the request is written again, and
    // the answer to that is taken.
    void eitherFrameAskedAgain()
    {
        Rig r;
        r.ownFrames();
        r.lines.clear();
        r.press(kReadDevice, kReplyDeviceTemp, QStringLiteral("设备温度"));
        const qint64 sent = r.us;
        r.arrive(kDevice251 + kOwn253, sent + 20000);
        r.wait(30);
        QCOMPARE(r.written(), 2);
        QCOMPARE(r.io->port(1).writes.last(), kReadDevice);
        r.arrive(kDevice251, r.us + 15000);
        r.wait(30);
        r.settle();
        QVERIFY2(r.lines.contains(QStringLiteral("应答与模块自发的帧无法区分, 再次发送请求")), qPrintable(r.lines.join('\n')));
        QCOMPARE(r.device, QStringList{QStringLiteral("25.1")});
    }

    // While the module sends by itself, a second press waits until the
    // judge has told the first one's answer, then goes out with its line;
    // each answer lands in its own field.
    void secondPressWaitsForTheFirstsAnswer()
    {
        Rig r;
        r.ownFrames();
        r.lines.clear();
        r.press(kReadDevice, kReplyDeviceTemp, QStringLiteral("设备温度"));
        const qint64 sent = r.us;
        QCOMPARE(r.press(kReadStation, kReplyStationAddress, QStringLiteral("站地址")), link::ClassicCycle::Sending::Waits);
        QCOMPARE(r.written(), 1);
        QVERIFY(r.cycle()->busy());
        r.arrive(kDevice251, sent + 20000);
        r.wait(30);
        QCOMPARE(r.written(), 2);
        QCOMPARE(r.io->port(1).writes.last(), kReadStation);
        QVERIFY(r.lines.contains(SentMonitorLine(kReadStation)));
        r.arrive(kStation17, r.us + 20000);
        r.wait(30);
        r.settle();
        QCOMPARE(r.device, QStringList{QStringLiteral("25.1")});
        QCOMPARE(r.station, QStringList{QStringLiteral("17")});
    }

    // 快速读取: the layer has judged which read a frame answers, and says
    // when a read is over. Its answer lands in the field of the read that
    // asked it, whatever became of the read before and however long the
    // layer held it back behind another's late answer; and the read before
    // is reported as it ended, once.
    void quickReadAnswerIsItsOwnReads_data()
    {
        QTest::addColumn<int>("before");           // how the read before ended; -1: there was none
        QTest::addColumn<QByteArray>("beforeBytes");
        QTest::addColumn<int>("heldMs");           // before the layer's answer, on the cycle's clock
        QTest::addColumn<QString>("beforeLine");   // what the read before left in the monitor
        const int none = -1;
        const auto corrupt = int(link::Outcome::Corrupt);
        const auto silent = int(link::Outcome::NoAnswer);
        QTest::newRow("alone") << none << QByteArray() << 0 << QString();
        QTest::newRow("after a read cut short") << corrupt << kDevice251.left(6) << 0 << QStringLiteral("丢弃: ");
        QTest::newRow("after a read left unanswered") << silent << QByteArray() << 0 << QStringLiteral("无应答: 设备温度");
        QTest::newRow("after a read whose only frame was another's") << corrupt << kOwn253 << 0
                                                                       << QStringLiteral("无应答: 设备温度");
        QTest::newRow("held back past the reply deadline") << none << QByteArray() << 2000 << QString();
        QTest::newRow("after a read left unanswered, held back") << silent << QByteArray() << 2000
                                                                  << QStringLiteral("无应答: 设备温度");
    }
    void quickReadAnswerIsItsOwnReads()
    {
        QFETCH(int, before);
        QFETCH(QByteArray, beforeBytes);
        QFETCH(int, heldMs);
        QFETCH(QString, beforeLine);
        Rig r;
        auto read = [&](const QByteArray &frame, qint32 kind, const QString &group) {
            r.cycle()->quickReadSent(r.cycle()->tracked(frame, kind, group, {}, QStringLiteral("COM1 9600"), false));
        };
        auto ended = [&](const QByteArray &frame, link::Outcome outcome, const QByteArray &bytes) {
            link::Answer a;
            a.outcome = outcome;
            a.frame = bytes;
            r.cycle()->quickReadEnded(frame, a);
        };
        if (before >= 0) {
            read(kReadDevice, kReplyDeviceTemp, QStringLiteral("设备温度"));
            ended(kReadDevice, link::Outcome(before), beforeBytes);
            QVERIFY(!r.cycle()->busy());
        }
        const QStringList beforeLines = r.lines;
        read(kReadStation, kReplyStationAddress, QStringLiteral("站地址"));
        QVERIFY(r.cycle()->busy());
        r.ticks.advance(quint32(heldMs));
        QTest::qWait(20);   // the cycle's timers, had it armed any
        QCOMPARE(r.lines, beforeLines);   // the layer's read is not over
        ended(kReadStation, link::Outcome::Done, kStation17);

        QCOMPARE(r.station, QStringList{QStringLiteral("17")});
        QVERIFY2(r.device.isEmpty(), qPrintable(r.device.join(' ')));
        const QString all = r.lines.join('\n');
        QVERIFY2(!all.contains(QStringLiteral("未采用")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("无应答: 站地址")), qPrintable(all));
        if (beforeLine.isEmpty())
            QVERIFY2(beforeLines.isEmpty(), qPrintable(all));
        else
            QVERIFY2(beforeLines.filter(beforeLine).size() == 1 && beforeLines.filter(QStringLiteral("无应答")).size() <= 1,
                     qPrintable(all));
        QVERIFY(!r.cycle()->busy());
    }

    // A tool's read went unanswered and its answer may still come: a press
    // whose answer would look the same waits until it came or can no longer
    // come, then goes out. That late answer shows in no field, not even as
    // the live value the module's own frames carry after a live read.
    void pressWaitsForAnotherExchangesLateAnswer_data()
    {
        QTest::addColumn<bool>("liveBefore");   // a live read answered before the tool's
        QTest::addColumn<bool>("lateComes");
        QTest::newRow("the late answer comes") << false << true;
        QTest::newRow("the late answer comes after a live read") << true << true;
        QTest::newRow("no late answer: out once it can no longer come") << false << false;
    }
    void pressWaitsForAnotherExchangesLateAnswer()
    {
        QFETCH(bool, liveBefore);
        QFETCH(bool, lateComes);
        const QByteArray readLive = CloseRequest("00 03 00 00 00 01");
        Rig r;
        if (liveBefore) {
            r.press(readLive, kReplyLiveValue, QStringLiteral("实时数据"));
            r.arrive(kOwn253, r.us + 20000);
            r.wait(20);
            r.settle();
            QCOMPARE(r.live, QStringList{QStringLiteral("25.3")});
        }
        // The tool's read of the station address, unanswered.
        QVERIFY(r.line->hold());
        link::Timing once;
        once.retries = 0;
        r.line->link()->setTiming(once);
        std::optional<link::Outcome> tool;
        r.line->link()->submit(link::Request::read(0x0001), [&](const link::Answer &a) { tool = a.outcome; });
        QTRY_VERIFY(tool);
        QCOMPARE(*tool, link::Outcome::NoAnswer);
        r.line->give();
        const int before = r.written();

        r.wait(150);
        QCOMPARE(r.press(readLive, kReplyLiveValue, QStringLiteral("实时数据")), link::ClassicCycle::Sending::Waits);
        QVERIFY(r.cycle()->busy());
        QCOMPARE(r.written(), before);
        if (lateComes) {
            r.arrive(kStation17, r.us + 10000);
            r.poll();
            r.poll(150);
        } else {
            r.wait(1000);   // past the second in which it could come
        }
        QTRY_COMPARE(r.written(), before + 1);
        QCOMPARE(r.io->port(1).writes.last(), readLive);
        QVERIFY(r.lines.contains(SentMonitorLine(readLive)));
        r.arrive(kOwn253, r.us + 20000);
        r.wait(20);
        r.settle();
        QStringList live{QStringLiteral("25.3")};
        if (liveBefore)
            live << live.first();
        QCOMPARE(r.live, live);
        QVERIFY(r.station.isEmpty());
    }

    // A turn that asks for no monitor line a frame (the bus survey) marks
    // its events quiet; the mark ends with the turn, however it ends.
    void quietEndsWithTheTurn()
    {
        Rig r;
        // (Not the routines themselves: they would hold on to themselves.)
        const std::weak_ptr<FakeSerialIo> routines = r.io;
        r.io->port(1).onWrite = [routines](const QByteArray &) {
            QTimer::singleShot(5, qApp, [routines] {
                if (const auto io = routines.lock())
                    io->deliver(1, kDevice251);
            });
        };
        QVector<bool> quiet;
        QObject::connect(r.line.get(), &link::Line::lineEvent, [&](const link::LineEvent &e) {
            if (e.kind == link::LineEvent::Judged)
                quiet << e.quiet;
        });
        for (const bool asked : {true, false}) {
            QVERIFY(r.line->hold());
            r.line->setQuiet(asked);
            bool done = false;
            r.line->link()->submit(link::Request::read(0x0005), [&](const link::Answer &) { done = true; });
            QTRY_VERIFY(done);
            r.line->give();
        }
        QCOMPARE(quiet, (QVector<bool>{true, false}));
        // Asked while no turn holds the line, it means nothing.
        r.line->setQuiet(true);
        QVERIFY(r.line->hold());
        bool done = false;
        r.line->link()->submit(link::Request::read(0x0005), [&](const link::Answer &) { done = true; });
        QTRY_VERIFY(done);
        r.line->give();
        QCOMPARE(quiet.last(), false);
    }

    // The stamping routines hand the connection every byte in order, each
    // piece heard with the time it came, and a reader's own notice takes
    // over when stamping ends.
    void stampedRoutinesKeepTheStream()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        qint64 us = 5;
        link::ArrivalStampedIo stamped(io, [&us] { return us; });
        QVector<QPair<QByteArray, qint64>> heard;
        QCOMPARE(stamped.sio_open(1), sio::kOk);
        stamped.setStamping(1, true, [&](const QByteArray &b, qint64 at) { heard.append({b, at}); });
        QVERIFY(stamped.stamping());
        int readerNotices = 0;
        QCOMPARE(stamped.sio_notify(1, [&] { ++readerNotices; }), sio::kOk);
        io->deliver(1, "ab");
        QCoreApplication::processEvents();
        us = 9;
        io->deliver(1, "cd");
        QCoreApplication::processEvents();
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard.at(0).second, 5);
        QCOMPARE(heard.at(1).second, 9);
        QCOMPARE(readerNotices, 0);
        char buf[8] = {};
        QCOMPARE(stamped.sio_read(1, buf, 3), 3);
        QCOMPARE(QByteArray(buf, 3), QByteArray("abc"));
        stamped.setStamping(1, false);
        QCOMPARE(stamped.sio_read(1, buf, 8), 1);
        QCOMPARE(buf[0], 'd');
        io->deliver(1, "e");
        QCoreApplication::processEvents();
        QCOMPARE(readerNotices, 1);
        QCOMPARE(heard.size(), 2);
    }
};

QTEST_MAIN(TestClassicCycle)
#include "tst_classiccycle.moc"
