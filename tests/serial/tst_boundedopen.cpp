// An open that a stuck device cannot hold up: the trial's outcome within
// the limit, TimedOut for one that does not end, and no harm when that one
// ends later.
#include <QSemaphore>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QtTest>
#include <memory>

#include "serial/boundedopen.h"

using namespace kt;
using namespace std::chrono_literals;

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
