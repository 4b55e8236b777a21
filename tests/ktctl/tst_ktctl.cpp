// ktctl run as a program against simulated modules over ptys: each command,
// each exit code, the machine output parsed back, and what reached the
// module checked on the module itself.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "codec/codec.h"
#include "ktsim/simthread.h"
#include "ktctlrun.h"
#include "silentpty.h"

using namespace kt;
using namespace kt::test;

namespace {

using Run = KtctlRun;

// A value inside a JSON document by its dotted path.
QJsonValue At(const QJsonValue &v, const char *path)
{
    // Each step goes through toObject(), which gives an empty object for anything that is not one,
    // so a path that leaves the document ends in an undefined value instead of a crash. Undefined
    // converts to 0, false or an empty string, but isNull() is false for it: a test for null
    // therefore also proves that the member is there. A key that itself holds a dot cannot be
    // reached.
    QJsonValue at = v;
    for (const QString &key : QString::fromLatin1(path).split(QLatin1Char('.')))
        at = at.toObject().value(key);
    return at;
}

// Reads the simulator's own register, past ktctl altogether, so it shows what reached the module
// and not what ktctl claims. An address without a register reads as 0xFFFF, which is none of the
// literal values the tests expect.
quint16 Reg(sim::SimThread &line, quint16 address) { return line.registerValue(address).value_or(0xFFFF); }

// The module of the misbehaving-line cases: every value it answers with
// differs from the others and from the defaults (station 5, input J,
// interval 7 s, protocol 2, 31.2 °C inside, 25.3 °C live), so a value
// credited to the wrong request shows in what is printed.
sim::Module TellingModule(bool autoSend = false)
{
    sim::Module m;
    m.setStation(5);
    m.setInputType(1);                 // J
    m.setInterval(7);
    // The register counts protocols from 0 while the user counts from 1, so this 1 is printed and
    // written as protocol 2.
    m.setProtocol(1);
    // Temperature and live value are held in tenths: 312 is printed as 31.2 °C and 253 as 25.3 °C.
    m.setTemperature(312);
    m.setLiveValue(253);
    m.setAutoSend(autoSend);
    return m;
}

} // namespace

// The data tables carry LineFaults in their columns through Qt's meta-type system, and this makes
// the type known to it. The macro specialises a template of Qt's, so it has to stand at global
// scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(kt::sim::LineFaults)

class TestKtctl : public QObject
{
    Q_OBJECT
private slots:
    // What is refused before anything is sent, and how the tool says it.
    void usage_data()
    {
        // The exit code is 0 or 2 in this whole table: 2 is a command line refused as it stands.
        // For the rows with 0 the text column stays empty, since usage() then only asks that
        // something was printed.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("version") << QStringList{"--version"} << 0 << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "";
        QTest::newRow("command help") << QStringList{"write", "--help"} << 0 << "";
        QTest::newRow("help command") << QStringList{"help", "apply"} << 0 << "";
        QTest::newRow("no command") << QStringList{} << 2 << "Usage";
        QTest::newRow("unknown command") << QStringList{"frob"} << 2 << "unknown command";
        QTest::newRow("unknown option") << QStringList{"read", "--frob"} << 2 << "unknown option";
        QTest::newRow("another command's option") << QStringList{"read", "--csv"} << 2 << "belongs to the watch command";
        QTest::newRow("option without its value") << QStringList{"read", "--port"} << 2 << "wants a value";
        QTest::newRow("unknown name") << QStringList{"read", "speed", "--baud", "9600"} << 2 << "unknown name";
        // The offset is kept in tenths, and the bounds are -128 to 127 of them. 20 would be 200
        // tenths, so it is refused here and never cut down to fit.
        QTest::newRow("value out of range") << QStringList{"write", "offset=20", "--baud", "9600"} << 2 << "offset: 20 is outside -12.8..12.7";
        // 43000 is refused as a value for the module's baud register. The 56000 of a later row is
        // refused as the speed to open the port at, so the two rows go through different checks.
        QTest::newRow("not a rate the module takes") << QStringList{"write", "baud=43000", "--baud", "9600"} << 2 << "baud:";
        QTest::newRow("a reading written") << QStringList{"write", "live=3", "--baud", "9600"} << 2 << "reading";
        QTest::newRow("not NAME=VALUE") << QStringList{"write", "offset", "--baud", "9600"} << 2 << "NAME=VALUE";
        QTest::newRow("a setting twice") << QStringList{"write", "offset=1", "offset=2", "--baud", "9600"} << 2 << "twice";
        QTest::newRow("rate the port does not take") << QStringList{"read", "--baud", "56000"} << 2 << "56000";
        QTest::newRow("bad timeout") << QStringList{"read", "--timeout", "soon"} << 2 << "--timeout";
        QTest::newRow("bad input type") << QStringList{"read", "--input", "Q"} << 2 << "input";
        QTest::newRow("bad scan rate") << QStringList{"scan", "--rates", "9600,56000"} << 2 << "56000";
        QTest::newRow("apply without a file") << QStringList{"apply"} << 2 << "one file";
        QTest::newRow("apply a missing file") << QStringList{"apply", "/nonexistent/module.json"} << 2 << "module.json";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        auto line = StartModule();
        QVERIFY(line);
        // The port goes in front of the row's own arguments. That shows options are taken before
        // the command too, it leaves "no command" with options alone, and it lets the row ending
        // in a bare --port really end there. Port 1 has a working module behind it, so a request
        // sent by mistake would be answered and counted.
        const Run r = RunKtctl(QStringList{"--port", "1"} + args, PortSpec({{1, line->path()}}));
        QCOMPARE(r.code, code);
        if (code == 0)
            QVERIFY(!r.out.isEmpty());
        else
            QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // The counter is the simulator's, so a request that ktctl sent and did not mention would
        // still show. The cast gives both sides of the comparison the counter's type.
        QCOMPARE(line->stats().requests, std::uint64_t(0));   // nothing was sent
    }

    // The tool's help names every command, and the shell completion offers
    // them and parses.
    void helpAndCompletion()
    {
        const Run help = RunKtctl({"--help"}, QString());
        QCOMPARE(help.code, 0);
        QFile completion(QStringLiteral(KTCTL_COMPLETION));
        QVERIFY(completion.open(QIODevice::ReadOnly));
        const QByteArray script = completion.readAll();
        // A command added to ktctl belongs in this list as well: the loop checks the help text,
        // the completion script and the command's own --help for the names given here and for no
        // others.
        for (const char *command : {"ports", "scan", "read", "write", "dump", "apply", "watch", "calibrate", "report"}) {
            // The two spaces in front match an entry of the indented command list. Without them
            // "read" would also be found inside a word such as "reading".
            QVERIFY2(help.out.contains(QByteArray("  ") + command), command);
            QVERIFY2(script.contains(command), command);
            QCOMPARE(RunKtctl({command, "--help"}, QString()).code, 0);
        }
        QProcess bash;
        // With -n bash only parses the script and runs nothing, so a syntax error gives a non-zero
        // exit code without the completion being installed or called.
        bash.start(QStringLiteral("bash"), {QStringLiteral("-n"), completion.fileName()});
        QVERIFY(bash.waitForFinished(10000));
        QCOMPARE(bash.exitCode(), 0);
    }

    void ports()
    {
        auto line = StartModule();
        QVERIFY(line);
        // Port 4 is mapped to a device that does not exist. It has to stay in the list with its
        // reason, and the exit code is still 0, because listing a port that cannot be opened is no
        // failure of the listing.
        const Run r = RunKtctl({"ports", "--json"}, PortSpec({{1, line->path()}, {4, "/nonexistent/tty"}}));
        QCOMPARE(r.code, 0);
        const QJsonArray a = r.jsonArray();
        QCOMPARE(a.size(), 2);
        QCOMPARE(a[0]["port"].toString(), QStringLiteral("COM1"));
        QCOMPARE(a[0]["device"].toString(), line->path());
        QVERIFY(a[0]["openable"].toBool());
        QCOMPARE(a[1]["port"].toString(), QStringLiteral("COM4"));
        QVERIFY(!a[1]["openable"].toBool());
        QCOMPARE(a[1]["reason"].toString(), QStringLiteral("no such device"));
        const Run text = RunKtctl({"ports"}, PortSpec({{1, line->path()}, {4, "/nonexistent/tty"}}));
        QVERIFY(text.out.contains("COM4    /nonexistent/tty  cannot be opened: no such device"));
    }

    // A command that names its port asks the system for no port list: no
    // look at /sys/class (the list reads thousands of files there), neither for
    // a device path nor for a number the user's map holds. Listing does.
    void namedPortAsksNoPortList_data()
    {
        // The "how" column is a key that the test turns into arguments: "path" and "number" both
        // read the live value and differ only in how the port is named, "ports" runs the listing.
        // The listing row is the counter-check: it shows that a look at /sys/class would be seen
        // in the trace.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("asks");
        QTest::newRow("a device path") << "path" << false;
        QTest::newRow("a number of the user's map") << "number" << false;
        QTest::newRow("listing the ports") << "ports" << true;
    }
    void namedPortAsksNoPortList()
    {
        QFETCH(QString, how);
        QFETCH(bool, asks);
        // The trace is the only evidence this test has, so without strace it is skipped and not
        // passed.
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        auto line = StartModule();
        QVERIFY(line);
        QTemporaryDir config;
        // ktctl is pointed at this folder through XDG_CONFIG_HOME below, so the user's map it
        // reads is the one line written here and not the map of whoever runs the tests.
        QDir().mkpath(config.filePath("ktsetup"));
        QFile map(config.filePath("ktsetup/ports.conf"));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write("COM7=" + line->path().toLocal8Bit() + "\n");
        // Closed before ktctl starts, since the line may sit in QFile's buffer until then and the
        // other process would find an empty map.
        map.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // KTSETUP_PORTS hands ktctl a port map from outside, as watchEndsOnInterrupt() does. It is
        // taken out here so that COM7 can only come from the ports.conf just written.
        env.remove(QStringLiteral("KTSETUP_PORTS"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // LeakSanitizer cannot run under a tracer and fails the program at
        // exit; the sanitizer build's leak check is the other tests' job.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // Appended, so options already set for the sanitizer stay in force, and put last because a
        // later setting overrides an earlier one of the same name.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
        p.setProcessEnvironment(env);
        const QString trace = config.filePath("trace");
        // -f follows threads and child processes too, trace=%file keeps the calls that take a file
        // name, and -o sends the trace to a file so that it does not mix with ktctl's own error
        // output.
        QStringList args{QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=%file"), QStringLiteral("-o"), trace,
                         QStringLiteral(KTCTL_PROGRAM)};
        // The listing takes no port. The two reads differ in the last argument alone, so a
        // difference between their traces comes from how the port is named.
        if (how == "ports")
            args << "ports";
        else
            args << "read" << "live" << "--input" << "K" << "--baud" << "9600" << "--port"
                 << (how == "path" ? line->path() : QStringLiteral("COM7"));
        p.start(strace, args);
        QVERIFY(p.waitForFinished(30000));
        // strace ends with the exit code of the program it ran, so this is ktctl's own code.
        QCOMPARE(p.exitCode(), 0);
        if (how != "ports")
            QVERIFY2(p.readAllStandardOutput().startsWith("live"), qPrintable(p.readAllStandardError()));
        QFile t(trace);
        QVERIFY(t.open(QIODevice::ReadOnly));
        const QByteArray calls = t.readAll();
        // strace prints file names in quotes. The first pattern is an absolute path starting at
        // /sys/class, the second the bare name "class", as it appears when the folder is opened
        // relative to an open /sys. Either one counts as asking, and the listing row has to show
        // at least one.
        QCOMPARE(calls.contains("\"/sys/class") || calls.contains("\"class\""), asks);
        // Nor does any of them load what only some commands need, at a cost
        // at every start: Qt GUI (the report's PDF, drawn by its own
        // renderer), the MQTT client (watch --mqtt) and Qt Network (serial
        // device servers, in a module loaded at the first such port).
        for (const char *library : {"libQt6Gui.so", "libmosquitto.so", "libQt6Network.so", "ktnetserial"})
            QVERIFY2(!calls.contains(library), library);
    }

    void readEverything()
    {
        // The numbers below follow from the raw registers set here: -250 in hundredths is -2.5 and
        // is written out as -2.50, -15 in tenths is -1.5, and protocol 1 is shown as 2. The
        // station and the device temperature are left at the simulator's defaults, 1 and 25.1.
        sim::Module m;
        m.setInputType(8);       // millivolts: hundredths
        m.setLiveValue(-250);
        m.setOffset(-15);
        m.setProtocol(1);
        m.setInterval(30);
        auto line = StartModule(19200, m);
        QVERIFY(line);
        const Run r = RunKtctl({"read", "--json", "--port", "COM2", "--baud", "19200"}, PortSpec({{2, line->path()}}));
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o["port"].toString(), QStringLiteral("COM2"));
        QCOMPARE(o["baud"].toInt(), 19200);
        const QJsonObject v = o["values"].toObject();
        // Two readings (live and temperature) and seven settings. A read without names has to
        // print all of them.
        QCOMPARE(v.keys().size(), 9);
        QCOMPARE(At(v, "live.value").toDouble(), -2.5);
        QCOMPARE(At(v, "live.text").toString(), QStringLiteral("-2.50"));
        QCOMPARE(At(v, "live.unit").toString(), QStringLiteral("mV"));
        QCOMPARE(At(v, "temperature.value").toDouble(), 25.1);
        QCOMPARE(At(v, "station.value").toInt(), 1);
        QCOMPARE(At(v, "baud.value").toInt(), 19200);
        QCOMPARE(At(v, "input.value").toString(), QStringLiteral("-150MV~+150MV"));
        QCOMPARE(At(v, "offset.value").toDouble(), -1.5);
        QCOMPARE(At(v, "autosend.value").toBool(), false);
        // The protocol as the number a user writes and dump saves.
        QCOMPARE(At(v, "protocol.text").toString(), QStringLiteral("2"));
        QCOMPARE(At(v, "protocol.value").toInt(), 2);
        QCOMPARE(At(v, "interval.value").toInt(), 30);
        // The five-register block, two single reads and the sending group
        // in one read.
        QCOMPARE(line->stats().requests, std::uint64_t(4));
    }

    void readNamedWithErrorMark()
    {
        // The live register holds the mark for a failed measurement and not a number. That is an
        // answer like any other, so ktctl ends with 0 and shows the error where the value would
        // be.
        sim::Module m;
        m.setLiveValue(kErrorReading);
        auto line = StartModule(9600, m);
        QVERIFY(line);
        const Run r = RunKtctl({"read", "live", "temperature", "--port", "1", "--baud", "9600"}, PortSpec({{1, line->path()}}));
        QCOMPARE(r.code, 0);
        // Names are padded to twelve columns: "live" with eight spaces, "temperature" with one.
        // The whole output is compared, so any further line would fail the test.
        QCOMPARE(r.out, QByteArray("live        error reading\ntemperature 25.1 °C\n"));
        const Run j = RunKtctl({"read", "live", "--json", "--port", "1", "--baud", "9600", "--input", "K"},
                            PortSpec({{1, line->path()}}));
        QCOMPARE(j.code, 0);
        // In JSON the error is a flag of its own and the value is an explicit null, so a program
        // reading it cannot take the mark for a measurement. A value that was left out would be
        // undefined and fail the second check.
        QVERIFY(At(j.json(), "values.live.error").toBool());
        QVERIFY(At(j.json(), "values.live.value").isNull());
    }

    void readFindsTheRateItself()
    {
        auto line = StartModule(38400);
        QVERIFY(line);
        // No --baud is given, so ktctl has to look for the rate. The "baud" at the top of the
        // answer is the rate it found, the one under "values" is the register's content, and for a
        // module that answers the two have to agree.
        const Run r = RunKtctl({"read", "baud", "--json", "--port", "1"}, PortSpec({{1, line->path()}}));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.json()["baud"].toInt(), 38400);
        QCOMPARE(At(r.json(), "values.baud.value").toInt(), 38400);
    }

    void portAndAnswerFailures_data()
    {
        // Two kinds of failure with two exit codes: 3 when the port is not known or does not open,
        // 1 when it opens and no module answers. A script can tell a wrong port from a dead line
        // by the code alone.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("COM number not in the map") << QStringList{"read", "--port", "COM9", "--baud", "9600"} << 3 << "COM9: no such port";
        QTest::newRow("device that does not exist") << QStringList{"read", "--port", "/nonexistent/tty", "--baud", "9600"} << 3 << "no such device";
        QTest::newRow("a mapped port that does not open") << QStringList{"read", "--port", "COM5", "--baud", "9600"} << 3 << "COM5: /nonexistent/tty5: no such device";
        // The module runs at 9600 here, so a request at 19200 has no answer, just as on a silent
        // line. The rate was named, so ktctl reports the miss and does not go looking for another
        // rate.
        QTest::newRow("module at another rate") << QStringList{"read", "--port", "1", "--baud", "19200"} << 1 << "no answer";
        QTest::newRow("silent port, rate unknown") << QStringList{"read", "--port", "2"} << 1 << "COM2: no module answered";
        QTest::newRow("write to a silent port") << QStringList{"write", "offset=1", "--port", "2", "--baud", "9600", "--timeout", "30"} << 1 << "no answer";
    }
    void portAndAnswerFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        auto line = StartModule();
        QVERIFY(line);
        // The silent port is a real terminal that opens and never answers. It has to live until
        // ktctl has finished, since the port map below refers to it by path.
        test::SilentPty silent;
        const Run r = RunKtctl(args, PortSpec({{1, line->path()}, {2, silent.slave}, {5, "/nonexistent/tty5"}}));
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }

    void writeVerifiesAndFollowsTheRate()
    {
        auto line = StartModule(9600);
        QVERIFY(line);
        const QString ports = PortSpec({{1, line->path()}});
        // The rate is named first and still has to be written last. Once the module has changed
        // its rate, it no longer hears anything sent at the old one, so the other settings go out
        // while 9600 is still good.
        const Run r = RunKtctl({"write", "baud=19200", "offset=-1.5", "input=J", "autosend=on", "protocol=2", "interval=5",
                             "station=7", "--json", "--port", "1", "--baud", "9600"},
                            ports);
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QVERIFY(o["ok"].toBool());
        QCOMPARE(o["baud"].toInt(), 19200);   // where it ended: the module's new rate
        const QJsonArray w = o["written"].toArray();
        QCOMPARE(w.size(), 7);
        QCOMPARE(w.last()["name"].toString(), QStringLiteral("baud"));   // the rate last
        for (const QJsonValue &e : w)
            QVERIFY(e["verified"].toBool());
        // Registers hold codes, not what the user typed: 19200 is code 6, input J is 1, "on" is 1
        // and protocol 2 is 1. The offset -1.5 is -15 tenths, stored in sixteen bits as 65521,
        // hence the cast of a negative number on the next line.
        QCOMPARE(Reg(*line, reg::kBaud), quint16(6));
        QCOMPARE(Reg(*line, reg::kOffset), quint16(-15));
        QCOMPARE(Reg(*line, reg::kInput), quint16(1));
        QCOMPARE(Reg(*line, reg::kAutoSend), quint16(1));
        QCOMPARE(Reg(*line, reg::kProtocol), quint16(1));
        QCOMPARE(Reg(*line, reg::kInterval), quint16(5));
        QCOMPARE(Reg(*line, reg::kStation), quint16(7));
        // The rate the simulated line really runs at, apart from the register checked above: a
        // module could store the new code and stay at the old speed.
        QCOMPARE(line->withModule([](sim::Module &m) { return m.lineRate(); }), 19200);
        // And it answers there.
        const Run back = RunKtctl({"read", "offset", "--port", "1", "--baud", "19200"}, ports);
        QCOMPARE(back.code, 0);
        QCOMPARE(back.out, QByteArray("offset      -1.5\n"));
    }

    void refusalsAndFailedVerification_data()
    {
        // Each "kind" selects a way of misbehaving in the scripted module below. All rows end with
        // exit code 4, a module that answered and did not do what it was asked, as against 1 for
        // no answer.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("read refused") << "refuse" << QStringList{"read", "station"} << "the module refused: exception 04";
        QTest::newRow("write refused") << "refuse-write" << QStringList{"write", "station=3"} << "exception 03 (illegal data value)";
        QTest::newRow("refused with a code Modbus does not name")
            << "refuse-unnamed" << QStringList{"write", "station=3"} << "the module refused: exception 0a (exception code 0A)";
        // The scripted module answers reads with the value 1. That is station 1 in this row, and
        // in the next one it is the rate code 1, which stands for 600. So both texts name what was
        // really read back.
        QTest::newRow("value does not stick") << "forget" << QStringList{"write", "station=3"} << "verification failed: station reads back 1, not 3";
        QTest::newRow("value that does not stick, rate") << "forget" << QStringList{"write", "baud=19200"} << "baud reads back 600, not 19200";
        QTest::newRow("no contact after a rate change") << "deaf" << QStringList{"write", "baud=19200"} << "no contact at 19200";
    }
    void refusalsAndFailedVerification()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // Declared before the module, because the module's handler keeps a reference to it: locals
        // go in reverse order, so the handler is gone before the flag is.
        std::atomic<bool> deaf{false};
        // The handler gets each request as a whole frame and returns the frame to send, or nothing
        // to stay silent. Byte 1 is the Modbus function: 0x03 reads registers and 0x06 writes one.
        // The silence check has to come first, or the module would go on answering after the rate
        // change.
        ScriptedModule module([kind, &deaf](const QByteArray &req) -> QByteArray {
            if (deaf)
                return {};
            if (kind == QLatin1String("deaf") && req.at(1) == 0x06) {
                deaf = true;          // the echo, then silence at any rate
                return req;
            }
            // A Modbus refusal is the function code with its top bit set, followed by the
            // exception code: a refused 0x03 comes back as 0x83, a refused 0x06 as 0x86. The
            // checksum is added so that ktctl sees a valid frame that says no, and not a damaged
            // one.
            if (kind == QLatin1String("refuse"))
                return WithCrc(QByteArray::fromHex("0083") + QByteArray(1, 0x04));
            if (kind == QLatin1String("refuse-write") && req.at(1) == 0x06)
                return WithCrc(QByteArray::fromHex("008603"));
            if (kind == QLatin1String("refuse-unnamed") && req.at(1) == 0x06)
                return WithCrc(QByteArray::fromHex("00860A"));
            // The echo is exactly what a successful write returns. Only reading the register
            // again, which the line below answers with 1, shows that the value did not stay.
            if (kind == QLatin1String("forget") && req.at(1) == 0x06)
                return req;          // echoes, but keeps the old value
            return Answering(req, 1);
        });
        QVERIFY(!module.path().isEmpty());
        const Run r = RunKtctl(args + QStringList{"--port", "1", "--baud", "9600", "--timeout", "50"},
                            PortSpec({{1, module.path()}}));
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }

    // A write echoed with another value: the module did not take it. That
    // is a refusal, the write is not sent again, and nothing after it is.
    void differingEchoRefusedAndNotSentAgain()
    {
        // Counts every write frame that arrives, whatever register it is for, so both a repeated
        // station write and a rate write sent after it would raise the count.
        std::atomic<int> writes{0};
        ScriptedModule module([&writes](const QByteArray &req) -> QByteArray {
            if (req.at(1) != 0x06)
                return Answering(req, 1);
            ++writes;
            // The request is eight bytes, the last two its checksum. Keeping six leaves station,
            // function, register and value. Byte 5 is the low byte of the value, so flipping its
            // lowest bit turns 3 into 2, and the new checksum makes it a sound frame with another
            // value, not line noise that would justify asking again.
            QByteArray echo = req.left(6);
            echo[5] = char(echo.at(5) ^ 0x01);
            return WithCrc(echo);
        });
        QVERIFY(!module.path().isEmpty());
        const Run r = RunKtctl({"write", "baud=19200", "station=3", "--json", "--port", "1", "--baud", "9600", "--timeout", "50"},
                            PortSpec({{1, module.path()}}));
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains("writing station: the module did not take the value"), qPrintable(r.err));
        QCOMPARE(writes.load(), 1);   // the station's, once; the rate after it never sent
        const QJsonArray w = r.json()["written"].toArray();
        // The list holds what was attempted. The station is there as not verified, and the rate is
        // missing because the run stopped before it.
        QCOMPARE(w.size(), 1);
        QCOMPARE(w.at(0)["name"].toString(), QStringLiteral("station"));
        // The default of true makes a missing "verified" member fail the test. With the usual
        // default of false it would pass unnoticed.
        QCOMPARE(w.at(0)["verified"].toBool(true), false);
    }

    void dumpThenApplyToAnotherModule()
    {
        // Five settings are moved away from the defaults and the protocol is left alone. The
        // second module is at the defaults but runs at another rate, so the differences expected
        // further down are these five and the rate.
        sim::Module first;
        first.setStation(12);
        first.setOffset(7);
        first.setInputType(10);
        first.setAutoSend(true);
        first.setInterval(9);
        auto a = StartModule(9600, first);
        auto b = StartModule(19200);
        QVERIFY(a && b);
        const QString ports = PortSpec({{1, a->path()}, {2, b->path()}});
        const Run dump = RunKtctl({"dump", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(dump.code, 0);
        const QJsonObject file = QJsonDocument::fromJson(dump.out).object();
        QCOMPARE(file["format"].toString(), QStringLiteral("ktsetup-module-settings"));
        QCOMPARE(file["version"].toInt(), 1);
        QCOMPARE(file["port"].toString(), QStringLiteral("COM1"));
        QCOMPARE(file["device"].toString(), a->path());
        QVERIFY(QDateTime::fromString(file["saved"].toString(), Qt::ISODate).isValid());
        QCOMPARE(At(file, "settings.station").toInt(), 12);
        QCOMPARE(At(file, "settings.offset").toDouble(), 0.7);
        QCOMPARE(At(file, "settings.input").toString(), QStringLiteral("-20~+20MA"));
        // The live value is a reading and cannot be written, so it has no place in a file made to
        // be applied to a module.
        QVERIFY(!file["settings"].toObject().contains("live"));

        QTemporaryDir dir;
        const QString path = dir.filePath("module.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dump.out);
        // Closed so that the whole dump is on disk before the next ktctl process opens the file.
        f.close();

        // Dry run: the difference only, nothing written; 5 says it differs.
        const Run dry = RunKtctl({"apply", path, "--dry-run", "--json", "--port", "2", "--baud", "19200"}, ports);
        // Exit code 5 keeps "it differs" apart from success and from the failures, so a script can
        // use the dry run as a comparison.
        QCOMPARE(dry.code, 5);
        const QJsonArray diff = dry.json()["differences"].toArray();
        QStringList names;
        for (const QJsonValue &d : diff)
            names << d["name"].toString();
        // The protocol is missing because both modules hold the same one. The rate comes last, as
        // it does when written.
        QCOMPARE(names, (QStringList{"station", "input", "offset", "autosend", "interval", "baud"}));
        QCOMPARE(At(diff.last(), "module.value").toInt(), 19200);
        QCOMPARE(At(diff.last(), "file.value").toInt(), 9600);
        // Still the default station after the dry run, so nothing was written.
        QCOMPARE(Reg(*b, reg::kStation), quint16(1));

        // The module is addressed at its present 19200, and the file moves it to 9600. ktctl has
        // to follow it there to verify the rate, which is why the output ends by naming the new
        // rate.
        const Run apply = RunKtctl({"apply", path, "--port", "2", "--baud", "19200"}, ports);
        QCOMPARE(apply.code, 0);
        QVERIFY(apply.out.contains("station     1 -> 12  verified"));
        QVERIFY(apply.out.endsWith("now talking to COM2 at 9600\n"));
        // The registers of the two modules are compared directly, with no value passed through
        // ktctl's own reading or formatting.
        for (quint16 r : {reg::kStation, reg::kOffset, reg::kInput, reg::kAutoSend,
                          reg::kInterval, reg::kProtocol, reg::kBaud})
            QCOMPARE(Reg(*b, r), Reg(*a, r));

        // Applied again: nothing differs, nothing is written.
        const std::uint64_t before = b->stats().requests;
        // The file name "-" takes the settings from standard input. The port is opened at 9600
        // now, since the apply above has moved the module there.
        const Run again = RunKtctl({"apply", "-", "--port", "2", "--baud", "9600"}, ports, KtctlInput::Stdin(dump.out));
        QCOMPARE(again.code, 0);
        QVERIFY(again.out.contains("already holds every setting"));
        QCOMPARE(b->stats().requests - before, std::uint64_t(3));   // the reads alone
    }

    void badFilesSendNothing_data()
    {
        // The text is matched after the name of the source, so each row shows where in the file
        // the problem is: a line and column for broken JSON, a dotted path to the setting for a
        // bad value.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("says");
        // Deliberately left open: each row that uses it adds its own "settings" and the closing
        // braces. The row with the wrong version cannot use it and spells out the whole document.
        const QByteArray head = R"({"format": "ktsetup-module-settings", "version": 1, )";
        QTest::newRow("not JSON") << QByteArray("{ nope") << "line 1, column";
        QTest::newRow("wrong version") << QByteArray(R"({"format": "ktsetup-module-settings", "version": 9, "settings": {}})") << "version: 9 is not";
        QTest::newRow("out of range") << head + R"("settings": {"interval": 0}})" << "settings.interval: bad value 0";
        QTest::newRow("unknown name") << head + R"("settings": {"colour": 1}})" << "settings.colour: unknown name";
    }
    void badFilesSendNothing()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, says);
        auto line = StartModule();
        QVERIFY(line);
        const Run r = RunKtctl({"apply", "-", "--port", "1", "--baud", "9600"}, PortSpec({{1, line->path()}}), KtctlInput::Stdin(json));
        QCOMPARE(r.code, 2);
        // For standard input the source is named "-", just as it was given on the command line.
        QVERIFY2(r.err.contains(QStringLiteral("-: ") + says), qPrintable(r.err));
        QCOMPARE(line->stats().requests, std::uint64_t(0));
    }

    void watch()
    {
        auto line = StartModule();
        QVERIFY(line);
        const QString ports = PortSpec({{1, line->path()}});
        // Three polls give four lines, the header and one for each poll. The columns follow the
        // names in the order given, between the time and the status.
        const Run csv = RunKtctl({"watch", "live", "temperature", "--csv", "--every", "20", "--count", "3", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(csv.code, 0);
        const QList<QByteArray> lines = csv.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QByteArray("timestamp,live,temperature,status"));
        for (int i = 1; i < 4; ++i) {
            const QList<QByteArray> cells = lines[i].split(',');
            QCOMPARE(cells.size(), 4);
            QVERIFY(QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODateWithMs).isValid());
            QCOMPARE(cells[1], QByteArray("25.3"));
            QCOMPARE(cells[2], QByteArray("25.1"));
            QCOMPARE(cells[3], QByteArray("ok"));
        }
        // Without names watch shows the live value. In JSON each poll is a complete document on a
        // line of its own, so a reader can parse the output line by line while it grows. With
        // --every 0 the next poll follows without a pause.
        const Run json = RunKtctl({"watch", "--json", "--every", "0", "--count", "2", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(json.code, 0);
        const QList<QByteArray> polls = json.out.trimmed().split('\n');
        QCOMPARE(polls.size(), 2);
        for (const QByteArray &p : polls)
            QCOMPARE(At(QJsonDocument::fromJson(p).object(), "values.live.value").toDouble(), 25.3);
    }

    void watchEndsOnInterrupt()
    {
        auto line = StartModule();
        QVERIFY(line);
        // Run through QProcess directly, because the test needs the process number while ktctl is
        // still running. The port map is passed in KTSETUP_PORTS.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KTSETUP_PORTS"), PortSpec({{1, line->path()}}));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KTCTL_PROGRAM), {"watch", "--every", "50", "--port", "1", "--baud", "9600"});
        QVERIFY(p.waitForStarted());
        // Waiting for output makes sure that ktctl is already watching. A signal sent during its
        // start could arrive before it is ready to handle it and end the process the hard way.
        QVERIFY(p.waitForReadyRead(5000));   // the first poll's line
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(5000));
        // A process killed by a signal is reported as a crash. NormalExit with code 0 shows that
        // ktctl took the interrupt as the usual way to end a watch and left by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().contains("live 25.3 °C"));
    }

    void watchGoesOnThroughMissedAnswers()
    {
        // Answers every other request: each miss is a line, not the end.
        std::atomic<int> n{0};
        // The count starts at 0, so the requests 0 and 2 are answered and 1 and 3 are not. With no
        // retries each poll is one request, so polls and answers stay in step. A single retry
        // would get the next answer and hide the miss.
        ScriptedModule module([&n](const QByteArray &req) -> QByteArray {
            return n++ % 2 == 0 ? Answering(req, 253) : QByteArray();
        });
        const Run r = RunKtctl({"watch", "--csv", "--count", "4", "--every", "0", "--retries", "0", "--timeout", "40",
                             "--input", "K", "--port", "1", "--baud", "9600"},
                            PortSpec({{1, module.path()}}));
        // One answered poll is enough for exit code 0. The silent line further down, where every
        // poll is missed, ends with 1.
        QCOMPARE(r.code, 0);
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[1].endsWith(",25.3,ok"));
        // The live cell stays empty and the reason is in the status column, so every row has the
        // same number of cells.
        QVERIFY(lines[2].endsWith(",,no answer"));
        QVERIFY(lines[3].endsWith(",25.3,ok"));
        QVERIFY(lines[4].endsWith(",,no answer"));

        test::SilentPty silent;
        const Run none = RunKtctl({"watch", "--count", "2", "--every", "0", "--timeout", "20", "--input", "K",
                                "--port", "1", "--baud", "9600"},
                               PortSpec({{1, silent.slave}}));
        QCOMPARE(none.code, 1);
        QCOMPARE(none.out.count("no answer"), 2);
        // Two polls make two lines and nothing else on standard output: no repeated message for
        // the retries, no closing line.
        QCOMPARE(none.out.count('\n'), 2);
    }

    void scan()
    {
        // Settings of its own: the scan remembers where it found modules.
        QTemporaryDir config;
        // The changed variable is inherited by the ktctl processes started below. The guard puts
        // the old value back on the way out of the function, also when a failing check returns
        // early, so later tests do not use a folder that is gone.
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", savedConfig); });
        auto a = StartModule(115200);
        auto b = StartModule(2400);
        QVERIFY(a && b);
        test::SilentPty s1, s2;
        // The numbers have gaps, but the "ports" array of the result is indexed by position: 0 is
        // COM1, 1 is COM3, 2 is COM4, 3 is COM7 and 4 is COM9. The indices below count this way.
        const QString ports = PortSpec({{1, s1.slave}, {3, a->path()}, {4, s2.slave}, {7, b->path()}, {9, "/nonexistent/tty"}});
        const Run r = RunKtctl({"scan", "--all", "--json"}, ports);
        // COM9 does not open and two ports stay silent, yet the scan succeeds because it found a
        // module.
        QCOMPARE(r.code, 0);
        const QJsonArray modules = r.json()["modules"].toArray();
        QCOMPARE(modules.size(), 2);
        QCOMPARE(modules[0]["port"].toString(), QStringLiteral("COM3"));
        QCOMPARE(modules[0]["baud"].toInt(), 115200);
        QCOMPARE(At(modules[0], "registers.live.value").toDouble(), 25.3);
        QCOMPARE(At(modules[0], "registers.baud.value").toInt(), 115200);
        QCOMPARE(modules[0]["input"].toString(), QStringLiteral("K"));
        QCOMPARE(modules[1]["port"].toString(), QStringLiteral("COM7"));
        QCOMPARE(modules[1]["baud"].toInt(), 2400);
        const QJsonArray tried = r.json()["ports"].toArray();
        QCOMPARE(tried.size(), 5);
        QVERIFY(!tried[4]["opened"].toBool());
        // The likely rates first: COM3 tried 9600, 19200, 38400, then answered.
        QCOMPARE(tried[1]["tried"].toArray().size(), 4);
        // COM1 never answers, so the scan goes through all its ten rates there before giving the
        // port up.
        QCOMPARE(tried[0]["tried"].toArray().size(), 10);

        // Without --all the scan ends at the first module: COM3 at 115200
        // answers long before COM7's 2400 is tried.
        const Run first = RunKtctl({"scan", "--json"}, ports);
        QCOMPARE(first.code, 0);
        QCOMPARE(first.json()["modules"].toArray().size(), 1);
        QCOMPARE(At(first.json()["modules"].toArray().at(0), "port").toString(), QStringLiteral("COM3"));
        QVERIFY(At(first.json()["ports"].toArray().at(3), "stopped").toBool());
        // The rate found last time is tried first.
        QCOMPARE(At(first.json()["ports"].toArray().at(1), "tried").toArray().size(), 1);

        // --ports takes a list that may mix port names and device paths. Both entries here lead to
        // the same device, and the line printed carries the COM name.
        const Run text = RunKtctl({"scan", "--ports", "COM3," + a->path()}, ports);
        QCOMPARE(text.code, 0);
        QVERIFY(text.out.startsWith("COM3    " + a->path().toLocal8Bit() + "  115200  live 25.3 °C, station 1, reserved 0, baud 115200, offset 0"));
    }

    void scanFindsNothing_data()
    {
        // Nothing found has two exit codes: 1 when at least the ports could be listened to, 3 when
        // none of them opened.
        QTest::addColumn<bool>("silentPorts");
        QTest::addColumn<int>("code");
        QTest::newRow("silent ports") << true << 1;
        QTest::newRow("no port opens") << false << 3;
    }
    void scanFindsNothing()
    {
        QFETCH(bool, silentPorts);
        QFETCH(int, code);
        test::SilentPty s1, s2;
        const QString ports = silentPorts ? PortSpec({{1, s1.slave}, {2, s2.slave}}) : PortSpec({{1, "/nonexistent/a"}});
        // Two rates instead of the full list keep the wait on the silent ports short.
        const Run r = RunKtctl({"scan", "--rates", "115200,57600", "--json"}, ports);
        QCOMPARE(r.code, code);
        QVERIFY(r.json()["modules"].toArray().isEmpty());
        QVERIFY(r.err.contains("0 modules found"));
        const Run empty = RunKtctl({"scan"}, QString());
        QCOMPARE(empty.code, 3);
    }

    // Calibration against the simulated sensor: the exit code for each way
    // it ends, what reached the module, and the as-found/as-left printed.
    void calibrate_data()
    {
        // The expected offset is the reference minus the measured value, rounded to tenths. 100 -
        // 101.2 gives -12, and -40.0 - -38.6 gives -14. 4 - 3.81 is 0.19 and rounds to 2, while
        // 25.02 - 25.0 is 0.02 and rounds to 0, so nothing is written. For 10 against 30 it would
        // be 200 tenths, past the limit of 127.
        QTest::addColumn<int>("input");
        QTest::addColumn<double>("measured");
        QTest::addColumn<double>("noise");
        QTest::addColumn<bool>("ignoresOffset");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("offsetAfter");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");   // how the problem's English begins
        QTest::newRow("K reading high: passed") << 0 << 101.2 << 0.03 << false << "100" << 0 << -12 << "passed" << "";
        QTest::newRow("negative reference") << 0 << -38.6 << 0.0 << false << "-40.0" << 0 << -14 << "passed" << "";
        QTest::newRow("4-20 mA reading low") << 11 << 3.81 << 0.002 << false << "4" << 0 << 2 << "passed" << "";
        QTest::newRow("already there: nothing written") << 0 << 25.0 << 0.0 << false << "25.02" << 0 << 0 << "unchanged" << "";
        // The offset is stored but has no effect on the reading. The register therefore holds 10
        // although the calibration failed, and only the readings taken after the write reveal it.
        QTest::newRow("module ignores its offset") << 0 << 24.0 << 0.0 << true << "25" << 4 << 10 << "not-reached"
                                                   << "after the write the module reads 24.00 °C, 1.00 °C from the reference (at most ";
        QTest::newRow("past the range: nothing written") << 0 << 10.0 << 0.0 << false << "30" << 2 << 0 << "out-of-range"
                                                         << "needs an offset of 20.0, outside -12.8..12.7: nothing written";
        QTest::newRow("noisy: nothing written") << 0 << 25.0 << 1.0 << false << "26" << 1 << 0 << "not-settled"
                                                << "readings have not settled: spread ";
    }
    void calibrate()
    {
        QFETCH(int, input);
        QFETCH(double, measured);
        QFETCH(double, noise);
        QFETCH(bool, ignoresOffset);
        QFETCH(QString, reference);
        QFETCH(int, code);
        QFETCH(int, offsetAfter);
        QFETCH(QString, status);
        QFETCH(QString, error);
        sim::Module m;
        m.setInputType(input);
        sim::SensorOptions so;
        so.value = measured;
        so.noise = noise;
        so.ignoresOffset = ignoresOffset;
        // A fixed seed gives the noisy rows the same noise on each run, so whether the readings
        // settle does not depend on chance.
        so.seed = 3;
        m.setSensor(so);
        auto line = StartModule(9600, m);
        QVERIFY(line);
        const QString ports = PortSpec({{1, line->path()}});
        const QStringList common{"--port", "1", "--baud", "9600", "--samples", "10", "--settle", "50"};
        // One row's reference is "-40.0". It is passed as an argument of its own, so ktctl has to
        // take it as the option's value in spite of the leading minus.
        const Run r = RunKtctl(QStringList{"calibrate", "--json", "--reference", reference} + common, ports);
        QCOMPARE(r.code, code);
        const QJsonObject o = r.json();
        QCOMPARE(o["status"].toString(), status);
        QCOMPARE(o["reference"].toDouble(), reference.toDouble());
        QCOMPARE(At(o, "asFound.offset").toDouble(), 0.0);
        QCOMPARE(At(o, "asFound.samples").toInt(), 10);
        // The module gives its value in tenths, up to 0.05 off, and the noise comes on top. For
        // the first row that allows 3 * 0.03 + 0.06 = 0.15 around 101.2.
        QVERIFY(std::abs(At(o, "asFound.mean").toDouble() - measured) < 3 * noise + 0.06);
        // The register is unsigned. The cast brings the sign back: 65524 becomes -12.
        QCOMPARE(int(static_cast<qint16>(*line->registerValue(reg::kOffset))), offsetAfter);
        // There is an as-left figure whenever the calibration got as far as judging the result,
        // also when nothing had to be written. When it stops before that, out of range or not
        // settled, the member has to be absent, not filled with zeros.
        QCOMPARE(o.contains("asLeft"), status == "passed" || status == "not-reached" || status == "unchanged");
        if (code == 0) {
            // The offset moves in steps of 0.1, so the best one can still leave up to 0.05. The
            // spread of the readings is allowed on top, and 1e-6 absorbs floating-point rounding.
            // In the 4-20 mA row 3.81 + 0.2 leaves 4.01, which is 0.01 off.
            QVERIFY(std::abs(At(o, "asLeft.mean").toDouble() - reference.toDouble()) <= 0.05 + At(o, "asLeft.spread").toDouble() + 1e-6);
            QCOMPARE(At(o, "asLeft.offset").toDouble(), offsetAfter / 10.0);
        } else {
            // Only the beginning is compared, because some of the messages go on with figures that
            // depend on the readings. The check after it asks that the error output carries the
            // same sentence as the JSON.
            QVERIFY2(o["error"].toString().startsWith(error), qPrintable(o["error"].toString()));
            QVERIFY2(r.err.contains(o["error"].toString()), qPrintable(r.err));
        }
        // "Written" says that the module was changed, not that it went well: it is true for a
        // calibration that missed the reference, so the user knows that the offset is no longer
        // the one found.
        QCOMPARE(o["written"].toBool(), status == "passed" || status == "not-reached");

        // The same as text, on a module put back as it was found.
        line->setRegister(reg::kOffset, 0);
        const Run t = RunKtctl(QStringList{"calibrate", "--reference", reference} + common, ports);
        QCOMPARE(t.code, code);
        QVERIFY2(t.out.contains("as found  offset   0.0  mean "), t.out.constData());
        QCOMPARE(t.out.contains("as left"), o.contains("asLeft"));
        QVERIFY2(t.out.contains(code == 0 ? QByteArray("passed") : "FAILED: " + error.toUtf8()), t.out.constData());
    }

    void calibrateUsage_data()
    {
        // The options for port and rate are added by the test, so each row shows only what is
        // wrong with it. The last row puts a calibrate option on another command, which is refused
        // and not ignored.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no reference") << QStringList{"calibrate"} << "calibrate wants --reference";
        QTest::newRow("reference not a number") << QStringList{"calibrate", "--reference", "warm"} << "--reference wants a number";
        QTest::newRow("one sample") << QStringList{"calibrate", "--reference", "1", "--samples", "1"} << "--samples wants a number from 2 to 1000";
        QTest::newRow("samples for another command") << QStringList{"read", "--samples", "5"} << "--samples belongs to the calibrate command";
    }
    void calibrateUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        auto line = StartModule();
        QVERIFY(line);
        const Run r = RunKtctl(args + QStringList{"--port", "1", "--baud", "9600"}, PortSpec({{1, line->path()}}));
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QCOMPARE(line->stats().requests, std::uint64_t(0));
    }

    // A misbehaving module: late, answering twice, sending by itself at
    // random times or on its period, with its own address or with station 0
    // exactly like an answer. No value printed is ever another register's,
    // and a request that could not be answered says so.
    void misbehavingModule_data()
    {
        // A default LineFaults is a line without faults, so each row sets just the fault it is
        // about. Copies such as randomStation0 start from the random case and add one more to it.
        QTest::addColumn<sim::LineFaults>("faults");
        QTest::addColumn<int>("autoSendMs");   // 0: the module does not send by itself on a period
        using std::chrono::milliseconds;
        sim::LineFaults late105;
        late105.replyDelay = milliseconds(105);
        sim::LineFaults late650;
        late650.replyDelay = milliseconds(650);
        sim::LineFaults twice;
        twice.answerTwice = milliseconds(5);
        sim::LineFaults periodStation0;
        periodStation0.ownFramesAtStation0 = true;
        sim::LineFaults random;
        random.unaskedEvery = milliseconds(300);
        sim::LineFaults randomStation0 = random;
        randomStation0.ownFramesAtStation0 = true;
        sim::LineFaults twiceAndRandom = random;
        twiceAndRandom.answerTwice = milliseconds(5);
        QTest::newRow("late by 105 ms") << late105 << 0;
        QTest::newRow("late by 650 ms") << late650 << 0;
        QTest::newRow("answers twice, 5 ms apart") << twice << 0;
        QTest::newRow("sends by itself every 0.3 s, own address") << sim::LineFaults{} << 300;
        QTest::newRow("sends by itself every 0.3 s, station 0") << periodStation0 << 300;
        QTest::newRow("sends by itself at random, own address") << random << 0;
        QTest::newRow("sends by itself at random, station 0") << randomStation0 << 0;
        QTest::newRow("answers twice and sends by itself at random") << twiceAndRandom << 0;
    }
    void misbehavingModule()
    {
        QFETCH(sim::LineFaults, faults);
        QFETCH(int, autoSendMs);
        sim::LineOptions o;
        o.faults = faults;
        // The periodic rows need two things: the module's automatic sending switched on, through
        // TellingModule's argument, and the period here. For the other rows the period is 0 and
        // the sending is off.
        o.autoSendPeriod = std::chrono::milliseconds(autoSendMs);
        sim::SimThread line(TellingModule(autoSendMs > 0), o);
        QString why;
        QVERIFY2(line.start(&why), qPrintable(why));
        // The complete lines a correct read may print. Because every value differs, a value
        // credited to the wrong request gives a line that is not in this set.
        const QSet<QByteArray> truth{"temperature 31.2 °C", "input       J", "interval    7 s",
                                     "protocol    2", "station     5"};
        // The module's own frames fall at another moment of each read, so one run alone would show
        // little. The line is not restarted between the runs.
        for (int run = 0; run < 3; ++run) {
            const Run r = RunKtctl({"read", "temperature", "input", "interval", "protocol", "station", "--port", "1",
                                 "--baud", "9600"},
                                PortSpec({{1, line.path()}}));
            // A miss is allowed on such a line, so 0 and 1 both pass. What is not allowed is a
            // wrong value, checked line by line below.
            QVERIFY2(r.code == 0 || r.code == 1, qPrintable(r.err));
            const QList<QByteArray> lines = r.out.trimmed().split('\n');
            // Splitting an empty output gives one empty entry, which is why an empty line is let
            // through.
            for (const QByteArray &l : lines)
                QVERIFY2(l.isEmpty() || truth.contains(l), l.constData());
            if (r.code == 0)
                QCOMPARE(lines.size(), 5);
            else   // the miss is said
                QVERIFY2(r.err.contains("no answer") || r.err.contains("corrupt"), qPrintable(r.err));
        }
        // The same promise for a long run of polls: each of the forty rows ends with the true
        // interval or names its miss. The exit code is left out, since it depends on how many
        // polls were missed.
        const Run w = RunKtctl({"watch", "interval", "--every", "20", "--count", "40", "--port", "1", "--baud", "9600"},
                            PortSpec({{1, line.path()}}));
        int rows = 0;
        for (const QByteArray &l : w.out.trimmed().split('\n')) {
            if (l.isEmpty())
                continue;
            ++rows;
            QVERIFY2(l.endsWith("interval 7 s") || l.contains("no answer") || l.contains("corrupt"), l.constData());
        }
        QCOMPARE(rows, 40);   // every sample shown, or its miss
    }

    // `read` spends the wait behind each one-register answer writing the
    // next read (-v: one line a frame, in the order the line saw them).
    void readWritesTheNextReadWhileAnAnswerIsHeld()
    {
        sim::SimThread line;
        QString why;
        QVERIFY2(line.start(&why), qPrintable(why));
        const Run r = RunKtctl({"-v", "read", "--port", "1", "--baud", "9600"}, PortSpec({{1, line.path()}}));
        QCOMPARE(r.code, 0);
        QStringList frames;
        for (const QString &l : r.err.split(QLatin1Char('\n'))) {
            // A line holds at most one of the two arrows, and indexOf gives -1 for the missing
            // one, so the larger result is the position of the one that is there. Lines without a
            // frame give -1 and are passed over.
            const qsizetype at = std::max(l.indexOf(QLatin1String(" > ")), l.indexOf(QLatin1String(" < ")));
            // From the arrow on, 13 characters are the arrow, a space and the first four bytes: ">
            // 00 03 00 05" for a request, with the register in the last two, and "< 00 03 0A 00"
            // for an answer, with its byte count in the third.
            if (at >= 0)
                frames << l.mid(at + 1, 13);
        }
        // Two requests stand before the first answer: that is the overlap the test is about. The
        // answers keep the order of the requests, as their byte counts show: 02 for one register,
        // then 0A for the block of five, and in the second group 02 and then 06 for three.
        QCOMPARE(frames, (QStringList{"> 00 03 00 05", "> 00 03 00 00", "< 00 03 02 00", "< 00 03 0A 00",
                                      "> 00 03 00 07", "> 00 03 00 0A", "< 00 03 02 00", "< 00 03 06 00"}));
    }

    // Reading everything, where each one-register read has the next read
    // written while it waits for the line behind its answer, against a
    // module sending its live value by itself at random times (with station
    // 0 exactly like an answer, or its own address): no line ever shows
    // another register's value, and a miss is said.
    void readEverythingBesideOwnFrames_data()
    {
        QTest::addColumn<sim::LineFaults>("faults");
        // Whether some run must read everything. Own frames at station 0
        // that the module sends while it is about to answer go out right
        // behind the answer, identical to it: nothing tells which of the two
        // answers, so such a read is asked again, and with frames this dense
        // most runs give up on one register and say so (printing nothing).
        // There the point is only that nothing wrong is printed.
        QTest::addColumn<bool>("completes");
        using std::chrono::milliseconds;
        sim::LineFaults station0;
        station0.unaskedEvery = milliseconds(80);
        station0.ownFramesAtStation0 = true;
        sim::LineFaults ownAddress;
        ownAddress.unaskedEvery = milliseconds(80);
        // Starts as a copy of the station 0 case, so this row has the dense own frames and the
        // doubled answers together.
        sim::LineFaults twice = station0;
        twice.answerTwice = milliseconds(5);
        QTest::newRow("own frames at random, station 0") << station0 << false;
        QTest::newRow("own frames at random, own address") << ownAddress << true;
        QTest::newRow("own frames at random, station 0, answers twice") << twice << true;
    }
    void readEverythingBesideOwnFrames()
    {
        QFETCH(sim::LineFaults, faults);
        QFETCH(bool, completes);
        const sim::Module m = TellingModule();
        const QSet<QByteArray> truth{"live        25.3 °C", "temperature 31.2 °C", "station     5",
                                     "baud        9600",    "input       J",       "offset      0",
                                     "autosend    off",     "protocol    2",       "interval    7 s"};
        int whole = 0;
        int lines = 0;
        for (std::uint32_t run = 1; run <= 8; ++run) {
            sim::LineOptions o;
            o.faults = faults;
            // A slow module, and the own frames at another phase each run:
            // the first of them often falls between a request and its
            // answer, where it looks like that answer.
            o.turnaround = std::chrono::milliseconds(60);
            // The seed is the number of the run, so the eight runs differ from each other and each
            // comes out the same phase when the test is repeated.
            o.seed = run;
            sim::SimThread line(m, o);
            QString why;
            QVERIFY2(line.start(&why), qPrintable(why));
            const Run r = RunKtctl({"read", "--port", "1", "--baud", "9600"}, PortSpec({{1, line.path()}}));
            QVERIFY2(r.code == 0 || r.code == 1, qPrintable(r.err));
            for (const QByteArray &l : r.out.trimmed().split('\n')) {
                QVERIFY2(l.isEmpty() || truth.contains(l), l.constData());
                // Counts the values printed over all runs, for the summary line only. No check
                // depends on it.
                lines += l.isEmpty() ? 0 : 1;
            }
            if (r.code == 0) {
                // Exit code 0 means that nothing was left out: all nine lines have to be there,
                // not merely the ones that worked.
                QCOMPARE(r.out.trimmed().split('\n').size(), 9);
                ++whole;
            } else {
                QVERIFY2(r.err.contains("no answer") || r.err.contains("corrupt"), qPrintable(r.err));
            }
        }
        qInfo("%d of 8 runs read everything, %d values printed", whole, lines);
        // Only one of the eight runs has to be complete, since every run may lose a register on
        // such a line. Where the table says false even none will do, as long as all the checks
        // above held.
        if (completes)
            QVERIFY(whole > 0);
    }

    // The report as a process: every item in the file, read back with
    // pdftotext from the PDF, in English and in Chinese, and as HTML.
    void report_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("items");
        // The live register is left at its default 253, which the 4-20 mA input type shows as
        // 0.2530 mA. The angle brackets in the technician's name check the escaping: a PDF has to
        // show them as typed, and the HTML source has to hold them as entities.
        const QStringList common{"COM1", "9600", "17", "0.2530 mA", "25.10 °C", "1.0.0", "Zhang <Wei>", "bath 2, probe 3"};
        QTest::newRow("PDF in English") << "r.pdf" << "en"
            << common + QStringList{"Commissioning report", "Report time", "Program version", "Technician", "Remarks",
                                    "Module COM1, station 17", "Port", "Baud rate", "Commissioned", "Settings", "As found",
                                    "As left", "Station address", "Offset", "-1.5", "Input type", "+4~+20MA",
                                    "Automatic sending", "off", "Sending protocol", "Sending interval", "10", "Readings",
                                    "Live value", "Device temperature", "Last", "Min", "Max", "Mean", "Count",
                                    "Calibration", "Not calibrated in this session", "Line statistics", "Requests",
                                    "Answers", "No answer"};
        QTest::newRow("PDF in Chinese") << "r.pdf" << "zh"
            << common + QStringList{"调试报告", "报告时间", "程序版本", "技术员", "备注", "模块 COM1, 站地址 17", "串口",
                                    "波特率", "调试时间", "设置", "调试前", "调试后", "站地址", "偏移值", "-1.5", "输入类型",
                                    "+4~+20MA", "自动发送", "关闭", "读数", "实时数据", "设备温度", "最新", "最小", "最大",
                                    "平均", "次数", "校准", "本次未校准", "通讯统计", "请求", "应答", "无应答"};
        QTest::newRow("HTML") << "r.html" << "en"
            << QStringList{"Commissioning report", "COM1", "Zhang &lt;Wei&gt;", "Module COM1, station 17", "-1.5", "+4~+20MA"};
    }
    void report()
    {
        QFETCH(QString, file);
        QFETCH(QString, lang);
        QFETCH(QStringList, items);
        sim::Module m;
        m.setStation(17);
        m.setOffset(-15);
        m.setInputType(11);
        m.setInterval(10);
        auto line = StartModule(9600, m);
        QVERIFY(line);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        const Run r = RunKtctl({"report", "--output", path, "--technician", "Zhang <Wei>", "--remarks", "bath 2, probe 3",
                             "--lang", lang, "--port", "1", "--baud", "9600"},
                            PortSpec({{1, line->path()}}));
        QCOMPARE(r.code, 0);
        QString text;
        if (file.endsWith(".pdf")) {
            QFile pdf(path);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QVERIFY(pdf.read(5) == "%PDF-");
            QProcess fonts;
            fonts.start(QStringLiteral("pdffonts"), {path});
            QVERIFY(fonts.waitForFinished(10000));
            // pdffonts prints two heading lines before its table, and mid(2) drops them. An empty
            // rest would mean that the PDF has no text in fonts at all.
            const QStringList fontLines = QString::fromUtf8(fonts.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).mid(2);
            QVERIFY(!fontLines.isEmpty());
            // The column for embedding is counted from the end, because the type, such as "CID
            // TrueType", may contain spaces. The last five fields are embedded, subset, unicode
            // and the two numbers of the object.
            for (const QString &f : fontLines)   // every font embedded
                QVERIFY2(f.simplified().split(' ').value(f.simplified().split(' ').size() - 5) == QLatin1String("yes"), qPrintable(f));
            // The document's title, as a reader's window and file list show
            // it, is the report's name in the report's language.
            QProcess info;
            info.start(QStringLiteral("pdfinfo"), {path});
            QVERIFY(info.waitForFinished(10000));
            const QString title = lang == QLatin1String("zh") ? QStringLiteral("调试报告") : QStringLiteral("Commissioning report");
            const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
            // MultilineOption lets ^ and $ match at each line of the output, so the title has to
            // be exactly this and not just begin with it.
            QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("^Title:\\s+") + title + QLatin1Char('$'),
                                                          QRegularExpression::MultilineOption)),
                     qPrintable(infoText));
            QProcess p;
            // -layout keeps the cells of a table row on one line, and the final "-" sends the text
            // to standard output instead of a file.
            p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
            QVERIFY(p.waitForFinished(10000));
            QCOMPARE(p.exitCode(), 0);
            // The text layer spells some CJK characters as their radicals
            // and "ff" as a ligature; compatibility normalisation undoes both.
            text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).simplified();
        } else {
            QFile html(path);
            QVERIFY(html.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(html.readAll());
        }
        // Items are looked for one by one, with the full text in the message. In the PDF text all
        // runs of spaces were reduced to one, so an item is found whatever the column widths are.
        // The HTML is searched as source, with its markup.
        for (const QString &item : items)
            QVERIFY2(text.contains(item), qPrintable(item + QStringLiteral(" not in: ") + text));
    }

    void reportRefused_data()
    {
        // All of these are found before the module is read: the module is ready on port 1, and its
        // request count has to stay at 0. So a long read is not wasted on a report that could not
        // be written.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("no output") << QStringList{"report"} << 2 << "report wants --output";
        QTest::newRow("a folder") << QStringList{"report", "--output", "/tmp"} << 2 << "/tmp: ";
        QTest::newRow("a language it lacks") << QStringList{"report", "--output", "x.pdf", "--lang", "fr"} << 2 << "--lang wants en or zh";
    }
    void reportRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        auto line = StartModule();
        QVERIFY(line);
        const Run r = RunKtctl(args + QStringList{"--port", "1", "--baud", "9600"}, PortSpec({{1, line->path()}}));
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QCOMPARE(line->stats().requests, std::uint64_t(0));
    }

    void reportOfASilentModuleIsNotWritten()
    {
        // An empty answer is silence. ktctl ends with 1 as for any unanswered read, and no file
        // may appear, not even an empty one that could be taken for a report.
        ScriptedModule module([](const QByteArray &) { return QByteArray(); });
        QTemporaryDir dir;
        const QString path = dir.filePath("r.pdf");
        const Run r = RunKtctl({"report", "--output", path, "--port", "1", "--baud", "9600", "--timeout", "50"},
                            PortSpec({{1, module.path()}}));
        QCOMPARE(r.code, 1);
        QVERIFY(!QFile::exists(path));

    }

    // ktctl copied to a folder of its own, beside a renderer that is
    // missing or fails: the PDF is not written, and ktctl says why with the
    // exit code of a file not written. A missing renderer is said before
    // the module is asked anything; an HTML report needs none.
    void reportWithoutItsRenderer_data()
    {
        QTest::addColumn<QString>("renderer");   // a script in its place; empty: none
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("asked");
        QTest::newRow("missing") << "" << "r.pdf" << 3 << "r.pdf: not written: the PDF renderer is missing" << false;
        QTest::newRow("missing, HTML asked for") << "" << "r.html" << 0 << "" << true;
        // Two lines on the error output: the last one is taken as the reason, and what a library
        // may have printed before it is not in the message expected. The next two rows give no
        // reason, so ktctl has to describe the failure itself, by the crash or by the exit code.
        QTest::newRow("failing with its reason")
            << "echo 'Qt says something first' >&2; echo 'disk full (No space left on device)' >&2; exit 3"
            << "r.pdf" << 3 << "r.pdf: not written: disk full (No space left on device)" << true;
        QTest::newRow("crashing") << "kill -SEGV $$" << "r.pdf" << 3 << "crashed" << true;
        QTest::newRow("failing without a word") << "exit 7" << "r.pdf" << 3 << "failed (exit 7)" << true;
    }
    void reportWithoutItsRenderer()
    {
        QFETCH(QString, renderer);
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(QString, says);
        QFETCH(bool, asked);
        QTemporaryDir bin;
        const QString ktctl = bin.filePath(QStringLiteral("ktctl"));
        // ktctl looks for its renderer beside itself. Alone in this folder it finds none, or just
        // the script written below, never the real one from the build.
        QVERIFY(QFile::copy(QStringLiteral(KTCTL_PROGRAM), ktctl));
        if (!renderer.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("ktreport-pdf")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + renderer.toUtf8() + "\n");
            // Closed before use for two reasons: the text has to be on disk, and Linux refuses to
            // run a file that is still open for writing.
            script.close();
            // A file created by QFile is not executable, so the owner's permission is added to the
            // ones it has.
            QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        }
        auto line = StartModule();
        QVERIFY(line);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        KtctlInput in;
        in.program = ktctl;
        const Run r = RunKtctl({"report", "--output", path, "--port", "1", "--baud", "9600"}, PortSpec({{1, line->path()}}), in);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // The file may exist only when ktctl reported success, so a failed renderer leaves nothing
        // under the name the user asked for.
        QCOMPARE(QFile::exists(path), code == 0);
        // Whether the module was asked tells when the failure was noticed: a missing renderer
        // before the reading, a failing one only after it, when there was something to render.
        QCOMPARE(line->stats().requests > 0, asked);
    }

    // ktctl copied to a folder of its own, without its network routines'
    // module: a serial device server cannot be reached, and ktctl says why
    // (exit 3, as for a port that does not open); a device still works.
    void networkPortWithoutItsModule()
    {
        QTemporaryDir bin;
        const QString ktctl = bin.filePath(QStringLiteral("ktctl"));
        QVERIFY(QFile::copy(QStringLiteral(KTCTL_PROGRAM), ktctl));
        KtctlInput in;
        in.program = ktctl;
        // The message has to name the missing module, so that the user does not look for the fault
        // in the network or the server.
        const Run net = RunKtctl({"read", "live", "--port", "tcp://127.0.0.1:9", "--baud", "9600"}, QStringLiteral("none"), in);
        QCOMPARE(net.code, 3);
        QVERIFY2(net.err.contains("network ports need the module ktnetserial"), qPrintable(net.err));
        auto line = StartModule();
        QVERIFY(line);
        // The counter-check with the same copied program: it reads a local device without the
        // module, so the failure above is due to the network port alone.
        const Run device = RunKtctl({"read", "live", "--port", line->path(), "--baud", "9600"}, QStringLiteral("none"), in);
        QCOMPARE(device.code, 0);
    }

    // The renderer on its own: what it cannot do it says in one line, and
    // it leaves no file behind.
    void rendererRefuses_data()
    {
        QTest::addColumn<QStringList>("args");   // "OUT" stands for the output's path
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        // 2 is a wrong call and 3 a file that could not be handled, the same meaning these codes
        // have in ktctl.
        QTest::newRow("no arguments") << QStringList{} << 2 << "Usage: ktreport-pdf";
        QTest::newRow("one argument") << QStringList{"OUT"} << 2 << "Usage: ktreport-pdf";
        QTest::newRow("no such HTML") << QStringList{"/nonexistent/report.html", "OUT"} << 3
                                      << "the report's HTML could not be read";
    }
    void rendererRefuses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("r.pdf"));
        // The output's path is known only once the temporary folder exists, so the table holds a
        // placeholder. QFETCH gave the test its own copy of the list, and changing it leaves the
        // table as it is.
        args.replaceInStrings(QStringLiteral("OUT"), out);
        QProcess p;
        p.start(QStringLiteral(KTREPORT_PDF_PROGRAM), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), code);
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // The reason has to be the last line, since that is the one ktctl passes on to the user.
        // Lines before it are allowed.
        QVERIFY2(lines.last().startsWith(says), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(!QFile::exists(out));
    }

    void verboseShowsFrames()
    {
        auto line = StartModule();
        QVERIFY(line);
        const Run r = RunKtctl({"read", "station", "-v", "--port", "1", "--baud", "9600"}, PortSpec({{1, line->path()}}));
        QCOMPARE(r.code, 0);
        // The request in full: station 0, function 03, register 1, one register, then the two
        // bytes of the checksum. The port's name stands in front of each frame.
        QVERIFY2(r.err.contains("COM1 > 00 03 00 01 00 01 D4 1B"), qPrintable(r.err));
        QVERIFY2(r.err.contains("COM1 < "), qPrintable(r.err));
        // Standard output holds the value and nothing more: the frames go to the error output, so
        // -v can be added without disturbing a program that reads the result.
        QCOMPARE(r.out, QByteArray("station     1\n"));
    }
};

// Creates a QCoreApplication only, so the tests need no display. The include after it brings in
// the code moc generates for the Q_OBJECT class, which is defined in this source file and not in a
// header. Without it the program does not link.
QTEST_GUILESS_MAIN(TestKtctl)
#include "tst_ktctl.moc"
