// An open that a stuck device cannot hold up: the trial's outcome within
// the limit, TimedOut for one that does not end, and no harm when that one
// ends later.
#include <QSemaphore>
#include <QSerialPort>
#include <QTemporaryDir>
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
