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

#include <atomic>

using namespace kt;
using namespace std::chrono_literals;

namespace {
// A device that answers its open only after `ms` milliseconds, or (ms < 0)
// only once `release` is given; `ended` is given when its open is over, and
// `gone` is set when the port it opened is let go (closed and freed).
Opener SlowDevice(int ms, std::shared_ptr<QSemaphore> release, std::shared_ptr<QSemaphore> ended,
                  std::shared_ptr<std::atomic<bool>> gone)
{
    return [=](QSerialPort &port) {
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
        auto context = std::make_unique<QObject>();
        bool called = false;
        const std::function<void()> giveUp = OpenLater(
            SlowDevice(-1, release, ended, gone), context.get(),
            [&called](std::unique_ptr<QSerialPort>, const TrialOpen &) { called = true; }, 60s);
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
