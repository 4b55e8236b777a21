/*
 * Runs the simulator as a child process, steered by its first line of stdout and by signals.
 * start() launches it and blocks until a complete line arrives, from which parseReadyLine() takes
 * the two paths. stop() and hangUp() signal the child, and waitForExit() judges how it ended. One
 * QProcess is reused, so start() is refused while the previous child still runs.
 */
#include "ktsim/simprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <signal.h>
#include <sys/prctl.h>

namespace kt::sim {

SimProcess::SimProcess(QString program) : m_program(program.isEmpty() ? defaultProgram() : std::move(program))
{
    // The log goes straight to our stderr: nothing has to drain a pipe for it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A simulator must not outlive a test that crashed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

SimProcess::~SimProcess()
{
    // QProcess's own destructor would kill the child outright; stop() first gives it the chance to
    // act on SIGTERM.
    if (isRunning())
        stop();
}

QString SimProcess::defaultProgram()
{
    const QString fromEnv = qEnvironmentVariable("KTSIM_PROGRAM");
    if (!fromEnv.isEmpty())
        return fromEnv;
#ifdef KTSIM_PROGRAM_PATH
    return QStringLiteral(KTSIM_PROGRAM_PATH);
#else
    return QStringLiteral("ktsim");
#endif
}

bool SimProcess::parseReadyLine(const QString &line, QString *path, QString *slavePath)
{
    static const QRegularExpression re(QStringLiteral(R"(^ktsim: ready on (\S+)(?: \((\S+)\))?$)"));
    const auto m = re.match(line.trimmed());
    if (!m.hasMatch())
        return false;
    if (path)
        *path = m.captured(1);
    // Without the bracketed part, as in "ktsim: ready on /dev/pts/7", group 2 is empty and both
    // outputs get /dev/pts/7.
    if (slavePath)
        *slavePath = m.captured(2).isEmpty() ? m.captured(1) : m.captured(2);
    return true;
}

bool SimProcess::start(const QStringList &arguments, std::chrono::milliseconds readyTimeout)
{
    if (isRunning()) {
        m_error = QStringLiteral("already running");
        return false;
    }
    m_path.clear();
    m_slavePath.clear();
    m_error.clear();
    m_process.start(m_program, arguments);
    if (!m_process.waitForStarted(static_cast<int>(readyTimeout.count()))) {
        m_error = m_program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    // This wait has its own full budget, on top of the one for launching. A partial line keeps the
    // loop going with only the time that remains.
    const QDeadlineTimer deadline(readyTimeout);
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()
            || !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (m_process.state() == QProcess::NotRunning)
                m_error = QStringLiteral("ktsim exited with code %1 before it was ready").arg(m_process.exitCode());
            else
                m_error = QStringLiteral("no ready line from ktsim");
            if (isRunning())
                stop();
            return false;
        }
    }
    const QString line = QString::fromUtf8(m_process.readLine());
    if (!parseReadyLine(line, &m_path, &m_slavePath)) {
        m_error = QStringLiteral("unexpected first line from ktsim: ") + line.trimmed();
        stop();
        return false;
    }
    return true;
}

bool SimProcess::stop(std::chrono::milliseconds timeout)
{
    if (!isRunning())
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    return waitForExit(timeout);
}

bool SimProcess::hangUp()
{
    // The check must come first: processId() is 0 without a child, and kill(0, ...) would signal
    // the caller's own process group. True means only that the signal was sent.
    return isRunning() && ::kill(static_cast<pid_t>(m_process.processId()), SIGUSR1) == 0;
}

bool SimProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // kill() does not wait, so the second waitForFinished() lets QProcess notice the end and
    // return to NotRunning.
    if (isRunning() && !m_process.waitForFinished(static_cast<int>(timeout.count()))) {
        m_error = QStringLiteral("ktsim did not end in time; killed");
        m_process.kill();
        m_process.waitForFinished();
        return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

} // namespace kt::sim
