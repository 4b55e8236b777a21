// ktsim: a simulated transmitter module (or a bus of them) on a pseudo-terminal. Prints one
// ready line with the path to open, logs the line's traffic to stderr, and
// ends on SIGTERM/SIGINT (SIGUSR1 closes the line as if unplugged, then ends).
#include "buildinfo.h"
#include "ktsim/busspec.h"
#include "ktsim/ptyline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <limits>

#include <signal.h>

namespace {

using kt::sim::BusModule;
using kt::sim::LineOptions;
using kt::sim::PtyLine;

// A signal may come while the line is still being made: it is noted here and
// acted on as soon as the line exists.
std::atomic<PtyLine *> g_line{nullptr};
volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_hangUpSignal = 0;

// Sets the flag first and then looks for the line, while main() publishes the line first and then
// reads the flag. Whatever moment the signal falls in, one of the two sees it: before the line is
// published main() finds the flag, afterwards the handler finds the line.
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

// Exit status 2 marks a bad command line, 1 a line that cannot be opened or fails. Since this does
// not return, callers go on as if the input were good.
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
    // Parsed in 64 bits, so a range that ends at 4294967295, as the seed's does, fits.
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

// Runs in a fixed order: parse the options, build the module list, install the signal handlers,
// open the line, announce it, then stay in run() until the line ends. Bad options end the process
// before a handler or a pseudo-terminal exists.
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
        "With --module or --bus, several modules share the line; at station 0 they all\n"
        "answer at once and the client receives their bytes ORed together.\n"
        "Prints \"ktsim: ready on PATH\" once the line can be opened; logs to stderr.\n"
        "SIGTERM/SIGINT end it; SIGUSR1 closes the line as if unplugged, then ends it."));
    p.addHelpOption();
    p.addVersionOption();
    QList<QCommandLineOption> options{
        {{QStringLiteral("l"), QStringLiteral("link")}, QStringLiteral("Also make a symlink <path> to the slave (removed on exit); refused if <path> exists."),
         QStringLiteral("path")},
        {QStringLiteral("module"),
         QStringLiteral("One module of a bus on the line, as words of the module options below separated by commas "
                        "(address=3,baud=19200,live=-250,silent); repeat for each module. The options given "
                        "on their own are every module's defaults."),
         QStringLiteral("words")},
        {QStringLiteral("bus"),
         QStringLiteral("A bus of modules from a file: one module a line, in the words of --module (commas or "
                        "blanks between them, # starts a comment)."),
         QStringLiteral("file")},
        {QStringLiteral("hang-up-after"), QStringLiteral("Fault: close the line <ms> after start, as if unplugged, then exit."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the noise bytes and times, and of the sensors' noise."), QStringLiteral("n"),
         QStringLiteral("1")},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("Do not log the traffic.")},
    };
    for (const kt::sim::ModuleWord &w : kt::sim::ModuleWords()) {
        QStringList names{QString::fromLatin1(w.name)};
        if (names.first() == QLatin1String("baud"))
            names.prepend(QStringLiteral("b"));
        if (w.valueName)
            options.append({names, QString::fromLatin1(w.help), QString::fromLatin1(w.valueName)});
        else
            options.append({names, QString::fromLatin1(w.help)});
    }
    p.addOptions(options);
    // Handles --help, --version and unknown options itself by ending the process.
    p.process(app);
    if (!p.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    // The module options given on their own make the module, or every
    // module's defaults on a bus.
    QStringList ownWords;
    // Options are turned back into words, so one function checks both forms: `--live=-250` becomes
    // "live=-250". The loop follows the table, not the command line, so the order typed does not
    // matter; value() gives the last of a repeated option.
    for (const kt::sim::ModuleWord &w : kt::sim::ModuleWords()) {
        const QString name = QString::fromLatin1(w.name);
        if (!p.isSet(name))
            continue;
        ownWords << (w.valueName ? name + QLatin1Char('=') + p.value(name) : name);
    }
    BusModule defaults;
    QString why;
    if (!kt::sim::ApplyModuleWords(ownWords, defaults, &why))
        usageError(QStringLiteral("--") + why);

    LineOptions lo;
    std::vector<BusModule> modules;
    if (p.isSet(QStringLiteral("bus")) && !kt::sim::ReadBusFile(p.value(QStringLiteral("bus")), defaults, modules, &why))
        usageError(why);
    // Modules from --bus come first, then one for each --module in the order given; that position
    // later decides each sensor's seed. Each starts as a copy of the defaults, so its words
    // override them for this module alone.
    for (const QString &spec : p.values(QStringLiteral("module"))) {
        BusModule m = defaults;
        if (!kt::sim::ApplyModuleWords(kt::sim::SplitModuleSpec(spec), m, &why))
            usageError(QStringLiteral("--module %1: %2").arg(spec, why));
        modules.push_back(std::move(m));
    }
    // Without --bus and --module the defaults are the one module on the line.
    if (modules.empty())
        modules.push_back(defaults);

    // The range makes the cast exact. Adding the index below gives seeds 1, 2 and 3 to three
    // modules with the default seed; a sum past 4294967295 wraps to 0, as unsigned arithmetic
    // does.
    lo.seed = static_cast<std::uint32_t>(intOption(p, QStringLiteral("seed"), 0, std::numeric_limits<std::uint32_t>::max()));
    // Each module's sensor its own noise, all of it following --seed.
    for (size_t i = 0; i < modules.size(); ++i)
        modules[i].module.setSensorSeed(lo.seed + static_cast<std::uint32_t>(i));

    lo.linkPath = p.value(QStringLiteral("link")).toStdString();
    lo.hangUpAfter = msOption(p, QStringLiteral("hang-up-after"));
    if (!p.isSet(QStringLiteral("quiet")))
        lo.log = [](const std::string &line) { std::fprintf(stderr, "ktsim: %s\n", line.c_str()); };

    // Installed before the line is opened, so that a signal during open() is noted instead of
    // ending the process on the spot, which is the default action of all three.
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = onHangUpSignal;
    sigaction(SIGUSR1, &sa, nullptr);

    PtyLine line(modules, lo);
    std::string error;
    if (!line.open(&error)) {
        std::fprintf(stderr, "ktsim: cannot open the line: %s\n", error.c_str());
        return 1;
    }
    // Has to come before the flags are read; the other way round, a signal between the two steps
    // would be noted and never acted on.
    g_line = &line;
    if (g_stopSignal)
        line.requestStop();
    if (g_hangUpSignal)
        line.requestHangUp();

    if (line.linkPath().empty())
        std::printf("ktsim: ready on %s\n", line.slavePath().c_str());
    else
        std::printf("ktsim: ready on %s (%s)\n", line.linkPath().c_str(), line.slavePath().c_str());
    // When stdout is a pipe its output is held in a buffer, so without the flush a script waiting
    // for the ready line would not get it while run() goes on.
    std::fflush(stdout);
    if (!p.isSet(QStringLiteral("quiet")))
        for (const BusModule &m : modules)
            std::fprintf(stderr, "ktsim: module at %d baud, station %d\n", m.module.lineRate(), m.module.station());

    const kt::sim::RunEnd end = line.run();
    // Taken away before close(), so that a late signal only sets its flag and does not reach a
    // line that is being closed or is already destroyed.
    g_line = nullptr;
    line.close();
    // Only a failure gives status 1; a hang-up and a requested stop both end with 0.
    if (end == kt::sim::RunEnd::Failed) {
        std::fprintf(stderr, "ktsim: line failed\n");
        return 1;
    }
    if (!p.isSet(QStringLiteral("quiet")))
        std::fprintf(stderr, "ktsim: %s\n", end == kt::sim::RunEnd::HungUp ? "line hung up, exiting" : "stopped");
    return 0;
}
