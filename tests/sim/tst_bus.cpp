// Several simulated modules on one line: the words that describe them, the
// transmitters that garble each other, and the bus seen from a raw client
// (in this process and through the ktsim program).
#include <QtTest>

#include <QTemporaryDir>

#include "codec/codec.h"
#include "ktsim/busspec.h"
#include "ktsim/pacedqueue.h"
#include "ktsim/simprocess.h"
#include "ktsim/simthread.h"
#include "ttyclient.h"

using namespace kt;
using namespace kt::sim;
using namespace std::chrono_literals;

namespace {

QByteArray request(quint8 station, const char *rest)
{
    // The station becomes two upper-case hex digits, 7 giving 07, in front of the rest. The text
    // carries no CRC; frame() completes it, so the six bytes of a register write are eight on the
    // line.
    return frame(qPrintable(QStringLiteral("%1 %2").arg(station, 2, 16, QLatin1Char('0')).toUpper().arg(QLatin1String(rest))));
}

// The answer to a one-register read of `value` from `station`.
QByteArray readAnswer(quint8 station, quint16 value)
{
    // Station 1 with 0x0111 gives 01 03 02 01 11 and two CRC bytes, the seven bytes the tests
    // read. The value goes high byte first.
    QByteArray f;
    f.append(static_cast<char>(station));
    f.append('\x03');
    f.append('\x02');
    f.append(static_cast<char>(value >> 8));
    f.append(static_cast<char>(value & 0xFF));
    return Module::withCrc(f);
}

QByteArray ored(const QList<QByteArray> &frames)
{
    // The first frame sets the length, so the list must not be empty and no frame may be shorter
    // than the first. The CRC bytes are ORed like the rest, which is why the mix of three answers
    // fails its CRC check.
    QByteArray out(frames.first().size(), '\0');
    for (const QByteArray &f : frames)
        for (int i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(out.at(i) | f.at(i));
    return out;
}

BusModule busModule(quint8 station, qint16 live, int baudPosition = 5)
{
    // Position 5 is 9600 and 6 is 19200 in the tests below. What is not set here, such as faults
    // and turnaround, keeps the defaults of BusModule.
    BusModule m;
    m.module.setStation(station);
    m.module.setLiveValue(live);
    m.module.setBaudPosition(baudPosition);
    return m;
}

// Stations 1, 2 and 3 at 9600 with live values that differ in every bit
// that matters, and station 4 alone at 19200.
std::vector<BusModule> threeAndOneElsewhere()
{
    // No two live values share a set bit, so an ORed answer tells who took part: 0x0777 means
    // stations 1, 2 and 3, while 0x0555 means station 2 was missing. The order matters too, since
    // tests pick modules by index.
    return {busModule(1, 0x0111), busModule(2, 0x0222), busModule(3, 0x0444), busModule(4, 0x0888, 6)};
}

QString hex(const QByteArray &bytes)
{
    return GetHEXString(bytes);
}

} // namespace

// Tests the bus from the inside out: words and files turned into BusModule values, then PacedQueue
// driven with made-up times, then SimThread talked to over its terminal, and last the simulator as
// a program of its own. Each test builds its own modules and simulator, so none depends on what
// another left behind.
class TestBus : public QObject
{
    Q_OBJECT
private slots:
    void moduleWords_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("error");     // empty: accepted
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("live");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("turnaroundMs");
        // Station 1, 9600, 253 and 10 ms are the defaults; the accepted rows below repeat them for
        // whatever their words leave out.
        QTest::newRow("nothing keeps the factory module") << "" << "" << 1 << 9600 << 253 << false << 10;
        QTest::newRow("station, rate and value") << "address=7,baud=19200,live=-250" << "" << 7 << 19200 << -250
                                                 << false << 10;
        QTest::newRow("blanks separate too, case ignored") << "ADDRESS=9  live=error" << "" << 9 << 9600 << -2048
                                                          << false << 10;
        QTest::newRow("a flag and a timing") << "silent turnaround=40" << "" << 1 << 9600 << 253 << true << 40;
        QTest::newRow("a comment ends the words") << "address=5 # live=7" << "" << 5 << 9600 << 253 << false << 10;
        QTest::newRow("a later word wins") << "address=5,address=6" << "" << 6 << 9600 << 253 << false << 10;
        // On refused rows the columns after the error are fillers: moduleWords returns before it
        // fetches them.
        QTest::newRow("station 0 is no module's own")
            << "address=0" << "address wants a number from 1 to 247, not \"0\"" << 0 << 0 << 0 << false << 0;
        QTest::newRow("a rate the module lacks") << "baud=56000" << "baud must be one of the module's rates" << 0 << 0
                                                 << 0 << false << 0;
        QTest::newRow("a word it does not know") << "colour=red" << "colour is not a module setting" << 0 << 0 << 0
                                                 << false << 0;
        QTest::newRow("a setting without its value") << "address" << "address wants a value (key=value)" << 0 << 0 << 0
                                                     << false << 0;
        QTest::newRow("a flag with a value") << "silent=yes" << "silent is a flag and takes no value" << 0 << 0 << 0
                                             << false << 0;
        // The noise stands before the sensor it needs and is still accepted, so that need can't be
        // judged until the words are all read. The live value stays 253: naming a sensor doesn't
        // change it by itself here.
        QTest::newRow("a sensor, its noise and the ignored offset in any order")
            << "sensor-noise=0.2 ignore-offset sensor=20.5" << "" << 1 << 9600 << 253 << false << 10;
        QTest::newRow("a sensor and a live value")
            << "sensor=20,live=7" << "live and sensor both set the live value; give one" << 0 << 0 << 0 << false << 0;
        QTest::newRow("noise without a sensor") << "sensor-noise=0.1" << "sensor-noise needs a sensor" << 0 << 0 << 0
                                                << false << 0;
        QTest::newRow("a sensor not a number") << "sensor=warm"
                                               << "sensor wants a number from -100000 to 100000, not \"warm\"" << 0 << 0
                                               << 0 << false << 0;
        QTest::newRow("not a number") << "live=warm"
                                      << "live wants a number from -32768 to 32767 or \"error\", not \"warm\"" << 0 << 0
                                      << 0 << false << 0;
    }
    void otherReadsWord_data()
    {
        QTest::addColumn<QString>("spec");
        // The enum is held as an int so that -1 can mark a refused word; no OtherReads value may
        // be -1.
        QTest::addColumn<int>("how");   // -1: refused
        QTest::newRow("answered by default") << "" << int(Module::OtherReads::Answer);
        QTest::newRow("refused with an exception") << "other-reads=exception" << int(Module::OtherReads::Exception);
        QTest::newRow("refused by silence") << "other-reads=Silent" << int(Module::OtherReads::Silent);
        QTest::newRow("an unknown way") << "other-reads=maybe" << -1;
    }
    void otherReadsWord()
    {
        QFETCH(QString, spec);
        QFETCH(int, how);
        BusModule m;
        QString why;
        QCOMPARE(ApplyModuleWords(SplitModuleSpec(spec), m, &why), how >= 0);
        if (how >= 0)
            QCOMPARE(int(m.module.otherReads()), how);
        else
            QCOMPARE(why, QStringLiteral("other-reads wants answer, exception or silent"));
    }

    void moduleWords()
    {
        QFETCH(QString, spec);
        QFETCH(QString, error);
        BusModule m;
        QString why;
        const bool ok = ApplyModuleWords(SplitModuleSpec(spec), m, &why);
        // The message is compared before the result, so a wrongly refused row fails with the
        // reason in its output. On success the text must stay empty.
        QCOMPARE(why, error);
        QCOMPARE(ok, error.isEmpty());
        if (!ok)
            return;
        QFETCH(int, station);
        QFETCH(int, rate);
        QFETCH(int, live);
        QFETCH(bool, silent);
        QFETCH(int, turnaroundMs);
        QCOMPARE(int(m.module.station()), station);
        QCOMPARE(m.module.lineRate(), rate);
        QCOMPARE(int(m.module.liveValue()), live);
        QCOMPARE(m.faults.silent, silent);
        QCOMPARE(int(m.turnaround.count()), turnaroundMs);
        // The search for sensor= doesn't match sensor-noise=, where other letters come before the
        // equals sign. One accepted row names a sensor, so its 20.5 and 0.2 stand here as
        // literals; another such row would need columns for them.
        QCOMPARE(m.module.hasSensor(), spec.contains(QLatin1String("sensor=")));
        if (m.module.hasSensor()) {
            QCOMPARE(m.module.sensorOptions()->value, 20.5);
            QCOMPARE(m.module.sensorOptions()->noise, 0.2);
            QVERIFY(m.module.sensorOptions()->ignoresOffset);
        }
    }

    void busFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");  // after "FILE"
        QTest::addColumn<QList<int>>("stations");
        QTest::newRow("one a line, comments and blanks skipped")
            << "# the boiler house\n\naddress=3 live=100\n  address=4,baud=19200  # far end\naddress=5\n" << ""
            << QList<int>{3, 4, 5};
        // Blank lines count: address=300 stands on the third line, hence :3:. The first line is
        // good, yet no station is expected, so a failed read must leave no modules behind.
        QTest::newRow("the bad line is named") << "address=3\n\naddress=300\n"
                                               << ":3: address wants a number from 1 to 247, not \"300\""
                                               << QList<int>{};
        QTest::newRow("only comments") << "# nothing yet\n" << ": no module in the file" << QList<int>{};
    }
    void busFile()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QList<int>, stations);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bus.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        BusModule defaults;
        // None of the lines mentions the input type, so finding 3 in every module shows that each
        // began with these defaults.
        defaults.module.setInputType(3);
        std::vector<BusModule> modules;
        QString why;
        QCOMPARE(ReadBusFile(path, defaults, modules, &why), error.isEmpty());
        QCOMPARE(why, error.isEmpty() ? QString() : path + error);
        QList<int> got;
        for (const BusModule &m : modules) {
            got << m.module.station();
            QCOMPARE(*m.module.registerValue(reg::kInput), quint16(3));  // the defaults hold where not said
        }
        QCOMPARE(got, stations);
    }

    // Two transmitters at once: where their bytes overlap the line carries
    // them ORed; the end of each frame is still reported, with its sender.
    void overlappingTransmittersGarble_data()
    {
        QTest::addColumn<int>("secondStartUs");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("bytes");
        // Each byte takes 1042 µs. Starting together, 01 with 30 gives 31, 02 with 31 gives 33,
        // and 03 with 30 gives 33.
        QTest::newRow("same start: every byte ORed") << 0 << QByteArray("\x31\x33\x33", 3) << 3;
        QTest::newRow("within a byte: still ORed") << 500 << QByteArray("\x31\x33\x33", 3) << 3;
        // One byte later, the first 01 and the last 30 travel alone: 02 with 30 gives 32, 03 with
        // 31 gives 33, and the line holds four bytes.
        QTest::newRow("one byte later: shifted by one") << 1042 << QByteArray("\x01\x32\x33\x30", 4) << 4;
        // The first frame is over after 3126 µs. The gap up to 10000 µs adds no bytes, so the size
        // is six.
        QTest::newRow("after the first: nothing garbled") << 10000 << QByteArray("\x01\x02\x03\x30\x31\x30", 6) << 6;
    }
    void overlappingTransmittersGarble()
    {
        QFETCH(int, secondStartUs);
        QFETCH(QByteArray, line);
        QFETCH(int, bytes);
        using Clock = PacedQueue::Clock;
        // The queue gets its times as arguments, so the epoch will do as a start and the test
        // doesn't wait. In the latest row the last byte ends about 13 ms in, so at one second
        // due() returns the whole line.
        const Clock::time_point t0{};
        const std::chrono::microseconds step{1042};
        PacedQueue q;
        q.overlay(QByteArray("\x01\x02\x03", 3), t0, step, PacedQueue::Tag::ReplyEnd, 0);
        q.overlay(QByteArray("\x30\x31\x30", 3), t0 + std::chrono::microseconds(secondStartUs), step,
                  PacedQueue::Tag::ReplyEnd, 2);
        QCOMPARE(int(q.size()), bytes);
        QCOMPARE(q.due(t0 + 1s), line);
        const auto marks = q.written(q.size());
        // The last argument of each overlay comes back as the sender, 0 and 2, even where both
        // frames end on the same byte. The inner parentheses keep the macro from splitting at the
        // commas in the braces.
        QCOMPARE(marks, (std::vector<PacedQueue::Mark>{{PacedQueue::Tag::ReplyEnd, 0}, {PacedQueue::Tag::ReplyEnd, 2}}));
    }

    // Addressed, each module answers alone; at station 0 all at the
    // client's rate answer at once and the CRC fails; a module at another
    // rate hears nothing until the client changes to its rate.
    void addressedAndStationZero_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<QByteArray>("expected");  // empty: silence
        QTest::newRow("station 1 alone") << 1 << readAnswer(1, 0x0111);
        QTest::newRow("station 3 alone") << 3 << readAnswer(3, 0x0444);
        QTest::newRow("a station nobody has") << 9 << QByteArray();
        QTest::newRow("a module at another rate") << 4 << QByteArray();
        // Asked at station 0, a module answers with 0 in the station byte, not its own number. The
        // three answers differ only in value and CRC, so the first five bytes come out as 00 03 02
        // 07 77.
        QTest::newRow("station 0: three at once, ORed")
            << 0 << ored({readAnswer(0, 0x0111), readAnswer(0, 0x0222), readAnswer(0, 0x0444)});
    }
    void addressedAndStationZero()
    {
        QFETCH(int, station);
        QFETCH(QByteArray, expected);
        SimThread sim(threeAndOneElsewhere(), {});
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(request(static_cast<quint8>(station), "03 00 00 00 01")));
        if (expected.isEmpty()) {
            QVERIFY(client.silentFor(kSilence));
            return;
        }
        const QByteArray got = client.readBytes(int(expected.size()), kReplyWait);
        QCOMPARE(hex(got), hex(expected));
        QVERIFY(client.silentFor(kSilence));  // one frame's worth, not three
        // A single answer passes; three ORed ones must not, or a client could take 0x0777 for a
        // real reading.
        QCOMPARE(CheckCRC(got, static_cast<quint16>(got.size())), station != 0);
    }

    void otherRateAnswersAtItsRate()
    {
        SimThread sim(threeAndOneElsewhere(), {});
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B19200);
        QVERIFY(client.send(request(4, "03 00 00 00 01")));
        QCOMPARE(hex(client.readBytes(7, kReplyWait)), hex(readAnswer(4, 0x0888)));
        // Station 0 at 19200 reaches only that module: a clean answer.
        QVERIFY(client.send(request(0, "03 00 00 00 01")));
        QCOMPARE(hex(client.readBytes(7, kReplyWait)), hex(readAnswer(0, 0x0888)));
    }

    // A write reaches only the station addressed; a changed station is
    // answered at once at the new address and no longer at the old.
    void writeReachesOnlyItsModule()
    {
        SimThread sim(threeAndOneElsewhere(), {});
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        const QByteArray offset = request(2, "06 00 04 00 0F");
        QVERIFY(client.send(offset));
        // A register write is answered with an echo, so the expected bytes are the request itself.
        // Reading it first also keeps the look at the registers below from running ahead of the
        // write.
        QCOMPARE(hex(client.readBytes(8, kReplyWait)), hex(offset));
        // Indexes follow the vector given to SimThread, so 1 is station 2, which was sent 0F, that
        // is 15.
        for (std::size_t i = 0; i < 4; ++i)
            QCOMPARE(*sim.withModuleAt(i, [](Module &m) { return m.registerValue(reg::kOffset); }),
                     quint16(i == 1 ? 15 : 0));

        const QByteArray move = request(3, "06 00 01 00 08");
        QVERIFY(client.send(move));
        // The echo still carries station 3; the new address counts from the next request on.
        QCOMPARE(hex(client.readBytes(8, kReplyWait)), hex(move));
        QVERIFY(client.send(request(3, "03 00 00 00 01")));
        QVERIFY(client.silentFor(kSilence));
        QVERIFY(client.send(request(8, "03 00 00 00 01")));
        QCOMPARE(hex(client.readBytes(7, kReplyWait)), hex(readAnswer(8, 0x0444)));
    }

    // Each module keeps its own faults: one silent module does not silence
    // the others, and at station 0 only the others are on the line.
    void faultsArePerModule()
    {
        auto modules = threeAndOneElsewhere();
        modules[1].faults.silent = true;
        SimThread sim(modules, {});
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(request(2, "03 00 00 00 01")));
        QVERIFY(client.silentFor(kSilence));
        QVERIFY(client.send(request(1, "03 00 00 00 01")));
        QCOMPARE(hex(client.readBytes(7, kReplyWait)), hex(readAnswer(1, 0x0111)));
        QVERIFY(client.send(request(0, "03 00 00 00 01")));
        // 0x0111 and 0x0444 ORed give 0x0555; a bit of 0x0222 would show that station 2 had
        // answered.
        QCOMPARE(hex(client.readBytes(7, kReplyWait)), hex(ored({readAnswer(0, 0x0111), readAnswer(0, 0x0444)})));
    }

    void programServesABusFile()
    {
        QTemporaryDir dir;
        const QString bus = dir.filePath(QStringLiteral("bus.txt"));
        QFile f(bus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 273, 546 and 1092 are 0x0111, 0x0222 and 0x0444, so again no bits are shared. The third
        // module comes from --module, which adds to those of --bus and doesn't replace them.
        f.write("address=1 live=273\naddress=2 live=546\n");
        f.close();
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--bus"), bus, QStringLiteral("--module"), QStringLiteral("address=3,live=1092"),
                            QStringLiteral("--quiet")}),
                 qPrintable(sim.errorString()));
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(request(3, "03 00 00 00 01")));
        QCOMPARE(hex(client.readBytes(7, kReplyWait)), hex(readAnswer(3, 1092)));
        QVERIFY(client.send(request(0, "03 00 00 00 01")));
        QCOMPARE(hex(client.readBytes(7, kReplyWait)),
                 hex(ored({readAnswer(0, 273), readAnswer(0, 546), readAnswer(0, 1092)})));
        QVERIFY2(sim.stop(), qPrintable(sim.errorString()));
    }

    void programRefusesABadBus_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("missing file") << QStringList{QStringLiteral("--bus"), QStringLiteral("/nonexistent/bus.txt")};
        QTest::newRow("bad module words") << QStringList{QStringLiteral("--module"), QStringLiteral("address=1,colour=red")};
    }
    void programRefusesABadBus()
    {
        QFETCH(QStringList, arguments);
        SimProcess sim;
        QVERIFY(!sim.start(arguments));
        // start() could also fail because the program can't be run at all. Exit code 2 shows that
        // it ran and turned the arguments down.
        QVERIFY2(sim.errorString().contains(QLatin1String("exited with code 2")), qPrintable(sim.errorString()));
    }
};

QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
