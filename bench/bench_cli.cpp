// Figures for the command-line side: one register read and reading
// everything through the request/answer layer, ktctl as a whole process,
// the same reads by mbpoll and by a small libmodbus client, beside the
// line's own limits; then ktctl scan beside the classic search on the same
// port layouts. A benchmark, not a test: it reports, it does not judge.
//
//   bench_cli [reads|scan|all] [--no-classic]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/codec.h"
#include "codec/modbus.h"
#include "detect/cAutoComm.h"
#include "ktsim/simthread.h"
#include "link/link.h"
#include "serial/cComm.h"
#include "serial/portmap.h"
#include "serial/qtserialio.h"
#include "benchutil.h"

using namespace kt;
using namespace kt::bench;

namespace {

// Runs inside the process cost no program start, so there are more of them. The "everything"
// series take half this number, 20.
constexpr int kLayerRuns = 40;
constexpr int kProcessRuns = 20;
constexpr int kScanRuns = 5;

// Divides the first median by the second, so a figure below 1 means the first was quicker, and the
// signed difference is then negative. Nothing is printed unless both sides are valid, which drops
// the comparisons with a program that was not run.
void Ratio(const char *what, const Stats &a, const Stats &b)
{
    if (a.valid && b.valid)
        std::printf("- %s: %.2f (median %.1f ms against %.1f ms; difference %+.1f ms)\n", what, a.median / b.median,
                    a.median, b.median, a.median - b.median);
}

// Milliseconds from starting `program` to its exit; nothing when it fails.
std::vector<double> ProcessTimes(const QString &program, const QStringList &args, const QString &ports, int runs)
{
    // The child gets this process's whole environment with KTSETUP_PORTS set over any inherited
    // value, so ktctl finds the simulated line under the port number given in its arguments.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KTSETUP_PORTS"), ports);
    return RepeatProcess(program, args, env, runs).total;
}

// Request to value through the layer, on the program's own serial routines.
std::vector<double> LayerTimes(link::Link &l, const std::vector<link::Request> &requests, int runs)
{
    // One figure covers the whole request list, sent strictly one after another: each request
    // starts only when the one before has finished. Six requests and 20 runs therefore give 20
    // figures, not 120.
    std::vector<double> out;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        for (const link::Request &r : requests) {
            // The loop is also the context object of the connection, so leaving the iteration
            // disconnects the lambda. Otherwise lambdas of earlier requests would still be called
            // and write to a "done" that no longer exists.
            QEventLoop loop;
            bool done = false;
            QObject::connect(&l, &link::Link::finished, &loop, [&](const link::Answer &a) {
                done = a.done();
                loop.quit();
            });
            // The answer has to arrive through the event loop, after start() has returned, since a
            // quit() made before exec() has no effect.
            l.start(r);
            loop.exec();
            // One failed request throws away the whole series, so that no median is taken over a
            // mixture of full and broken runs.
            if (!done)
                return {};
        }
        out.push_back(MsSince(t));
    }
    return out;
}

void Reads()
{
    // Empty when mbpoll is not installed; its measurement is then skipped below and the rest still
    // runs.
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    std::printf("## Reads (simulated module over a pty, %d ms turnaround)\n\n", kTurnaroundMs);
    std::printf("Milliseconds; %d runs in the process, %d runs of each program.\n\n", kLayerRuns, kProcessRuns);
    std::printf("| rate | what | min | median | max |\n|---|---|---:|---:|---:|\n");
    // Filled by position further down: the rate, then eight empty Stats. A new field needs its
    // place in that initialiser as well.
    struct Summary { qint32 rate; Stats layer, libmodbus, layerAll, libmodbusAll, ktctl, ktctlInput, mbpoll, client; };
    std::vector<Summary> summaries;
    for (qint32 rate : {9600, 115200}) {
        // The module lives for one pass of the loop, so every client in the pass talks to the same
        // pty and the next rate starts on a new one.
        const std::unique_ptr<sim::SimThread> module = StartModuleAt(rate);
        if (!module)
            return;
        sim::SimThread &line = *module;
        const QString ports = QStringLiteral("1=") + line.path();
        Summary s{rate, {}, {}, {}, {}, {}, {}, {}, {}};
        {
            // The inner braces end the link and then the connection before the libmodbus and
            // whole-process measurements open the same pty. Two readers on one line would take
            // bytes from each other.
            cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(ports)));
            if (comm.OpenComm(1, rate) != cComm::Opened)
                return;
            link::Link l(comm.io(), 1);
            s.layer = Of(LayerTimes(l, {link::Request::read(0x0000, 1)}, kLayerRuns));
            // Six requests for ten registers: a block of five from 0x0000, then 0x0005, 0x0007,
            // 0x000A, 0x000B and 0x000C singly. The libmodbus figure is compared on the same
            // requests, so a change here has to be made on that side too.
            s.layerAll = Of(LayerTimes(l, {link::Request::read(0x0000, 5), link::Request::read(0x0005, 1),
                                           link::Request::read(0x0007, 1), link::Request::read(0x000A, 1),
                                           link::Request::read(0x000B, 1), link::Request::read(0x000C, 1)},
                                       kLayerRuns / 2));
        }
        s.libmodbus = Of(LibmodbusTimes(line.path(), rate, "one", kLayerRuns));
        s.libmodbusAll = Of(LibmodbusTimes(line.path(), rate, "all", kLayerRuns / 2));
        // Appended after each ktctl command. Port 1 has a meaning only through the mapping passed
        // along in the environment.
        const QStringList common{QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--baud"), QString::number(rate)};
        s.ktctl = Of(ProcessTimes(QStringLiteral(KTCTL_PROGRAM), QStringList{QStringLiteral("read"), QStringLiteral("live")} + common,
                                  ports, kProcessRuns));
        s.ktctlInput = Of(ProcessTimes(QStringLiteral(KTCTL_PROGRAM),
                                       QStringList{QStringLiteral("read"), QStringLiteral("live"), QStringLiteral("--input"), QStringLiteral("K")} + common,
                                       ports, kProcessRuns));
        // mbpoll gets the device path itself, not a port number.
        if (!mbpoll.isEmpty())
            s.mbpoll = Of(ProcessTimes(mbpoll, MbpollOneRead(line.path(), rate), ports, kProcessRuns));
#ifdef KT_MODBUS_CLIENT
        s.client = Of(ProcessTimes(QStringLiteral(KT_MODBUS_CLIENT), {line.path(), QString::number(rate), QStringLiteral("once")},
                                   ports, kProcessRuns));
#endif
        // Kept in a variable because the rows below use the pointer from constData(), which is
        // valid only while this array lives.
        const QByteArray r = QByteArray::number(rate);
        // The line's limit for one register: both frames, the turnaround and
        // the silence after the request. A pty hands the request over at
        // once, so its floor is the turnaround and the answer's bytes
        // (9600: 10 + 7.3 ms).
        const double wire = ReadOnWireMs(rate, 1, 1);
        const double floor = kTurnaroundMs + modbus::lineTimeUs(modbus::readAnswerBytes(1), rate) / 1000.0;
        // Limits are calculated, not measured, so they fill the first figure column and leave
        // median and max empty.
        std::printf("| %s | wire-time limit, one register | %.1f | | |\n", r.constData(), wire);
        std::printf("| %s | pty floor, one register | %.1f | | |\n", r.constData(), floor);
        Row(r.constData(), QStringLiteral("layer, one register, request to value"), s.layer);
        Row(r.constData(), QStringLiteral("libmodbus, one register"), s.libmodbus);
        Row(r.constData(), QStringLiteral("layer, everything (block + 5 single reads)"), s.layerAll);
        Row(r.constData(), QStringLiteral("libmodbus, everything (same requests)"), s.libmodbusAll);
        Row(r.constData(), QStringLiteral("`ktctl read live`, whole process"), s.ktctl);
        Row(r.constData(), QStringLiteral("`ktctl read live --input K`, whole process"), s.ktctlInput);
        Row(r.constData(), QStringLiteral("`mbpoll` one read, whole process"), s.mbpoll);
        Row(r.constData(), QStringLiteral("libmodbus client one read, whole process"), s.client);
        // The ratios wait until both rates are done, because text between the rows would break the
        // table in two.
        summaries.push_back(s);
    }
    std::printf("\nRatios (goal in brackets):\n\n");
    for (const Summary &s : summaries) {
        std::printf("At %d:\n\n", s.rate);
        Ratio("layer / libmodbus, one register (within 1 ms)", s.layer, s.libmodbus);
        Ratio("layer / libmodbus, everything (at most 1.1)", s.layerAll, s.libmodbusAll);
        Ratio("`ktctl read live` / mbpoll, process (at most 1.0)", s.ktctl, s.mbpoll);
        Ratio("`ktctl read live --input K` / mbpoll, process", s.ktctlInput, s.mbpoll);
        Ratio("`ktctl read live` / libmodbus client, process", s.ktctl, s.client);
        std::printf("\n");
    }
}

// The classic search over the same layout, as the window runs it: seconds
// until AllOK, and what it reported.
double ClassicSearch(const QString &spec, QString &found)
{
    cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(spec)));
    QTimer pollTimer;
    comm.InitObject(&pollTimer);
    QTimer timer1;  // the window's reply timer: its own handler first
    // Qt calls slots in the order they were connected, so this stop() runs before any slot that
    // InitComm connects to the timer. The other way round it would cancel a restart made there.
    QObject::connect(&timer1, &QTimer::timeout, &timer1, [&] { timer1.stop(); });
    cAutoComm ac;
    found = QStringLiteral("none");
    // EndDetect also reports attempts that failed; those leave the text alone, so "none" stands if
    // no attempt succeeds.
    QObject::connect(&ac, &cAutoComm::EndDetect, &ac, [&](qint32 port, qint32 rate, bool ok) {
        if (ok)
            found = QStringLiteral("COM%1 %2").arg(port).arg(rate);
    });
    QEventLoop loop;
    QObject::connect(&ac, &cAutoComm::AllOK, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    // The clock is already running, so the time includes setting up the search as well as the
    // search itself.
    ac.InitComm(&comm, &timer1, CloseRequest(QStringLiteral("00 03 00 00 00 05")));
    ac.StartAutoDetect();
    loop.exec();
    return clock.elapsed() / 1000.0;
}

void Scans(bool classic)
{
    std::printf("## Finding the module: `ktctl scan` beside the classic search\n\n");
    std::printf("`ktctl scan`: %d runs of the whole process, seconds. Classic search: one run.\n\n", kScanRuns);
    std::printf("| layout | goal | ktctl scan min | median | max | found | classic search | found | classic / scan |\n");
    std::printf("|---|---:|---:|---:|---:|---|---:|---|---:|\n");
    QList<int> fifteen;
    for (int p = 1; p <= 15; ++p)
        fifteen << p;
    // A layout gives its name, the module's port and rate, and the list of silent ports. Port 0
    // and rate 0 go with the layout that has no module.
    const struct {
        Layout layout;
        const char *goal;
    } layouts[] = {
        {{"module at 9600 on COM16 behind 15 silent ports", 16, 9600, fifteen}, "0.2 s"},
        {{"module at 115200 on COM3, COM1 silent", 3, 115200, {1}}, "0.3 s"},
        {{"module at 9600 on COM3, COM1 silent", 3, 9600, {1}}, "0.3 s"},
        {{"no module, three silent ports", 0, 0, {1, 2, 3}}, "2 s"},
    };
    for (const auto &entry : layouts) {
        const Layout &l = entry.layout;
        // Holds the layout's ports open for this pass. It has to outlive both the scan runs and
        // the classic search, which use the same spec.
        const LayoutPorts layoutPorts(l);
        if (!layoutPorts.ok())
            return;
        const QString ports = layoutPorts.spec();
        // Exit 1 (nothing found) is the right answer for the empty layout.
        std::vector<double> times;
        QString found = QStringLiteral("none");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KTSETUP_PORTS"), ports);
        for (int i = 0; i < kScanRuns; ++i) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.setStandardErrorFile(QProcess::nullDevice());
            QElapsedTimer t;
            t.start();
            p.start(QStringLiteral(KTCTL_PROGRAM), {QStringLiteral("scan")});
            // Waits at most 30 s. The time is taken whatever the exit code was, so a scan that
            // finds nothing still gives a figure.
            p.waitForFinished(30000);
            times.push_back(SecondsSince(t));
            // simplified() turns line ends and runs of blanks into single spaces, so the split
            // gives clean words. The first and third are kept: "A B C" becomes "A C". With fewer
            // than three words the earlier text stays, at first "none".
            const QList<QByteArray> words = p.readAllStandardOutput().simplified().split(' ');
            if (words.size() > 2)
                found = QString::fromLatin1(words[0] + ' ' + words[2]);
        }
        const Stats s = Of(times);
        QString classicFound = QStringLiteral("-");
        double classicS = 0;
        if (classic)
            classicS = ClassicSearch(ports, classicFound);
        // The last column is a whole number: 30 s against a median of 0.15 s prints 200x. Without
        // the classic search its zero time is never used, as the flag picks the text instead.
        std::printf("| %s | %s | %.3f | %.3f | %.3f | %s | %s | %s | %s |\n", l.name, entry.goal, s.min, s.median, s.max,
                    qPrintable(found), classic ? qPrintable(QString::number(classicS, 'f', 1) + QStringLiteral(" s")) : "not run",
                    qPrintable(classicFound),
                    classic ? qPrintable(QString::number(classicS / s.median, 'f', 0) + QStringLiteral("x")) : "");
        // Output to a file or pipe is buffered in blocks; flushing shows each row as soon as its
        // layout is done, which matters with slow searches.
        std::fflush(stdout);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The mode is read from the first argument alone, so the option goes after it. Without
    // arguments both sections run.
    const QString what = args.value(0, QStringLiteral("all"));
    const bool classic = !args.contains(QStringLiteral("--no-classic"));
    if (what == QLatin1String("reads") || what == QLatin1String("all"))
        Reads();
    if (what == QLatin1String("scan") || what == QLatin1String("all"))
        Scans(classic);
    return 0;
}
