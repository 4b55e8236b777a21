// One register read through a serial device server (Debian's ser2net on
// loopback, raw TCP and RFC 2217) beside the same read on the module's pty
// directly, at two rates: min/median/max of each, and the ratio of the
// medians to the direct read. Figures only; nothing is judged.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "benchutil.h"
#include "ktsim/simthread.h"
#include "link/link.h"
#include "serial/cComm.h"
#include "serial/netserialio.h"
#include "serial/portroutines.h"
#include "ser2net.h"

using namespace kt;
using kt::test::Ser2Net;

namespace {

constexpr int kReads = 200;

struct Figures {
    double min = 0, median = 0, max = 0;
    int failed = 0;
};

// kReads reads of the live register through `name`, each waited for.
Figures Reads(const QString &name, qint32 rate)
{
    auto io = std::make_shared<PortRoutines>(PortMap::fromSpec("1=" + name, PortMap::Details::Skip));
    cComm comm(io);
    Figures f;
    if (comm.OpenComm(1, rate) != cComm::Opened) {
        f.failed = kReads;
        return f;
    }
    link::Link l(io.get(), 1);
    std::vector<double> ms;
    QEventLoop loop;
    link::Answer last;
    QObject::connect(&l, &link::Link::finished, &loop, [&](const link::Answer &a) {
        last = a;
        loop.quit();
    });
    // The first read makes the connection and is left out of the figures.
    for (int i = 0; i <= kReads; ++i) {
        l.start(link::Request::read(0x0000, 1));
        loop.exec();
        if (i == 0)
            continue;
        if (last.done())
            ms.push_back(double(last.elapsedUs) / 1000.0);
        else
            ++f.failed;
    }
    comm.CloseComm();
    const bench::Stats s = bench::Of(ms);
    f.min = s.min;
    f.median = s.median;
    f.max = s.max;
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    kt::LinkNetRoutines();
    std::printf("One register read (%d reads each), milliseconds: min / median / max; ratio of medians to the pty\n", kReads);
    for (const qint32 rate : {9600, 115200}) {
        sim::Module m;
        m.setBaudPosition(sim::Module::positionOfRate(rate));
        sim::SimThread line(m);
        if (!line.start()) {
            std::fprintf(stderr, "bench_netserial: no pty\n");
            return 1;
        }
        const Figures direct = Reads(line.path(), rate);
        Ser2Net server;
        if (!server.start({{Ser2Net::Raw, line.path(), rate}, {Ser2Net::Rfc2217, line.path(), rate}})) {
            std::fprintf(stderr, "bench_netserial: %s\n", qPrintable(server.errorString()));
            return 1;
        }
        const Figures raw = Reads(server.url(0), rate);
        // ser2net frees the device a moment after the raw client leaves.
        QThread::msleep(500);
        const Figures rfc = Reads(server.url(1), rate);
        const auto row = [&](const char *what, const Figures &f) {
            std::printf("  %6d baud  %-22s %7.2f / %7.2f / %7.2f   %5.2fx%s\n", rate, what, f.min, f.median, f.max,
                        direct.median > 0 ? f.median / direct.median : 0.0,
                        f.failed ? qPrintable(QStringLiteral("   (%1 failed)").arg(f.failed)) : "");
        };
        row("pty directly", direct);
        row("ser2net, raw TCP", raw);
        row("ser2net, RFC 2217", rfc);
    }
    return 0;
}
