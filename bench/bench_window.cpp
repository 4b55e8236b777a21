// Figures for the main window: the monitor's append cost and memory, the
// idle cost of an open port, and the time from a read button to its field.
// A benchmark, not a test: it reports, it does not judge.
//
//   bench_window monitor | idle [seconds] | click | flood [frames]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "benchutil.h"
#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/frmMain.h"

using namespace kt;

namespace {

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return -1;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

frmMain::Deps quietDeps(std::shared_ptr<SerialIo> io = {})
{
    frmMain::Deps d;
    d.io = io ? io : std::make_shared<QtSerialIo>(PortMap());
    d.message = [](const MessageBoxRequest &) {};
    return d;
}

// A typical monitor line pair: a received one-register reply.
const QString kLine = QStringLiteral("接收: \r\n00 03 02 00 FD 44 05");

// Mean cost of one append, in microseconds, over `count` appends.
double appendCost(frmMain &w, int count)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        w.AppendMonitor(kLine);
    return t.nsecsElapsed() / 1000.0 / count;
}

int monitor()
{
    frmMain w(quietDeps());
    w.show();
    QApplication::processEvents();
    constexpr int kSample = 2000;

    // Fill to 100 lines and measure there.
    while (w.txtMonitor->document()->blockCount() < 100)
        w.AppendMonitor(QStringLiteral("x"));
    const double at100 = appendCost(w, kSample / 20); // stays near 100 lines
    // Fill to the bound and measure there.
    while (w.txtMonitor->document()->blockCount() < frmMain::kMonitorMaxLines)
        w.AppendMonitor(kLine);
    const long rssAtBound = residentKb();
    const double atBound = appendCost(w, kSample);

    // Offer 1,000,000 lines (500,000 appends of two lines each), with the
    // window's event loop turning between batches as it would in use.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 500000; ++i) {
        w.AppendMonitor(kLine);
        if (i % 1000 == 0)
            QApplication::processEvents();
    }
    const double million = t.elapsed() / 1000.0;
    const double atMillion = appendCost(w, kSample);
    const long rssAfter = residentKb();

    // A day at one frame a second: 86,400 frames, each a sent and a received
    // line, with the event loop running between frames; the longest gap
    // between two turns of the loop is the worst stall the user would feel.
    qint64 worstNs = 0;
    QElapsedTimer frame;
    for (int i = 0; i < 86400; ++i) {
        frame.start();
        w.AppendMonitor(QStringLiteral("发送: \r\n00 03 00 00 00 01 85 DB"));
        w.AppendMonitor(kLine);
        QApplication::processEvents();
        worstNs = qMax(worstNs, frame.nsecsElapsed());
    }

    std::printf("monitor append, one line pair (bound %d lines)\n", frmMain::kMonitorMaxLines);
    std::printf("  at 100 lines           %8.1f us\n", at100);
    std::printf("  at the bound           %8.1f us   (ratio %.2f)\n", atBound, atBound / at100);
    std::printf("  after 1,000,000 lines  %8.1f us   (ratio %.2f; the million took %.1f s)\n",
                atMillion, atMillion / at100, million);
    std::printf("  resident memory        %8ld kB at the bound, %ld kB after 1,000,000 lines\n",
                rssAtBound, rssAfter);
    std::printf("  86,400 frames: longest turn of the event loop %.1f ms\n", worstNs / 1e6);
    return 0;
}

// The same with the time in front of each line and a decoding line after
// each received frame: one append here is the frame's two lines and the
// decoding line.
double appendCostDecoded(frmMain &w, int count)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        w.AppendMonitor(kLine);
        w.txtMonitor->appendDecoding(QStringLiteral("实时数据 25.3 ℃"));
    }
    return t.nsecsElapsed() / 1000.0 / count;
}

int monitorDecoded()
{
    // Two windows, one kept near 100 lines and one at the bound, measured
    // in turns so that the load of the machine falls on both alike.
    frmMain small(quietDeps()), full(quietDeps());
    for (frmMain *w : {&small, &full}) {
        w->txtMonitor->setShowTimes(true);
        w->txtMonitor->setShowDecoding(true);
        w->show();
    }
    QApplication::processEvents();
    while (full.txtMonitor->document()->blockCount() < frmMain::kMonitorMaxLines - MonitorView::kTrimLines)
        appendCostDecoded(full, 100);
    constexpr int kBatches = 40;
    constexpr int kPerBatch = 33;   // 99 lines
    std::vector<double> near100, atBound;
    for (int b = 0; b < kBatches; ++b) {
        small.txtMonitor->clearView();
        while (small.txtMonitor->document()->blockCount() < 100)
            small.AppendMonitor(QStringLiteral("x"));
        near100.push_back(appendCostDecoded(small, kPerBatch));
        atBound.push_back(appendCostDecoded(full, kPerBatch));
        QApplication::processEvents();
    }
    const bench::Stats small100 = bench::Of(near100), bound = bench::Of(atBound);
    std::printf("monitor append with times and decoding on (a received frame and its decoding line),\n"
                "  %d batches of %d frames in turns\n", kBatches, kPerBatch);
    std::printf("  near 100 lines  min %6.1f  median %6.1f  max %6.1f us\n", small100.min, small100.median,
                small100.max);
    std::printf("  at the bound    min %6.1f  median %6.1f  max %6.1f us   (ratio: median %.2f, min %.2f)\n",
                bound.min, bound.median, bound.max, bound.median / small100.median, bound.min / small100.min);
    std::printf("  pane %d lines; record %lld lines, %lld bytes\n", full.txtMonitor->document()->blockCount(),
                static_cast<long long>(full.txtMonitor->record().lineCount()),
                static_cast<long long>(full.txtMonitor->record().byteCount()));
    return 0;
}

// Frames arriving at one every 10 ms, each a sent line, a received line
// and its decoding, with times and decoding on; the window's event loop
// runs as in use. Reports the longest turn of the event loop (the longest a
// click would wait) and how late the 10 ms timer came at worst.
int flood(int frames)
{
    frmMain w(quietDeps());
    w.txtMonitor->setShowTimes(true);
    w.txtMonitor->setShowDecoding(true);
    w.show();
    QApplication::processEvents();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.setInterval(10);
    int sent = 0;
    qint64 longestFrameNs = 0, latestNs = 0;
    QElapsedTimer since;
    since.start();
    qint64 lastTick = 0;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const qint64 tick = since.nsecsElapsed();
        if (sent > 0)
            latestNs = qMax(latestNs, tick - lastTick - 10000000);
        lastTick = tick;
        w.AppendMonitor(QStringLiteral("发送: \r\n00 03 00 00 00 01 85 DB"));
        w.AppendMonitor(kLine);
        w.txtMonitor->appendDecoding(QStringLiteral("实时数据 25.3 ℃"));
        longestFrameNs = qMax(longestFrameNs, since.nsecsElapsed() - tick);
        if (++sent == frames) {
            feed.stop();
            QCoreApplication::quit();
        }
    });
    // A 1 ms timer sees every stall of the loop, paints included: the gap
    // between two of its ticks is at most one turn plus a millisecond.
    qint64 longestTurnNs = 0, lastTurn = since.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = since.nsecsElapsed();
        longestTurnNs = qMax(longestTurnNs, now - lastTurn);
        lastTurn = now;
    });
    feed.start();
    probe.start();
    const long rssBefore = residentKb();
    qApp->exec();
    std::printf("%d frames at one per 10 ms, times and decoding on (%.0f s)\n", frames,
                since.elapsed() / 1000.0);
    std::printf("  longest turn of the event loop %.1f ms, longest frame %.2f ms, timer late by at most %.1f ms\n",
                longestTurnNs / 1e6, longestFrameNs / 1e6, latestNs / 1e6);
    std::printf("  resident memory %ld kB at the start, %ld kB at the end; record %lld lines\n", rssBefore,
                residentKb(), static_cast<long long>(w.txtMonitor->record().lineCount()));
    return 0;
}

int idle(int seconds)
{
    auto run = [&](bool autoSend) {
        sim::Module module;
        module.setAutoSend(autoSend);
        module.setInterval(1);
        sim::SimThread simThread(module);
        if (!simThread.start())
            return -1.0;
        frmMain w(quietDeps(std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + simThread.path()))));
        w.Combt->setCurrentText(QStringLiteral("9600"));
        w.cmdOpenPort->click();
        if (!w.oComm()->PortOpen())
            return -1.0;
        QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
        const double before = cpuSeconds();
        qApp->exec();
        // Only the window's thread counts; the simulator's thread is in the
        // same process, so subtract nothing but report the whole process.
        return (cpuSeconds() - before) * 60.0 / seconds;
    };
    const double quiet = run(false);
    const double sending = run(true);
    std::printf("idle cost, port open at 9600, CPU seconds per minute (whole process, %d s runs)\n",
                seconds);
    std::printf("  nothing on the line          %.3f s/min\n", quiet);
    std::printf("  module sending every second  %.3f s/min\n", sending);
    return 0;
}

int click()
{
    std::printf("read button to decoded field (live value), mean of 10\n");
    for (int rate : {9600, 115200}) {
        sim::Module module;
        module.setBaudPosition(sim::Module::positionOfRate(rate));
        module.setLiveValue(253);
        sim::LineOptions options;
        sim::SimThread simThread(module, options);
        if (!simThread.start())
            return 1;
        frmMain w(quietDeps(std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + simThread.path()))));
        w.Combt->setCurrentText(QString::number(rate));
        w.cmdOpenPort->click();
        double total = 0;
        constexpr int kRuns = 10;
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer t;
            t.start();
            w.Command8->click();
            while (w.CH1->text() != QLatin1String("25.3") && t.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            total += t.nsecsElapsed() / 1e6;
        }
        // What the design sets: request 8 and reply 7 bytes on the wire at
        // 10 bits a byte and the simulator's turnaround; then the poll that
        // reads the reply (0 to 50 ms after it arrives); OnComm at the first
        // poll more than 100 ms after that one (150 ms on the 50 ms grid);
        // then the 300 ms reply timer.
        const double wire = bench::FramesOnWireMs(rate, 1);
        const double fixed = wire + bench::kTurnaroundMs
            + (kFrameGap.count() + kPollInterval.count()) + 300;
        std::printf("  %-7d %8.1f ms   design %.1f to %.1f ms (wire %.1f + turnaround %lld + read poll 0..%lld"
                    " + silence on the poll grid %lld + timer 300)\n",
                    rate, total / kRuns, fixed, fixed + kPollInterval.count(), wire,
                    static_cast<long long>(bench::kTurnaroundMs),
                    static_cast<long long>(kPollInterval.count()),
                    static_cast<long long>(kFrameGap.count() + kPollInterval.count()));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    int rc = 0;
    if (what == QLatin1String("monitor") || what == QLatin1String("all")) {
        rc |= monitor();
        rc |= monitorDecoded();
    }
    if (what == QLatin1String("decoded"))
        rc |= monitorDecoded();
    // Not part of "all": at the line's pace it takes about 17 minutes.
    if (what == QLatin1String("flood"))
        rc |= flood(argc > 2 ? std::atoi(argv[2]) : 100000);
    if (what == QLatin1String("idle") || what == QLatin1String("all"))
        rc |= idle(seconds);
    if (what == QLatin1String("click") || what == QLatin1String("all"))
        rc |= click();
    return rc;
}
