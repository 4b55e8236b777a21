// ktctl on a line shared by several simulated modules: addressing one by
// its station, station 0 explained, a station change followed, the survey,
// and the per-station line statistics (also as a table of event streams).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "detect/buspoll.h"
#include "detect/survey.h"
#include "link/link.h"
#include "serial/cComm.h"
#include "serial/portroutines.h"
#include "ktsim/simthread.h"
#include "ktctlrun.h"
#include "link/stationstats.h"

using namespace kt;
using kt::link::LineEvent;
using kt::link::Request;

namespace {

using Run = kt::test::KtctlRun;

// ktctl on COM1 at 9600, the line's rate.
Run Ktctl(const QString &path, QStringList args)
{
    args = QStringList{QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--baud"), QStringLiteral("9600")} + args;
    return kt::test::RunKtctl(args, kt::test::PortSpec(path));
}

// live is the raw register value in tenths of a degree: 111 shows as 11.1 °C and -40 as -4.0.
// baudPosition is a position in the module's list of rates, not a rate: the default 5 gives 9600
// and 6 gives 19200.
sim::BusModule At(quint8 station, qint16 live, int baudPosition = 5)
{
    sim::BusModule m;
    m.module.setStation(station);
    m.module.setLiveValue(live);
    m.module.setBaudPosition(baudPosition);
    return m;
}

// Three modules at 9600 (stations 2, 5 and 200) and one at 19200 (station 9).
std::vector<sim::BusModule> Bus()
{
    // The tests reach a module by its index here, not by its station: index 1 is station 5.
    // Stations 7 and 8 must stay free: 7 is the one nobody has, and 8 is where the station change
    // moves station 5.
    return {At(2, 111), At(5, -40), At(200, 3000), At(9, 250, 6)};
}

// Reads a register inside the simulator and not over the line, so a check does not lean on ktctl's
// own read. Module i and its register must exist, as the result is dereferenced unchecked.
quint16 Reg(sim::SimThread &bus, std::size_t i, quint16 address)
{
    return *bus.withModuleAt(i, [address](sim::Module &m) { return m.registerValue(address); });
}

LineEvent Ev(LineEvent::Kind kind, qint64 atUs, int station, QByteArray bytes = {}, QString note = {})
{
    LineEvent e;
    e.kind = kind;
    e.atUs = atUs;
    e.request = Request::read(0, 1, static_cast<quint8>(station));
    e.bytes = std::move(bytes);
    e.note = std::move(note);
    return e;
}

} // namespace

// Each test that needs a line starts its own SimThread, so registers written by one test do not
// reach the next. The station list, the line figures and the polling are tried by direct calls,
// the commands by running ktctl.
class TestKtctlBus : public QObject
{
    Q_OBJECT
private slots:
    void addressedRead_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");  // on stdout, or on stderr for a failure
        QTest::newRow("station 2") << 2 << 0 << "live        11.1 °C";
        QTest::newRow("station 200") << 200 << 0 << "live        300.0 °C";
        QTest::newRow("a station nobody has") << 7 << 1 << "no answer";
        // Three modules share the 9600 rate, so a request to station 0 gets several answers at
        // once. The failure must tell the user how to go on, and not read as plain noise.
        QTest::newRow("station 0 on a bus: explained") << 0 << 1
                                                       << "several modules answer station 0: address one with --station, or survey the line";
    }
    void addressedRead()
    {
        QFETCH(int, station);
        QFETCH(int, code);
        QFETCH(QString, shown);
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        const Run r = Ktctl(bus.path(), {QStringLiteral("--station"), QString::number(station), QStringLiteral("--input"),
                                         QStringLiteral("K"), QStringLiteral("read"), QStringLiteral("live")});
        QCOMPARE(r.code, code);
        if (code == 0)
            QVERIFY2(r.out.contains(shown.toUtf8()), r.out.constData());
        else
            QVERIFY2(r.err.contains(shown), qPrintable(r.err));
    }

    // Noise on the line of one module spoils answers too, but not in the
    // shape of answers laid over each other: no talk of several modules.
    void noiseIsNotTakenForSeveralModules()
    {
        sim::SimThread one;
        one.setFaults([] {
            sim::LineFaults f;
            f.noiseBeforeReply = 3;
            return f;
        }());
        QVERIFY(one.start());
        // Without --station the request goes to station 0, so the noise is tried just where
        // several modules could be suspected.
        const Run r = Ktctl(one.path(), {QStringLiteral("--input"), QStringLiteral("K"), QStringLiteral("read"), QStringLiteral("live")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("corrupt answer")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QLatin1String("several modules")), qPrintable(r.err));
    }

    void writeReachesOnlyItsModule()
    {
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        const Run r = Ktctl(bus.path(), {QStringLiteral("--station"), QStringLiteral("5"), QStringLiteral("write"),
                                         QStringLiteral("offset=1.5")});
        QCOMPARE(r.code, 0);
        // Register 0x0004 holds the offset in tenths, so 1.5 becomes 15 at index 1. The neighbours
        // are checked too, since a write that reached more than its own station would show there.
        QCOMPARE(Reg(bus, 0, 0x0004), quint16(0));
        QCOMPARE(Reg(bus, 1, 0x0004), quint16(15));
        QCOMPARE(Reg(bus, 2, 0x0004), quint16(0));
        QCOMPARE(Reg(bus, 3, 0x0004), quint16(0));
    }

    // A calibration reads and writes the module addressed, as every command
    // does: on a line of several, station 0 would be everyone's.
    void calibrationAddressesItsStation()
    {
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        // Two samples and no settling time keep the run short. The module reads -4.0 against a
        // reference of -3.5, so the offset to write is -3.5 - (-4.0) = +0.5, which the register
        // holds as 5.
        const Run r = Ktctl(bus.path(), {QStringLiteral("--station"), QStringLiteral("5"), QStringLiteral("calibrate"),
                                         QStringLiteral("--reference"), QStringLiteral("-3.5"), QStringLiteral("--samples"),
                                         QStringLiteral("2"), QStringLiteral("--settle"), QStringLiteral("0"),
                                         QStringLiteral("--json")});
        const QJsonObject out = r.json();
        QVERIFY2(out.value(QStringLiteral("asFound")).toObject().value(QStringLiteral("mean")).toDouble() == -4.0,
                 r.out.constData());
        QCOMPARE(out.value(QStringLiteral("written")).toBool(), true);
        QCOMPARE(Reg(bus, 1, 0x0004), quint16(5));   // +0.5, at station 5 only
        QCOMPARE(Reg(bus, 0, 0x0004), quint16(0));
        QCOMPARE(Reg(bus, 2, 0x0004), quint16(0));
        QCOMPARE(Reg(bus, 3, 0x0004), quint16(0));
        Q_UNUSED(r.code);   // whether the offset moves the simulated reading is the simulator's matter
    }

    // So does the report's read of everything.
    void reportAddressesItsStation()
    {
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.html"));
        const Run r = Ktctl(bus.path(), {QStringLiteral("--station"), QStringLiteral("200"), QStringLiteral("report"),
                                         QStringLiteral("--output"), path});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QFile html(path);
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(html.readAll());
        QVERIFY2(text.contains(QLatin1String("station 200")), qPrintable(text));
        // 300.0 is the live value of station 200 alone, so the report was read from that module
        // and not just labelled with its number.
        QVERIFY2(text.contains(QLatin1String("300.0")), qPrintable(text));
    }

    // The read-back goes to the new address, and so does what follows.
    void stationChangeIsFollowed()
    {
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        // The order of the settings is the point: once station=8 is written, nobody answers at 5,
        // so the read-back and the offset succeed only if ktctl moves on to 8 by itself.
        const Run r = Ktctl(bus.path(), {QStringLiteral("--station"), QStringLiteral("5"), QStringLiteral("write"),
                                         QStringLiteral("station=8"), QStringLiteral("offset=-0.5")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QLatin1String("now addressing station 8")), qPrintable(r.err));
        QVERIFY2(r.out.contains("verified"), r.out.constData());
        QCOMPARE(Reg(bus, 1, 0x0001), quint16(8));
        // The offset is stored as a 16-bit two's complement number of tenths: -5 is 0x10000 - 5 =
        // 0xFFFB.
        QCOMPARE(Reg(bus, 1, 0x0004), quint16(0xFFFB));  // -0.5, written at the new address
        QCOMPARE(Reg(bus, 0, 0x0004), quint16(0));
    }

    // Every station 1..247 asked, at both rates: exactly the modules there.
    void surveyFindsExactlyTheStationsThere()
    {
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        const Run r = Ktctl(bus.path(), {QStringLiteral("survey"), QStringLiteral("--rates"), QStringLiteral("9600,19200"),
                                         QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonObject out = r.json();
        QVERIFY(out.value(QStringLiteral("complete")).toBool());
        QList<QPair<int, int>> found;
        for (const QJsonValue &v : out.value(QStringLiteral("modules")).toArray()) {
            const QJsonObject m = v.toObject();
            found << qMakePair(m.value(QStringLiteral("station")).toInt(), m.value(QStringLiteral("baud")).toInt());
            QCOMPARE(m.value(QStringLiteral("input")).toString(), QStringLiteral("K"));
            QCOMPARE(m.value(QStringLiteral("temperature")).toObject().value(QStringLiteral("value")).toDouble(), 25.1);
        }
        // The order is compared too: rates as given in --rates, and stations rising within a rate,
        // which puts station 9 at 19200 after station 200 at 9600.
        QCOMPARE(found, (QList<QPair<int, int>>{{2, 9600}, {5, 9600}, {200, 9600}, {9, 19200}}));
        const QJsonObject second = out.value(QStringLiteral("modules")).toArray().at(1).toObject();
        QCOMPARE(second.value(QStringLiteral("live")).toObject().value(QStringLiteral("value")).toDouble(), -4.0);
        // 247 stations at 2 rates make 494 steps. The progress goes to stderr, so stdout stays a
        // single JSON document.
        QVERIFY2(r.err.contains(QLatin1String("(494/494)")), qPrintable(r.err));
    }

    void surveyEndsOnInterruptWithWhatItFound()
    {
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        // QProcess is used directly because the survey must be interrupted while it runs, and
        // Ktctl() returns only after the process has ended.
        QProcess p;
        p.setProcessEnvironment(kt::test::KtctlEnvironment(kt::test::PortSpec(bus.path())));
        p.start(QStringLiteral(KTCTL_PROGRAM), {QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--baud"),
                                                QStringLiteral("9600"), QStringLiteral("survey"), QStringLiteral("--json")});
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QDeadlineTimer deadline(20000);
        // The text is collected in err because it may arrive split over two reads. The deadline
        // turns a survey that never gets to station 5 into a failure and not a hang.
        while (!err.contains("station 5 answers") && !deadline.hasExpired()) {
            p.waitForReadyRead(50);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains("station 5 answers"), err.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        // The signal has to arrive before station 200 is asked, or a third module would be found.
        // The code is still 0; it is complete that tells a script of stations left unasked.
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonObject out = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(out.value(QStringLiteral("complete")).toBool(true), false);
        const QJsonArray modules = out.value(QStringLiteral("modules")).toArray();
        QCOMPARE(modules.size(), 2);
        QCOMPARE(modules.at(1).toObject().value(QStringLiteral("station")).toInt(), 5);
        QVERIFY(p.readAllStandardError().contains("interrupted after"));
    }

    void surveyOptions_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("stations");  // empty: refused
        QTest::newRow("ranges and single stations") << "1-3,10,20-21" << QList<int>{1, 2, 3, 10, 20, 21};
        QTest::newRow("each station once, first place kept") << "5,1-6" << QList<int>{5, 1, 2, 3, 4, 6};
        QTest::newRow("station 0 is everyone's, not one module's") << "0-3" << QList<int>{};
        QTest::newRow("past 247") << "240-250" << QList<int>{};
        QTest::newRow("a range backwards") << "9-3" << QList<int>{};
        QTest::newRow("not a number") << "1,x" << QList<int>{};
    }
    void surveyOptions()
    {
        QFETCH(QString, list);
        QFETCH(QList<int>, stations);
        QVector<int> got;
        QString error;
        // An empty expected list means refusal. The error then names the range 1..247 whatever was
        // wrong, also for a range written backwards.
        QCOMPARE(ParseStationList(list, got, &error), !stations.isEmpty());
        if (stations.isEmpty())
            QVERIFY(error.contains(QLatin1String("1..247")));
        else
            QCOMPARE(QList<int>(got.begin(), got.end()), stations);
    }

    // The figures of one station, from a stream of line events.
    void stationFigures_data()
    {
        QTest::addColumn<QList<LineEvent>>("events");
        QTest::addColumn<QList<int>>("counts");  // requests, answers, exceptions, misses, CRC errors, late
        QTest::addColumn<int>("meanUs");
        QTest::addColumn<int>("worstUs");
        QTest::addColumn<QList<int>>("bins");
        // The length is given because the bytes include a zero, at which a plain C string would
        // end. In refusal the function byte is 0x83, that is 0x03 with the high bit set, the
        // Modbus mark of an exception answer.
        const QByteArray answer("\x03\x03\x02\x00\x01\xAA\xBB", 7);
        const QByteArray refusal("\x03\x83\x02\xAA\xBB", 5);
        // The times are 12000 - 0 and 104000 - 100000, so 12000 and 4000 µs: mean 8000, worst
        // 12000. The bins begin with below 5, below 10 and below 20 ms, so 4 ms counts in the
        // first and 12 ms in the third.
        QTest::newRow("two answers timed from their request")
            << QList<LineEvent>{Ev(LineEvent::Sent, 0, 3), Ev(LineEvent::Judged, 12000, 3, answer),
                                Ev(LineEvent::Sent, 100000, 3), Ev(LineEvent::Judged, 104000, 3, answer)}
            << QList<int>{2, 2, 0, 0, 0, 0} << 8000 << 12000 << QList<int>{1, 0, 1, 0, 0, 0, 0};
        // A second request sent while the first has no answer makes the first a miss. The answer
        // is timed from the retry, 180000 - 120000 = 60000, and the late one is counted apart,
        // without a time.
        QTest::newRow("a miss, its retry answered, its late answer")
            << QList<LineEvent>{Ev(LineEvent::Sent, 0, 3), Ev(LineEvent::Sent, 120000, 3),
                                Ev(LineEvent::Judged, 180000, 3, answer), Ev(LineEvent::Late, 181000, 3, answer)}
            << QList<int>{2, 1, 0, 1, 0, 1} << 60000 << 60000 << QList<int>{0, 0, 0, 0, 1, 0, 0};
        // The dropped bytes settle the first request as a CRC error. The one miss is the second
        // request, which nothing follows. With no answer timed, mean and worst are 0.
        QTest::newRow("spoilt bytes are a CRC error, not a miss")
            << QList<LineEvent>{Ev(LineEvent::Sent, 0, 3), Ev(LineEvent::Dropped, 9000, 3, "\x01\x02", "no frame"),
                                Ev(LineEvent::Sent, 50000, 3)}
            << QList<int>{2, 0, 0, 1, 1, 0} << 0 << 0 << QList<int>{0, 0, 0, 0, 0, 0, 0};
        // The dropped byte comes before the request is sent, so it is charged to no request. An
        // exception answer is timed as well: 250010 - 10 = 250000 µs, which falls in the last bin.
        QTest::newRow("stray bytes before a write are nobody's")
            << QList<LineEvent>{Ev(LineEvent::Dropped, 0, 3, "\x01", "before a request"), Ev(LineEvent::Sent, 10, 3),
                                Ev(LineEvent::Judged, 250010, 3, refusal)}
            << QList<int>{1, 0, 1, 0, 0, 0} << 250000 << 250000 << QList<int>{0, 0, 0, 0, 0, 0, 1};
    }
    void stationFigures()
    {
        QFETCH(QList<LineEvent>, events);
        QFETCH(QList<int>, counts);
        QFETCH(int, meanUs);
        QFETCH(int, worstUs);
        QFETCH(QList<int>, bins);
        link::StationStats stats;
        for (const LineEvent &e : events)
            stats.add(e);
        // Needed before the figures are read: a request still open at the end of the stream
        // becomes a miss here, as in the row with the spoilt bytes.
        stats.close();
        const link::StationFigures f = stats.of(3);
        QCOMPARE((QList<int>{f.requests, f.answers, f.exceptions, f.misses, f.crcErrors, f.late}), counts);
        QCOMPARE(int(f.meanUs()), meanUs);
        QCOMPARE(int(f.worstUs), worstUs);
        QCOMPARE(QList<int>(f.bins.begin(), f.bins.end()), bins);
    }

    // Polling every module in turn: each round asks every station for its
    // live value and device temperature; a station gone quiet is a miss in
    // its own reading and does not stop the others.
    void pollingEveryModuleInTurn()
    {
        sim::SimThread bus(Bus(), {});
        QVERIFY(bus.start());
        auto io = std::make_shared<PortRoutines>(PortMap::fromSpec(QStringLiteral("1=") + bus.path(), PortMap::Details::Skip));
        cComm comm(io);
        QVERIFY2(comm.OpenComm(1, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        // line gets a bare pointer to io and uses the port that comm has opened. Both are declared
        // earlier and so outlive it.
        link::Link line(io.get(), 1);
        link::Timing t;
        t.retries = 0;
        line.setTiming(t);
        BusPoll poll(line, {2, 7, 200}, 0);
        QList<QPair<int, int>> got;  // station, live raw (-1: no answer)
        QEventLoop loop;
        QObject::connect(&poll, &BusPoll::polled, &poll, [&](const BusReading &r) {
            // -1 cannot be mistaken for a value, since a raw register value is unsigned and
            // becomes an int of 0 or more.
            got << qMakePair(r.station, r.live.done() ? int(r.live.values.value(0)) : -1);
            if (r.station == 200)
                QCOMPARE(r.temperature.values.value(0), quint16(251));
        });
        // Changing the value between the rounds proves that the second round asks again: station 2
        // gives 111 first and 222 after.
        QObject::connect(&poll, &BusPoll::roundDone, &poll, [&](int round) {
            if (round == 1)
                bus.withModuleAt(0, [](sim::Module &m) { m.setLiveValue(222); });
            if (round == 2)
                poll.stop();
        });
        QObject::connect(&poll, &BusPoll::stopped, &loop, &QEventLoop::quit);
        // Ends the loop if stopped never comes, so that the comparisons below fail and the test
        // does not hang.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        poll.start();
        loop.exec();
        QCOMPARE(poll.rounds(), 2);
        QCOMPARE(got, (QList<QPair<int, int>>{{2, 111}, {7, -1}, {200, 3000}, {2, 222}, {7, -1}, {200, 3000}}));
        comm.CloseComm();
    }

    // watch --stats against a module whose every second answer is spoilt.
    void watchPrintsTheStatistics()
    {
        auto modules = Bus();
        modules[0].faults.corruptEvery = 2;
        sim::SimThread bus(modules, {});
        QVERIFY(bus.start());
        // With no retries a spoilt answer is not asked for again, so 4 polls give 2 good answers
        // and 2 CRC errors. Spoilt answers are not misses, and the watch still ends with 0.
        const Run r = Ktctl(bus.path(), {QStringLiteral("--station"), QStringLiteral("2"), QStringLiteral("--input"),
                                         QStringLiteral("K"), QStringLiteral("--retries"), QStringLiteral("0"),
                                         QStringLiteral("watch"), QStringLiteral("--every"), QStringLiteral("0"),
                                         QStringLiteral("--count"), QStringLiteral("4"), QStringLiteral("--stats")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QLatin1String("station 2: answers 2, misses 0, CRC errors 2, exceptions 0, late 0")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QLatin1String("station 2: answer times: <5 ms 0, <10 ms 0, <20 ms 2")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestKtctlBus)
#include "tst_ktctl_bus.moc"
