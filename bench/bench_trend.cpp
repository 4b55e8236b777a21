// The trend at its shortest interval beside the line's own reading rate,
// at 9600 and at 115200 baud: the real window reading the simulated module
// (10 ms turnaround) on a pty, and a libmodbus client reading the live value
// back to back on the same kind of line (each read completing on length,
// what users would otherwise pick). Then the drawing and the statistics of
// a full store (a million samples): from the blocks' summaries, and from
// every sample. Figures only.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>

#include "benchutil.h"
#include "ktsim/simthread.h"
#include "protocol/registers.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/frmMain.h"
#include "ui/frmTrend.h"

using namespace kt;
using namespace kt::bench;

namespace {

constexpr int kTrendRuns = 5;
constexpr int kTrendRunMs = 2000;
constexpr int kLineReads = 200;
constexpr int kStoreRuns = 20;

void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

sim::Module ModuleAt(qint32 rate)
{
    sim::Module m;
    m.setStation(1);   // libmodbus asks station 1 (0 is its broadcast)
    m.setBaudPosition(RatePosition(rate));
    m.setLiveValue(253);
    return m;
}

// Readings a second of the trend at its shortest interval, one figure a run.
std::vector<double> TrendRates(qint32 rate, int *floorMs)
{
    sim::SimThread sim(ModuleAt(rate));
    if (!sim.start())
        return {};
    frmMain::Deps deps;
    deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path()));
    deps.message = [](const MessageBoxRequest &) {};
    frmMain w(deps);
    w.ComboPort->setCurrentIndex(0);
    w.Combt->setCurrentText(QString::number(rate));
    w.cmdOpenPort->click();
    if (!w.oComm()->PortOpen())
        return {};
    frmTrend *t = w.TrendWindow();
    t->spinInterval->setValue(t->spinInterval->minimum());
    w.actTrend->trigger();
    Wait(500);   // the first readings, the input type read
    std::vector<double> rates;
    for (int run = 0; run < kTrendRuns; ++run) {
        const qsizetype before = t->store().size();
        QElapsedTimer clock;
        clock.start();
        Wait(kTrendRunMs);
        rates.push_back(double(t->store().size() - before) / SecondsSince(clock));
    }
    *floorMs = t->shownMinimumMs();
    t->close();
    return rates;
}

// Reads a second of libmodbus reading the live value back to back.
std::vector<double> LineRates(qint32 rate)
{
    sim::SimThread sim(ModuleAt(rate));
    if (!sim.start())
        return {};
    std::vector<double> out;
    for (double ms : LibmodbusTimes(sim.path(), rate, "one", kLineReads))
        out.push_back(1000.0 / ms);
    return out;
}

void Trend()
{
    std::printf("## The trend at its shortest interval beside the line's reading rate\n\n");
    std::printf("Simulated module, %d ms turnaround. Line: a libmodbus client reading the live value back to back "
                "(%d reads, each read's rate). Trend: the window's trend, live value only, %d runs of %d ms.\n\n",
                kTurnaroundMs, kLineReads, kTrendRuns, kTrendRunMs);
    std::printf("| rate | line, readings/s (min/median/max) | trend, readings/s (min/median/max) | ratio of medians | "
                "floor shown | goal |\n|---|---:|---:|---:|---:|---|\n");
    for (qint32 rate : {9600, 115200}) {
        int floorMs = 0;
        const Stats trend = Of(TrendRates(rate, &floorMs));
        const Stats line = Of(LineRates(rate));
        const double ratio = line.valid && line.median > 0 ? trend.median / line.median : 0;
        auto cell = [](const Stats &s) {
            return s.valid ? QString::asprintf("%.1f / %.1f / %.1f", s.min, s.median, s.max) : QStringLiteral("n/a");
        };
        std::printf("| %d | %s | %s | %.2f | %d ms | 0.8: %s |\n", rate,
                    qPrintable(cell(line)), qPrintable(cell(trend)), ratio, floorMs,
                    !line.valid ? "n/a" : ratio >= 0.8 ? "met" : "missed");
    }
    std::printf("\n");
}

void Store()
{
    std::printf("## A full trend store: a million samples drawn and summed up\n\n");
    TrendStore s;
    for (qsizetype i = 0; i < TrendStore::kDefaultCapacity; ++i) {
        if (i % 5000 == 4999)
            s.addMiss(1'798'700'000'000 + i * 80);
        else
            s.addValue(1'798'700'000'000 + i * 80, 25.0f + float(i % 97) / 10.0f, 24.0f);
    }
    std::printf("%lld samples, %.1f MiB held (samples and summaries)\n\n", qlonglong(s.size()),
                double(s.memoryBytes()) / (1024.0 * 1024.0));
    const qint64 from = s.firstTime(), to = s.lastTime();
    auto time = [&](auto &&f) {
        std::vector<double> ms;
        for (int i = 0; i < kStoreRuns; ++i) {
            QElapsedTimer t;
            t.start();
            f();
            ms.push_back(MsSince(t));
        }
        return Of(ms);
    };
    volatile qsizetype sink = 0;
    const Stats thin = time([&] { sink = s.segments(TrendStore::Series::Value, from, to, 800).size(); });
    const Stats every = time([&] {
        sink = s.segments(TrendStore::Series::Value, from, to, 800, TrendStore::Thinning::EverySample).size();
    });
    const Stats stats = time([&] { sink = s.stats(TrendStore::Series::Value, from, to).count; });
    std::printf("| what, %d runs | min | median | max | four redraws a second, both series |\n|---|---:|---:|---:|---:|\n",
                kStoreRuns);
    std::printf("| the line of \"all\" (800 buckets), from summaries | %.2f ms | %.2f ms | %.2f ms | %.0f ms/s |\n",
                thin.min, thin.median, thin.max, 8 * thin.median);
    std::printf("| the same from every sample | %.2f ms | %.2f ms | %.2f ms | %.0f ms/s |\n", every.min, every.median,
                every.max, 8 * every.median);
    std::printf("| the statistics of \"all\" | %.2f ms | %.2f ms | %.2f ms | %.0f ms/s |\n\n", stats.min, stats.median,
                stats.max, 8 * stats.median);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Trend();
    Store();
    return 0;
}
