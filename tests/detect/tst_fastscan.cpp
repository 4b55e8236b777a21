// The fast search's ports: each opened once and changed from rate to rate,
// the rate last found on a device tried there first, and what it finds
// remembered for the next search.
#include <QtTest>

#include "codec/codec.h"
#include "commission/english.h"
#include "detect/fastscan.h"
#include "fakeserial.h"

using namespace kt;
using kt::test::FakeSerialIo;

namespace {

// The five registers' answer, as a module at station 0 sends it.
QByteArray BlockAnswer() { return CloseRequest(QStringLiteral("00 03 0A 00 FD 00 01 00 00 00 05 00 00")); }

// Silent ports 1 and 2; on port 3 a module that answers at `moduleRate` only.
std::shared_ptr<FakeSerialIo> Line(qint32 moduleRate)
{
    auto io = std::make_shared<FakeSerialIo>();
    io->port(1);
    io->port(2);
    io->port(3).onWrite = [io = io.get(), moduleRate](const QByteArray &frame) {
        if (io->port(3).baud == moduleRate && frame.size() == 8 && frame.at(1) == 0x03)
            io->deliver(3, frame.at(3) == 0x00 ? BlockAnswer() : CloseRequest(QStringLiteral("00 03 02 00 00")));
    };
    return io;
}

} // namespace

class TestFastScan : public QObject
{
    Q_OBJECT
private slots:
    // What was tried on each port is ktctl's to print, in its English.
    void initTestCase()
    {
        QVERIFY(commission::UseEnglish());
    }

    void rateLastFoundFirst_data()
    {
        QTest::addColumn<qint32>("remembered");   // 0: nothing known
        QTest::addColumn<qint32>("moduleRate");
        QTest::addColumn<QStringList>("tried");
        QTest::newRow("nothing known: the likely rates in turn")
            << 0 << 115200 << QStringList{"9600: no answer", "19200: no answer", "38400: no answer", "115200: answered"};
        QTest::newRow("found at 115200 last time: tried first") << 115200 << 115200 << QStringList{"115200: answered"};
        QTest::newRow("the module changed its rate since: the others follow")
            << 115200 << 19200 << QStringList{"115200: no answer", "9600: no answer", "19200: answered"};
        QTest::newRow("a rate the search does not try is not tried")
            << 43000 << 9600 << QStringList{"9600: answered"};
    }
    void rateLastFoundFirst()
    {
        QFETCH(qint32, remembered);
        QFETCH(qint32, moduleRate);
        QFETCH(QStringList, tried);
        auto io = Line(moduleRate);
        QMap<QString, qint32> memory;
        if (remembered)
            memory.insert(io->sio_device(3), remembered);
        FastScan scan(io, {1, 2, 3}, FastScanRates(), 40);
        scan.setRateMemory({[&](const QString &d) { return memory.value(d); },
                            [&](const QString &d, qint32 r) { memory.insert(d, r); }});
        scan.setStopAtFirst(true);
        QSignalSpy done(&scan, &FastScan::finished);
        scan.start();
        QVERIFY(done.wait(10000));
        const FastScanPort &found = scan.results().at(2);
        QCOMPARE(found.rate, moduleRate);
        QStringList got;
        for (const QString &t : found.tried)
            got << t.section(QLatin1Char(' '), 0, 1).remove(QRegularExpression(QStringLiteral("[.,;]$")));
        QStringList want;
        for (const QString &t : tried)
            want << t.section(QLatin1Char(' '), 0, 1);
        QCOMPARE(got, want);
        // Remembered for the next search; nothing for the silent ports.
        QCOMPARE(memory.value(io->sio_device(3)), moduleRate);
        QVERIFY(!memory.contains(io->sio_device(1)));
        // Every port opened once, however many rates it was tried at, and
        // closed at the end.
        for (int n : {1, 2, 3}) {
            QCOMPARE(io->port(n).opens, 1);
            QVERIFY(!io->port(n).open);
        }
    }

    // A finished scan holds no port: what opens a port it searched
    // afterwards (the window, at what the scan found) keeps it open when
    // the scan goes, whether it is dropped at once or later.
    void doneScanLeavesPortsAlone_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("found the module") << false;
        QTest::newRow("stopped half way") << true;
    }
    void doneScanLeavesPortsAlone()
    {
        QFETCH(bool, stopped);
        auto io = Line(9600);
        auto scan = std::make_unique<FastScan>(io, QVector<int>{1, 3}, FastScanRates(), 40);
        scan->setStopAtFirst(true);
        QSignalSpy done(scan.get(), &FastScan::finished);
        scan->start();
        if (stopped)
            scan->stop();
        QVERIFY(done.count() == 1 || done.wait(10000));
        for (int n : {1, 3}) {
            QVERIFY(!io->port(n).open);
            QCOMPARE(io->sio_open(n), 0);
        }
        scan.reset();
        for (int n : {1, 3})
            QVERIFY2(io->port(n).open, qPrintable(QStringLiteral("COM%1 closed by the scan's end").arg(n)));
    }

    // A device that does not answer its open holds up no other port: the
    // module behind another is found while that open is still under way,
    // and the scan's end gives the open up (the port never opens).
    void stuckDeviceHoldsUpNoOne()
    {
        auto io = Line(19200);
        io->port(1).stuckOpen = true;
        FastScan scan(io, {1, 3}, FastScanRates(), 40);
        scan.setRateMemory(RateMemory::None());
        scan.setStopAtFirst(true);
        QSignalSpy done(&scan, &FastScan::finished);
        scan.start();
        QVERIFY(done.wait(10000));
        QCOMPARE(scan.results().at(1).rate, 19200);
        QVERIFY(!scan.results().at(0).opened);
        QVERIFY(!io->answerOpen(1));
        QVERIFY(!io->port(1).open);
        QCOMPARE(io->port(1).opens, 0);
    }

    // Stopped while a device answers its open: the scan ends only once that
    // port is closed again, so the window can open it at once. (It had
    // ended at once, the port's open returning and holding the device a
    // moment later.)
    void stopWaitsForAnOpenUnderWay()
    {
        auto io = Line(19200);
        io->port(1).stuckOpen = true;
        FastScan scan(io, {1}, FastScanRates(), 40);
        scan.setRateMemory(RateMemory::None());
        QSignalSpy done(&scan, &FastScan::finished);
        scan.start();
        scan.stop();
        QTRY_VERIFY(io->answerOpen(1));
        QVERIFY(done.wait(2000));
        QCOMPARE(io->port(1).opens, 1);
        QVERIFY(!io->port(1).open);
    }

    // In the settings, by the device's whole path.
    void rateMemoryInSettings()
    {
        const RateMemory m = RateMemory::InSettings();
        m.keep(QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00"), 19200);
        m.keep(QStringLiteral("/dev/ttyUSB0"), 115200);
        QCOMPARE(m.recall(QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00")), 19200);
        QCOMPARE(m.recall(QStringLiteral("/dev/ttyUSB0")), 115200);
        QCOMPARE(m.recall(QStringLiteral("/dev/ttyUSB1")), 0);
        QCOMPARE(RateMemory::None().recall(QStringLiteral("/dev/ttyUSB0")), 0);
    }

private:
};

QTEST_GUILESS_MAIN(TestFastScan)
#include "tst_fastscan.moc"
