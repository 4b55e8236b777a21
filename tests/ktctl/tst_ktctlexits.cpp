// ktctl's promises to scripts, tried as a process: output that does not
// arrive is a failure, a lost port ends a watch with 3, a dry run says by
// its code whether anything differs, settings files that are not what they
// claim are refused before anything is sent, and values the module does
// not define are never shown as a meaning they do not have.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "codec/codec.h"
#include "ktsim/simthread.h"
#include "ktctlrun.h"
#include "serial/qtserialio.h"

using namespace kt;
using namespace kt::test;

namespace {

using Run = KtctlRun;

// ktctl inside a shell line (a pipe, a closed descriptor); the code is
// ktctl's own (pipefail).
Run Shell(const QString &line, const QString &ports)
{
    QProcessEnvironment env = KtctlEnvironment(ports);
    env.insert(QStringLiteral("KTCTL"), QStringLiteral(KTCTL_PROGRAM));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -o pipefail; ") + line});
    Run r;
    // A line still running after 20 seconds is killed and its output dropped. The second wait lets
    // the process end before p is destroyed.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// An object left open after a comma: whoever uses it must add at least one member and the closing
// brace.
const QByteArray kHead = R"({"format": "ktsetup-module-settings", "version": 1, )";

} // namespace

// Tests that need a module start their own, so registers, faults and the count of requests begin
// afresh; a count of 0 then proves that nothing was sent.
class TestKtctlExits : public QObject
{
    Q_OBJECT
private slots:
    // Output that did not arrive is exit 6 with the reason; a reader that
    // stops on purpose is not a failure.
    void outputThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        const QString read = "\"$KTCTL\" read --port 1 --baud 9600";
        // On Linux each write to /dev/full fails with ENOSPC. With buffered output that may show
        // only at the last flush, so a program that ignores the result of flushing would end with
        // 0.
        QTest::newRow("dump to a full disk") << "\"$KTCTL\" dump --port 1 --baud 9600 > /dev/full" << 6 << "No space left on device";
        QTest::newRow("read to a full disk") << read + " > /dev/full" << 6 << "No space left on device";
        QTest::newRow("read --json to a full disk") << read + " --json > /dev/full" << 6 << "No space left on device";
        QTest::newRow("watch to a full disk")
            << "\"$KTCTL\" watch --every 0 --count 5 --port 1 --baud 9600 > /dev/full" << 6 << "No space left on device";
        QTest::newRow("help to a full disk") << "\"$KTCTL\" --help > /dev/full" << 6 << "No space left on device";
        // The shell closes descriptor 1 before ktctl starts, so there is no disk error to report
        // and only the general text is expected.
        QTest::newRow("stdout closed") << read + " >&-" << 6 << "could not be written";
        // This watch has no --count and would run on; it ends because head goes away after two
        // lines and a later write finds the pipe closed. That must count as success.
        QTest::newRow("a reader that stops early")
            << "\"$KTCTL\" watch --every 0 --port 1 --baud 9600 | head -n 2 > /dev/null" << 0 << "";
        QTest::newRow("the whole output read") << read + " | cat > /dev/null" << 0 << "";
    }
    void outputThatCannotBeWritten()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        QFETCH(QString, says);
        auto module = StartModule();
        QVERIFY(module);
        const Run r = Shell(line, PortSpec(module->path()));
        QCOMPARE(r.code, code);
        if (!says.isEmpty())
            QVERIFY2(r.err.contains(says), qPrintable(r.err));
        else
            QVERIFY2(!r.err.contains("could not be written"), qPrintable(r.err));
    }

    void watchEndsWithThreeWhenThePortIsLost()
    {
        auto module = StartModule();
        QVERIFY(module);
        QProcess p;
        p.setProcessEnvironment(KtctlEnvironment(PortSpec(module->path())));
        p.start(QStringLiteral(KTCTL_PROGRAM), {"watch", "--every", "50", "--port", "1", "--baud", "9600"});
        QVERIFY(p.waitForStarted());
        // The first line proves that the port was opened. Without this wait the hang-up could come
        // before the open, and a failed open gives 3 as well, so the test could pass for the wrong
        // reason.
        QVERIFY(p.waitForReadyRead(5000));   // the first poll's line
        module->hangUp();                    // the adapter pulled out
        QVERIFY(p.waitForFinished(10000));
        // The exit code means nothing after a crash, so a normal end is checked first. Without
        // --count the watch has no end of its own, and the lost port has to bring it.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 3);
    }

    void dryRunSaysWhetherAnythingDiffers()
    {
        auto module = StartModule();
        QVERIFY(module);
        const QString ports = PortSpec(module->path());
        QTemporaryDir dir;
        const QString path = dir.filePath("m.json");
        QVERIFY(RunKtctl({"dump", "--port", "1", "--baud", "9600"}, ports, KtctlInput::OutputTo(path)).code == 0);
        const Run same = RunKtctl({"apply", path, "--dry-run", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(same.code, 0);
        // The register is changed behind ktctl's back: the file was dumped with interval 1 and the
        // module now holds 9. The expected line gives the module's value first and the file's
        // second.
        module->setRegister(sim::reg::kInterval, 9);
        const Run differs = RunKtctl({"apply", path, "--dry-run", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(differs.code, 5);
        QVERIFY2(differs.out.contains("interval    9 -> 1"), differs.out.constData());
        const Run json = RunKtctl({"apply", path, "--dry-run", "--json", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(json.code, 5);
        // ok is true beside exit code 5: a difference is a result and not an error, so the two
        // must not be tied together.
        QVERIFY(QJsonDocument::fromJson(json.out).object().value("ok").toBool());
        QCOMPARE(module->registerValue(sim::reg::kInterval), std::optional<quint16>(9));
    }

    // Files that are not settings files are refused at once, before a
    // single request; a FIFO without a writer does not hang.
    void settingsFilesRefused_data()
    {
        // kind is either a path used as it stands, such as /dev/zero, or a word for what the test
        // has to create. json is the content for "file"; the other kinds do not use it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("says");
        QTest::newRow("a device that never ends") << "/dev/zero" << QByteArray() << "not a regular file";
        QTest::newRow("a FIFO without a writer") << "fifo" << QByteArray() << "not a regular file";
        QTest::newRow("a folder") << "folder" << QByteArray() << "is a folder";
        QTest::newRow("1 MiB and a byte") << "big" << QByteArray() << "too large for a settings file (at most 1 MiB)";
        QTest::newRow("a duplicate key") << "file" << kHead + "\"settings\": {\"offset\": 1,\n \"offset\": 12}}"
                                         << "settings.offset: given twice (again on line 2)";
        QTest::newRow("a duplicate top-level key")
            << "file" << kHead + "\"settings\": {},\n\"settings\": {\"offset\": 1}}" << "settings: given twice";
        // The escape stands for the letter o, so the two keys are the same once decoded; comparing
        // the raw text of the keys would miss it.
        QTest::newRow("an escaped duplicate") << "file" << kHead + "\"settings\": {\"offset\": 1, \"\\u006fffset\": 2}}"
                                              << "settings.offset: given twice";
        // 1.25 is 12.5 tenths, between two values the register can hold. In tenths the accepted
        // range is -128 to 127, that of a signed byte.
        QTest::newRow("an offset finer than tenths") << "file" << kHead + "\"settings\": {\"offset\": 1.25}}"
                                                     << "accepted: -12.8..12.7 in steps of 0.1";
    }
    void settingsFilesRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, says);
        auto module = StartModule();
        QVERIFY(module);
        QTemporaryDir dir;
        QString path = kind;
        if (kind == "fifo") {
            path = dir.filePath("fifo");
            // A plain open for reading blocks on a FIFO until a writer comes, and none does here;
            // the limit on r.ms below catches a ktctl that waits.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            path = dir.path();
        } else if (kind == "big" || kind == "file") {
            path = dir.filePath("m.json");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray small = kHead + "\"settings\": {}}";
            // Spaces after the closing brace are allowed in JSON, so the big file is valid
            // settings padded to 1048576 + 1 = 1048577 bytes, and only its size can be the reason
            // for the refusal.
            f.write(kind == "big" ? small + QByteArray((1 << 20) + 1 - small.size(), ' ') : json);
            QCOMPARE(f.size(), kind == "big" ? qint64((1 << 20) + 1) : qint64(json.size()));
        }
        const Run r = RunKtctl({"apply", path, "--port", "1", "--baud", "9600"}, PortSpec(module->path()));
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QVERIFY2(r.ms < 5000, qPrintable(QString::number(r.ms)));
        // Zero requests shows that the file was judged before the line was used; exit code 2 alone
        // would not show it.
        QCOMPARE(module->stats().requests, std::uint64_t(0));
    }

    void aSavedThatIsNotADateIsSaidButLoads()
    {
        auto module = StartModule();
        QVERIFY(module);
        QTemporaryDir dir;
        const QString path = dir.filePath("m.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kHead + R"("saved": "yesterday", "settings": {"interval": 3}})");
        // Closed here so that the buffered text is in the file before ktctl opens it; f itself
        // lives to the end of the test.
        f.close();
        const Run r = RunKtctl({"apply", path, "--port", "1", "--baud", "9600"}, PortSpec(module->path()));
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains("saved: \"yesterday\" is not a date"), qPrintable(r.err));
        QCOMPARE(module->registerValue(sim::reg::kInterval), std::optional<quint16>(3));
    }

    void offsetFinerThanTenthsIsRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        // The value counts and not the number of digits: 1.25 is 12.5 tenths and refused, 1.20 is
        // 12 and taken, and -12.8 is the lowest value allowed.
        QTest::newRow("1.25 is refused") << "1.25" << 2;
        QTest::newRow("0.05 is refused") << "0.05" << 2;
        QTest::newRow("1.2 is taken") << "1.2" << 0;
        QTest::newRow("-12.8 is taken") << "-12.8" << 0;
        QTest::newRow("1.20 is taken") << "1.20" << 0;
    }
    void offsetFinerThanTenthsIsRefused()
    {
        QFETCH(QString, value);
        QFETCH(int, code);
        auto module = StartModule();
        QVERIFY(module);
        const Run r = RunKtctl({"write", "offset=" + value, "--port", "1", "--baud", "9600"}, PortSpec(module->path()));
        QCOMPARE(r.code, code);
        if (code == 2) {
            QVERIFY2(r.err.contains("offset: " + value + " is not a whole number of tenths (accepted: -12.8..12.7 in steps of 0.1)"),
                     qPrintable(r.err));
            QCOMPARE(module->stats().requests, std::uint64_t(0));
        }
    }

    // Every register holds 8: a rate code the module does not run at
    // (43000), an on/off and a protocol past their lists.
    void valuesTheModuleDoesNotDefine()
    {
        HoldingModule module(8);
        const QString ports = PortSpec(module.path());
        const Run read = RunKtctl({"read", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(read.code, 0);
        QVERIFY2(read.out.contains("baud        not valid (8)\n"), read.out.constData());
        QVERIFY(read.out.contains("autosend    not valid (8)\n"));
        QVERIFY(read.out.contains("protocol    not valid (8)\n"));
        // 8 is a valid station, so it is shown plainly beside the fields for which it is not: each
        // field is judged by its own rule.
        QVERIFY(read.out.contains("station     8\n"));
        // The line runs at 9600 because --baud says so. That rate must not be shown as the
        // module's own setting, whose register says something else.
        QVERIFY(!read.out.contains("9600"));
        const Run json = RunKtctl({"read", "baud", "--json", "--port", "1", "--baud", "9600"}, ports);
        const QJsonObject baud = QJsonDocument::fromJson(json.out).object()["values"].toObject()["baud"].toObject();
        // isNull() is false for an absent key, so value must be there and be null. In the same way
        // the default of true below makes an absent valid fail.
        QVERIFY(baud["value"].isNull());
        QCOMPARE(baud["valid"].toBool(true), false);
        QCOMPARE(baud["raw"].toInt(), 8);

        const Run dump = RunKtctl({"dump", "--port", "1", "--baud", "9600"}, ports);
        // The dump still writes the fields it understands, station among them, and exit code 4
        // says that some were left out.
        QCOMPARE(dump.code, 4);
        const QJsonObject settings = QJsonDocument::fromJson(dump.out).object()["settings"].toObject();
        QVERIFY(!settings.contains("baud"));
        QVERIFY(!settings.contains("autosend"));
        QVERIFY(!settings.contains("protocol"));
        QCOMPARE(settings["station"].toInt(), 8);
        QVERIFY2(dump.err.contains("baud: the module holds 8, which is not a valid value; left out of the file"),
                 qPrintable(dump.err));

        // An input type past the list (256) is not shown as K.
        HoldingModule wide(256);
        // 256 is 0x0100, so a read that kept only the low byte would take it for 0. The whole
        // register has to be judged.
        const Run input = RunKtctl({"read", "input", "--port", "1", "--baud", "9600"}, PortSpec(wide.path()));
        QVERIFY2(input.out.contains("input       not valid (256)"), input.out.constData());
    }

    void protocolIsANumber()
    {
        auto module = StartModule();
        QVERIFY(module);
        // The register counts protocols from 0 and the user sees them from 1, so 1 in the register
        // is protocol 2.
        module->setRegister(sim::reg::kProtocol, 1);
        const QString ports = PortSpec(module->path());
        const Run text = RunKtctl({"read", "protocol", "--port", "1", "--baud", "9600"}, ports);
        QCOMPARE(text.out, QByteArray("protocol    2\n"));
        const Run json = RunKtctl({"read", "protocol", "--json", "--port", "1", "--baud", "9600"}, ports);
        // toInt() gives 0 for a string, so this also checks that the JSON holds a number and not
        // the text of one.
        QCOMPARE(QJsonDocument::fromJson(json.out).object()["values"].toObject()["protocol"].toObject()["value"].toInt(), 2);
    }

    // A path given to --port that is no serial device is named so, by the
    // path the user gave; nothing is sent anywhere.
    void notASerialDevice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a regular file") << "file";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("the null device") << "/dev/null";
    }
    void notASerialDevice()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = kind;
        if (kind == "file") {
            path = dir.filePath("file");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "fifo") {
            path = dir.filePath("fifo");
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            path = dir.path();
        }
        const Run r = RunKtctl({"read", "--port", path, "--baud", "9600"}, QStringLiteral("none"));
        QCOMPARE(r.code, 3);
        // The whole of stderr is compared, so neither a COM number nor a second message may
        // appear.
        QCOMPARE(r.err, QStringLiteral("ktctl: %1: not a serial device\n").arg(path));
    }

    // A port another program holds, said in English whichever command
    // finds it so: the list, a scan, and the open of a read or a
    // calibration. The holder is this test, seen in /proc.
    void heldPortSaidInEnglish_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("onStdout");
        QTest::addColumn<QString>("said");   // %1 the device, %2 the holder
        // Listing succeeds even if a port is held, since saying so is its result: code 0, on
        // stdout. The commands that need the port end with 3 and say it on stderr.
        QTest::newRow("ports") << QStringList{"ports"} << 0 << true << "COM1    %1  cannot be opened: in use by %2\n";
        QTest::newRow("scan") << QStringList{"scan", "--rates", "9600"} << 3 << false << "ktctl: COM1: %1: in use by %2\n";
        QTest::newRow("read") << QStringList{"read", "station", "--port", "1", "--baud", "9600"} << 3 << false
                              << "ktctl: COM1: %1: in use by %2\n";
        QTest::newRow("read, by the device's path") << QStringList{"read", "station", "--port", "DEVICE", "--baud", "9600"} << 3
                                                    << false << "ktctl: %1: in use by %2\n";
        QTest::newRow("calibrate") << QStringList{"calibrate", "--reference", "25", "--port", "1", "--baud", "9600"} << 3
                                   << false << "ktctl: COM1: %1: in use by %2\n";
    }
    void heldPortSaidInEnglish()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(bool, onStdout);
        QFETCH(QString, said);
        SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        // The holder lives in this process and must keep the port open until ktctl has ended. A
        // pty takes the place of a real port, so no hardware is needed.
        QtSerialIo holder(PortMap::fromSpec("1=" + pty.slave, PortMap::Details::Skip));
        QCOMPARE(holder.sio_open(1), sio::kOk);
        args.replaceInStrings(QStringLiteral("DEVICE"), pty.slave);
        const Run r = RunKtctl(args, PortSpec(pty.slave));
        QCOMPARE(r.code, code);
        // The holder is expected under the name of this program, so renaming the test's executable
        // breaks the comparison.
        const QString expected = said.arg(pty.slave, QStringLiteral("tst_ktctlexits (pid %1)").arg(::getpid()));
        if (onStdout)
            QVERIFY2(QString::fromUtf8(r.out).contains(expected), r.out.constData());
        else
            QVERIFY2(r.err.startsWith(expected), qPrintable(r.err));   // first, before any summary
    }

    // Messages about a port named by its path use that path.
    void aPortGivenByItsPathIsNamedSo()
    {
        auto module = StartModule();
        QVERIFY(module);
        const Run r = RunKtctl({"write", "interval=300", "--port", module->path(), "--baud", "9600"}, QStringLiteral("none"));
        QCOMPARE(r.code, 2);
        const Run read = RunKtctl({"read", "station", "--json", "--port", module->path(), "--baud", "9600"}, QStringLiteral("none"));
        QCOMPARE(read.code, 0);
        QCOMPARE(QJsonDocument::fromJson(read.out).object()["port"].toString(), module->path());
        // The module goes silent only after the read above has succeeded. No retries and a timeout
        // of 50 ms keep the failing read short.
        module->setFaults([] {
            sim::LineFaults f;
            f.silent = true;
            return f;
        }());
        const Run silent = RunKtctl({"read", "station", "--retries", "0", "--timeout", "50", "--port", module->path(), "--baud", "9600"},
                                 QStringLiteral("none"));
        QCOMPARE(silent.code, 1);
        QVERIFY2(silent.err.startsWith("ktctl: " + module->path() + ": station: "), qPrintable(silent.err));
    }

    // -v: one line a frame, not a piece of one.
    void verboseIsOneLineAFrame()
    {
        auto module = StartModule();
        QVERIFY(module);
        const Run r = RunKtctl({"-v", "read", "station", "interval", "--port", "1", "--baud", "9600"}, PortSpec(module->path()));
        QCOMPARE(r.code, 0);
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        // The registers 0x0001 and 0x000B are not neighbours and take two requests, each with its
        // answer: 2 x 2 = 4 lines. A frame split over several lines would give more.
        QCOMPARE(lines.size(), 4);
        // Each frame whole on its line, then the time on the link's clock.
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("COM1 > 00 03 00 01 00 01 D4 1B  [")), qPrintable(lines.at(0)));
        // The answer by bytes: station 00, function 03, 02 data bytes, the value 00 01, then the
        // CRC 44 44. The value is the module's station, 1, although it was asked as station 0.
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("COM1 < 00 03 02 00 01 44 44  [")), qPrintable(lines.at(1)));
        QVERIFY(lines.at(2).startsWith("COM1 > 00 03 00 0B 00 01"));
        QVERIFY(lines.at(3).startsWith("COM1 < 00 03 02 "));
        // A scan's trace too.
        const Run scan = RunKtctl({"-v", "scan", "--rates", "9600", "--port", "1"}, PortSpec(module->path()));
        QCOMPARE(scan.code, 0);
        // 0A announces ten data bytes, which are five registers: 00 FD, 00 01, 00 00, 00 05 and 00
        // 00. Unlike a read's trace, the line names the rate and ends right after the CRC, without
        // a time.
        QVERIFY2(scan.err.contains("COM1 @9600 < 00 03 0A 00 FD 00 01 00 00 00 05 00 00 7A 62\n"), qPrintable(scan.err));
    }

    // Lines of the port map that are skipped are said once on stderr.
    void portMapLinesSaid()
    {
        // Four entries, of which the third is good. They are counted from 1 and the bad ones count
        // too, so the repeated COM3 is entry 4 and points back to entry 3.
        const Run r = RunKtctl({"ports"}, QStringLiteral("0=/dev/a;2=;3=/dev/c;3=/dev/d"));
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains("ktctl: KTSETUP_PORTS, entry 1: 0=/dev/a: the number must be 1 to 100\n"), qPrintable(r.err));
        QVERIFY(r.err.contains("ktctl: KTSETUP_PORTS, entry 2: 2=: no device after \"=\"\n"));
        QVERIFY(r.err.contains("entry 4: 3=/dev/d: the number was given before (entry 3)"));
        QCOMPARE(r.err.count("KTSETUP_PORTS"), 3);
        // When a number is given twice, the later device is used: COM3 is /dev/d and not /dev/c.
        QVERIFY(r.out.contains("COM3    /dev/d  cannot be opened: no such device"));
    }

    // watch --csv writes through the table writer: input types that look
    // like formulas are text.
    void watchCsvGuardsFormulas()
    {
        auto module = StartModule();
        QVERIFY(module);
        module->setRegister(sim::reg::kInput, 11);   // +4~+20MA
        const Run r = RunKtctl({"watch", "input", "offset", "--csv", "--every", "0", "--count", "1", "--port", "1", "--baud", "9600"},
                            PortSpec(module->path()));
        QCOMPARE(r.code, 0);
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        // The apostrophe in front makes a spreadsheet take the cell as text; a cell that begins
        // with + would be read as a formula.
        QVERIFY2(lines[1].contains(",'+4~+20MA,"), lines[1].constData());
    }
};

QTEST_MAIN(TestKtctlExits)
#include "tst_ktctlexits.moc"
