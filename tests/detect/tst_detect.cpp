// The automatic search: over scripted serial routines with a clock and ticks
// the test drives, and end to end over ptys against the simulated module.
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "codec/codec.h"
#include "detect/cAutoComm.h"
#include "fakeserial.h"
#include "silentpty.h"
#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/portmap.h"
#include "serial/qtserialio.h"

using namespace kt;
using kt::test::FakeClock;
using kt::test::FakeSerialIo;

namespace {

// The main window's probe: read five registers from 0x0000.
const QByteArray kProbe = CloseRequest(QStringLiteral("00 03 00 00 00 05"));
// The module's answer: 25.3, station 1, reserved, 9600, no offset.
const QByteArray kAnswer = CloseRequest(QStringLiteral("00 03 0A 00 FD 00 01 00 00 00 05 00 00"));

const QList<qint32> kRates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

// Expected event lines: "S1/300" StartDetect, "E1/300-" / "E1/300+" EndDetect,
// "R1/300" RecvData with ComPort()/Baudrate() as read inside it, "A" AllOK.
QString unanswered(int port, const QList<qint32> &rates)
{
    QStringList out;
    for (qint32 r : rates)
        out << QStringLiteral("S%1/%2 E%1/%2-").arg(port).arg(r);
    return out.join(QLatin1Char(' '));
}
QString ratesUpTo(int port, qint32 below) // every rate of the list before `below`
{
    QList<qint32> rs;
    for (qint32 r : kRates)
        if (r < below)
            rs << r;
    return unanswered(port, rs);
}
QString ratesAfter(int port, qint32 above)
{
    QList<qint32> rs;
    for (qint32 r : kRates)
        if (r > above)
            rs << r;
    return unanswered(port, rs);
}
QString refused(int from, int to = kDetectLastPort)
{
    QStringList out;
    for (int p = from; p <= to; ++p)
        out << unanswered(p, {300});
    return out.join(QLatin1Char(' '));
}
QString answered(int port, qint32 rate)
{
    return QStringLiteral("S%1/%2 R%1/%2 E%1/%2+").arg(port).arg(rate);
}
QString join(const QStringList &parts)
{
    QStringList nonEmpty;
    for (const QString &p : parts)
        if (!p.isEmpty())
            nonEmpty << p;
    return nonEmpty.join(QLatin1Char(' '));
}

// What the fake module puts on the line after the turnaround.
enum class Reply { None, Good, BadCrc, Fragment, Noise };

QByteArray replyBytes(Reply kind)
{
    switch (kind) {
    case Reply::Good: return kAnswer;
    case Reply::BadCrc: { QByteArray b = kAnswer; b[b.size() - 1] = char(b.at(b.size() - 1) ^ 0xFF); return b; }
    case Reply::Fragment: return kAnswer.left(6);
    case Reply::Noise: return QByteArray::fromHex("5aa53c");
    case Reply::None: break;
    }
    return {};
}

// A search over FakeSerialIo. Time is the fake clock's; the connection is
// polled every 50 ms at `phase`, and the detector's timer "fires" when the
// interval it was last started with has passed. Nothing sleeps.
struct Rig {
    // Put into an active timer before each call, to see whether the call
    // restarted it (the timer never fires by itself here).
    static constexpr int kUntouched = 0x3FFFFFFF;
    static constexpr quint32 kPoll = 50;

    FakeClock clock;
    std::shared_ptr<FakeSerialIo> io = std::make_shared<FakeSerialIo>();
    QPointer<cComm> comm;
    QPointer<QTimer> timer;
    QPointer<cAutoComm> ac;

    QStringList log;
    QVector<quint32> logAt;
    QByteArray recvData;
    int continues = 0;  // answers after which the receiver asks to go on
    bool done = false;

    std::optional<quint32> due;
    quint32 nextPoll = 0;
    struct Arrival { quint32 at; int port; qint32 rate; QByteArray bytes; };
    QVector<Arrival> arrivals;

    explicit Rig(const QList<int> &ports, quint32 phase = 0)
    {
        for (int p : ports)
            io->port(p);
        comm = new cComm(io, clock.source());
        comm->InitObject(nullptr);  // the rig polls
        timer = new QTimer;
        timer->setInterval(300);
        ac = new cAutoComm;
        nextPoll = phase;
        QObject::connect(ac, &cAutoComm::StartDetect, ac, [this](qint32 p, qint32 r) {
            note(QStringLiteral("S%1/%2").arg(p).arg(r));
        });
        QObject::connect(ac, &cAutoComm::EndDetect, ac, [this](qint32 p, qint32 r, bool ok) {
            note(QStringLiteral("E%1/%2%3").arg(p).arg(r).arg(ok ? '+' : '-'));
        });
        QObject::connect(ac, &cAutoComm::RecvData, ac, [this](const QByteArray &d, bool &isContinue) {
            note(QStringLiteral("R%1/%2").arg(ac->ComPort()).arg(ac->Baudrate()));
            recvData = d;
            if (continues > 0) {
                --continues;
                isContinue = true;
            }
        });
        QObject::connect(ac, &cAutoComm::AllOK, ac, [this] {
            note(QStringLiteral("A"));
            done = true;
        });
    }
    ~Rig()
    {
        delete ac.data();
        delete comm.data();
        delete timer.data();
    }

    void note(const QString &line)
    {
        log << line;
        logAt << clock.now;
    }
    QString events() const { return log.join(QLatin1Char(' ')); }

    template<typename F>
    void call(F &&f)
    {
        const bool wasActive = timer && timer->isActive();
        const int saved = wasActive ? timer->interval() : 0;
        if (wasActive)
            timer->setInterval(kUntouched);
        f();
        if (!timer) {
            due.reset();
            return;
        }
        if (!timer->isActive()) {
            if (timer->interval() == kUntouched)
                timer->setInterval(saved);
            due.reset();
            return;
        }
        if (timer->interval() == kUntouched) {
            timer->setInterval(saved);
            return;
        }
        due = clock.now + static_cast<quint32>(timer->interval());
    }

    void start()
    {
        call([&] {
            ac->InitComm(comm, timer, kProbe);
            ac->StartAutoDetect();
        });
    }

    // The module on `port` at `rate`: after each probe written at that
    // rate, optionally the adapter's echo, then the turnaround, then `kind`,
    // each byte arriving at the rate's pace. Bytes that arrive while the
    // port is closed or set to another rate are lost, as on a real line.
    void module(int port, qint32 rate, Reply kind, bool echo = false, quint32 turnaroundMs = 10)
    {
        io->port(port).onWrite = [this, port, rate, kind, echo, turnaroundMs](const QByteArray &frame) {
            if (io->port(port).baud != rate || frame != kProbe)
                return;
            const double byteMs = 1000.0 * modbus::kBitsPerByte / rate;
            double t = clock.now + kProbe.size() * byteMs;
            const auto send = [&](const QByteArray &bytes) {
                for (char b : bytes) {
                    t += byteMs;
                    arrivals.push_back({static_cast<quint32>(std::ceil(t)), port, rate, QByteArray(1, b)});
                }
            };
            if (echo)
                send(kProbe);
            t += turnaroundMs;
            send(replyBytes(kind));
        };
    }

    void deliver()
    {
        for (int i = 0; i < arrivals.size();) {
            const Arrival &a = arrivals.at(i);
            if (a.at > clock.now) {
                ++i;
                continue;
            }
            FakeSerialIo::Port &p = io->ports[a.port];
            if (p.open && p.baud == a.rate)
                p.incoming += a.bytes;
            arrivals.remove(i);
        }
    }

    // One step: the next poll or tick, whichever comes first (the poll on a
    // tie). Before it, what was posted meanwhile is delivered, as the event
    // loop does between any two timer events.
    void step()
    {
        QCoreApplication::sendPostedEvents();
        if (due && *due < nextPoll) {
            clock.now = *due;
            due.reset();
            call([&] { if (ac) ac->oTimer_Timer(); });
            return;
        }
        clock.now = nextPoll;
        nextPoll += kPoll;
        deliver();
        if (comm)
            call([&] { comm->PollTick(); });
    }

    template<typename Pred>
    bool runUntil(Pred pred, quint32 maxMs = 400000)
    {
        const quint32 end = clock.now + maxMs;
        while (!pred() && clock.now < end)
            step();
        return pred();
    }
    bool run(quint32 maxMs = 400000) { return runUntil([&] { return done; }, maxMs); }
    int indexOf(const QString &line) const { return log.indexOf(line); }
};

} // namespace

class TestDetect : public QObject
{
    Q_OBJECT
private slots:
    // Whole searches: which pairs are probed, in which order, which frame
    // ends the search, and where the timer is left.
    void search_data()
    {
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<int>("modulePort");
        QTest::addColumn<int>("moduleRate");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<int>("continues");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("finalInterval");

        const auto good = int(Reply::Good);
        QTest::newRow("COM1 answers at 300: one probe, then AllOK")
            << QList<int>{1} << 1 << 300 << good << false << 0 << join({answered(1, 300), "A"}) << 300;
        QTest::newRow("56000 refused alone, 57600 and 115200 probed, absent COM2 given up once")
            << QList<int>{1, 3} << 3 << 115200 << good << false << 0
            << join({unanswered(1, kRates), refused(2, 2), ratesUpTo(3, 115200), answered(3, 115200), "A"}) << 300;
        QTest::newRow("no port opens: one EndDetect per port")
            << QList<int>{} << 0 << 0 << good << false << 0 << join({refused(1), "A"}) << 10;
        QTest::newRow("isContinue goes on with the next rate of the same port")
            << QList<int>{1} << 1 << 9600 << good << false << 1
            << join({ratesUpTo(1, 9600), answered(1, 9600), ratesAfter(1, 9600), refused(2), "A"}) << 10;
        const QString missed = join({unanswered(1, kRates), refused(2), "A"});
        QTest::newRow("bad CRC is no answer") << QList<int>{1} << 1 << 9600 << int(Reply::BadCrc) << false << 0
                                               << missed << 10;
        QTest::newRow("fragment is no answer") << QList<int>{1} << 1 << 9600 << int(Reply::Fragment) << false << 0
                                                << missed << 10;
        QTest::newRow("noise is no answer") << QList<int>{1} << 1 << 9600 << int(Reply::Noise) << false << 0
                                             << missed << 10;
        QTest::newRow("the adapter's echo alone is no answer")
            << QList<int>{1} << 1 << 9600 << int(Reply::None) << true << 0 << missed << 10;
        QTest::newRow("echo glued to the answer: the answer counts")
            << QList<int>{1} << 1 << 9600 << good << true << 0 << join({ratesUpTo(1, 9600), answered(1, 9600), "A"})
            << 300;
    }
    void search()
    {
        QFETCH(QList<int>, ports);
        QFETCH(int, modulePort);
        QFETCH(int, moduleRate);
        QFETCH(int, reply);
        QFETCH(bool, echo);
        QFETCH(int, continues);
        QFETCH(QString, expected);
        QFETCH(int, finalInterval);

        Rig r(ports);
        if (modulePort)
            r.module(modulePort, moduleRate, Reply(reply), echo);
        r.continues = continues;
        r.start();
        QVERIFY(r.run());
        QCOMPARE(r.events(), expected);
        if (expected.contains(QLatin1Char('R')))
            QCOMPARE(r.recvData, kAnswer);  // the echo in front stripped
        QVERIFY(!r.timer->isActive());
        QCOMPARE(r.timer->interval(), finalInterval);
        QVERIFY(!r.io->ports.value(modulePort).open);
    }

    // The slowest answer the waits allow for (the adapter's echo, 100 ms of
    // turnaround, the whole answer at the rate, the last bytes just missing
    // a poll) is still announced while its own pair is under test, at every
    // rate and whatever the polls' phase.
    void slowestAnswerIsCreditedToItsPair_data()
    {
        QTest::addColumn<int>("rate");
        for (qint32 r : kRates)
            if (r != 56000)
                QTest::newRow(qPrintable(QString::number(r))) << r;
    }
    void slowestAnswerIsCreditedToItsPair()
    {
        QFETCH(int, rate);
        for (quint32 phase : {0u, 9u, 23u, 37u, 49u}) {
            Rig r({1}, phase);
            r.module(1, rate, Reply::Good, true, quint32(kModuleTurnaround.count()));
            r.start();
            QVERIFY(r.run());
            QCOMPARE(r.events(), join({ratesUpTo(1, rate), answered(1, rate), "A"}));
        }
    }

    // An answer whose frame completes only after its pair's wait is over is
    // nobody's: not the pair whose wait ran out, not the next one.
    void lateAnswerIsNotCredited()
    {
        Rig r({1});
        const qint32 wait = ProbeWaitMs(int(kProbe.size()), int(kAnswer.size()), 300, kt::kFrameGap.count(), 50);
        // Last byte 60 ms before the wait ends: read in time, announced late.
        const double lineMs = (kProbe.size() + kAnswer.size()) * 1000.0 * modbus::kBitsPerByte / 300;
        r.module(1, 300, Reply::Good, false, quint32(wait - 60 - std::ceil(lineMs)));
        r.start();
        QVERIFY(r.runUntil([&] { return r.log.contains("E1/300-"); }));
        QVERIFY(r.comm->DataLen() > 0);
        // The UI was busy: the next tick comes late, after the frame is
        // announced, while no pair is under test.
        r.clock.advance(200);
        r.call([&] { r.comm->PollTick(); });
        QCOMPARE(r.ac->DetectState(), qint32(cAutoComm::ProbeNext));
        QVERIFY(r.run());
        QCOMPARE(r.events(), join({unanswered(1, kRates), refused(2), "A"}));
        // The next pair got its whole wait.
        const int s = r.indexOf("S1/600");
        QVERIFY(r.logAt.at(s + 1) - r.logAt.at(s)
                >= quint32(ProbeWaitMs(int(kProbe.size()), int(kAnswer.size()), 600, kt::kFrameGap.count(), 50)));
    }

    // Before a search and after AllOK a frame is nobody's: no event, and the
    // shared timer is left to its owner.
    void onCommOutsideASearchIsIgnored()
    {
        Rig r({1});
        r.module(1, 300, Reply::Good);
        r.call([&] { r.ac->InitComm(r.comm, r.timer, kProbe); });
        emit r.comm->OnComm();
        QCOMPARE(r.ac->DetectState(), qint32(cAutoComm::Idle));
        QVERIFY(!r.timer->isActive());
        r.call([&] { r.ac->StartAutoDetect(); });
        QVERIFY(r.run());
        emit r.comm->OnComm();
        QVERIFY(!r.timer->isActive());
        QCOMPARE(r.events(), join({answered(1, 300), "A"}));
    }

    // A probe is taken in steps with the event loop going round between
    // them: what was posted in StartDetect runs after the close and before
    // the open, what was posted while the probe was written runs before the
    // wait is set.
    void pendingEventsRunBetweenTheSteps()
    {
        Rig r({1});
        r.module(1, 300, Reply::None);
        QObject context;
        QStringList seen;
        const auto post = [&](const QString &what) {
            QMetaObject::invokeMethod(&context, [&, what] {
                seen << QStringLiteral("%1: port %2, state %3, timer %4")
                            .arg(what)
                            .arg(r.io->port(1).open ? "open" : "closed")
                            .arg(r.ac->DetectState())
                            .arg(r.timer->isActive() ? QString::number(r.timer->interval()) : "off");
            }, Qt::QueuedConnection);
        };
        QObject::connect(r.ac, &cAutoComm::StartDetect, &context, [&] { post("after StartDetect"); });
        auto answer = r.io->port(1).onWrite;
        r.io->port(1).onWrite = [&, answer](const QByteArray &f) { answer(f); post("after the probe"); };
        r.start();
        QVERIFY(r.runUntil([&] { return r.log.contains("E1/300-"); }));
        QCOMPARE(seen, (QStringList{"after StartDetect: port closed, state 1, timer 0",
                                    "after the probe: port open, state 2, timer 0"}));
    }

    // The connection, the timer or the detector released in the middle of a
    // search (the window closing, the owner dropping the detector from an
    // event handler or while pending events run): nothing released is used
    // again, and the search says nothing more.
    void releasedMidSearch_data()
    {
        QTest::addColumn<QString>("victim");
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("portOpen");

        const QString first = QStringLiteral("S1/300");
        QTest::newRow("detector in StartDetect") << "detector" << "StartDetect" << first << false;
        QTest::newRow("detector while events run before the open") << "detector" << "point1" << first << false;
        // Releasing the detector closes nothing: the probe's port stays open.
        QTest::newRow("detector while events run after the probe") << "detector" << "point2" << first << true;
        QTest::newRow("detector in RecvData") << "detector" << "RecvData" << "S1/300 R1/300" << false;
        QTest::newRow("detector in EndDetect") << "detector" << "EndDetect" << "S1/300 R1/300 E1/300+" << false;
        QTest::newRow("detector in AllOK") << "detector" << "AllOK" << join({answered(1, 300), "A"}) << false;
        QTest::newRow("connection in StartDetect") << "comm" << "StartDetect" << first << false;
        QTest::newRow("connection while events run before the open") << "comm" << "point1" << first << false;
        QTest::newRow("connection while waiting") << "comm" << "waiting" << first << false;
        QTest::newRow("connection in RecvData") << "comm" << "RecvData" << "S1/300 R1/300" << false;
        // The detector closes the port it opened when its timer goes.
        QTest::newRow("timer in StartDetect") << "timer" << "StartDetect" << first << false;
        QTest::newRow("timer while events run after the probe") << "timer" << "point2" << first << false;
        QTest::newRow("timer while waiting") << "timer" << "waiting" << first << false;
    }
    void releasedMidSearch()
    {
        QFETCH(QString, victim);
        QFETCH(QString, moment);
        QFETCH(QString, expected);
        QFETCH(bool, portOpen);

        Rig r({1});
        r.module(1, 300, Reply::Good);
        QObject context;
        bool released = false;
        const auto release = [&] {
            if (released)
                return;
            released = true;
            if (victim == "detector")
                delete r.ac.data();
            else if (victim == "comm")
                delete r.comm.data();
            else
                delete r.timer.data();
        };
        const auto releaseLater = [&] { QMetaObject::invokeMethod(&context, release, Qt::QueuedConnection); };

        // Connected after the rig's recorders: the event is logged first.
        if (moment == "StartDetect")
            QObject::connect(r.ac, &cAutoComm::StartDetect, &context, [&] { release(); });
        if (moment == "point1")
            QObject::connect(r.ac, &cAutoComm::StartDetect, &context, [&] { releaseLater(); });
        if (moment == "point2") {
            auto answer = r.io->port(1).onWrite;
            r.io->port(1).onWrite = [&, answer](const QByteArray &f) { answer(f); releaseLater(); };
        }
        if (moment == "EndDetect")
            QObject::connect(r.ac, &cAutoComm::EndDetect, &context, [&] { release(); });
        if (moment == "AllOK")
            QObject::connect(r.ac, &cAutoComm::AllOK, &context, [&] { release(); });
        if (moment == "RecvData")
            QObject::connect(r.ac, &cAutoComm::RecvData, &context, [&] { release(); });

        r.start();
        if (moment == "waiting") {
            QVERIFY(r.runUntil([&] { return r.ac->DetectState() == cAutoComm::Waiting; }));
            release();
        }
        r.runUntil([&] { return r.done || (released && !r.ac); }, 20000);
        // Whatever is left goes on ticking and polling for a while.
        const quint32 end = r.clock.now + 5000;
        while (r.clock.now < end) {
            if (r.timer && r.ac)
                r.call([&] { r.ac->oTimer_Timer(); });
            r.step();
        }

        QVERIFY(released);
        QCOMPARE(r.events(), expected);
        QCOMPARE(r.io->ports.value(1).open, portOpen);
        if (r.timer)
            QVERIFY(!r.timer->isActive());
    }

    // End to end: the search over real ptys with the real event loop, the
    // module simulated behind COM3 (COM1 a pty nothing answers, COM2 absent).
    void endToEnd_data()
    {
        QTest::addColumn<int>("moduleRate");  // 0: no module anywhere
        QTest::addColumn<int>("noiseBeforeReply");
        QTest::addColumn<int>("noiseIntervalMs");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("outcome");  // "found", "none", "found or none"

        for (int rate : {300, 1200, 9600, 57600, 115200})
            QTest::newRow(qPrintable(QStringLiteral("module at %1 on COM3").arg(rate)))
                << rate << 0 << 0 << false << "found";
        QTest::newRow("no module anywhere") << 0 << 0 << 0 << false << "none";
        QTest::newRow("noise ahead of every reply") << 9600 << 2 << 0 << false << "none";
        // Random bursts may spoil the one answer; they never make one.
        QTest::newRow("noise bursts on the line") << 115200 << 0 << 700 << false << "found or none";
        QTest::newRow("echoing adapter") << 9600 << 0 << 0 << true << "found";
    }
    void endToEnd()
    {
        QFETCH(int, moduleRate);
        QFETCH(int, noiseBeforeReply);
        QFETCH(int, noiseIntervalMs);
        QFETCH(bool, echo);
        QFETCH(QString, outcome);

        kt::test::SilentPty com1;
        QVERIFY(!com1.slave.isEmpty());
        std::optional<kt::test::SilentPty> silent3;
        std::unique_ptr<sim::SimThread> sim;
        QString com3;
        if (moduleRate) {
            sim::Module m;
            m.setBaudPosition(sim::Module::positionOfRate(moduleRate));
            sim::LineOptions o;
            o.faults.noiseBeforeReply = noiseBeforeReply;
            o.faults.noiseInterval = std::chrono::milliseconds(noiseIntervalMs);
            o.faults.echoRequests = echo;
            sim = std::make_unique<sim::SimThread>(m, o);
            QString why;
            QVERIFY2(sim->start(&why), qPrintable(why));
            com3 = sim->path();
        } else {
            silent3.emplace();
            com3 = silent3->slave;
        }

        cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(QStringLiteral("1=%1;3=%2").arg(com1.slave, com3))));
        QTimer pollTimer;
        comm.InitObject(&pollTimer);
        // The window's reply timer; its own handler comes first and stops it.
        QTimer timer1;
        timer1.setInterval(300);
        QObject::connect(&timer1, &QTimer::timeout, &timer1, [&] { timer1.stop(); });

        cAutoComm ac;
        struct End { qint32 port, rate; bool ok; };
        QVector<End> ends;
        struct Recv { qint32 port, rate; QByteArray data; };
        QVector<Recv> recvs;
        int allOk = 0;
        connect(&ac, &cAutoComm::EndDetect, this, [&](qint32 p, qint32 r, bool ok) { ends.push_back({p, r, ok}); });
        connect(&ac, &cAutoComm::RecvData, this, [&](const QByteArray &d, bool &) {
            recvs.push_back({ac.ComPort(), ac.Baudrate(), d});
        }, Qt::DirectConnection);
        connect(&ac, &cAutoComm::AllOK, this, [&] { ++allOk; });

        ac.InitComm(&comm, &timer1, kProbe);
        ac.StartAutoDetect();
        QTRY_VERIFY_WITH_TIMEOUT(allOk > 0, 120000);

        QCOMPARE(allOk, 1);
        QVERIFY(!comm.PortOpen());
        for (const End &e : ends)
            QVERIFY2(e.port == 3 || !e.ok, qPrintable(QStringLiteral("COM%1 at %2").arg(e.port).arg(e.rate)));
        const auto endsAt = [&](qint32 port) {
            return int(std::count_if(ends.begin(), ends.end(), [&](const End &e) { return e.port == port; }));
        };
        QCOMPARE(endsAt(1), 11);
        QCOMPARE(endsAt(2), 1);
        QVERIFY(recvs.size() <= 1);
        if (!recvs.isEmpty()) {
            QVERIFY(outcome != "none");
            QCOMPARE(recvs.front().port, 3);
            QCOMPARE(recvs.front().rate, moduleRate);
            QCOMPARE(recvs.front().data.size(), 15);
            QVERIFY(recvs.front().data.startsWith(QByteArray::fromHex("00030a")));
            QVERIFY(CheckCRC(recvs.front().data, 15));
            QCOMPARE(ends.back().port, 3);
            QCOMPARE(ends.back().rate, moduleRate);
            QVERIFY(ends.back().ok);
        } else {
            QVERIFY(outcome != "found");
            QVERIFY(std::none_of(ends.begin(), ends.end(), [](const End &e) { return e.ok; }));
            QCOMPARE(ends.back().port, kDetectLastPort);
        }
    }
};

QTEST_GUILESS_MAIN(TestDetect)
#include "tst_detect.moc"
