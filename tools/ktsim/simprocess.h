#pragma once
// Harness for tests that want the real ktsim program: starts it, waits for
// its ready line (no sleeping), stops it by its pid.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kt::sim {

// Generous bounds: the waits end as soon as the program answers.
constexpr std::chrono::milliseconds kReadyTimeout{10000};
constexpr std::chrono::milliseconds kStopTimeout{5000};

class SimProcess
{
public:
    // program: path of the ktsim executable; defaultProgram() when empty.
    explicit SimProcess(QString program = QString());
    ~SimProcess();  // stops a running program
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // $KTSIM_PROGRAM if set, else the ktsim built alongside this library.
    static QString defaultProgram();

    // Starts ktsim with arguments and waits for "ktsim: ready on ...". False
    // when it does not start, exits, or prints anything else first;
    // errorString() says why. The program's stderr (its log) goes to ours.
    bool start(const QStringList &arguments = {}, std::chrono::milliseconds readyTimeout = kReadyTimeout);

    // SIGTERM to the pid, then waits; true when it ended by itself with exit
    // code 0. A program that does not end in time is killed (and false).
    bool stop(std::chrono::milliseconds timeout = kStopTimeout);
    // SIGUSR1: the program closes its line as if unplugged, then exits.
    bool hangUp();
    // Waits for the program to end by itself (after a hang-up, say).
    bool waitForExit(std::chrono::milliseconds timeout = kStopTimeout);

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    QString path() const { return m_path; }            // what the client opens (link or slave)
    QString slavePath() const { return m_slavePath; }  // /dev/pts/N
    int exitCode() const { return m_process.exitCode(); }
    QString errorString() const { return m_error; }
    QProcess &process() { return m_process; }

    // "ktsim: ready on /dev/pts/7" or "ktsim: ready on /tmp/vport (/dev/pts/7)".
    static bool parseReadyLine(const QString &line, QString *path, QString *slavePath);

private:
    QString m_program;
    QProcess m_process;
    QString m_path;
    QString m_slavePath;
    QString m_error;
};

} // namespace kt::sim
