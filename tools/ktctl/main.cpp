// ktctl: KT20-M/KT30-M transmitter modules from the command line. Finds
// modules, reads and writes their settings by name, saves and applies them
// as files, and watches readings, on the same request/answer layer and
// register table as the window.
#include <QCoreApplication>
#include <QMap>
#include <QTranslator>
#include <clocale>
#include <cmath>
#include <cstdio>

#include "buildinfo.h"
#include "commission/report.h"
#include "protocol/registers.h"
#include "serial/consoleout.h"
#include "serial/portmapcheck.h"
#include "serial/ratetable.h"
#include "serial/usersettings.h"
#include "output.h"
#include "publish/mqttpublisher.h"
#include "session.h"

using namespace ktctl;

namespace {

// Goes to the output for --help and to stderr when no command is given. It is written out as it
// stands and not through arg(), so the percent signs of %APPDATA% need no care. The options and
// exit codes here are plain text: nothing ties them to the tables and ranges in main(), so a
// change there has to be made here too.
const char kUsageText[] =
    "Usage: ktctl [OPTIONS] COMMAND [ARGS]\n"
    "\n"
    "Sets up KT20-M/KT30-M transmitter modules over Modbus RTU.\n"
    "\n"
    "Commands:\n"
    "  ports                     list the port map: COM number, device, details, whether it opens\n"
    "  scan [--ports LIST] [--rates LIST] [--all]\n"
    "                            find the module: every port at once, likely rates first\n"
    "  read [NAME...]            read registers (default: all), decoded with units\n"
    "  write NAME=VALUE...       check, write, confirm and read back settings (baud last)\n"
    "  dump                      print the module's settings as a JSON file\n"
    "  apply FILE [--dry-run]    write what differs from FILE, each verified (baud last)\n"
    "  watch [NAME...] [--every MS] [--count N] [--csv] [--mqtt URL]\n"
    "                            poll and print a line per poll (default: live)\n"
    "  survey [--stations LIST] [--rates LIST]\n"
    "                            ask every station (1..247) of one line, list the modules\n"
    "  calibrate --reference R [--samples N] [--settle MS]\n"
    "                            set the zero offset so that the live value reads R\n"
    "  report --output FILE.pdf|FILE.html [--technician NAME] [--remarks TEXT] [--lang en|zh]\n"
    "                            the module's commissioning report\n"
    "\n"
    "Names: live, temperature, station, baud, input, offset, autosend, protocol, interval.\n"
    "Values as written: offset=-1.5 input=K baud=19200 autosend=on protocol=2 interval=5.\n"
    "\n"
    "Options:\n"
    "  --port COMn|DEVICE        the port: a COM number of the port map, or a device path\n"
    "  --baud RATE               the module's rate (found by scanning when left out)\n"
    "  --station N               address the module at station N (1..247) on a shared\n"
    "                            line; 0, the default, reaches any module alone on it\n"
    "  --json                    machine output on stdout\n"
    "  --timeout MS              wait this long for each answer (default: from the rate)\n"
    "  --retries N               requests repeated after no answer or a corrupt one (default 1)\n"
    "  --input TYPE              the module's input type, when known: the live value is\n"
    "                            scaled by it instead of reading it from the module\n"
    "  -v, --verbose             show every frame in hex on stderr\n"
    "  -h, --help                this text; with a command, the command's\n"
    "  --version                 the version\n"
    "\n"
    "Exit codes: 0 done; 1 the module did not answer; 2 bad usage or bad value (nothing\n"
    "sent); 3 the port could not be opened, does not exist or was lost; 4 the module\n"
    "refused, a verification failed, or the module holds a value it does not define;\n"
    "5 apply --dry-run: the module differs from the file; 6 the output could not be\n"
    "written (a full disk; a reader that closes the pipe early, as head does, is not a\n"
    "failure).\n"
    "\n"
    "The port map is KTSETUP_PORTS (\"1=/dev/ttyUSB0;3=/tmp/vport\") when set, else the\n"
    "user's ports.conf beside the settings (~/.config/ktsetup/ports.conf; on Windows\n"
    "%APPDATA%\\ktsetup\\ports.conf: lines COM5=/dev/ttyUSB0) and the system's serial\n"
    "ports (on Windows COMn is COMn). See ktctl(1).\n";

// The keys serve as the list of known commands as well: main() refuses a command that has no entry
// here. A new command therefore needs both its help text in this map and a line in the dispatch at
// the end of main(). The map is built at the first call and lives until the program ends, so the
// reference stays valid.
const QMap<QString, const char *> &CommandHelp()
{
    static const QMap<QString, const char *> help{
        {QStringLiteral("ports"),
         "Usage: ktctl ports [--json]\n\n"
         "Lists the port map: COM number, device, description, VID:PID, serial number, and\n"
         "whether the port can be opened (and why not: missing, permission with the usermod\n"
         "line, or busy).\n"},
        {QStringLiteral("scan"),
         "Usage: ktctl scan [--ports LIST] [--rates LIST] [--all] [--json] [--timeout MS]\n\n"
         "Finds modules. Every port (LIST: COM numbers or device paths, comma-separated;\n"
         "default --port, else every port of the port map) is probed at the same time, each\n"
         "through the rates (default 9600,19200,38400,115200,57600,4800,2400,1200,600,300,\n"
         "or --baud) until its first real answer (CRC-valid, not an echo of the probe).\n"
         "Prints port, device, rate and the five registers of the answer decoded. The scan\n"
         "ends at the first module found; --all probes every port to its end and lists\n"
         "every module.\n"
         "Exit 0 when a module was found, 1 when none answered, 3 when no port opened.\n"},
        {QStringLiteral("read"),
         "Usage: ktctl read [NAME...] [--port P] [--baud RATE] [--json]\n\n"
         "Reads the named registers (default: all) in as few requests as the module answers:\n"
         "the five-register block from 0000 and single reads for the rest. The live value is\n"
         "scaled by the module's input type; -2048 shows as an error reading.\n"},
        {QStringLiteral("write"),
         "Usage: ktctl write NAME=VALUE... [--port P] [--baud RATE] [--json]\n\n"
         "Checks every value against what the module accepts (nothing is sent if one is bad),\n"
         "writes each, confirms the echo, reads it back and compares. A baud change is written\n"
         "last; then ktctl follows the module to the new rate and proves contact.\n"
         "  station 1..247   baud 300..115200 (not 43000)   input K J R S T E B N\n"
         "  -150MV~+150MV -1~+1V -20~+20MA +4~+20MA   offset -12.8..12.7\n"
         "  autosend on|off   protocol 1|2   interval 1..255 (seconds)\n"},
        {QStringLiteral("dump"),
         "Usage: ktctl dump [--port P] [--baud RATE] > module.json\n\n"
         "Prints the module's settings (not its readings) as a versioned JSON file, with the\n"
         "time and the port they came from. ktctl apply and the window read it. A value\n"
         "the module does not define (rate code 8, an input type past the list) is left\n"
         "out with a warning, and the exit code is 4.\n"},
        {QStringLiteral("apply"),
         "Usage: ktctl apply FILE [--dry-run] [--port P] [--baud RATE] [--json]\n\n"
         "Reads FILE (refused with the problem and where: not JSON, wrong version, unknown\n"
         "names, values out of range; nothing is sent), reads the module, prints the\n"
         "difference and writes only what differs, the baud rate last, each verified by\n"
         "reading back. --dry-run prints the difference only and exits 0 when nothing\n"
         "differs, 5 when something does. FILE - reads stdin. FILE must be a regular file\n"
         "of at most 1 MiB; a name given twice is refused, as is an offset finer than\n"
         "tenths.\n"},
        {QStringLiteral("watch"),
         "Usage: ktctl watch [NAME...] [--every MS] [--count N] [--csv] [--json] [--mqtt URL]\n\n"
         "Polls the named registers (default: live) every MS milliseconds (default 1000) and\n"
         "prints one line per poll, CSV with --csv (timestamp, values, status), JSON lines\n"
         "with --json, until interrupted or N polls are done. A missed answer is a line that\n"
         "says so. Exit 0 unless no poll was answered (1), or the port was lost (3).\n"
         "--mqtt mqtt://HOST[:PORT]/TOPIC also publishes each poll's JSON object (as --json\n"
         "prints it) to TOPIC/<station> at QoS 0, over one connection made again whenever\n"
         "the broker goes away; readings taken meanwhile are held and sent when it is back,\n"
         "and each miss is said on stderr.\n"
         "--stats prints each station's line statistics at the end: answers, misses, CRC\n"
         "errors, exceptions, late answers, answer time mean, worst and histogram.\n"},
        {QStringLiteral("survey"),
         "Usage: ktctl --port PORT [--baud RATE] survey [--stations LIST] [--rates LIST] [--json]\n\n"
         "Asks each station of the line (1..247, or LIST such as 1-10,20) in turn, at the\n"
         "port's rate (--baud, default 9600) or at each of --rates, for its five-register\n"
         "block, and lists every module that answers: station, rate, live value, input\n"
         "type, device temperature. A silent station is given up as soon as the line\n"
         "allows (247 stations at 9600: about 15 s). Progress on stderr; Ctrl+C ends it\n"
         "early with what was found. Exit 0 when a module answered, 1 when none did.\n"},
        {QStringLiteral("report"),
         "Usage: ktctl report --output FILE.pdf|FILE.html [--technician NAME] [--remarks TEXT]\n"
         "                    [--lang en|zh]\n\n"
         "Reads everything from the module and writes its commissioning report: port, rate\n"
         "and station, its settings, its readings, the line's statistics, the time, this\n"
         "program's version, the technician and remarks. A name ending in .pdf gives a PDF\n"
         "(fonts embedded), any other an HTML file. English unless --lang zh. Exit 0 when\n"
         "written; 1 the module did not answer (nothing written) or not everything was\n"
         "read (written with what was); 3 the file could not be written.\n"},
        {QStringLiteral("calibrate"),
         "Usage: ktctl calibrate --reference R [--samples N] [--settle MS] [--json]\n\n"
         "Zero-offset calibration against a reference instrument reading R (in the live\n"
         "value's unit: degrees, mV or mA). Reads the live value N times (default 20),\n"
         "checks that the readings have settled, sets the offset to offset + (R - mean)\n"
         "in tenths, waits MS milliseconds (default 1000) and reads N times again; passes\n"
         "when the mean is within 0.05 plus the readings' spread of R. Prints as found\n"
         "and as left. Exit 0 passed; 4 the module did not reach R after the write (or\n"
         "refused it); 2 the offset needed is outside -12.8..12.7 (nothing written); 1 the\n"
         "readings did not settle or the module did not answer (nothing written).\n"},
    };
    return help;
}

// Returns the exit code so that main() can leave with "return UsageError(...)". Each use in main()
// comes before the session exists, which is what keeps the promise that bad usage sends nothing.
int UsageError(const QString &text)
{
    Say(QStringLiteral("ktctl: ") + text);
    Say(QStringLiteral("Try 'ktctl --help'."));
    return kUsage;
}

// A whole number option within [lo, hi].
bool IntOption(const QString &name, const QString &text, int lo, int hi, int &out, QString &error)
{
    bool ok = false;
    // toInt also fails on empty text, on trailing letters as in "12x" and on numbers too large for
    // an int, so the range check below only sees a real number.
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi) {
        // The user's text is put in last. Were it put in earlier, a "%3" typed by the user would
        // be taken for a place to fill by the arg() calls that follow.
        error = QStringLiteral("--%1 wants a number from %2 to %3, not \"%4\"").arg(name).arg(lo).arg(hi).arg(text);
        return false;
    }
    // Set only on success, so a refused value leaves the default of Options in place.
    out = v;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before arguments() is asked for the command line further down, and before the
    // timers and event loops of the commands can run.
    QCoreApplication app(argc, argv);
    // The tool speaks English: the system's own messages (strerror behind
    // an open that failed) in the C locale, not in the user's language, and
    // the core's texts (protocol names, readings) through the English
    // catalogue.
#ifdef LC_MESSAGES
    std::setlocale(LC_MESSAGES, "C");
#endif
    // Set before the first message can be built. A report in Chinese switches away from it further
    // down, once --lang has been read.
    kt::commission::UseEnglish();
    // The two output steps come before the parsing of the command line, since that may already
    // print a usage error, the help or the version.
    kt::PrepareConsoleOutput();
    InitOutput();
    QCoreApplication::setApplicationName(QStringLiteral("ktctl"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kt::kVersion));
    QStringList args = app.arguments();
    // The first argument is the program's own name; without this it would be taken for the
    // command.
    args.removeFirst();

    Options o;
    bool help = false;
    // Which options take a value, and which command they belong to (empty: any).
    const QMap<QString, QString> valued{{"--port", ""},   {"--baud", ""},  {"--timeout", ""},
                                        {"--retries", ""}, {"--input", ""}, {"--ports", "scan"}, {"--rates", "scan|survey"},
                                        {"--station", ""}, {"--stations", "survey"},
                                        {"--every", "watch"}, {"--count", "watch"}, {"--mqtt", "watch"},
                                        {"--reference", "calibrate"}, {"--samples", "calibrate"}, {"--settle", "calibrate"},
                                        {"--output", "report"}, {"--technician", "report"}, {"--remarks", "report"},
                                        {"--lang", "report"}};
    // Same layout as the table above: the value names the owning command, several of them joined
    // by "|", and empty means any. An option has to be in exactly one of the two tables, because
    // that decides whether the argument after it is its value.
    const QMap<QString, QString> flags{{"--json", ""}, {"-v", ""}, {"--verbose", ""}, {"--csv", "watch"},
                                       {"--dry-run", "apply"}, {"--stats", "watch"}, {"--all", "scan"}, {"-h", ""}, {"--help", ""}, {"--version", ""}};
    // An option given twice keeps its last value: "--baud 9600 --baud 19200" means 19200. The map
    // sorts by name, so the order list beside it keeps the sequence typed, and a misplaced option
    // is reported in that sequence.
    QMap<QString, QString> given;   // option -> value
    QStringList order;
    for (int i = 0; i < args.size(); ++i) {
        QString a = args[i];
        QString value;
        bool hasValue = false;
        // Splits "--name=value" at the first "=" only, so "--remarks=a=b" has the value "a=b".
        // Arguments such as offset=-1.5 do not begin with two dashes and stay whole for the write
        // command.
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))) {
            value = a.section(QLatin1Char('='), 1);
            a = a.section(QLatin1Char('='), 0, 0);
            hasValue = true;
        }
        if (valued.contains(a)) {
            if (!hasValue) {
                if (i + 1 >= args.size())
                    return UsageError(QStringLiteral("%1 wants a value").arg(a));
                // The next argument is taken as the value whatever it looks like, which is what
                // lets "--reference -5" work. The index moves on so that the value is not read
                // again as an argument of its own.
                value = args[++i];
            }
            given.insert(a, value);
            order << a;
        } else if (flags.contains(a) && !hasValue) {
            // Flags only need their presence, so the stored value is empty. A flag written with a
            // value, such as "--json=1", does not come here and ends as an unknown option.
            given.insert(a, {});
            order << a;
        } else if (a == QLatin1String("--")) {
            // Everything after a bare "--" is an argument of the command, even if it begins with a
            // dash. None of it becomes the command itself, so the command has to come before the
            // "--".
            o.args << args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !a.at(1).isDigit()) {
            // Two forms with a dash pass this test and count as plain words: a lone "-", which
            // apply takes as standard input, and a dash followed by a digit, such as "-5". The
            // message quotes the argument as typed, including any "=value" part.
            return UsageError(QStringLiteral("unknown option %1").arg(args[i]));
        } else if (o.command.isEmpty()) {
            // The first plain word is the command, wherever it stands, so options may come before
            // or after it.
            o.command = a;
        } else {
            o.args << args[i];
        }
    }
    // Answered before the command is looked at, so it works without a command and next to an
    // unknown one. Errors found while splitting the arguments still come first.
    if (given.contains(QStringLiteral("--version"))) {
        Print(QStringLiteral("ktctl %1").arg(QCoreApplication::applicationVersion()));
        return FinishOutput(kDone);
    }
    help = given.contains(QStringLiteral("-h")) || given.contains(QStringLiteral("--help"));
    if (o.command == QLatin1String("help")) {
        help = true;
        // "ktctl help read" becomes the same as "ktctl read --help". value(0) gives an empty
        // string when nothing follows "help", and that leads to the general text below.
        o.command = o.args.value(0);
        o.args.clear();
    }
    if (help) {
        if (o.command.isEmpty()) {
            WriteOut(kUsageText);
            return FinishOutput(kDone);
        }
        if (!CommandHelp().contains(o.command))
            return UsageError(QStringLiteral("unknown command \"%1\"").arg(o.command));
        // Help for a command is given before its options are checked, so "--help" still works on a
        // line with a bad number or a misplaced option.
        WriteOut(CommandHelp().value(o.command));
        return FinishOutput(kDone);
    }
    // No command is an error and not a request for help: the text goes to stderr, which keeps the
    // standard output empty for a script, and the code is kUsage.
    if (o.command.isEmpty()) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    if (!CommandHelp().contains(o.command))
        return UsageError(QStringLiteral("unknown command \"%1\"").arg(o.command));
    // Can only be done after all arguments are split, because the command may follow its options.
    // "--count 5 read" is refused with "--count belongs to the watch command", and --rates with
    // read names "scan and survey".
    for (const QString &opt : order) {
        const QString owner = valued.contains(opt) ? valued.value(opt) : flags.value(opt);
        if (!owner.isEmpty() && !owner.split(QLatin1Char('|')).contains(o.command))
            return UsageError(QStringLiteral("%1 belongs to the %2 command").arg(opt, owner.split(QLatin1Char('|')).join(QStringLiteral(" and "))));
    }

    QString error;
    // value() gives an empty string for an option that is absent. The commands test for that:
    // CmdScan, for example, falls back from --ports to --port to the port map in this way.
    o.port = given.value(QStringLiteral("--port"));
    o.json = given.contains(QStringLiteral("--json"));
    o.verbose = given.contains(QStringLiteral("-v")) || given.contains(QStringLiteral("--verbose"));
    o.csv = given.contains(QStringLiteral("--csv"));
    o.dryRun = given.contains(QStringLiteral("--dry-run"));
    o.all = given.contains(QStringLiteral("--all"));
    o.ports = given.value(QStringLiteral("--ports"));
    o.rates = given.value(QStringLiteral("--rates"));
    o.mqtt = given.value(QStringLiteral("--mqtt"));
    o.stations = given.value(QStringLiteral("--stations"));
    o.stats = given.contains(QStringLiteral("--stats"));
    // Numbers are read only when their option is present; otherwise the defaults of Options stay.
    // The same holds for the other numeric options below.
    if (given.contains(QStringLiteral("--station"))
        && !IntOption(QStringLiteral("station"), given.value(QStringLiteral("--station")), 0, 247, o.station, error))
        return UsageError(error);
    if (given.contains(QStringLiteral("--baud"))) {
        // The range is only a first sieve for nonsense. The lookup after it decides, so 9601
        // passes the range but is refused unless it has a baud code.
        if (!IntOption(QStringLiteral("baud"), given.value(QStringLiteral("--baud")), 1, 921600, o.baud, error))
            return UsageError(error);
        if (kt::LookupBaudCode(o.baud) < 0)
            return UsageError(QStringLiteral("--baud %1 is not a rate the port takes").arg(o.baud));
    }
    // The upper limit of 600000 ms is ten minutes.
    if (given.contains(QStringLiteral("--timeout"))
        && !IntOption(QStringLiteral("timeout"), given.value(QStringLiteral("--timeout")), 1, 600000, o.timeoutMs, error))
        return UsageError(error);
    if (given.contains(QStringLiteral("--retries"))
        && !IntOption(QStringLiteral("retries"), given.value(QStringLiteral("--retries")), 0, 100, o.retries, error))
        return UsageError(error);
    // From no pause at all up to 86400000 ms, which is one day. CmdWatch multiplies this by the
    // number of polls and does so in 64 bits for that reason.
    if (given.contains(QStringLiteral("--every"))
        && !IntOption(QStringLiteral("every"), given.value(QStringLiteral("--every")), 0, 86400000, o.everyMs, error))
        return UsageError(error);
    // The upper limit is the largest int, so the poll counter in CmdWatch, an int as well, can
    // reach any count accepted here.
    if (given.contains(QStringLiteral("--count"))
        && !IntOption(QStringLiteral("count"), given.value(QStringLiteral("--count")), 0, 2147483647, o.count, error))
        return UsageError(error);
    if (given.contains(QStringLiteral("--reference"))) {
        bool ok = false;
        const double v = given.value(QStringLiteral("--reference")).toDouble(&ok);
        if (!ok || !std::isfinite(v) || std::abs(v) > 100000.0)
            return UsageError(QStringLiteral("--reference wants a number, not \"%1\"").arg(given.value(QStringLiteral("--reference"))));
        o.reference = v;
    }
    // The limits are the calibration job's own constants, so the message and the job cannot come
    // to differ.
    if (given.contains(QStringLiteral("--samples"))
        && !IntOption(QStringLiteral("samples"), given.value(QStringLiteral("--samples")),
                      kt::commission::CalibrationJob::kMinSamples, kt::commission::CalibrationJob::kMaxSamples, o.samples, error))
        return UsageError(error);
    if (given.contains(QStringLiteral("--settle"))
        && !IntOption(QStringLiteral("settle"), given.value(QStringLiteral("--settle")), 0, 600000, o.settleMs, error))
        return UsageError(error);
    o.output = given.value(QStringLiteral("--output"));
    o.technician = given.value(QStringLiteral("--technician"));
    o.remarks = given.value(QStringLiteral("--remarks"));
    if (given.contains(QStringLiteral("--lang"))) {
        // Upper case is accepted, so "ZH" works. The error message quotes the text as the user
        // typed it and not this lowered copy.
        const QString lang = given.value(QStringLiteral("--lang")).toLower();
        if (lang != QLatin1String("en") && lang != QLatin1String("zh"))
            return UsageError(QStringLiteral("--lang wants en or zh, not \"%1\"").arg(given.value(QStringLiteral("--lang"))));
        o.chinese = lang == QLatin1String("zh");
        // A report asked for in Chinese is in the language its texts are
        // written in: without the English catalogue.
        if (o.chinese)
            kt::commission::UseChinese();
    }
    if (given.contains(QStringLiteral("--input"))) {
        // Goes through the same parser as "write input=...", so the names accepted in both places
        // are the same.
        const kt::ParsedValue v = kt::ParseValue(*kt::FindRegister(QStringLiteral("input")), given.value(QStringLiteral("--input")));
        if (!v.raw)
            return UsageError(QStringLiteral("--") + v.error);
        // Any value of 0 or more also tells the commands not to ask the module for its input type;
        // see WithInput and the start of CmdWatch.
        o.input = *v.raw;
    }
    // The address is parsed here only to check it, and the target is dropped again: CmdWatch hands
    // the text itself to its publisher. Checking early reports a bad address, or a system that
    // cannot publish, before a port is opened.
    if (!o.mqtt.isEmpty()) {
        kt::publish::MqttTarget target;
        if (!kt::publish::ParseMqttUrl(o.mqtt, target, &error))
            return UsageError(error);
        QString why;
        if (!kt::publish::MqttPublisher::available(&why))
            return UsageError(QStringLiteral("--mqtt: ") + why);
    }
    // Only these two commands are checked here; read, write, dump, apply and watch look at their
    // arguments themselves. For scan the ports belong in --ports, so "scan COM3" is refused
    // instead of scanning everything.
    if ((o.command == QLatin1String("ports") || o.command == QLatin1String("scan")) && !o.args.isEmpty())
        return UsageError(QStringLiteral("%1 takes no arguments").arg(o.command));

    // Lines of the port map that were skipped, said before anything else:
    // a port missing from the map is then traced to the line that meant it.
    for (const kt::PortMapProblem &p : kt::PortMapProblems())
        Say(QStringLiteral("ktctl: ") + kt::DescribePortMapProblem(p));
    // Made only after all options have been checked and o has its final values. It is shared by
    // whichever command runs, and stays alive until that command has returned and the output is
    // finished.
    Session session(o);
    const auto run = [&] {
        if (o.command == QLatin1String("ports")) return CmdPorts(session);
        if (o.command == QLatin1String("scan")) return CmdScan(session);
        if (o.command == QLatin1String("read")) return CmdRead(session);
        if (o.command == QLatin1String("write")) return CmdWrite(session);
        if (o.command == QLatin1String("dump")) return CmdDump(session);
        if (o.command == QLatin1String("apply")) return CmdApply(session);
        if (o.command == QLatin1String("survey")) return CmdSurvey(session);
        if (o.command == QLatin1String("calibrate")) return CmdCalibrate(session);
        if (o.command == QLatin1String("report")) return CmdReport(session);
        // Watch is the one command left: unknown names were refused above against CommandHelp. A
        // command added there but not here would therefore run as a watch.
        return CmdWatch(session);
    };
    // The command's code passes through FinishOutput, as it does for help and version, and the
    // result of that call is the exit code of the program.
    return FinishOutput(run());
}
