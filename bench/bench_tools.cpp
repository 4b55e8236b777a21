// Figures for the window's tools against the simulated module over ptys:
// 读取全部 (read everything) beside a libmodbus client making the same
// requests on the same line and beside the nine classic clicks, and the fast
// search (F3) beside the classic one on the same port layouts.
// A benchmark, not a test: it reports, it does not judge.
//
//   bench_tools [readall|search|all] [--no-classic]
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "ktsim/simthread.h"
#include "link/line.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "benchutil.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"
#include "ui/searchcontroller.h"

using namespace kt;
using namespace kt::bench;

namespace {

constexpr int kRuns = 20;
constexpr int kSearchRuns = 5;

frmMain::Deps Quiet(const QString &spec)
{
    frmMain::Deps d;
    d.io = std::make_shared<QtSerialIo>(PortMap::fromSpec(spec));
    d.message = [](const MessageBoxRequest &) {};
    return d;
}

int ReadAll(bool classic)
{
    std::printf("## 读取全部 at 9600 (simulated module over a pty, %d ms turnaround)\n\n", kTurnaroundMs);
    const std::unique_ptr<sim::SimThread> module = StartModuleAt(9600);
    if (!module)
        return 1;
    sim::SimThread &line = *module;
    std::vector<double> window;
    double nineClicks = 0;
    {
        frmMain w(Quiet(QStringLiteral("1=") + line.path()));
        w.Combt->setCurrentIndex(w.Combt->findData(9600));
        w.cmdOpenPort->click();
        RunUntil([&w] { return !w.line()->opening(); }, 5000);
        CommissionPanel *tools = w.tools();
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer t;
            t.start();
            tools->actReadAll->trigger();
            // The command takes the line at the key or not at all (the port
            // not open, another command holding it): a run that did not
            // start, or did not end, measured nothing and is not a figure.
            if (!tools->running() || !RunUntil([&] { return !tools->running(); }, 10000)) {
                std::printf("读取全部, run %d: %s\n", i + 1, tools->running() ? "did not end within 10 s" : "did not start");
                return 1;
            }
            window.push_back(MsSince(t));
        }
        if (classic) {
            // Each classic read waits out its reply cycle before the next.
            QElapsedTimer t;
            t.start();
            for (QPushButton *b : {w.Command8, w.Command13, w.Command20, w.Command7, w.Command2, w.Command11,
                                   w.Command10, w.Command9, w.Command26}) {
                b->click();
                RunUntil([] { return false; }, 500);
            }
            nineClicks = MsSince(t);
        }
    }
    const Stats win = Of(window);
    const Stats lib = Of(LibmodbusTimes(line.path(), 9600, "all", kRuns));
    const Stats fewest = Of(LibmodbusTimes(line.path(), 9600, "fewest", kRuns));
    std::printf("| what | min | median | max |\n|---|---:|---:|---:|\n");
    std::printf("| window, 读取全部 (F5 to the outcome line) | %.1f | %.1f | %.1f |\n", win.min, win.median, win.max);
    if (fewest.valid)
        std::printf("| libmodbus, the fewest requests for the same registers (four) | %.1f | %.1f | %.1f |\n", fewest.min,
                    fewest.median, fewest.max);
    if (lib.valid)
        std::printf("| libmodbus, the block and five single reads (six) | %.1f | %.1f | %.1f |\n", lib.min, lib.median,
                    lib.max);
    if (classic)
        std::printf("| nine classic clicks, one after the other | | %.0f | |\n", nineClicks);
    std::printf("\n");
    if (fewest.valid)
        std::printf("window / libmodbus, four requests (median): %.2f (goal: at most 1.1)\n", win.median / fewest.median);
    if (lib.valid)
        std::printf("window / libmodbus, six requests (median): %.2f\n", win.median / lib.median);
    if (classic)
        std::printf("nine classic clicks / window (median): %.0fx\n", nineClicks / win.median);
    std::printf("\n");
    return 0;
}

int Search(bool classic)
{
    std::printf("## 快速查找 (F3) beside the classic 自动查找, from the window\n\n");
    std::printf("Seconds from the key to the result line; fast search %d runs, classic one run.\n\n", kSearchRuns);
    std::printf("| layout | goal | fast min | median | max | found | classic | found |\n|---|---:|---:|---:|---:|---|---:|---|\n");
    QList<int> fifteen;
    for (int p = 1; p <= 15; ++p)
        fifteen << p;
    const Layout layouts[] = {
        {"module at 9600 on COM3, COM1 silent", 3, 9600, {1}},
        {"module at 9600 on COM16 behind 15 silent ports", 16, 9600, fifteen},
    };
    for (const Layout &l : layouts) {
        const LayoutPorts ports(l);
        if (!ports.ok())
            return 1;
        frmMain w(Quiet(ports.spec()));
        std::vector<double> times;
        QString found = QStringLiteral("none");
        for (int i = 0; i < kSearchRuns; ++i) {
            QElapsedTimer t;
            t.start();
            w.tools()->actFastSearch->trigger();
            if (!w.search()->running() || !RunUntil([&] { return !w.search()->running(); }, 30000)) {
                std::printf("| %s | fast search, run %d: %s |\n", l.name, i + 1,
                            w.search()->running() ? "did not end within 30 s" : "did not start");
                return 1;
            }
            times.push_back(SecondsSince(t));
            found = w.ComboPort->currentText() + QLatin1Char(' ') + w.Combt->currentText();
            // The window opens the port found, in the device's own time;
            // the next search starts from the open port, as a user's
            // second search would, not from an open still under way.
            RunUntil([&w] { return !w.line()->opening(); }, 5000);
        }
        double classicS = 0;
        QString classicFound = QStringLiteral("-");
        if (classic) {
            w.ComboPort->setCurrentIndex(0);
            w.Combt->setCurrentIndex(0);
            QElapsedTimer t;
            t.start();
            w.Command1->click();
            RunUntil([&] { return !w.search()->running(); }, 200000);
            classicS = SecondsSince(t);
            classicFound = w.ComboPort->currentText() + QLatin1Char(' ') + w.Combt->currentText();
        }
        const Stats s = Of(times);
        std::printf("| %s | 0.3 s | %.3f | %.3f | %.3f | %s | %s | %s |\n", l.name, s.min, s.median, s.max, qPrintable(found),
                    classic ? qPrintable(QString::number(classicS, 'f', 1) + QStringLiteral(" s")) : "not run",
                    qPrintable(classicFound));
        std::fflush(stdout);
    }
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0, QStringLiteral("all"));
    const bool classic = !args.contains(QStringLiteral("--no-classic"));
    int rc = 0;
    if (what == QLatin1String("readall") || what == QLatin1String("all"))
        rc |= ReadAll(classic);
    if (what == QLatin1String("search") || what == QLatin1String("all"))
        rc |= Search(classic);
    return rc;
}
