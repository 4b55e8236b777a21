#pragma once
// What the benchmarks share: the simulated module they time and its
// turnaround, the line's own time for a read, the summary of a series of
// times and its table row, the libmodbus client and mbpoll they are
// compared with, whole processes timed, and the port layouts the searches
// run over. Benchmarks report figures; they judge nothing.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/modbus.h"
#include "ktsim/simthread.h"
#include "silentpty.h"

namespace kt::bench {

// The simulated module's turnaround, its default, at which every figure
// here is quoted.
inline constexpr std::chrono::milliseconds kTurnaround = sim::kDefaultTurnaround;
inline constexpr int kTurnaroundMs = int(kTurnaround.count());

// The simulated module (`module`, at `rate`) on a pty of its own, answering
// after kTurnaround; null, with the reason printed, when it cannot start.
inline std::unique_ptr<sim::SimThread> StartModuleAt(qint32 rate, sim::Module module = {})
{
    module.setBaudPosition(sim::Module::positionOfRate(rate));
    auto line = std::make_unique<sim::SimThread>(module);
    QString why;
    if (!line->start(&why)) {
        std::printf("cannot start the simulated module: %s\n", qPrintable(why));
        return nullptr;
    }
    return line;
}

// A read of `registers` on the wire at `rate`, in milliseconds: the
// request's 8 bytes and the answer's 5 + 2 a register at 10 bits a byte
// (one register at 9600: 15.6 ms).
inline double FramesOnWireMs(qint32 rate, int registers)
{
    return double(modbus::lineTimeUs(modbus::kRequestBytes + modbus::readAnswerBytes(registers), rate)) / 1000.0;
}

// The same with the module's turnaround and `gaps` silences of 3.5
// characters between frames (9600: 3.6 ms each): one after the request for
// a single read, one more before the next request for reads back to back.
inline double ReadOnWireMs(qint32 rate, int registers, int gaps)
{
    return FramesOnWireMs(rate, registers) + kTurnaroundMs + double(gaps * modbus::interFrameUs(rate)) / 1000.0;
}

// Minimum, median and maximum of a series. The median of an even count is
// the mean of the middle two. An empty series is not valid and prints as n/a.
struct Stats
{
    double min = 0, median = 0, max = 0;
    bool valid = false;
};

inline Stats Of(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t half = v.size() / 2;
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
    s.valid = true;
    return s;
}

// One row of a table of times: "| rate | what | min | median | max |",
// n/a for a series that is not valid, and a last cell `goal` when given.
inline void Row(const char *rate, const QString &what, const Stats &s, const char *goal = nullptr)
{
    const QByteArray name = what.toUtf8();
    if (s.valid)
        std::printf("| %s | %s | %.1f | %.1f | %.1f |", rate, name.constData(), s.min, s.median, s.max);
    else
        std::printf("| %s | %s | n/a | n/a | n/a |", rate, name.constData());
    if (goal)
        std::printf(" %s |", goal);
    std::printf("\n");
}

// Time since `t` was started, in milliseconds and in seconds.
inline double MsSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }
inline double SecondsSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

// The libmodbus client (bench/modbus_client.cpp) on `device` at `rate`: its
// own time of each of `runs` rounds, in milliseconds (it prints
// microseconds, one round a line). `mode` is "one" (one register a round)
// or "all" (the block and the five single reads a round). Empty when this
// build has no client (libmodbus missing) or the client fails.
inline std::vector<double> LibmodbusTimes(const QString &device, qint32 rate, const char *mode, int runs)
{
#ifdef KT_MODBUS_CLIENT
    QProcess p;
    p.start(QStringLiteral(KT_MODBUS_CLIENT),
            {device, QString::number(rate), QString::fromLatin1(mode), QString::number(runs)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    std::vector<double> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(line.toDouble() / 1000.0);
    return out;
#else
    (void)device, (void)rate, (void)mode, (void)runs;
    return {};
#endif
}

// mbpoll's arguments for one read of the live value (register 0) from
// station 1 on `device` at `rate`, 8N1 without parity, once.
inline QStringList MbpollOneRead(const QString &device, qint32 rate)
{
    return {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QStringLiteral("1"),
            QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("0"), QStringLiteral("-c"),
            QStringLiteral("1"), QStringLiteral("-b"), QString::number(rate), QStringLiteral("-P"),
            QStringLiteral("none"), QStringLiteral("-1"), device};
}

// One whole process: its time from exec to exit and, when `line` is given,
// from exec to the module hearing its first request.
struct ProcessRun
{
    double totalMs = 0;
    double firstByteMs = -1;   // -1: not watched, or no request came
    int exitCode = -1;         // -1: it did not finish within 30 s
};

inline ProcessRun RunProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                             sim::SimThread *line = nullptr)
{
    ProcessRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const std::uint64_t before = line ? line->stats().requests : 0;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (line) {
        while (line->stats().requests == before && t.elapsed() < 5000 && p.state() != QProcess::NotRunning)
            QThread::usleep(50);
        if (line->stats().requests != before)
            r.firstByteMs = MsSince(t);
    }
    if (!p.waitForFinished(30000))
        return r;
    r.totalMs = MsSince(t);
    r.exitCode = p.exitCode();
    return r;
}

// `runs` whole processes one after another: their times in milliseconds,
// both empty as soon as one fails.
struct ProcessSeries
{
    std::vector<double> total, firstByte;
};

inline ProcessSeries RepeatProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                                  int runs, sim::SimThread *line = nullptr)
{
    ProcessSeries out;
    for (int i = 0; i < runs; ++i) {
        const ProcessRun r = RunProcess(program, args, env, line);
        if (r.exitCode != 0)
            return {};
        out.total.push_back(r.totalMs);
        if (r.firstByteMs >= 0)
            out.firstByte.push_back(r.firstByteMs);
    }
    return out;
}

// Ports for a search: the simulated module at `moduleRate` on COM
// `modulePort` (0: no module) and silent ptys on `silentPorts`.
struct Layout
{
    const char *name;
    int modulePort;
    qint32 moduleRate;
    QList<int> silentPorts;
};

// A layout's ports while this lives: the port map text (KTSETUP_PORTS,
// PortMap::fromSpec) naming each, empty when the module could not start.
class LayoutPorts
{
public:
    explicit LayoutPorts(const Layout &layout)
    {
        QStringList parts;
        for (const int port : layout.silentPorts) {
            m_silent.push_back(std::make_unique<test::SilentPty>());
            parts << QStringLiteral("%1=%2").arg(port).arg(m_silent.back()->slave);
        }
        if (layout.modulePort) {
            sim::Module m;
            m.setBaudPosition(sim::Module::positionOfRate(layout.moduleRate));
            m_module = std::make_unique<sim::SimThread>(m);
            QString why;
            if (!m_module->start(&why)) {
                m_error = why;
                return;
            }
            parts << QStringLiteral("%1=%2").arg(layout.modulePort).arg(m_module->path());
        }
        m_spec = parts.join(QLatin1Char(';'));
    }
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString spec() const { return m_spec; }

private:
    std::vector<std::unique_ptr<test::SilentPty>> m_silent;
    std::unique_ptr<sim::SimThread> m_module;
    QString m_spec;
    QString m_error;
};

} // namespace kt::bench
