// ktsim: a simulated transmitter module on a pseudo-terminal. Prints one
// ready line with the path to open, logs the line's traffic to stderr, and
// ends on SIGTERM/SIGINT (SIGUSR1 closes the line as if unplugged, then ends).
#include "buildinfo.h"
#include "ktsim/ptyline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <limits>

#include <signal.h>

namespace {

using kt::sim::LineOptions;
using kt::sim::Module;
using kt::sim::PtyLine;

// A signal may come while the line is still being made: it is noted here and
// acted on as soon as the line exists.
std::atomic<PtyLine *> g_line{nullptr};
volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_hangUpSignal = 0;

extern "C" void onStopSignal(int)
{
    g_stopSignal = 1;
    if (PtyLine *line = g_line.load())
        line->requestStop();  // an atomic store and a write(): safe here
}

extern "C" void onHangUpSignal(int)
{
    g_hangUpSignal = 1;
    if (PtyLine *line = g_line.load())
        line->requestHangUp();
}

[[noreturn]] void usageError(const QString &text)
{
    std::fprintf(stderr, "ktsim: %s\n", qPrintable(text));
    std::exit(2);
}

// An integer option within [lo, hi]; "error" stands for the error reading where allowed.
qint64 intOption(const QCommandLineParser &p, const QString &name, qint64 lo, qint64 hi, bool errorWord = false)
{
    const QString text = p.value(name).trimmed();
    if (errorWord && text.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0)
        return kt::kErrorReading;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        usageError(QStringLiteral("--%1 wants a number from %2 to %3%4, not \"%5\"")
                       .arg(name)
                       .arg(lo)
                       .arg(hi)
                       .arg(errorWord ? QStringLiteral(" or \"error\"") : QString())
                       .arg(text));
    return v;
}

std::chrono::milliseconds msOption(const QCommandLineParser &p, const QString &name)
{
    return std::chrono::milliseconds(intOption(p, name, 0, std::numeric_limits<int>::max()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktsim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kt::kVersion));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated KT20-M/KT30-M transmitter module on a pseudo-terminal.\n"
        "Answers Modbus RTU functions 03 and 06 at station 0 and at its own address,\n"
        "only when the client has set the line to the module's rate.\n"
        "Prints \"ktsim: ready on PATH\" once the line can be opened; logs to stderr.\n"
        "SIGTERM/SIGINT end it; SIGUSR1 closes the line as if unplugged, then ends it."));
    p.addHelpOption();
    p.addVersionOption();
    const Module defaults;
    const QList<QCommandLineOption> options{
        {{QStringLiteral("l"), QStringLiteral("link")}, QStringLiteral("Also make a symlink <path> to the slave (removed on exit)."),
         QStringLiteral("path")},
        {{QStringLiteral("b"), QStringLiteral("baud")},
         QStringLiteral("Module rate: 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 57600 or 115200."),
         QStringLiteral("rate"), QStringLiteral("9600")},
        {QStringLiteral("input-type"),
         QStringLiteral("Input type position 0-11: K J R S T E B N, -150..150 mV, -1..1 V, -20..20 mA, 4..20 mA."),
         QStringLiteral("pos"), QStringLiteral("0")},
        {QStringLiteral("live"), QStringLiteral("Live value register (scaled by input type: tenths for K) or \"error\"."),
         QStringLiteral("value"), QString::number(defaults.liveValue())},
        {QStringLiteral("temperature"), QStringLiteral("Device temperature in tenths of a degree, or \"error\"."),
         QStringLiteral("tenths"), QString::number(static_cast<qint16>(*defaults.registerValue(kt::reg::kTemperature)))},
        {QStringLiteral("offset"), QStringLiteral("Zero offset in tenths (-128..127)."), QStringLiteral("tenths"),
         QStringLiteral("0")},
        {QStringLiteral("address"), QStringLiteral("Station address (1-247)."), QStringLiteral("n"),
         QString::number(defaults.station())},
        {QStringLiteral("autosend"), QStringLiteral("Automatic sending: on or off."), QStringLiteral("on|off"),
         QStringLiteral("off")},
        {QStringLiteral("interval"), QStringLiteral("Automatic sending interval in seconds (1-255)."),
         QStringLiteral("s"), QString::number(defaults.interval())},
        {QStringLiteral("protocol"), QStringLiteral("Automatic sending protocol position (0 or 1)."),
         QStringLiteral("pos"), QStringLiteral("0")},
        {QStringLiteral("autosend-period"),
         QStringLiteral("Send automatically every <ms> instead of the interval register's seconds (0: use the register)."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("turnaround"), QStringLiteral("Time from request to answer."), QStringLiteral("ms"),
         QString::number(kt::sim::kDefaultTurnaround.count())},
        {QStringLiteral("reply-delay"), QStringLiteral("Fault: extra delay before every answer."), QStringLiteral("ms"),
         QStringLiteral("0")},
        {QStringLiteral("corrupt-crc"), QStringLiteral("Fault: every <n>-th answer has a wrong CRC (1: all)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("noise-before-reply"), QStringLiteral("Fault: <n> random bytes right ahead of every answer."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("noise-every"), QStringLiteral("Fault: a burst of 1-3 random bytes about every <ms>."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("echo"), QStringLiteral("Fault: echo every request back before answering, like some RS-485 adapters.")},
        {QStringLiteral("silent"), QStringLiteral("Fault: hear every request but never answer.")},
        {QStringLiteral("alter-echo"), QStringLiteral("Fault: answer a write with an echo whose value differs (valid CRC).")},
        {QStringLiteral("hang-up-after"), QStringLiteral("Fault: close the line <ms> after start, as if unplugged, then exit."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the noise bytes and times."), QStringLiteral("n"),
         QStringLiteral("1")},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("Do not log the traffic.")},
    };
    p.addOptions(options);
    p.process(app);
    if (!p.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    Module module;
    const int baudPos = Module::positionOfRate(static_cast<qint32>(intOption(p, QStringLiteral("baud"), 1, 1000000)));
    if (baudPos < 0)
        usageError(QStringLiteral("--baud must be one of the module's rates, not %1").arg(p.value(QStringLiteral("baud"))));
    module.setBaudPosition(baudPos);
    module.setInputType(static_cast<int>(intOption(p, QStringLiteral("input-type"), 0, 11)));
    module.setLiveValue(static_cast<qint16>(intOption(p, QStringLiteral("live"), -32768, 32767, true)));
    module.setTemperature(static_cast<qint16>(intOption(p, QStringLiteral("temperature"), -32768, 32767, true)));
    module.setOffset(static_cast<qint16>(intOption(p, QStringLiteral("offset"), -128, 127)));
    module.setStation(static_cast<quint8>(intOption(p, QStringLiteral("address"), 1, 247)));
    const QString autosend = p.value(QStringLiteral("autosend")).trimmed().toLower();
    if (autosend != QLatin1String("on") && autosend != QLatin1String("off"))
        usageError(QStringLiteral("--autosend wants on or off"));
    module.setAutoSend(autosend == QLatin1String("on"));
    module.setInterval(static_cast<quint16>(intOption(p, QStringLiteral("interval"), 1, 255)));
    module.setProtocol(static_cast<int>(intOption(p, QStringLiteral("protocol"), 0, 1)));

    LineOptions lo;
    lo.linkPath = p.value(QStringLiteral("link")).toStdString();
    lo.turnaround = msOption(p, QStringLiteral("turnaround"));
    lo.autoSendPeriod = msOption(p, QStringLiteral("autosend-period"));
    lo.hangUpAfter = msOption(p, QStringLiteral("hang-up-after"));
    lo.seed = static_cast<std::uint32_t>(intOption(p, QStringLiteral("seed"), 0, std::numeric_limits<std::uint32_t>::max()));
    lo.faults.replyDelay = msOption(p, QStringLiteral("reply-delay"));
    lo.faults.corruptEvery = static_cast<int>(intOption(p, QStringLiteral("corrupt-crc"), 0, std::numeric_limits<int>::max()));
    lo.faults.noiseBeforeReply = static_cast<int>(intOption(p, QStringLiteral("noise-before-reply"), 0, 256));
    lo.faults.noiseInterval = msOption(p, QStringLiteral("noise-every"));
    lo.faults.echoRequests = p.isSet(QStringLiteral("echo"));
    lo.faults.silent = p.isSet(QStringLiteral("silent"));
    lo.faults.alterWriteEcho = p.isSet(QStringLiteral("alter-echo"));
    if (!p.isSet(QStringLiteral("quiet")))
        lo.log = [](const std::string &line) { std::fprintf(stderr, "ktsim: %s\n", line.c_str()); };

    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = onHangUpSignal;
    sigaction(SIGUSR1, &sa, nullptr);

    PtyLine line(module, lo);
    std::string error;
    if (!line.open(&error)) {
        std::fprintf(stderr, "ktsim: cannot open the line: %s\n", error.c_str());
        return 1;
    }
    g_line = &line;
    if (g_stopSignal)
        line.requestStop();
    if (g_hangUpSignal)
        line.requestHangUp();

    if (line.linkPath().empty())
        std::printf("ktsim: ready on %s\n", line.slavePath().c_str());
    else
        std::printf("ktsim: ready on %s (%s)\n", line.linkPath().c_str(), line.slavePath().c_str());
    std::fflush(stdout);
    if (!p.isSet(QStringLiteral("quiet")))
        std::fprintf(stderr, "ktsim: module at %d baud, station %d\n", module.lineRate(), module.station());

    const kt::sim::RunEnd end = line.run();
    g_line = nullptr;
    line.close();
    if (end == kt::sim::RunEnd::Failed) {
        std::fprintf(stderr, "ktsim: line failed\n");
        return 1;
    }
    if (!p.isSet(QStringLiteral("quiet")))
        std::fprintf(stderr, "ktsim: %s\n", end == kt::sim::RunEnd::HungUp ? "line hung up, exiting" : "stopped");
    return 0;
}
