#pragma once
// ktctl run as a program by the tests, and the modules they run it against:
// the simulated module on a pty, and a pty module that answers through a
// function the test gives (for answers the simulated one never gives).
//
// The including test defines KTCTL_PROGRAM (the built ktctl) and links
// ktsimlib.
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "codec/codec.h"
#include "ktsim/simthread.h"
#include "silentpty.h"

#ifndef KTCTL_PROGRAM
#error "KTCTL_PROGRAM names the ktctl the tests run"
#endif

namespace kt::test {

struct KtctlRun
{
    int code = -1;        // -1: did not finish in time; -2: crashed
    QByteArray out;
    QString err;
    qint64 ms = 0;        // from start to exit
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    QJsonArray jsonArray() const { return QJsonDocument::fromJson(out).array(); }
};

// The port map ktctl is given: "1=/dev/pts/3;2=/dev/pts/4".
inline QString PortSpec(std::initializer_list<std::pair<int, QString>> ports)
{
    QStringList s;
    for (const auto &p : ports)
        s << QStringLiteral("%1=%2").arg(p.first).arg(p.second);
    return s.join(QLatin1Char(';'));
}
// One port, COM1.
inline QString PortSpec(const QString &path) { return PortSpec({{1, path}}); }

// The environment ktctl runs in: the test's own (a temporary settings
// folder), with the port map.
inline QProcessEnvironment KtctlEnvironment(const QString &ports)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KTSETUP_PORTS"), ports);
    return env;
}

struct KtctlInput
{
    QByteArray stdinBytes;   // written to its standard input, which is then closed
    QString outFile;         // its standard output to this file, when given
    int limitMs = 60000;     // a ktctl that hangs is stopped here
    QString program;         // a copy of ktctl elsewhere, when given

    static KtctlInput Stdin(const QByteArray &bytes)
    {
        KtctlInput i;
        i.stdinBytes = bytes;
        return i;
    }
    static KtctlInput OutputTo(const QString &file)
    {
        KtctlInput i;
        i.outFile = file;
        return i;
    }
};

// ktctl with `args` on the port map `ports`, waited for.
inline KtctlRun RunKtctl(const QStringList &args, const QString &ports, const KtctlInput &input = {})
{
    QProcess p;
    p.setProcessEnvironment(KtctlEnvironment(ports));
    if (!input.outFile.isEmpty())
        p.setStandardOutputFile(input.outFile);
    QElapsedTimer clock;
    clock.start();
    p.start(input.program.isEmpty() ? QStringLiteral(KTCTL_PROGRAM) : input.program, args);
    if (!input.stdinBytes.isEmpty())
        p.write(input.stdinBytes);
    p.closeWriteChannel();
    KtctlRun r;
    if (!p.waitForFinished(input.limitMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ms = clock.elapsed();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The simulated module on a pty, at `rate`; null when the pty did not open.
inline std::unique_ptr<sim::SimThread> StartModule(qint32 rate = 9600, sim::Module m = sim::Module())
{
    m.setBaudPosition(sim::Module::positionOfRate(rate));
    auto line = std::make_unique<sim::SimThread>(m);
    if (!line->start())
        return nullptr;
    return line;
}

inline QByteArray WithCrc(QByteArray f)
{
    quint8 lo = 0, hi = 0;
    GetCRC(f, quint16(f.size()), lo, hi);
    return f.append(char(lo)).append(char(hi));
}

// The answer of a module whose every register holds `value`: a read gets
// `value` for each register asked, a write its echo.
inline QByteArray Answering(const QByteArray &req, quint16 value)
{
    if (req.at(1) == 0x06)
        return req;
    const int count = quint8(req.at(5));
    QByteArray a;
    a.append(req.at(0)).append(char(0x03)).append(char(2 * count));
    for (int i = 0; i < count; ++i)
        a.append(char(value >> 8)).append(char(value & 0xFF));
    return WithCrc(a);
}

// A module on a pty that answers each request (always eight bytes) with
// what `answer` returns; an empty answer is silence.
class ScriptedModule
{
public:
    explicit ScriptedModule(std::function<QByteArray(const QByteArray &)> answer) : m_answer(std::move(answer))
    {
        m_master = OpenRawPty(m_path);
        if (m_master < 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedModule()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
    }
    ScriptedModule(const ScriptedModule &) = delete;
    ScriptedModule &operator=(const ScriptedModule &) = delete;

    QString path() const { return m_path; }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        QByteArray rx;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                continue;
            rx.append(buf, int(n));
            while (rx.size() >= 8) {
                const QByteArray request = rx.left(8);
                rx.remove(0, 8);
                ++m_requests;
                const QByteArray reply = m_answer(request);
                if (!reply.isEmpty())
                    [[maybe_unused]] const auto w = ::write(m_master, reply.constData(), size_t(reply.size()));
            }
        }
    }

    std::function<QByteArray(const QByteArray &)> m_answer;
    int m_master = -1;
    QString m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
};

// A module whose every register holds `value` (writes echoed): values the
// simulated module would never take.
class HoldingModule : public ScriptedModule
{
public:
    explicit HoldingModule(quint16 value)
        : ScriptedModule([value](const QByteArray &req) { return Answering(req, value); })
    {
    }
};

} // namespace kt::test
