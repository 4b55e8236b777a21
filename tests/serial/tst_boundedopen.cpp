// An open that a stuck device cannot hold up: the trial's outcome within
// the limit, TimedOut for one that does not end, and no harm when that one
// ends later; the open that does not wait at all hands its outcome to the
// caller's event loop, which runs on meanwhile.
#include <QSemaphore>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>
#include <memory>

#include "serial/boundedopen.h"
#ifdef Q_OS_UNIX
#include "silentpty.h"
#endif

#include <atomic>

using namespace kt;
using namespace std::chrono_literals;

namespace {
// A device that answers its open only after `ms` milliseconds, or (ms < 0)
// only once `release` is given; `started` (if given) is given when its open
// begins, `ended` when it is over, and `gone` is set when the port it
// opened is let go (closed and freed).
Opener SlowDevice(int ms, std::shared_ptr<QSemaphore> release, std::shared_ptr<QSemaphore> ended,
                  std::shared_ptr<std::atomic<bool>> gone, std::shared_ptr<QSemaphore> started = {})
{
    return [=](QSerialPort &port) {
        if (started)
            started->release();
        if (ms >= 0)
            QThread::msleep(static_cast<unsigned long>(ms));
        else
            release->acquire();
        QObject::connect(&port, &QObject::destroyed, [gone] { gone->store(true); });
        TrialOpen r;
        r.outcome = TrialOpen::Opened;
        ended->release();
        return r;
    };
}
} // namespace

class TestBoundedOpen : public QObject
{
    Q_OBJECT
private slots:
    void outcomeWithinTheLimit_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("qtError");
        QTest::newRow("opened") << int(TrialOpen::Opened) << 0;
        QTest::newRow("refused, with the reason")
            << int(TrialOpen::Refused) << int(QSerialPort::PermissionError);
    }
    void outcomeWithinTheLimit()
    {
        QFETCH(int, outcome);
        QFETCH(int, qtError);
        // A limit far beyond the attempt's time: the outcome must be the
        // attempt's own.
        const TrialOpen r = RunBounded(
            [&] {
                TrialOpen t;
                t.outcome = TrialOpen::Outcome(outcome);
                t.qtError = qtError;
                t.errorText = QStringLiteral("why");
                return t;
            },
            60s);
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(r.qtError, qtError);
        QCOMPARE(r.errorText, QStringLiteral("why"));
    }

    void stuckAttemptTimesOutAndEndsLater()
    {
        // The attempt waits until the test lets it go, long after the caller
        // has had its answer; what it captured stays valid.
        auto release = std::make_shared<QSemaphore>();
        auto ended = std::make_shared<QSemaphore>();
        const TrialOpen r = RunBounded(
            [release, ended] {
                release->acquire();
                ended->release();
                TrialOpen t;
                t.outcome = TrialOpen::Opened;
                return t;
            },
            50ms);
        QCOMPARE(int(r.outcome), int(TrialOpen::TimedOut));
        QCOMPARE(ended->available(), 0);   // still stuck when the answer came
        release->release();
        QVERIFY(ended->tryAcquire(1, 10000));
        // The ended thread's object goes through the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every attempt runs at once: each waits until all have started, which
    // one after another could never happen within the limit. One stuck
    // beyond the limit is TimedOut; the others keep their own outcomes, in
    // their order.
    void allAtOnce()
    {
        constexpr int kAttempts = 16;
        constexpr int kStuck = 5;
        auto started = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        std::vector<std::function<TrialOpen()>> attempts;
        for (int i = 0; i < kAttempts; ++i)
            attempts.push_back([started, release, i] {
                started->release();
                TrialOpen t;
                if (i == kStuck) {
                    release->acquire();
                    t.outcome = TrialOpen::Opened;
                    return t;
                }
                QElapsedTimer waited;
                waited.start();
                while (started->available() < kAttempts && waited.elapsed() < 10000)
                    QThread::msleep(1);
                t.outcome = TrialOpen::Refused;
                t.qtError = i;
                return t;
            });
        const std::vector<TrialOpen> r = RunAllBounded(std::move(attempts), 3s);
        QCOMPARE(int(r.size()), kAttempts);
        for (int i = 0; i < kAttempts; ++i) {
            QCOMPARE(int(r[size_t(i)].outcome), i == kStuck ? int(TrialOpen::TimedOut) : int(TrialOpen::Refused));
            if (i != kStuck)
                QCOMPARE(r[size_t(i)].qtError, i);
        }
        release->release();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The caller's event loop runs (a timer fires) while the device takes
    // its time; the outcome comes from the loop, never from inside the call,
    // with the port open on the caller's thread. A device stuck beyond the
    // limit is given up, and the port it opens later is closed again.
    void laterOutcomeFromTheEventLoop_data()
    {
        QTest::addColumn<int>("answerMs");   // < 0: stuck beyond the limit
        QTest::addColumn<int>("outcome");
        QTest::newRow("answers at once") << 0 << int(TrialOpen::Opened);
        QTest::newRow("answers after 300 ms") << 300 << int(TrialOpen::Opened);
        QTest::newRow("stuck beyond the limit") << -1 << int(TrialOpen::TimedOut);
    }
    void laterOutcomeFromTheEventLoop()
    {
        QFETCH(int, answerMs);
        QFETCH(int, outcome);
        auto release = std::make_shared<QSemaphore>();
        auto ended = std::make_shared<QSemaphore>();
        auto gone = std::make_shared<std::atomic<bool>>(false);
        QObject context;
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(10);
        bool called = false;
        TrialOpen got;
        std::unique_ptr<QSerialPort> port;
        QElapsedTimer clock;
        clock.start();
        OpenLater(SlowDevice(answerMs, release, ended, gone), &context,
                  [&](std::unique_ptr<QSerialPort> p, const TrialOpen &t) {
                      called = true;
                      got = t;
                      port = std::move(p);
                  },
                  800ms);
        QVERIFY(!called);
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QCOMPARE(int(got.outcome), outcome);
        if (answerMs != 0)
            QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        if (outcome == int(TrialOpen::Opened)) {
            QVERIFY(port);
            QCOMPARE(port->thread(), QThread::currentThread());
            QVERIFY(!gone->load());
            port.reset();
            QVERIFY(gone->load());
            return;
        }
        QVERIFY(!port);
        QVERIFY(clock.elapsed() >= 750);
        release->release();
        QVERIFY(ended->tryAcquire(1, 10000));
        QTRY_VERIFY(gone->load());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An open given up (the window closed the port meanwhile) or whose
    // receiver went away tells no one, and the port it opens is closed.
    void givenUpTellsNoOne_data()
    {
        QTest::addColumn<bool>("contextGone");
        QTest::newRow("given up") << false;
        QTest::newRow("receiver gone") << true;
    }
    void givenUpTellsNoOne()
    {
        QFETCH(bool, contextGone);
        auto release = std::make_shared<QSemaphore>();
        auto ended = std::make_shared<QSemaphore>();
        auto gone = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<QSemaphore>();
        auto context = std::make_unique<QObject>();
        bool called = false;
        const std::function<void()> giveUp = OpenLater(
            SlowDevice(-1, release, ended, gone, started), context.get(),
            [&called](std::unique_ptr<QSerialPort>, const TrialOpen &) { called = true; }, 60s);
        // Given up while the device is still being opened.
        QVERIFY(started->tryAcquire(1, 10000));
        if (contextGone)
            context.reset();
        else
            giveUp();
        release->release();
        QVERIFY(ended->tryAcquire(1, 10000));
        QTRY_VERIFY(gone->load());
        QTest::qWait(50);
        QVERIFY(!called);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens of one device take turns: one given up while its device has not
    // answered yet still holds the device, and the next open of it starts
    // only once that one is over (else it would be refused as busy), within
    // its own limit; another device's open starts at once.
    void opensOfOneDeviceTakeTurns_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("most");    // opens under way at once, at most
        QTest::addColumn<int>("opened");  // times the second device was opened
        QTest::newRow("same device: opened once the open given up is over")
            << QStringLiteral("/dev/a") << 5000 << int(TrialOpen::Opened) << 1 << 1;
        QTest::newRow("another device: opened at once")
            << QStringLiteral("/dev/b") << 5000 << int(TrialOpen::Opened) << 2 << 1;
        QTest::newRow("same device, the one before stuck past the limit: timed out, never opened")
            << QStringLiteral("/dev/a") << 300 << int(TrialOpen::TimedOut) << 1 << 0;
    }
    void opensOfOneDeviceTakeTurns()
    {
        QFETCH(QString, second);
        QFETCH(int, limitMs);
        QFETCH(int, outcome);
        QFETCH(int, most);
        QFETCH(int, opened);
        auto inside = std::make_shared<std::atomic<int>>(0);
        auto highest = std::make_shared<std::atomic<int>>(0);
        auto secondOpens = std::make_shared<std::atomic<int>>(0);
        auto release = std::make_shared<QSemaphore>();
        const auto enter = [inside, highest] {
            const int now = ++*inside;
            for (int seen = highest->load(); now > seen && !highest->compare_exchange_weak(seen, now);) {
            }
        };
        const Opener stuck = [=](QSerialPort &) {
            enter();
            release->acquire();
            --*inside;
            return TrialOpen{TrialOpen::Opened, 0, {}};
        };
        const Opener quick = [=](QSerialPort &) {
            enter();
            ++*secondOpens;
            --*inside;
            return TrialOpen{TrialOpen::Opened, 0, {}};
        };
        QObject context;
        const std::function<void()> giveUp =
            OpenLater(stuck, &context, [](std::unique_ptr<QSerialPort>, const TrialOpen &) {}, 60s, QStringLiteral("/dev/a"));
        QTRY_COMPARE(inside->load(), 1);
        giveUp();
        bool called = false;
        TrialOpen got;
        OpenLater(
            quick, &context,
            [&](std::unique_ptr<QSerialPort>, const TrialOpen &t) {
                called = true;
                got = t;
            },
            std::chrono::milliseconds(limitMs), second);
        if (second == QLatin1String("/dev/a") && limitMs > 1000) {
            QTest::qWait(200);
            QVERIFY(!called);   // still waiting for the open given up
            release->release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        QCOMPARE(int(got.outcome), outcome);
        release->release();
        QTRY_COMPARE(inside->load(), 0);
        QTest::qWait(50);
        QCOMPARE(highest->load(), most);
        QCOMPARE(secondOpens->load(), opened);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A trial open's time counts from when it was asked for: one that gets
    // to run only after that (its thread started late) opens nothing, for
    // nobody takes its outcome and the device would be held from whoever
    // asks for it next.
    void trialOpenRunningLateOpensNothing_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("outcome");
        QTest::newRow("runs in its time: opened") << 0 << int(TrialOpen::Opened);
        QTest::newRow("runs after its time: timed out, never opened") << 300 << int(TrialOpen::TimedOut);
    }
    void trialOpenRunningLateOpensNothing()
    {
#ifdef Q_OS_UNIX
        QFETCH(int, lateMs);
        QFETCH(int, outcome);
        kt::test::SilentPty pty;
        QVERIFY(pty.master >= 0);
        const std::function<TrialOpen()> attempt = OpenAttempt(pty.slave, 200ms);
        QThread::msleep(static_cast<unsigned long>(lateMs));
        QCOMPARE(int(attempt().outcome), outcome);
#else
        QSKIP("a device that opens is a pty here");
#endif
    }

    void absentDeviceIsRefused()
    {
        QTemporaryDir dir;
        const TrialOpen r = TryOpen(dir.filePath(QStringLiteral("no-such-device")), 60s);
        QCOMPARE(int(r.outcome), int(TrialOpen::Refused));
        QVERIFY(r.qtError != QSerialPort::NoError);
    }
};

QTEST_GUILESS_MAIN(TestBoundedOpen)
#include "tst_boundedopen.moc"
