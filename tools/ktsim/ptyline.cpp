#include "ktsim/ptyline.h"

#include "codec/codec.h"
#include "codec/modbus.h"
#include "ktsim/framer.h"
#include "ktsim/linerate.h"
#include "ktsim/pacedqueue.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kt::sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Modbus RTU ends a frame after 3.5 character times of silence; a pty hands
// bytes over in bursts, so never wait less than this for the rest of a frame.
constexpr microseconds kMinFrameGap{2000};
// With no client on the slave side the master reports a hang-up at once on
// every poll, so it cannot say when a client comes. The slave's node reports
// each open instead; only where that cannot be watched is the master looked
// at again this often.
constexpr milliseconds kNoClientRecheck{20};
// A write that found the master's buffer full is retried after this.
constexpr microseconds kWriteRetry{1000};
// Noise bursts are one to this many bytes long.
constexpr int kMaxNoiseBurst = 3;

// One byte on the line (9600 baud, 10 bits a byte: 1.04 ms).
microseconds byteTime(qint32 rate)
{
    return microseconds(rate > 0 ? modbus::lineTimeUs(1, rate) : 1000);
}

// The silence after which what the client wrote is one frame: 3.5 bytes
// (9600 baud: 3.65 ms), never less than the floor above.
microseconds frameGapAt(qint32 rate)
{
    return std::max(kMinFrameGap, microseconds(modbus::interFrameUs(rate)));
}

std::string hex(const QByteArray &frame)
{
    return GetHEXString(frame).toStdString();
}

} // namespace

// The run loop's state, alive for the length of one run().
struct PtyLine::Impl
{
    using Tag = PacedQueue::Tag;

    PtyLine &line;
    std::mt19937 rng;
    bool client = false;
    // Tells at once when someone opens the slave side; -1 where it cannot.
    int openWatch = -1;
    RequestFramer rx;
    Clock::time_point lastRx;
    PacedQueue tx;
    Clock::time_point writeRetryAt;  // a full master buffer holds writes back until then
    std::uint64_t replyCount = 0;
    std::optional<Clock::time_point> hangUpAt;
    std::optional<Clock::time_point> autoNext;
    milliseconds autoPeriod{0};
    std::optional<Clock::time_point> noiseNext;

    // Copies taken under the lock at the top of each turn.
    LineFaults faults;
    qint32 moduleRate = 0;

    explicit Impl(PtyLine &l) : line(l), rng(l.m_options.seed)
    {
        if (line.m_options.hangUpAfter.count() > 0)
            hangUpAt = line.m_openedAt + line.m_options.hangUpAfter;
        openWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (openWatch >= 0 && ::inotify_add_watch(openWatch, line.m_slavePath.c_str(), IN_OPEN) < 0) {
            ::close(openWatch);
            openWatch = -1;
        }
    }
    ~Impl()
    {
        if (openWatch >= 0)
            ::close(openWatch);
    }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    void bumpStats(void (*f)(LineStats &))
    {
        {
            std::lock_guard<std::mutex> lock(line.m_mutex);
            f(line.m_stats);
        }
        line.m_statsChanged.notify_all();
    }

    QByteArray noise(int count)
    {
        QByteArray bytes;
        std::uniform_int_distribution<int> dist(0, 255);
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>(dist(rng)));
        return bytes;
    }

    // Queues bytes to go out one by one at the module's rate, not before start.
    Clock::time_point enqueue(const QByteArray &bytes, Clock::time_point start, Tag tag)
    {
        return tx.enqueue(bytes, start, byteTime(moduleRate), tag);
    }

    void clientGone()
    {
        client = false;
        rx.clear();
        tx.clear();
        bumpStats([](LineStats &s) { ++s.clientCloses; });
        line.log("client closed the line");
    }

    // Looks whether a client has the slave side open (no hang-up on the master).
    void probeClient()
    {
        pollfd p{line.m_master, POLLIN, 0};
        if (::poll(&p, 1, 0) < 0)
            return;
        if (!(p.revents & POLLHUP)) {
            client = true;
            rx.clear();
            tx.clear();
            bumpStats([](LineStats &s) { ++s.clientOpens; });
            line.log("client opened the line");
        }
    }

    void drain(int fd)
    {
        char buf[512];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    }

    void readMaster(Clock::time_point now)
    {
        char buf[512];
        QByteArray got;
        for (;;) {
            const ssize_t n = ::read(line.m_master, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<int>(n));
                lastRx = now;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EIO)
                clientGone();
            break;  // EAGAIN: all read
        }
        if (!client)
            return;
        for (const RequestFramer::Piece &piece : rx.feed(got))
            take(piece, now);
    }

    void take(const RequestFramer::Piece &piece, Clock::time_point now)
    {
        if (piece.kind == RequestFramer::Piece::Dropped)
            line.log("dropped " + hex(piece.bytes));
        else
            dispatch(piece.bytes, now);
    }

    void dispatch(const QByteArray &frame, Clock::time_point now)
    {
        const qint32 clientRate = detail::terminalRate(line.m_master);
        {
            std::lock_guard<std::mutex> lock(line.m_mutex);
            moduleRate = line.m_module.lineRate();
        }
        if (clientRate != moduleRate) {
            // Real hardware at another rate sees only framing errors: no answer.
            line.log("ignored at " + std::to_string(clientRate) + " baud (module at " + std::to_string(moduleRate)
                     + "): " + hex(frame));
            bumpStats([](LineStats &s) { ++s.wrongRate; });
            return;
        }
        line.log("rx " + hex(frame));

        Clock::time_point requestEnd = now;
        if (faults.echoRequests)
            requestEnd = enqueue(frame, now, Tag::None);

        QByteArray reply;
        {
            std::lock_guard<std::mutex> lock(line.m_mutex);
            reply = line.m_module.handle(frame);
            ++line.m_stats.requests;
        }
        line.m_statsChanged.notify_all();
        if (reply.isEmpty()) {
            line.log("no answer");
            return;
        }
        if (faults.silent) {
            line.log("silent (fault): no answer");
            return;
        }
        if (faults.alterWriteEcho && reply == frame && frame.size() >= 8
            && static_cast<quint8>(frame.at(1)) == kWriteSingle) {
            // Not the echo of the request: another value, with a valid CRC.
            QByteArray altered = frame.left(frame.size() - 2);
            altered[5] = static_cast<char>(altered.at(5) ^ 0x01);
            reply = Module::withCrc(altered);
        }

        ++replyCount;
        std::string note;
        if (faults.corruptEvery > 0 && replyCount % static_cast<std::uint64_t>(faults.corruptEvery) == 0) {
            reply[reply.size() - 1] = static_cast<char>(reply.at(reply.size() - 1) ^ 0xFF);
            note = " (CRC corrupted)";
        }
        QByteArray out;
        if (faults.noiseBeforeReply > 0) {
            out = noise(faults.noiseBeforeReply);
            note += " (after noise " + hex(out) + ")";
        }
        out += reply;
        enqueue(out, requestEnd + line.m_options.turnaround + faults.replyDelay, Tag::ReplyEnd);
        line.log("tx " + hex(reply) + note);
    }

    // Writes every byte whose time has come.
    void flushTx(Clock::time_point now)
    {
        if (now < writeRetryAt)
            return;
        for (;;) {
            const QByteArray chunk = tx.due(now);
            if (chunk.isEmpty())
                return;
            const ssize_t n = ::write(line.m_master, chunk.constData(), static_cast<size_t>(chunk.size()));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EIO)
                    clientGone();
                else
                    writeRetryAt = now + kWriteRetry;  // EAGAIN: the client is not reading
                return;
            }
            for (const Tag tag : tx.written(static_cast<std::size_t>(n)))
                sent(tag);
            if (n < chunk.size()) {
                writeRetryAt = now + kWriteRetry;
                return;
            }
        }
    }

    // The last byte of a reply or of an automatic frame is out.
    void sent(Tag tag)
    {
        if (tag == Tag::ReplyEnd) {
            {
                std::lock_guard<std::mutex> lock(line.m_mutex);
                const qint32 before = line.m_module.lineRate();
                line.m_module.replySent();
                ++line.m_stats.replies;
                moduleRate = line.m_module.lineRate();
                if (moduleRate != before)
                    line.log("module now at " + std::to_string(moduleRate) + " baud");
            }
            line.m_statsChanged.notify_all();
        } else if (tag == Tag::AutoSendEnd) {
            bumpStats([](LineStats &s) { ++s.autoSends; });
        }
    }

    void autoSend(Clock::time_point now, bool on, milliseconds period)
    {
        if (!on || period.count() <= 0) {
            autoNext.reset();
            return;
        }
        if (!autoNext || period != autoPeriod) {
            autoPeriod = period;
            autoNext = now + period;
            return;
        }
        if (now < *autoNext)
            return;
        *autoNext += period;
        if (*autoNext <= now)
            *autoNext = now + period;
        // Sent only where a client listens at the module's rate: anything else
        // would pile up in the pty, or arrive as garbage on real hardware.
        if (!client || detail::terminalRate(line.m_master) != moduleRate)
            return;
        QByteArray frame;
        {
            std::lock_guard<std::mutex> lock(line.m_mutex);
            frame = line.m_module.autoSendFrame();
        }
        enqueue(frame, now, Tag::AutoSendEnd);
        line.log("auto tx " + hex(frame));
    }

    void randomNoise(Clock::time_point now)
    {
        if (faults.noiseInterval.count() <= 0) {
            noiseNext.reset();
            return;
        }
        // Bursts come at uniformly random gaps between half and one and a half intervals.
        const auto gap = [&] {
            std::uniform_int_distribution<qint64> dist(faults.noiseInterval.count() / 2,
                                                       faults.noiseInterval.count() * 3 / 2);
            return milliseconds(dist(rng));
        };
        if (!noiseNext) {
            noiseNext = now + gap();
            return;
        }
        if (now < *noiseNext)
            return;
        noiseNext = now + gap();
        if (!client)
            return;
        const QByteArray bytes = noise(std::uniform_int_distribution<int>(1, kMaxNoiseBurst)(rng));
        enqueue(bytes, now, Tag::None);
        line.log("noise " + hex(bytes));
    }

    RunEnd loop()
    {
        for (;;) {
            if (line.m_stop.load())
                return RunEnd::Stopped;
            Clock::time_point now = Clock::now();
            if (line.m_hangUpRequested.load() || (hangUpAt && now >= *hangUpAt)) {
                line.hangUpNow();
                return RunEnd::HungUp;
            }

            bool autoOn = false;
            milliseconds period{0};
            {
                std::lock_guard<std::mutex> lock(line.m_mutex);
                faults = line.m_options.faults;
                moduleRate = line.m_module.lineRate();
                autoOn = line.m_module.autoSend();
                period = line.m_options.autoSendPeriod.count() > 0 ? line.m_options.autoSendPeriod
                                                                   : milliseconds(line.m_module.interval() * 1000);
            }

            if (!client)
                probeClient();
            flushTx(now);
            const microseconds gap = frameGapAt(moduleRate);
            if (client && rx.holdsBytes() && now - lastRx >= gap) {
                // Silence after bytes that held no 03/06 request.
                if (const auto piece = rx.silence())
                    take(*piece, now);
            }
            autoSend(now, autoOn, period);
            randomNoise(now);
            flushTx(now);

            // Sleep until the next thing to do, or until woken.
            std::optional<Clock::time_point> until;
            const auto consider = [&](std::optional<Clock::time_point> t) {
                if (t && (!until || *t < *until))
                    until = t;
            };
            if (const auto due = tx.nextDue())
                consider(std::max(*due, writeRetryAt));
            if (client && rx.holdsBytes())
                consider(lastRx + gap);
            consider(autoNext);
            consider(noiseNext);
            consider(hangUpAt);
            if (!client && openWatch < 0)
                consider(now + kNoClientRecheck);

            pollfd fds[3] = {{line.m_wakeRead, POLLIN, 0},
                             {client ? line.m_master : -1, POLLIN, 0},
                             {client ? -1 : openWatch, POLLIN, 0}};
            timespec ts{};
            timespec *timeout = nullptr;
            if (until) {
                const auto wait = std::max(Clock::duration::zero(), *until - Clock::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
                ts.tv_sec = static_cast<time_t>(ns / 1000000000);
                ts.tv_nsec = static_cast<long>(ns % 1000000000);
                timeout = &ts;
            }
            if (::ppoll(fds, 3, timeout, nullptr) < 0 && errno != EINTR)
                return RunEnd::Failed;
            if (fds[0].revents & POLLIN)
                drain(line.m_wakeRead);
            // Someone opened the slave side: the next turn looks at once.
            if (fds[2].revents & POLLIN)
                drain(openWatch);
            now = Clock::now();
            if (client && (fds[1].revents & POLLIN))
                readMaster(now);
            else if (client && (fds[1].revents & (POLLHUP | POLLERR)))
                clientGone();
        }
    }
};

PtyLine::PtyLine(Module module, LineOptions options) : m_module(std::move(module)), m_options(std::move(options)) {}

PtyLine::~PtyLine()
{
    close();
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

bool PtyLine::open(std::string *error)
{
    const auto fail = [&](const std::string &what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        close();
        return false;
    };
    if (m_master >= 0)
        return true;
    if (m_wakeRead < 0) {
        int p[2];
        if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0)
            return fail("pipe");
        m_wakeRead = p[0];
        m_wakeWrite = p[1];
    }
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slavePath = name;

    // On Linux the master's termios calls act on the slave's settings, which
    // both sides share: start the line raw (no echo, no line editing, no CR/LF
    // mapping) at the module's rate, like a freshly opened serial port.
    termios t{};
    if (::tcgetattr(m_master, &t) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(m_master, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    detail::setTerminalRate(m_master, m_module.lineRate());

    // The master reports a hang-up only once the slave has been opened and
    // closed again. Open and close it once, so that "no client" can be told
    // from the master and nothing is written while nobody listens.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail(std::string("open ") + name);
    ::close(slave);

    if (!m_options.linkPath.empty()) {
        struct stat st{};
        if (::lstat(m_options.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                return fail(m_options.linkPath + " exists and is not a symlink");
            }
            ::unlink(m_options.linkPath.c_str());
        }
        if (::symlink(name, m_options.linkPath.c_str()) != 0)
            return fail("symlink " + m_options.linkPath);
        m_linkMade = true;
    }
    m_openedAt = std::chrono::steady_clock::now();
    m_stop = false;
    m_hangUpRequested = false;
    m_hungUp = false;
    return true;
}

void PtyLine::close()
{
    if (m_linkMade) {
        // Only remove the link if it still points at this line's slave.
        char target[256];
        const ssize_t n = ::readlink(m_options.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == m_slavePath)
            ::unlink(m_options.linkPath.c_str());
        m_linkMade = false;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

RunEnd PtyLine::run()
{
    if (m_master < 0)
        return RunEnd::Failed;
    Impl impl(*this);
    return impl.loop();
}

void PtyLine::wake()
{
    if (m_wakeWrite >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &b, 1);  // a full pipe already wakes
    }
}

void PtyLine::requestStop()
{
    m_stop = true;
    wake();
}

void PtyLine::requestHangUp()
{
    m_hangUpRequested = true;
    wake();
}

void PtyLine::hangUpNow()
{
    log("hang up: line closed");
    // Flag first: whoever sees the hang-up on the slave side must find it set.
    m_hungUp = true;
    close();  // removes the symlink before the master goes
    m_statsChanged.notify_all();
}

void PtyLine::setFaults(const LineFaults &faults)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_options.faults = faults;
    }
    wake();
}

LineFaults PtyLine::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options.faults;
}

LineStats PtyLine::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

bool PtyLine::waitForStats(const std::function<bool(const LineStats &)> &pred, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_statsChanged.wait_for(lock, timeout, [&] { return pred(m_stats); });
}

qint32 PtyLine::terminalRate(int fd)
{
    return detail::terminalRate(fd);
}

void PtyLine::log(const std::string &line) const
{
    if (m_options.log)
        m_options.log(line);
}

} // namespace kt::sim
