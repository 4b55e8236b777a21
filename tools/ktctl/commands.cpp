// The commands of ktctl.
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <csignal>

#include "codec/codec.h"
#include "commission/texts.h"
#include "log/csv.h"
#include "log/readfile.h"
#include "output.h"
#include "protocol/fields.h"
#include "serial/portprobe.h"
#include "serial/netport.h"
#include "serial/ratetable.h"
#include "session.h"
#include "values.h"
#include "watchpublish.h"

using namespace kt;
using kt::link::Answer;
using kt::link::Outcome;
using kt::link::Request;

namespace ktctl {

namespace {

// Turns a Failure into the exit code its command returns, so that a command can leave with "return
// Fail(f)" in one step. A Failure with an empty message prints nothing but still gives its code.
int Fail(const Failure &f)
{
    if (!f.message.isEmpty())
        Say(QStringLiteral("ktctl: ") + f.message);
    return f.code;
}

// Text longer than the width is kept whole rather than cut: "COM7" padded to 6 gains two spaces,
// while a longer name pushes the rest of its line to the right.
QString PadRight(const QString &s, int width) { return s.leftJustified(width, QLatin1Char(' ')); }

// The registers to read for `regs`: the input type as well when the live
// value is among them (it scales the value), unless --input gave it.
QVector<const RegisterInfo *> WithInput(QVector<const RegisterInfo *> regs, const Options &o)
{
    const RegisterInfo *live = FindRegister(QStringLiteral("live"));
    const RegisterInfo *input = FindRegister(QStringLiteral("input"));
    // The registers are compared by address, so the entries of regs have to be the ones
    // FindRegister hands out. The input type goes on the end of this copy only; the caller's own
    // list, which decides what is printed, stays as the user asked for it.
    if (regs.contains(live) && !regs.contains(input) && o.input < 0)
        regs << input;
    return regs;
}

// The rate is taken from the session at the moment of the call. CmdWrite and CmdApply call this
// after writing, so their JSON carries the rate the session has by then, not the one the command
// began with.
QJsonObject PortJson(const Session &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("port"), s.port().name());
    o.insert(QStringLiteral("device"), s.port().device);
    o.insert(QStringLiteral("baud"), s.rate());
    return o;
}

// Writes the changes (the rate last), each verified; prints one line each.
// The first failure ends it.
int WriteAll(Session &s, const QVector<SettingChange> &changes, QJsonArray &done)
{
    // The callback gets the result of a change together with the change, so a failed write has its
    // entry in done as well, with verified false and the error text. A JSON reader can thus see
    // how far the writing came.
    const Failure failed = s.writeChanges(changes, [&](const SettingChange &c, const Failure &f) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), Name(*c.reg));
        // The -1 says that no input type is known; only the live value needs one for its scale,
        // and what is handled here are settings.
        o.insert(QStringLiteral("was"), JsonValue(*c.reg, c.now, -1));
        o.insert(QStringLiteral("now"), JsonValue(*c.reg, c.wanted, -1));
        o.insert(QStringLiteral("verified"), !f);
        if (f)
            o.insert(QStringLiteral("error"), f.message);
        done << o;
        if (!s.options().json)
            Print(QStringLiteral("%1 %2 -> %3  %4")
                      .arg(PadRight(Name(*c.reg), 11), Text(*c.reg, c.now), Text(*c.reg, c.wanted),
                           f ? QStringLiteral("FAILED") : QStringLiteral("verified")));
        // Said only once the rate change is verified, because s.rate() is then the rate at which
        // contact was made.
        if (!f && c.reg->address == reg::kBaud && !s.options().json)
            Print(QStringLiteral("now talking to %1 at %2").arg(s.port().name()).arg(s.rate()));
    });
    // Fail prints the message in JSON mode too, next to the error already stored in done.
    return failed ? Fail(failed) : int(kDone);
}

} // namespace

// Whether the serial server behind `port` can be reached: its connection
// made (and for RFC 2217 the COM port control agreed), within the
// connection's own bound. `why` says what went wrong.
static bool ReachServer(PortRoutines &io, int port, QString &why)
{
    if (io.sio_open(port) != sio::kOk) {
        // Keeps what follows the first ": " of the error text, so "A: B: C" becomes "B: C".
        // CmdPorts puts its own words in front of it.
        why = io.sio_lasterror(port).section(QStringLiteral(": "), 1);
        return false;
    }
    QEventLoop loop;
    QTimer check;
    // A successful sio_open has not settled yet whether the server is there. The wait ends when
    // the connection is made or when the port is no longer present; there is no time limit here,
    // so a failed connection has to end it through sio_present.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (io.network().connected(port) || !io.sio_present(port))
            loop.quit();
    });
    check.start(5);
    loop.exec();
    // The result and the error text are both taken before sio_close, since closing ends the
    // connection being asked about.
    const bool reached = io.network().connected(port);
    if (!reached)
        why = io.sio_lasterror(port).section(QStringLiteral(": "), 1);
    io.sio_close(port);
    return reached;
}

// Tries the ports of the map one after the other and lists each with the outcome. The exit code is
// kDone even when no port opens or the map is empty; a script has to look at "openable" instead.
int CmdPorts(Session &s)
{
    QJsonArray list;
    const PortMap &map = s.portMap();
    // With --json the hint is left out, and an empty map shows as an empty array.
    if (map.numbers().isEmpty() && !s.options().json)
        Say(QStringLiteral("ktctl: the port map is empty (KTSETUP_PORTS, or ports.conf beside the settings, sets it)"));
    for (int n : map.numbers()) {
        const PortDevice d = map.device(n);
        QString why;
        bool opened = false;
        // A serial server is tried by making its connection, while a local port goes through
        // sio_probe. Both end in the same pair, opened and why, which the rest of the loop uses.
        if (s.io()->isNetwork(n)) {
            opened = ReachServer(*s.io(), n, why);
        } else {
            // The same bounded trial as the window's port list, so a port is
            // called what the window calls it, on every system.
            const PortProbe probe = s.io()->sio_probe(n);
            opened = probe.state == PortProbe::Ok;
            why = probe.why;
        }
        // The JSON object has the same keys for every port, with empty strings for details that
        // are not known; only "reason" depends on the outcome. The text line below drops empty
        // details instead.
        QJsonObject o;
        o.insert(QStringLiteral("port"), QStringLiteral("COM%1").arg(n));
        o.insert(QStringLiteral("number"), n);
        o.insert(QStringLiteral("device"), d.path);
        o.insert(QStringLiteral("description"), d.description);
        o.insert(QStringLiteral("manufacturer"), d.manufacturer);
        o.insert(QStringLiteral("vidpid"), d.vidPid);
        o.insert(QStringLiteral("serial"), d.serialNumber);
        o.insert(QStringLiteral("openable"), opened);
        if (!opened)
            o.insert(QStringLiteral("reason"), why);
        list << o;
        if (!s.options().json) {
            QStringList parts{PadRight(QStringLiteral("COM%1").arg(n), 6), d.path};
            if (!d.description.isEmpty())
                parts << d.description;
            if (!d.vidPid.isEmpty())
                parts << d.vidPid;
            if (!d.serialNumber.isEmpty())
                parts << QStringLiteral("S/N ") + d.serialNumber;
            if (s.io()->isNetwork(n))
                parts << (PortSetsRate(d.path) ? QStringLiteral("serial server, RFC 2217: the rate is set from here")
                                               : QStringLiteral("serial server, raw TCP: the rate is set on the server"));
            parts << (opened ? QStringLiteral("can be opened") : QStringLiteral("cannot be opened: ") + why);
            Print(parts.join(QStringLiteral("  ")));
        }
    }
    if (s.options().json)
        PrintJson(list);
    return kDone;
}

// Works in three stages: collect the ports, collect the rates, then probe and report. Any bad port
// or rate ends the command before the first probe.
int CmdScan(Session &s)
{
    const Options &o = s.options();
    QVector<PortRef> ports;
    // Empty parts are dropped, so "3,,5" names two ports. --ports wins over --port, and with
    // neither of them the whole port map is scanned.
    QStringList specs = o.ports.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (specs.isEmpty() && !o.port.isEmpty())
        specs << o.port;
    if (specs.isEmpty()) {
        for (int n : s.portMap().numbers())
            ports << PortRef{n, s.portMap().device(n).path};
        if (ports.isEmpty())
            return Fail({kPortFailed, QStringLiteral("no serial ports: give --ports, or set KTSETUP_PORTS")});
    } else {
        // A number among the ports may be a system port: the whole map first,
        // so that every path given takes its number among them.
        if (std::any_of(specs.begin(), specs.end(), [](const QString &spec) { return !spec.contains(QLatin1Char('/')); }))
            s.portMap();
        for (const QString &spec : specs) {
            PortRef p;
            // A Failure is true when something went wrong, so this form both runs the step and
            // leaves on an error. One port that cannot be resolved stops the whole scan.
            if (Failure f = s.resolvePort(spec, p))
                return Fail(f);
            // A port named twice (its number and its path) is probed once.
            if (std::none_of(ports.begin(), ports.end(), [&](const PortRef &q) { return q.number == p.number; }))
                ports << p;
        }
    }
    QVector<qint32> rates;
    for (const QString &t : o.rates.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        // Blanks around a number are allowed, as in "9600, 19200". A number also has to have a
        // baud code, so a well-formed one without a code is refused just as a word is.
        const qint32 r = t.trimmed().toInt(&ok);
        if (!ok || LookupBaudCode(r) < 0)
            return Fail({kUsage, QStringLiteral("--rates: \"%1\" is not a rate the port takes").arg(t)});
        rates << r;
    }
    // --rates comes first, then the single rate of --baud, and only then the built-in list.
    if (rates.isEmpty())
        rates = o.baud > 0 ? QVector<qint32>{o.baud} : ScanRates();

    QElapsedTimer clock;
    clock.start();
    // The last argument asks the scan to stop at the first module, which is why --all is passed
    // negated.
    const QVector<ScanResult> results = Scan(s, ports, rates, !o.all);
    const qint64 took = clock.elapsed();

    int found = 0, opened = 0;
    QJsonArray modules, tried;
    // One entry for each value of the block answer, in the order in which the values arrive. The
    // null at index 2 marks a value without a register; the loop below shows it as a plain number
    // under "reserved".
    const RegisterInfo *block[kBlockCount] = {FindRegister(QStringLiteral("live")), FindRegister(QStringLiteral("station")),
                                              nullptr, FindRegister(QStringLiteral("baud")), FindRegister(QStringLiteral("offset"))};
    for (const ScanResult &r : results) {
        // Counted apart from the modules found, because the exit code has to tell a silent line
        // from a port that would not open.
        opened += r.opened ? 1 : 0;
        QJsonObject p;
        p.insert(QStringLiteral("port"), r.port.name());
        p.insert(QStringLiteral("device"), r.port.device);
        p.insert(QStringLiteral("opened"), r.opened);
        if (!r.opened)
            p.insert(QStringLiteral("error"), r.openError);
        p.insert(QStringLiteral("tried"), QJsonArray::fromStringList(r.tried));
        if (r.stopped)
            p.insert(QStringLiteral("stopped"), true);
        tried << p;
        // A port that failed to open is already in the "ports" array with its error at this point,
        // so nothing is lost by moving on.
        if (!r.opened) {
            Say(QStringLiteral("ktctl: ") + r.openError);
            continue;
        }
        if (o.verbose)
            Say(QStringLiteral("%1: %2").arg(r.port.name(), r.tried.join(QStringLiteral("; "))));
        // A rate of 0 means that no module answered on this port. The port counts as opened but
        // adds no module.
        if (r.rate == 0)
            continue;
        ++found;
        QJsonObject m;
        m.insert(QStringLiteral("port"), r.port.name());
        m.insert(QStringLiteral("device"), r.port.device);
        m.insert(QStringLiteral("baud"), r.rate);
        QStringList shown;
        // Any other outcome in this place still counts as a module found: an exception reply can
        // only come from a device that understood the request at this rate. It has no register
        // values, so its code is reported in their place.
        if (r.answer.outcome == Outcome::Done) {
            QJsonObject regs;
            for (int i = 0; i < kBlockCount; ++i) {
                const quint16 raw = r.answer.values.at(i);
                if (!block[i]) {
                    regs.insert(QStringLiteral("reserved"), QJsonObject{{QStringLiteral("raw"), int(raw)}});
                    shown << QStringLiteral("reserved %1").arg(raw);
                    continue;
                }
                regs.insert(Name(*block[i]), JsonValue(*block[i], raw, r.inputPosition));
                shown << Name(*block[i]) + QLatin1Char(' ') + Shown(*block[i], raw, r.inputPosition);
            }
            // The position is an index into SensorEntries, so the check for 0 or more has to come
            // before at().
            if (r.inputPosition >= 0)
                m.insert(QStringLiteral("input"), SensorEntries().at(r.inputPosition));
            m.insert(QStringLiteral("registers"), regs);
        } else {
            m.insert(QStringLiteral("exception"), int(r.answer.exceptionCode));
            shown << commission::DescribeAnswer(r.answer);
        }
        modules << m;
        if (!o.json)
            Print(QStringLiteral("%1  %2  %3  %4").arg(PadRight(r.port.name(), 6), r.port.device).arg(r.rate).arg(shown.join(QStringLiteral(", "))));
    }
    if (o.json) {
        QJsonObject out;
        out.insert(QStringLiteral("modules"), modules);
        out.insert(QStringLiteral("ports"), tried);
        out.insert(QStringLiteral("ms"), double(took));
        PrintJson(out);
    }
    // The time is shown in seconds with two decimals: 1534 ms reads "1.53 s". The plural "s" is
    // dropped for exactly one, while zero keeps it ("0 modules").
    Say(QStringLiteral("ktctl: %1 module%2 found on %3 port%4 in %5 s")
            .arg(found).arg(found == 1 ? "" : "s").arg(ports.size()).arg(ports.size() == 1 ? "" : "s")
            .arg(double(took) / 1000.0, 0, 'f', 2));
    // One module is enough for success, even if other ports failed. Without any, a single port
    // that opened makes it "no answer"; only when none opened is it a port failure.
    if (found > 0)
        return kDone;
    return opened > 0 ? kNoAnswer : kPortFailed;
}

int CmdRead(Session &s)
{
    QVector<const RegisterInfo *> regs;
    if (Failure f = RegistersNamed(s.options().args, regs))
        return Fail(f);
    if (regs.isEmpty())
        regs = commission::AllRegisters();
    if (Failure f = s.connect())
        return Fail(f);
    QVector<Setting> values;
    // WithInput may ask for one register more than the user did. It lands in values for scaling,
    // but the loop below goes by regs and therefore does not print it.
    if (Failure f = s.readRegisters(WithInput(regs, s.options()), values))
        return Fail(f);
    // An input type just read from the module wins over --input; the option is used only when the
    // answer holds none.
    const int read = Session::InputPosition(values);
    const int input = read != -1 ? read : s.options().input;
    QJsonObject out = PortJson(s);
    QJsonObject vals;
    // The outer loop goes over the names asked for, so the lines come in the user's order whatever
    // order the registers were read in.
    for (const RegisterInfo *r : regs) {
        for (const Setting &v : values) {
            if (v.reg != r)
                continue;
            vals.insert(Name(*r), JsonValue(*r, v.raw, input));
            if (!s.options().json)
                Print(PadRight(Name(*r), 12) + Shown(*r, v.raw, input));
        }
    }
    if (s.options().json) {
        out.insert(QStringLiteral("values"), vals);
        PrintJson(out);
    }
    return kDone;
}

// Goes from checking all arguments to connecting, reading the present values, and writing. The
// read comes first because each reported change shows the old value beside the new one.
int CmdWrite(Session &s)
{
    if (s.options().args.isEmpty())
        return Fail({kUsage, QStringLiteral("write wants NAME=VALUE... (ktctl write --help)")});
    // Every value is checked before anything is sent.
    QVector<Setting> wanted;
    for (const QString &arg : s.options().args) {
        // The first "=" splits the argument. The test for 0 or less catches both a missing "="
        // (-1) and a missing name: "=5" gives 0.
        const int eq = int(arg.indexOf(QLatin1Char('=')));
        if (eq <= 0)
            return Fail({kUsage, QStringLiteral("\"%1\" is not NAME=VALUE").arg(arg)});
        const RegisterInfo *r = FindRegister(arg.left(eq));
        if (!r)
            return Fail({kUsage, QStringLiteral("unknown name \"%1\" (settings are %2)")
                                     .arg(arg.left(eq), SettingNames().join(QStringLiteral(", ")))});
        const ParsedValue v = ParseValue(*r, arg.mid(eq + 1));
        if (!v.raw)
            return Fail({kUsage, v.error});
        // Duplicates are found by register and not by the text typed. Two values for one register
        // would leave it unclear which is meant, so neither is taken.
        auto same = std::find_if(wanted.begin(), wanted.end(), [&](const Setting &w) { return w.reg == r; });
        if (same != wanted.end())
            return Fail({kUsage, QStringLiteral("%1 is given twice").arg(Name(*r))});
        wanted << Setting{r, *v.raw};
    }
    if (Failure f = s.connect())
        return Fail(f);
    QVector<const RegisterInfo *> regs;
    for (const Setting &w : wanted)
        regs << w.reg;
    QVector<Setting> now;
    if (Failure f = s.readRegisters(regs, now))
        return Fail(f);
    // Written as asked, even where the module holds the value already (the
    // apply job puts the rate last).
    QVector<SettingChange> changes;
    // The old value is matched by register, so it does not matter in what order the registers were
    // read.
    for (const Setting &w : wanted) {
        quint16 was = 0;
        for (const Setting &n : now)
            if (n.reg == w.reg)
                was = n.raw;
        changes << SettingChange{w.reg, was, w.raw};
    }
    QJsonArray done;
    const int code = WriteAll(s, changes, done);
    if (s.options().json) {
        // Printed after a failed write as well: "written" then ends with the entry that failed,
        // and "ok" is false.
        QJsonObject out = PortJson(s);
        out.insert(QStringLiteral("written"), done);
        out.insert(QStringLiteral("ok"), code == kDone);
        PrintJson(out);
    }
    return code;
}

int CmdDump(Session &s)
{
    if (!s.options().args.isEmpty())
        return Fail({kUsage, QStringLiteral("dump takes no names: it saves every setting")});
    if (Failure f = s.connect())
        return Fail(f);
    QVector<Setting> values;
    if (Failure f = s.readRegisters(commission::SettingRegisters(), values))
        return Fail(f);
    ModuleConfig c;
    c.saved = QDateTime::currentDateTimeUtc();
    c.port = s.port().name();
    c.device = s.port().device;
    // A value the module does not define has no place in a file that apply
    // would refuse: it is left out, said, and the exit code tells a script.
    int code = kDone;
    // An undefined value does not end the dump. The remaining settings are still collected and the
    // file is written, and code keeps kRefused even if every later value is valid.
    for (const Setting &v : values) {
        if (IsDefinedValue(*v.reg, v.raw)) {
            c.settings << v;
            continue;
        }
        Say(QStringLiteral("ktctl: %1: %2: the module holds %3, which is not a valid value; left out of the file")
                .arg(s.port().name(), Name(*v.reg))
                .arg(v.raw));
        code = kRefused;
    }
    WriteOut(WriteModuleConfig(c));
    return code;
}

// Reads and checks the file completely before the port is touched, then compares it with the
// module and writes the differences. A dry run takes the same path up to the writing.
int CmdApply(Session &s)
{
    if (s.options().args.size() != 1)
        return Fail({kUsage, QStringLiteral("apply wants one file (ktctl apply --help)")});
    const QString path = s.options().args.first();
    FileRead bytes;
    if (path == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return Fail({kUsage, QStringLiteral("cannot read the standard input")});
        bytes = ReadSmallStream(in);
    } else {
        // Only a regular file of a settings file's size: /dev/zero would
        // be read until memory runs out, a FIFO without a writer forever.
        bytes = ReadSmallFile(path);
    }
    if (!bytes.ok)
        return Fail({kUsage, QStringLiteral("%1: %2").arg(path, ReadReasonText(bytes))});
    const ConfigRead read = ReadModuleConfig(bytes.bytes);
    // Notes are told even when the file is accepted; only the problems further down refuse it. All
    // problems are listed, so a file can be corrected in one go.
    for (const ConfigProblem &p : read.notes)
        Say(QStringLiteral("ktctl: %1: %2").arg(path, DescribeProblem(p)));
    if (!read.ok()) {
        for (const ConfigProblem &p : read.problems)
            Say(QStringLiteral("ktctl: %1: %2").arg(path, DescribeProblem(p)));
        return kUsage;
    }
    if (Failure f = s.connect())
        return Fail(f);
    QVector<const RegisterInfo *> regs;
    // Only the settings named in the file are read and compared. A file that lacks one leaves that
    // setting of the module alone.
    for (const Setting &w : read.config.settings)
        regs << w.reg;
    QVector<Setting> now;
    if (Failure f = s.readRegisters(regs, now))
        return Fail(f);
    const QVector<SettingChange> changes = DiffSettings(now, read.config.settings);

    QJsonArray diff;
    for (const SettingChange &c : changes) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), Name(*c.reg));
        o.insert(QStringLiteral("module"), JsonValue(*c.reg, c.now, -1));
        o.insert(QStringLiteral("file"), JsonValue(*c.reg, c.wanted, -1));
        diff << o;
        // The line is printed here only for a dry run. In a real run WriteAll prints the same
        // change with its result, and it would otherwise appear twice.
        if (!s.options().json && s.options().dryRun)
            Print(QStringLiteral("%1 %2 -> %3").arg(PadRight(Name(*c.reg), 11), Text(*c.reg, c.now), Text(*c.reg, c.wanted)));
    }
    if (changes.isEmpty() && !s.options().json)
        Print(QStringLiteral("the module already holds every setting of %1").arg(path));
    // A dry run tells a script by its code whether anything differs.
    int code = s.options().dryRun && !changes.isEmpty() ? int(kDiffers) : int(kDone);
    QJsonArray done;
    if (!s.options().dryRun)
        code = WriteAll(s, changes, done);
    if (s.options().json) {
        QJsonObject out = PortJson(s);
        out.insert(QStringLiteral("differences"), diff);
        out.insert(QStringLiteral("dryRun"), s.options().dryRun);
        // The key is missing in a dry run, which tells it apart from a real run that had nothing
        // to write and gives an empty array.
        if (!s.options().dryRun)
            out.insert(QStringLiteral("written"), done);
        // A dry run that found differences did its work, so kDiffers is "ok" here although the
        // exit code is not 0.
        out.insert(QStringLiteral("ok"), code == kDone || code == kDiffers);
        PrintJson(out);
    }
    return code;
}

namespace {
// SIGINT and SIGTERM (Ctrl+C in a Windows console, where the handler runs on
// a thread of its own) end a watch through the event loop: the handler only
// sets a flag, which the loop looks at every kInterruptCheckMs; a watch ends
// within that time of the key.
volatile std::sig_atomic_t g_interrupted = 0;
constexpr int kInterruptCheckMs = 50;
extern "C" void OnSignal(int) { g_interrupted = 1; }
// Readings still held for the broker when a watch ends get this long.
constexpr int kPublishFinishMs = 5000;
} // namespace

// Runs one poll at a time from a single-shot timer that each poll sets again for the next. The
// loop ends by a signal, a lost port, a failed or closed output, or the count; everything after
// loop.exec() is the shared way out.
int CmdWatch(Session &s)
{
    const Options &o = s.options();
    QVector<const RegisterInfo *> regs;
    if (Failure f = RegistersNamed(o.args, regs))
        return Fail(f);
    if (regs.isEmpty())
        regs << FindRegister(QStringLiteral("live"));
    // 0 is a valid value for both: --count 0 polls without end, and --every 0 starts the next poll
    // as soon as the last is done.
    if (o.everyMs < 0 || o.count < 0)
        return Fail({kUsage, QStringLiteral("--every and --count want numbers of 0 or more")});
    if (Failure f = s.connect())
        return Fail(f);

    // The input type scales the live value; it is read once, not every poll.
    int input = o.input;
    const RegisterInfo *inputReg = FindRegister(QStringLiteral("input"));
    if (regs.contains(FindRegister(QStringLiteral("live"))) && !regs.contains(inputReg) && input < 0) {
        QVector<Setting> v;
        if (Failure f = s.readRegisters({inputReg}, v))
            return Fail(f);
        input = Session::InputPosition(v);
    }

    WatchPublish publish;
    if (!o.mqtt.isEmpty())
        if (Failure f = publish.start(o.mqtt))
            return Fail(f);

    // The flag is cleared before the handlers are set, so that a signal from an earlier watch
    // cannot end this one at once.
    g_interrupted = 0;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // The table goes to a stream other programs read, so it carries no
    // byte order mark: its cells are ASCII.
    if (o.csv) {
        QVector<csv::Cell> head{QStringLiteral("timestamp")};
        for (const RegisterInfo *r : regs)
            head << Name(*r);
        head << QStringLiteral("status");
        WriteOut(csv::Line(head));
    }
    QEventLoop loop;
    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, &loop, [&loop] {
        if (g_interrupted)
            loop.quit();
    });
    interrupt.start(kInterruptCheckMs);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // Single shot, because a repeating timer could come due while a slow read is still under way.
    // The next poll is armed only when the present one is finished.
    tick.setSingleShot(true);
    QElapsedTimer since;
    since.start();
    int polls = 0, answered = 0;
    Failure lost;   // the port went away (an unplugged adapter, a server gone)
    const auto poll = [&] {
        const qint64 startedAt = since.elapsed();
        QVector<Setting> values;
        const Failure f = s.readRegisters(regs, values);
        // When the input type is itself being watched, a change of it scales the live value from
        // this poll on. A poll without it leaves the last known type in force.
        if (Session::InputPosition(values) != -1)
            input = Session::InputPosition(values);
        const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        // Missed polls count too, so --count 10 gives ten lines even on a silent line.
        ++polls;
        if (!f)
            ++answered;
        // The object is built for the broker even when the terminal shows CSV or text, so both get
        // the same reading and time stamp.
        if (o.json || publish.active()) {
            QJsonObject line;
            line.insert(QStringLiteral("timestamp"), stamp);
            line.insert(QStringLiteral("port"), s.port().name());
            line.insert(QStringLiteral("station"), s.station());
            if (f) {
                line.insert(QStringLiteral("error"), f.message);
            } else {
                QJsonObject vals;
                for (const Setting &v : values)
                    vals.insert(Name(*v.reg), JsonValue(*v.reg, v.raw, input));
                line.insert(QStringLiteral("values"), vals);
            }
            publish.publish(s.station(), line);
            if (o.json)
                PrintJson(line);
        }
        if (o.json) {
            // printed above
        } else if (o.csv) {
            QVector<csv::Cell> row{stamp};
            for (const RegisterInfo *r : regs) {
                // Stays empty when the read failed, so each row has as many columns as the header.
                csv::Cell cell;
                for (const Setting &v : values) {
                    if (v.reg != r)
                        continue;
                    if (IsErrorReading(*r, v.raw))
                        cell = csv::Cell(QStringLiteral("error"));
                    else if (const auto n = IsDefinedValue(*r, v.raw) ? ValueNumber(*r, v.raw, input) : std::nullopt)
                        cell = csv::Cell::Number(Text(*r, v.raw, input));
                    else
                        cell = csv::Cell(Text(*r, v.raw, input));
                }
                row << cell;
            }
            // A lost port also shows as "no answer" here; it is told apart by the exit code and
            // the final message.
            row << csv::Cell(!f ? QStringLiteral("ok") : f.code == kRefused ? QStringLiteral("refused") : QStringLiteral("no answer"));
            WriteOut(csv::Line(row));
        } else {
            QStringList parts{stamp};
            if (f) {
                parts << f.message;   // "COM1: live: no answer (2 attempts)"
            } else {
                for (const Setting &v : values)
                    parts << Name(*v.reg) + QLatin1Char(' ') + Shown(*v.reg, v.raw, input);
            }
            Print(parts.join(QStringLiteral("  ")));
        }
        // A lost port ends the watch with its own code; misses do not. Nor
        // does writing go on once the output is gone.
        if (f.code == kPortFailed)
            lost = f;
        if (lost || OutputFailed() || ReaderGone() || (o.count > 0 && polls >= o.count)) {
            loop.quit();
            return;
        }
        // Polls keep to their schedule; one that ran late is followed at once.
        const qint64 next = qint64(polls) * o.everyMs;
        // Times are counted from the start of the watch, so delays do not add up. With --every
        // 1000 the third poll is followed at 3000 ms: if it ended at 2100 the timer waits 900 ms,
        // if at 3200 it waits 0. The product is taken in 64 bits because at 86400000 ms it would
        // pass the int range with the 25th poll.
        tick.start(int(std::max<qint64>(0, next - since.elapsed())));
        Q_UNUSED(startedAt);
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, poll);
    tick.start(0);
    loop.exec();
    if (o.stats)
        PrintStationStats(s);
    // The handlers are put back only after this wait, so a second Ctrl+C meanwhile sets the flag
    // again instead of killing the program with readings unsent.
    publish.finish(kPublishFinishMs);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (lost)
        return Fail(lost);
    // One answer in the whole watch is enough for success. A watch interrupted before its first
    // poll has missed nothing and is also done.
    return answered > 0 || polls == 0 ? kDone : kNoAnswer;
}

} // namespace ktctl
