// A line of several simulated modules: the survey of stations 1..247 at
// 9600 and 115200 beside the line's limit (247 × (request + give-up)), and
// the polling of every module's live value and device temperature for 3
// and for 30 modules beside the line's limit (each round two requests and
// two answers a module, with the module's turnaround). Figures only.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>

#include "codec/modbus.h"
#include "detect/buspoll.h"
#include "detect/survey.h"
#include "ktsim/simthread.h"
#include "link/link.h"
#include "serial/cComm.h"
#include "serial/portroutines.h"
#include "benchutil.h"

using namespace kt;
using namespace kt::bench;

namespace {

// Each survey run takes a fresh Survey object over the one open line, and its time covers the
// whole walk through the stations.
constexpr int kSurveyRuns = 3;
constexpr int kPollRounds = 20;

// Builds modules whose stations run evenly from 1 to 247 in integer steps: three give 1, 124 and
// 247. The max() keeps a single module from dividing by zero and puts it at station 1. Past 247
// modules the steps would fall below one and stations would repeat.
std::vector<sim::BusModule> Modules(int count, int baudPosition)
{
    std::vector<sim::BusModule> modules;
    for (int i = 0; i < count; ++i) {
        sim::BusModule m;
        // Spread over the address range, so the survey meets them everywhere.
        m.module.setStation(static_cast<quint8>(1 + (i * 246) / std::max(1, count - 1)));
        m.module.setBaudPosition(baudPosition);
        m.module.setLiveValue(static_cast<qint16>(100 + i));
        modules.push_back(m);
    }
    return modules;
}

// Members go in reverse order of declaration, so the link, which holds only a raw pointer to io,
// is gone before the port routines it uses. Keep io declared first.
struct Line
{
    std::shared_ptr<PortRoutines> io;
    std::unique_ptr<cComm> comm;
    std::unique_ptr<link::Link> link;
    // The path is mapped to port number 1, the number that both OpenComm and the link are then
    // given. The link is made only after the port has opened, so on a false return it is still
    // null.
    bool open(const QString &path, qint32 rate)
    {
        io = std::make_shared<PortRoutines>(PortMap::fromSpec("1=" + path, PortMap::Details::Skip));
        comm = std::make_unique<cComm>(io);
        if (comm->OpenComm(1, rate) != cComm::Opened)
            return false;
        link = std::make_unique<link::Link>(io.get(), 1);
        return true;
    }
};

void BenchSurvey(qint32 rate, int baudPosition)
{
    sim::SimThread bus(Modules(3, baudPosition), {});
    if (!bus.start())
        return;
    Line line;
    if (!line.open(bus.path(), rate)) {
        std::printf("  %6d baud: the line does not open\n", rate);
        return;
    }
    QVector<int> stations;
    ParseStationList(QStringLiteral("1-247"), stations, nullptr);
    std::vector<double> seconds;
    int found = 0;
    for (int run = 0; run < kSurveyRuns; ++run) {
        // The survey fetches the link through the first callable. The second has nothing to do and
        // answers true, because the line is already open at the one rate in the list.
        Survey survey([&line] { return line.link.get(); }, [](qint32, QString *) { return true; }, stations, {rate});
        QEventLoop loop;
        QObject::connect(&survey, &Survey::finished, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        survey.start();
        loop.exec();
        seconds.push_back(SecondsSince(t));
        // Overwritten on each run, so the printed count is the last run's.
        found = int(survey.modules().size());
    }
    const Stats s = Of(seconds);
    // Microseconds to seconds, with all 247 stations charged the full give-up, the three that
    // answer included. A give-up of 20 ms would make 247 x 0.02 = 4.94 s.
    const double limit = 247.0 * double(SurveyGiveUpUs(rate)) / 1e6;
    std::printf("  %6d baud  %6.2f / %6.2f / %6.2f s   line's limit %6.2f s (247 x %.1f ms)   %.2fx   %d found\n", rate,
                s.min, s.median, s.max, limit, double(SurveyGiveUpUs(rate)) / 1000.0, limit > 0 ? s.median / limit : 0.0,
                found);
}

void BenchPoll(int modules, qint32 rate, int baudPosition)
{
    sim::SimThread bus(Modules(modules, baudPosition), {});
    if (!bus.start())
        return;
    Line line;
    if (!line.open(bus.path(), rate))
        return;
    QVector<int> stations;
    // Must repeat the formula in Modules(), or the poll would ask stations where no module
    // listens.
    for (int i = 0; i < modules; ++i)
        stations << 1 + (i * 246) / std::max(1, modules - 1);
    BusPoll poll(*line.link, stations, 0);
    std::vector<double> roundMs;
    int failed = 0;
    QElapsedTimer t;
    QEventLoop loop;
    // A reading can add two failures, one for each value. Failures in the first round count too,
    // although its time does not.
    QObject::connect(&poll, &BusPoll::polled, &poll, [&](const BusReading &r) {
        failed += (r.live.done() ? 0 : 1) + (r.temperature.done() ? 0 : 1);
    });
    // A round is timed from the end of the one before. Round 21 is recorded before it stops the
    // poll, so rounds 2 to 21 give the 20 figures announced.
    QObject::connect(&poll, &BusPoll::roundDone, &poll, [&](int round) {
        // The first round is left out: the line and the judge settle in it.
        if (round > 1)
            roundMs.push_back(MsSince(t));
        t.restart();
        if (round > kPollRounds)
            poll.stop();
    });
    QObject::connect(&poll, &BusPoll::stopped, &loop, &QEventLoop::quit);
    // The handler calls restart() at the end of round 1, which needs a timer already started.
    t.start();
    poll.start();
    loop.exec();
    const Stats s = Of(roundMs);
    const double limit = double(BusPoll::LineLimitRoundUs(modules, rate, kTurnaroundMs * 1000)) / 1000.0;
    // The simulated line hands a request over at once: its floor is the
    // answers and the turnarounds alone (9600: 2 x (10 + 7.3) ms a module).
    const double floor = double(modules) * 2.0
                       * double(kTurnaroundMs * 1000 + modbus::lineTimeUs(modbus::readAnswerBytes(1), rate))
                       / 1000.0;
    std::printf("  %2d modules %6d baud  round %7.1f / %7.1f / %7.1f ms (%5.2f rounds/s)   line's limit %7.1f ms (%5.2f/s)"
                "   %.2fx   pty's floor %7.1f ms   %.2fx   %d failed\n",
                modules, rate, s.min, s.median, s.max, s.median > 0 ? 1000.0 / s.median : 0.0, limit,
                limit > 0 ? 1000.0 / limit : 0.0, limit > 0 ? s.median / limit : 0.0, floor,
                floor > 0 ? s.median / floor : 0.0, failed);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("Survey of stations 1..247 (3 modules there), %d runs: min / median / max, beside the line's limit\n",
                kSurveyRuns);
    // The line takes the rate and the modules take the position, so the two arguments must
    // describe the same speed.
    BenchSurvey(9600, 5);
    BenchSurvey(115200, 10);
    std::printf("Polling every module's live value and device temperature, %d rounds: min / median / max, beside the\n"
                "line's limit (2 requests + 2 answers + 2 turnarounds of %d ms a module) and the pty's floor (the\n"
                "simulated line hands requests over at once: answers and turnarounds alone)\n",
                kPollRounds, kTurnaroundMs);
    for (const int n : {3, 30}) {
        BenchPoll(n, 9600, 5);
        BenchPoll(n, 115200, 10);
    }
    return 0;
}
