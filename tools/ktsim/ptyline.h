#pragma once
// The module on a serial line: a pseudo-terminal whose slave side is the
// "serial port" a client opens. The runner reads the rate the client set on
// the line, finds request frames in the byte stream, lets the Module answer
// and paces the answer out at the line rate, with optional line faults.
//
// A line may also carry several modules, as one RS-485 bus in a plant does:
// each hears every request sent at its own rate and answers its own station
// (and station 0, like every module). Modules that talk at the same time
// garble each other: where their bytes overlap the client receives them
// ORed together, so the answers to station 0 on a bus of differing modules
// fail their CRC.
#include "ktsim/module.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kt::sim {

// Time between the end of a request and the first byte of the answer.
constexpr std::chrono::milliseconds kDefaultTurnaround{10};

// Faults that can be switched on and off while the line runs.
struct LineFaults
{
    std::chrono::milliseconds replyDelay{0};  // added to the turnaround of every reply
    int corruptEvery = 0;                     // 0 off; n: every n-th reply carries a wrong CRC
    int noiseBeforeReply = 0;                 // random bytes sent right ahead of each reply
    std::chrono::milliseconds noiseInterval{0};  // 0 off; mean time between random noise bursts
    bool echoRequests = false;                // the line echoes every request, as some RS-485 adapters do
    bool silent = false;                      // the module hears requests but never answers
    bool alterWriteEcho = false;              // a write's echo comes back with its value's low byte changed
    std::chrono::milliseconds answerTwice{0};  // 0 off; every answer comes again this long after its end
    std::chrono::milliseconds unaskedEvery{0}; // 0 off; live-value frames by itself at random gaps about this long
    bool ownFramesAtStation0 = false;         // the module's own frames carry station 0, exactly like an answer
};

struct LineOptions
{
    // The module's own timing and faults; on a bus each BusModule has its own
    // and these three are not used.
    std::chrono::milliseconds turnaround{kDefaultTurnaround};
    LineFaults faults;
    std::chrono::milliseconds autoSendPeriod{0};  // 0: the interval register's seconds

    std::chrono::milliseconds hangUpAfter{0};     // 0 never; else the line closes this long after open()
    std::string linkPath;                         // empty: no symlink
    std::uint32_t seed = 1;                       // noise bytes and times are reproducible
    std::function<void(const std::string &)> log; // one line per event; called on the line's thread
};

// One module on a bus, with what it alone does.
struct BusModule
{
    Module module;
    LineFaults faults;
    std::chrono::milliseconds turnaround{kDefaultTurnaround};
    std::chrono::milliseconds autoSendPeriod{0};  // 0: the interval register's seconds
};

struct LineStats
{
    std::uint64_t requests = 0;     // frames heard by a module at the right rate
    std::uint64_t replies = 0;      // answers put on the line (echoes of writes included)
    std::uint64_t wrongRate = 0;    // frames no module heard: the client's rate differed from all
    std::uint64_t autoSends = 0;    // frames the module sent by itself
    std::uint64_t clientOpens = 0;  // times a client was seen to open the slave side
    std::uint64_t clientCloses = 0; // times the last client was seen to close it
};

enum class RunEnd { Stopped, HungUp, Failed };

class PtyLine
{
public:
    explicit PtyLine(Module module = Module(), LineOptions options = {});
    // A bus: at least one module (an empty list gets one factory module).
    PtyLine(std::vector<BusModule> modules, LineOptions options);
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    // Creates the pty (raw, at the module's rate) and the symlink. On failure
    // returns false and puts the reason in *error.
    bool open(std::string *error = nullptr);
    const std::string &slavePath() const { return m_slavePath; }
    const std::string &linkPath() const { return m_options.linkPath; }
    // The path a client should open: the symlink if there is one, else the slave.
    std::string path() const { return m_options.linkPath.empty() ? m_slavePath : m_options.linkPath; }

    // Serves the line until requestStop() or a hang-up. Blocks the calling thread.
    RunEnd run();
    // Both are safe from any thread; requestStop() also from a signal handler.
    void requestStop();
    void requestHangUp();
    bool isHungUp() const { return m_hungUp.load(); }

    // Closes the master side and removes the symlink (also done by the destructor).
    void close();

    // Locked access to the module (on a bus, the one at `index`) from any
    // thread, e.g. to set a value or to check what a client wrote.
    template<typename F>
    auto withModule(F &&f)
    {
        return withModuleAt(0, std::forward<F>(f));
    }
    template<typename F>
    auto withModuleAt(std::size_t index, F &&f)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        struct Wake { PtyLine *line; ~Wake() { line->wake(); } } wake{this};
        return f(m_modules.at(index).module);
    }
    std::size_t moduleCount() const { return m_modules.size(); }
    void setFaults(const LineFaults &faults) { setFaults(0, faults); }
    void setFaults(std::size_t index, const LineFaults &faults);
    LineFaults faults(std::size_t index = 0) const;
    LineStats stats() const;
    // Waits (without polling) until pred(stats) holds or the timeout runs out.
    bool waitForStats(const std::function<bool(const LineStats &)> &pred, std::chrono::milliseconds timeout) const;

    // Rate set on a terminal (either side of a pty), read from the kernel's
    // termios2 so that non-standard rates are seen too; 0 when unreadable.
    static qint32 terminalRate(int fd);

private:
    struct Impl;
    void wake();
    void log(const std::string &line) const;
    void hangUpNow();

    std::vector<BusModule> m_modules;  // never empty
    LineOptions m_options;
    std::string m_slavePath;
    int m_master = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hangUpRequested{false};
    std::atomic<bool> m_hungUp{false};
    bool m_linkMade = false;
    std::chrono::steady_clock::time_point m_openedAt;

    mutable std::mutex m_mutex;  // guards m_modules, m_stats
    mutable std::condition_variable m_statsChanged;
    LineStats m_stats;
};

} // namespace kt::sim
