// How long the automatic search takes, over ptys against the simulated
// module, beside the waits its rules allow. Prints two tables:
//   1. per rate: the wait, the old rule's timeout, and how long after the
//      probe the connection announced the answer (the simulated module as
//      it comes, and at the worst the wait allows for: the adapter's echo
//      and 100 ms of turnaround), with what is left of the wait;
//   2. whole searches for a few layouts: the time taken, the sum of the
//      waits of the probes nobody answered, and the rest (first tick, the
//      10 ms steps, the answered pair, the program's own work).
// Run: bench_search (no arguments). Takes about a minute.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/codec.h"
#include "detect/cAutoComm.h"
#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/portmap.h"
#include "serial/qtserialio.h"
#include "serial/ratetable.h"
#include "benchutil.h"

using namespace kt;

namespace {

const QByteArray kProbe = CloseRequest(QStringLiteral("00 03 00 00 00 05"));
// Runs of each latency measurement; the table shows the slowest.
constexpr int kLatencyRuns = 3;


qint32 waitAt(qint32 rate)
{
    return ProbeWaitMs(int(kProbe.size()), ExpectedAnswerLength(kProbe), rate, qint32(kFrameGap.count()),
                       qint32(kPollInterval.count()));
}

// Milliseconds from the end of the probe's write to the connection's OnComm
// (-1: nothing within twice the wait).
qint64 answerLatency(cComm &comm, qint32 rate)
{
    comm.CloseComm();
    if (comm.OpenComm(1, rate) != cComm::Opened)
        return -1;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 seen = -1;
    const auto c = QObject::connect(&comm, &cComm::OnComm, &loop, [&] {
        seen = clock.elapsed();
        loop.quit();
    });
    QTimer::singleShot(2 * waitAt(rate), &loop, &QEventLoop::quit);
    comm.SendData(kProbe);
    clock.start();
    loop.exec();
    QObject::disconnect(c);
    comm.GetData();
    comm.CloseComm();
    return seen;
}

void rateTable()
{
    sim::SimThread line;
    QString why;
    if (!line.start(&why)) {
        std::printf("cannot start the simulated module: %s\n", qPrintable(why));
        return;
    }
    QTimer pollTimer;
    cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(QStringLiteral("1=") + line.path())));
    comm.InitObject(&pollTimer);

    std::printf("Waits per rate (probe %d bytes, answer %d bytes, frame gap %d ms, poll %d ms)\n\n",
                int(kProbe.size()), ExpectedAnswerLength(kProbe), int(kFrameGap.count()), int(kPollInterval.count()));
    std::printf("| rate | old rule ms | wait ms | answer seen after ms | worst allowed seen after ms | left of the wait ms |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    const QVector<qint32> rates = cAutoComm().BaudList();
    for (qint32 rate : rates) {
        const int position = sim::Module::positionOfRate(rate);
        if (position < 0 || LookupBaudCode(rate) < 0)
            continue;  // not a rate both ends take (56000)
        line.withModule([&](sim::Module &m) { m.setBaudPosition(position); });
        qint64 plain = -1, worst = -1;
        sim::LineFaults faults;
        line.setFaults(faults);
        for (int i = 0; i < kLatencyRuns; ++i)
            plain = std::max(plain, answerLatency(comm, rate));
        faults.echoRequests = true;
        faults.replyDelay = kModuleTurnaround - sim::kDefaultTurnaround;
        line.setFaults(faults);
        for (int i = 0; i < kLatencyRuns; ++i)
            worst = std::max(worst, answerLatency(comm, rate));
        std::printf("| %d | %d | %d | %lld | %lld | %lld |\n", rate, ProbeTimeoutMs(int(kProbe.size()), rate),
                    waitAt(rate), static_cast<long long>(plain), static_cast<long long>(worst),
                    static_cast<long long>(waitAt(rate) - worst));
    }
    std::printf("\n");
}

void searchRow(const bench::Layout &layout)
{
    const bench::LayoutPorts ports(layout);
    if (!ports.ok()) {
        std::printf("| %s | cannot start the simulated module: %s |\n", layout.name, qPrintable(ports.error()));
        return;
    }

    cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(ports.spec())));
    QTimer pollTimer;
    comm.InitObject(&pollTimer);
    QTimer timer1;  // the window's reply timer, its own handler first
    QObject::connect(&timer1, &QTimer::timeout, &timer1, [&] { timer1.stop(); });
    cAutoComm ac;

    int pairs = 0, probes = 0;
    qint64 unansweredWaits = 0;
    qint32 sentRate = 0;
    bool sent = false;
    QString found = QStringLiteral("none");
    QObject::connect(&comm, &cComm::OnSend, &ac, [&] {
        ++probes;
        sent = true;
        sentRate = ac.Baudrate();
    });
    QObject::connect(&ac, &cAutoComm::StartDetect, &ac, [&] {
        ++pairs;
        sent = false;
    });
    QObject::connect(&ac, &cAutoComm::EndDetect, &ac, [&](qint32 port, qint32 rate, bool ok) {
        if (ok)
            found = QStringLiteral("COM%1 %2").arg(port).arg(rate);
        else if (sent)
            unansweredWaits += waitAt(sentRate);
    });
    QEventLoop loop;
    QObject::connect(&ac, &cAutoComm::AllOK, &loop, &QEventLoop::quit);

    QElapsedTimer clock;
    clock.start();
    ac.InitComm(&comm, &timer1, kProbe);
    ac.StartAutoDetect();
    loop.exec();
    const qint64 took = clock.elapsed();
    std::printf("| %s | %s | %d | %d | %.2f | %.2f | %.2f |\n", layout.name, qPrintable(found), pairs, probes,
                took / 1000.0, unansweredWaits / 1000.0, (took - unansweredWaits) / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    rateTable();

    std::printf("Whole searches (ports 1 to 16; absent ports cost one refused open)\n\n");
    std::printf("| layout | answer | pairs | probes sent | search took s | waits of unanswered probes s | rest s |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    const bench::Layout layouts[] = {
        {"module at 9600 on COM1", 1, 9600, {}},
        {"module at 115200 on COM3, COM1 silent", 3, 115200, {1}},
        {"no module, COM1-COM4 silent", 0, 0, {1, 2, 3, 4}},
    };
    for (const bench::Layout &l : layouts)
        searchRow(l);
    return 0;
}
