// The line's limit where nothing in the design holds the program back, side
// by side in one run: ktctl's start (alone, and exec to the first byte on the line),
// its reads beside mbpoll and a libmodbus client making the fewest requests,
// its scan with and without the rate remembered, and the window's port-list
// popup. A benchmark, not a test: it reports, it does not judge.
//
//   bench_limits
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

#include "benchutil.h"
#include "codec/modbus.h"
#include "ktsim/simthread.h"
#include "serial/portroutines.h"
#include "ui/frmMain.h"

using namespace kt;
using namespace kt::bench;

namespace {

constexpr int kRuns = 15;
constexpr int kScanRuns = 5;
constexpr int kPopupRuns = 40;

// Both come from the same runs. Callers that pass no line to Repeat() use the total alone.
struct Series {
    Stats total, firstByte;
};

// Runs the program and reduces the raw times to figures. With a line given, the simulated module
// also serves to tell when the first request reached it.
Series Repeat(const QString &program, const QStringList &args, const QProcessEnvironment &env, sim::SimThread *line,
              int runs = kRuns)
{
    const ProcessSeries t = RepeatProcess(program, args, env, runs, line);
    return {Of(t.total), Of(t.firstByte)};
}

// The goal is tested on the unrounded ratio, so 80.4 ms against 100 ms prints 0.80 and still
// misses a goal of 0.80. A side without valid figures gives "n/a" instead of a verdict.
void Ratio(const char *what, const Stats &a, const Stats &b, double goal)
{
    if (a.valid && b.valid)
        std::printf("- %s: %.2f (median %.1f ms against %.1f ms; goal at most %.2f: %s)\n", what, a.median / b.median,
                    a.median, b.median, goal, a.median / b.median <= goal ? "met" : "missed");
    else
        std::printf("- %s: n/a\n", what);
}

// Points the configuration at a directory of the benchmark's own, so that the user's settings
// neither affect the runs nor get changed by them. A null ports pointer removes KTSETUP_PORTS
// altogether; merely not setting it would let a value from the calling shell through.
QProcessEnvironment Env(const QString &config, const QString *ports)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    if (ports)
        env.insert(QStringLiteral("KTSETUP_PORTS"), *ports);
    else
        env.remove(QStringLiteral("KTSETUP_PORTS"));
    return env;
}

void Reads()
{
    const QString ktctl = QStringLiteral(KTCTL_PROGRAM);
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    std::printf("## Whole processes at the line (simulated module over a pty, %d ms turnaround)\n\n", kTurnaroundMs);
    std::printf("Milliseconds, %d runs each; a device path given to --port. \"first byte\": from exec to the\n"
                "module hearing the first request.\n\n", kRuns);
    std::printf("| rate | what | min | median | max |\n|---|---|---:|---:|---:|\n");
    // Initialised by position: the rate, nine empty Stats, then the line's rate as a number. Keep
    // the initialiser in the loop in step with the fields.
    struct Summary { qint32 rate; Stats input, inputVar, first, firstVar, mbpoll, all, libAll, dump, libDump; double line; };
    std::vector<Summary> out;
    for (qint32 rate : {9600, 115200}) {
        const std::unique_ptr<sim::SimThread> module = StartModuleAt(rate);
        if (!module)
            return;
        sim::SimThread &line = *module;
        // One directory serves all runs at this rate and is deleted at the end of the pass, so the
        // second rate does not start with what the first left there.
        QTemporaryDir config;
        const QString spec = QStringLiteral("1=") + line.path();
        const QProcessEnvironment plain = Env(config.path(), nullptr), mapped = Env(config.path(), &spec);
        // Two ways to name the same pty. The device path goes with the plain environment, while
        // port 1 needs the mapped one, where KTSETUP_PORTS says which device it is. Swapping the
        // environments would break that pairing.
        const QStringList at{QStringLiteral("--port"), line.path(), QStringLiteral("--baud"), QString::number(rate)};
        const QStringList atOne{QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--baud"), QString::number(rate)};
        const QStringList input{QStringLiteral("read"), QStringLiteral("live"), QStringLiteral("--input"), QStringLiteral("K")};
        Summary s{rate, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0};
        // The line is passed so that one series yields both the whole run time and the time to the
        // first byte.
        const Series in = Repeat(ktctl, input + at, plain, &line);
        const Series inVar = Repeat(ktctl, input + atOne, mapped, &line);
        s.input = in.total;
        s.first = in.firstByte;
        s.inputVar = inVar.total;
        s.firstVar = inVar.firstByte;
        // Without mbpoll its figures stay empty, and the ratios against it come out as "n/a".
        if (!mbpoll.isEmpty())
            s.mbpoll = Repeat(mbpoll, MbpollOneRead(line.path(), rate), plain, nullptr).total;
        s.all = Repeat(ktctl, QStringList{QStringLiteral("read")} + at, plain, nullptr).total;
        s.dump = Repeat(ktctl, QStringList{QStringLiteral("dump")} + at, plain, nullptr).total;
#ifdef KT_MODBUS_CLIENT
        const QString client = QStringLiteral(KT_MODBUS_CLIENT);
        // The client is told to make the same number of requests as the ktctl command beside it,
        // four here and three for the dump. Otherwise the ratio would compare request counts and
        // not programs.
        s.libAll = Repeat(client, {line.path(), QString::number(rate), QStringLiteral("fewest"), QStringLiteral("1")}, plain, nullptr).total;
        s.libDump = Repeat(client, {line.path(), QString::number(rate), QStringLiteral("settings"), QStringLiteral("1")}, plain, nullptr).total;
#endif
        // Readings back to back on the line: about 34 a second at 9600.
        s.line = 1000.0 / ReadOnWireMs(rate, 1, 2);
        const QByteArray r = QByteArray::number(rate);
        Row(r.constData(), QStringLiteral("`ktctl read live --input K`, no variable"), s.input);
        Row(r.constData(), QStringLiteral("the same with KTSETUP_PORTS"), s.inputVar);
        Row(r.constData(), QStringLiteral("mbpoll, one read"), s.mbpoll);
        Row(r.constData(), QStringLiteral("ktctl exec to first byte, no variable"), s.first);
        Row(r.constData(), QStringLiteral("ktctl exec to first byte, KTSETUP_PORTS"), s.firstVar);
        Row(r.constData(), QStringLiteral("`ktctl read` (everything, four requests)"), s.all);
        Row(r.constData(), QStringLiteral("libmodbus client, the same four requests"), s.libAll);
        Row(r.constData(), QStringLiteral("`ktctl dump` (three requests)"), s.dump);
        Row(r.constData(), QStringLiteral("libmodbus client, the same three requests"), s.libDump);
        std::printf("| %s | the line's reading rate, one register | %.1f /s | | |\n", r.constData(), s.line);
        out.push_back(s);
    }
    std::printf("\nRatios:\n\n");
    for (const Summary &s : out) {
        std::printf("At %d:\n\n", s.rate);
        // The two kinds of goal differ: against mbpoll ktctl has to be at least a fifth quicker,
        // against the libmodbus client it may be up to a tenth slower.
        Ratio("`ktctl read live --input K` / mbpoll, no variable", s.input, s.mbpoll, 0.8);
        Ratio("`ktctl read live --input K` / mbpoll, KTSETUP_PORTS", s.inputVar, s.mbpoll, 0.8);
        Ratio("`ktctl read` / libmodbus, four requests", s.all, s.libAll, 1.1);
        Ratio("`ktctl dump` / libmodbus, three requests", s.dump, s.libDump, 1.1);
        std::printf("\n");
    }
}

// The start alone: `ktctl --version` from exec to exit, nothing on a line.
// What it loads sets it; a program linking Qt Core only is its floor.
void Start()
{
    // An empty configuration directory and no port mapping, so neither the user's settings nor a
    // shell variable adds to the start.
    QTemporaryDir config;
    const ProcessSeries t =
        RepeatProcess(QStringLiteral(KTCTL_PROGRAM), {QStringLiteral("--version")}, Env(config.path(), nullptr), kRuns, nullptr);
    const Stats s = Of(t.total);
    std::printf("## ktctl's start\n\n| what | min | median | max |\n|---|---:|---:|---:|\n");
    std::printf("| `ktctl --version`, exec to exit (ms) | %.1f | %.1f | %.1f |\n\n", s.min, s.median, s.max);
}

void Scans()
{
    std::printf("## `ktctl scan`: the module at 115200 on COM16 behind 15 silent ports\n\n");
    std::printf("Seconds, %d runs of the whole process each.\n\n", kScanRuns);
    QList<int> fifteen;
    for (int p = 1; p <= 15; ++p)
        fifteen << p;
    // The name is left empty because this section prints its own heading. The object must live
    // until the last scan, as it holds the ports open.
    const LayoutPorts ports(Layout{"", 16, 115200, fifteen});
    if (!ports.ok()) {
        std::printf("cannot start the module: %s\n\n", qPrintable(ports.error()));
        return;
    }
    const QString spec = ports.spec();
    std::vector<double> fresh, remembered;
    for (int i = 0; i < kScanRuns; ++i) {
        // Made anew inside the loop, so no run can profit from a rate that an earlier run stored.
        QTemporaryDir config;   // nothing remembered
        // totalMs is in milliseconds; the table and its goals are in seconds.
        fresh.push_back(RunProcess(QStringLiteral(KTCTL_PROGRAM), {QStringLiteral("scan")}, Env(config.path(), &spec)).totalMs / 1000);
    }
    QTemporaryDir config;
    // Not measured: this scan only fills the configuration directory. The five timed runs after it
    // share that directory and so start with the rate already stored.
    RunProcess(QStringLiteral(KTCTL_PROGRAM), {QStringLiteral("scan")}, Env(config.path(), &spec));
    for (int i = 0; i < kScanRuns; ++i)
        remembered.push_back(RunProcess(QStringLiteral(KTCTL_PROGRAM), {QStringLiteral("scan")}, Env(config.path(), &spec)).totalMs / 1000);
    const Stats f = Of(fresh), r = Of(remembered);
    std::printf("| what | min | median | max | goal |\n|---|---:|---:|---:|---|\n");
    // The median decides the verdict, so one slow run out of five does not miss the goal.
    std::printf("| rate last found there | %.3f | %.3f | %.3f | 0.1 s: %s |\n", r.min, r.median, r.max, r.median <= 0.1 ? "met" : "missed");
    std::printf("| nothing remembered | %.3f | %.3f | %.3f | 0.25 s: %s |\n\n", f.min, f.median, f.max, f.median <= 0.25 ? "met" : "missed");
}

void Popup()
{
    std::printf("## The port-list popup with 16 ports (ptys), in the window\n\n");
    QList<int> sixteen;
    for (int p = 1; p <= 16; ++p)
        sixteen << p;
    // Port 0 and rate 0 mean no module: all 16 ports are silent ptys. Declared before the window,
    // they are also destroyed after it.
    const LayoutPorts ports(Layout{"", 0, 0, sixteen});
    const QString spec = ports.spec();
    frmMain::Deps d;
    // The second argument builds the port map again on request. It captures the spec by value, so
    // it does not depend on this function's variable for as long as the routines keep it.
    d.io = std::make_shared<PortRoutines>(PortMap::fromSpec(spec), [spec] { return PortMap::fromSpec(spec); });
    // Drops message requests, so no box can wait for a click and hold up the run.
    d.message = [](const MessageBoxRequest &) {};
    frmMain w(d);
    std::vector<double> popup, fresh;
    for (int i = 0; i < kPopupRuns; ++i) {
        QElapsedTimer t;
        t.start();
        // Only showPopup() is inside the measured time; hiding the list and the pause after it are
        // not.
        w.ComboPort->showPopup();
        popup.push_back(MsSince(t));
        w.ComboPort->hidePopup();
        // The fresh look comes in meanwhile; the next popup after it.
        QElapsedTimer settle;
        settle.start();
        // Events are handled for 100 ms, in slices of up to 5 ms, so that work left by this popup
        // does not fall into the next measurement. With 40 popups the pauses come to about 4 s.
        while (settle.elapsed() < 100)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const Stats p = Of(popup);
    std::printf("| what | min | median | max | goal |\n|---|---:|---:|---:|---|\n");
    std::printf("| showPopup, %d times | %.2f | %.2f | %.2f | 5 ms: %s |\n\n", kPopupRuns, p.min, p.median, p.max,
                p.median <= 5 ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv)
{
    // The popup section opens a real window, which needs QApplication; the other sections would do
    // with a core application.
    QApplication app(argc, argv);
    Popup();
    Start();
    Reads();
    Scans();
    std::printf("The trend at its shortest interval beside the line: scripts/bench trend.\n");
    return 0;
}
