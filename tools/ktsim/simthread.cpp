/*
 * Serves a PtyLine on a thread of its own. start() opens the pty before it launches the thread, so
 * a client can use path() once it returns true; stop() and hangUp() join that thread before
 * returning.
 */
#include "ktsim/simthread.h"

#include <cstdio>

namespace kt::sim {

namespace {

LineOptions traced(LineOptions options)
{
    // A sink given by the caller wins; the variable only has to exist, even with an empty value.
    if (!options.log && qEnvironmentVariableIsSet("KTSIM_TRACE"))
        options.log = [](const std::string &line) { std::fprintf(stderr, "ktsim[thread]: %s\n", line.c_str()); };
    return options;
}

} // namespace

SimThread::SimThread(Module module, LineOptions options)
    : m_line(std::make_unique<PtyLine>(std::move(module), traced(std::move(options))))
{
}

SimThread::SimThread(std::vector<BusModule> modules, LineOptions options)
    : m_line(std::make_unique<PtyLine>(std::move(modules), traced(std::move(options))))
{
}

SimThread::~SimThread()
{
    // Destroying a std::thread that is still joinable terminates the program, so the join has to
    // happen here.
    stop();
}

bool SimThread::start(QString *error)
{
    if (m_thread.joinable())
        return true;
    std::string why;
    if (!m_line->open(&why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    m_thread = std::thread([line = m_line.get()] { line->run(); });
    return true;
}

void SimThread::stop()
{
    // run() must have returned before close() takes the master side away from under it.
    if (m_thread.joinable()) {
        m_line->requestStop();
        m_thread.join();
    }
    m_line->close();
}

QString SimThread::path() const
{
    return QString::fromStdString(m_line->path());
}

QString SimThread::slavePath() const
{
    return QString::fromStdString(m_line->slavePath());
}

void SimThread::hangUp()
{
    if (m_thread.joinable()) {
        m_line->requestHangUp();
        m_thread.join();  // the run ends with the hang-up
    } else {
        m_line->close();
    }
}

std::optional<quint16> SimThread::registerValue(quint16 address) const
{
    // The lambda runs under the line's mutex, so it must not call back into anything that locks
    // it.
    return m_line->withModule([&](Module &m) { return m.registerValue(address); });
}

bool SimThread::setRegister(quint16 address, quint16 value)
{
    return m_line->withModule([&](Module &m) { return m.setRegister(address, value); });
}

} // namespace kt::sim
