#pragma once
// The simulated module on a pty served by a thread of its own, for tests in
// the same process: start(), open path() as the serial port, stop().
#include "ktsim/ptyline.h"

#include <QString>

#include <memory>
#include <optional>
#include <thread>

namespace kt::sim {

class SimThread
{
public:
    // Without a log sink in options, setting KTSIM_TRACE in the environment
    // writes the line's events to stderr.
    explicit SimThread(Module module = Module(), LineOptions options = {});
    // Several modules on one line.
    SimThread(std::vector<BusModule> modules, LineOptions options);
    ~SimThread();  // stops the line
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;

    // Creates the pty and starts serving it; false (and *error) when the pty
    // cannot be made. Starting a running line does nothing; starting after
    // stop() or hangUp() makes a new pty (a replugged device), module state kept.
    bool start(QString *error = nullptr);
    // Ends the thread, closes the line and removes the symlink.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    QString path() const;       // symlink if one was asked for, else the slave
    QString slavePath() const;  // /dev/pts/N

    // Closes the master side now, as if the device were unplugged.
    void hangUp();
    bool isHungUp() const { return m_line->isHungUp(); }

    // Module state, read and set from the test's thread while the line runs.
    template<typename F>
    auto withModule(F &&f)
    {
        return m_line->withModule(std::forward<F>(f));
    }
    template<typename F>
    auto withModuleAt(std::size_t index, F &&f)
    {
        return m_line->withModuleAt(index, std::forward<F>(f));
    }
    std::optional<quint16> registerValue(quint16 address) const;
    bool setRegister(quint16 address, quint16 value);

    void setFaults(const LineFaults &faults) { m_line->setFaults(faults); }
    LineFaults faults() const { return m_line->faults(); }
    LineStats stats() const { return m_line->stats(); }
    bool waitForStats(const std::function<bool(const LineStats &)> &pred, std::chrono::milliseconds timeout) const
    {
        return m_line->waitForStats(pred, timeout);
    }

    PtyLine &line() { return *m_line; }

private:
    std::unique_ptr<PtyLine> m_line;
    std::thread m_thread;
};

} // namespace kt::sim
