#include "ktsim/ptyline.h"

#include "codec/codec.h"
#include "codec/modbus.h"
#include "ktsim/framer.h"
#include "ktsim/linerate.h"
#include "ktsim/pacedqueue.h"

#include <cerrno>
#include <algorithm>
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

// Pty numbers passed over at most before the next is taken as it is.
constexpr std::size_t kPtysPassedOverAtMost = 8;

// Whether a serial lock file names the device at `path` ("/dev/pts/4":
// LCK..pts_4), in the folders where the serial port library keeps them.
bool SerialLockExists(const std::string &path)
{
    const std::string dev = "/dev/";
    if (path.compare(0, dev.size(), dev) != 0)
        return false;
    std::string name = "LCK.." + path.substr(dev.size());
    std::replace(name.begin(), name.end(), '/', '_');
    const char *tmp = ::getenv("TMPDIR");
    for (const std::string &dir : {std::string("/var/lock"), std::string("/run/lock"),
                                  std::string(tmp && *tmp ? tmp : "/tmp")}) {
        if (::access((dir + "/" + name).c_str(), F_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

// The run loop's state, alive for the length of one run().
struct PtyLine::Impl
{
    using Tag = PacedQueue::Tag;
    // The adapter's copy of a request comes from no module.
    static constexpr int kAdapter = -1;

    // What one module is doing; copies of its settings are taken under the
    // lock at the top of each turn.
    struct Drop
    {
        Clock::time_point txEnd;  // its own transmitter is busy until then
        std::uint64_t replyCount = 0;
        std::optional<Clock::time_point> autoNext;
        milliseconds autoPeriod{0};
        std::optional<Clock::time_point> noiseNext;
        std::optional<Clock::time_point> unaskedNext;
        LineFaults faults;
        milliseconds turnaround{0};
        qint32 rate = 0;
        quint8 station = 0;
        bool autoOn = false;
        milliseconds period{0};
    };

    PtyLine &line;
    std::mt19937 rng;
    bool client = false;
    // Tells at once when someone opens the slave side; -1 where it cannot.
    int openWatch = -1;
    RequestFramer rx;
    Clock::time_point lastRx;
    PacedQueue tx;
    Clock::time_point writeRetryAt;  // a full master buffer holds writes back until then
    std::optional<Clock::time_point> hangUpAt;
    std::vector<Drop> drops;

    explicit Impl(PtyLine &l) : line(l), rng(l.m_options.seed), drops(l.m_modules.size())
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

    // Takes each module's settings; the caller holds the lock.
    void refreshLocked()
    {
        for (std::size_t i = 0; i < drops.size(); ++i) {
            const BusModule &m = line.m_modules[i];
            Drop &d = drops[i];
            d.faults = m.faults;
            d.turnaround = m.turnaround;
            d.rate = m.module.lineRate();
            d.station = m.module.station();
            d.autoOn = m.module.autoSend();
            d.period = m.autoSendPeriod.count() > 0 ? m.autoSendPeriod : milliseconds(m.module.interval() * 1000);
        }
    }

    // On a bus each line of the log says which module it is about.
    void log(std::size_t i, const std::string &text) const
    {
        if (drops.size() == 1)
            line.log(text);
        else
            line.log("station " + std::to_string(drops[i].station) + ": " + text);
    }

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

    // Module i sends bytes one by one at its rate, not before start and not
    // before what it sent already is out; over what others send they garble.
    Clock::time_point transmit(std::size_t i, const QByteArray &bytes, Clock::time_point start, Tag tag)
    {
        Drop &d = drops[i];
        d.txEnd = tx.overlay(bytes, std::max(start, d.txEnd), byteTime(d.rate), tag, static_cast<int>(i));
        return d.txEnd;
    }

    void clearTx()
    {
        tx.clear();
        for (Drop &d : drops)
            d.txEnd = {};
    }

    void clientGone()
    {
        client = false;
        rx.clear();
        clearTx();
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
            clearTx();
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
            refreshLocked();
        }
        std::vector<std::size_t> hearing;
        for (std::size_t i = 0; i < drops.size(); ++i)
            if (drops[i].rate == clientRate)
                hearing.push_back(i);
        if (hearing.empty()) {
            // Real hardware at another rate sees only framing errors: no answer.
            std::string rates;
            for (const Drop &d : drops)
                rates += (rates.empty() ? "" : ", ") + std::to_string(d.rate);
            line.log("ignored at " + std::to_string(clientRate) + " baud (" + (drops.size() == 1 ? "module" : "modules")
                     + " at " + rates + "): " + hex(frame));
            bumpStats([](LineStats &s) { ++s.wrongRate; });
            return;
        }
        line.log("rx " + hex(frame));

        // An adapter that hands back what it sends does so once, whoever answers.
        Clock::time_point requestEnd = now;
        const bool echo = std::any_of(hearing.begin(), hearing.end(), [&](std::size_t i) { return drops[i].faults.echoRequests; });
        if (echo)
            requestEnd = tx.enqueue(frame, now, byteTime(clientRate), Tag::None, kAdapter);

        std::vector<QByteArray> replies(hearing.size());
        {
            std::lock_guard<std::mutex> lock(line.m_mutex);
            for (std::size_t k = 0; k < hearing.size(); ++k)
                replies[k] = line.m_modules[hearing[k]].module.handle(frame);
            ++line.m_stats.requests;
        }
        line.m_statsChanged.notify_all();
        for (std::size_t k = 0; k < hearing.size(); ++k)
            answer(hearing[k], frame, replies[k], requestEnd);
    }

    void answer(std::size_t i, const QByteArray &frame, QByteArray reply, Clock::time_point requestEnd)
    {
        Drop &d = drops[i];
        if (reply.isEmpty()) {
            if (drops.size() == 1)
                line.log("no answer");
            return;
        }
        if (d.faults.silent) {
            log(i, "silent (fault): no answer");
            return;
        }
        if (d.faults.alterWriteEcho && reply == frame && frame.size() >= 8
            && static_cast<quint8>(frame.at(1)) == kWriteSingle) {
            // Not the echo of the request: another value, with a valid CRC.
            QByteArray altered = frame.left(frame.size() - 2);
            altered[5] = static_cast<char>(altered.at(5) ^ 0x01);
            reply = Module::withCrc(altered);
        }

        ++d.replyCount;
        std::string note;
        if (d.faults.corruptEvery > 0 && d.replyCount % static_cast<std::uint64_t>(d.faults.corruptEvery) == 0) {
            reply[reply.size() - 1] = static_cast<char>(reply.at(reply.size() - 1) ^ 0xFF);
            note = " (CRC corrupted)";
        }
        QByteArray out;
        if (d.faults.noiseBeforeReply > 0) {
            out = noise(d.faults.noiseBeforeReply);
            note += " (after noise " + hex(out) + ")";
        }
        out += reply;
        const Clock::time_point end = transmit(i, out, requestEnd + d.turnaround + d.faults.replyDelay, Tag::ReplyEnd);
        log(i, "tx " + hex(reply) + note);
        if (d.faults.answerTwice.count() > 0) {
            transmit(i, reply, end + d.faults.answerTwice, Tag::None);
            log(i, "tx again (fault) " + hex(reply));
        }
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
            for (const PacedQueue::Mark &mark : tx.written(static_cast<std::size_t>(n)))
                sent(mark);
            if (n < chunk.size()) {
                writeRetryAt = now + kWriteRetry;
                return;
            }
        }
    }

    // The last byte of a reply or of an automatic frame is out.
    void sent(const PacedQueue::Mark &mark)
    {
        if (mark.source < 0 || static_cast<std::size_t>(mark.source) >= drops.size())
            return;
        const auto i = static_cast<std::size_t>(mark.source);
        if (mark.tag == Tag::ReplyEnd) {
            qint32 before = 0;
            {
                std::lock_guard<std::mutex> lock(line.m_mutex);
                Module &module = line.m_modules[i].module;
                before = module.lineRate();
                module.replySent();
                ++line.m_stats.replies;
                drops[i].rate = module.lineRate();
            }
            line.m_statsChanged.notify_all();
            if (drops[i].rate != before)
                log(i, "module now at " + std::to_string(drops[i].rate) + " baud");
        } else if (mark.tag == Tag::AutoSendEnd) {
            bumpStats([](LineStats &s) { ++s.autoSends; });
        }
    }

    void autoSend(std::size_t i, Clock::time_point now, qint32 clientRate)
    {
        Drop &d = drops[i];
        if (!d.autoOn || d.period.count() <= 0) {
            d.autoNext.reset();
            return;
        }
        if (!d.autoNext || d.period != d.autoPeriod) {
            d.autoPeriod = d.period;
            d.autoNext = now + d.period;
            return;
        }
        if (now < *d.autoNext)
            return;
        *d.autoNext += d.period;
        if (*d.autoNext <= now)
            *d.autoNext = now + d.period;
        // Sent only where a client listens at the module's rate: anything else
        // would pile up in the pty, or arrive as garbage on real hardware.
        if (!client || clientRate != d.rate)
            return;
        QByteArray frame;
        {
            std::lock_guard<std::mutex> lock(line.m_mutex);
            frame = line.m_modules[i].module.autoSendFrame();
        }
        transmit(i, ownFrame(i, frame), now, Tag::AutoSendEnd);
        log(i, "auto tx " + hex(ownFrame(i, frame)));
    }

    // A frame the module sends by itself, with station 0 where that fault is on.
    QByteArray ownFrame(std::size_t i, QByteArray frame) const
    {
        if (!drops[i].faults.ownFramesAtStation0 || frame.size() < 3)
            return frame;
        frame[0] = 0;
        return Module::withCrc(frame.left(frame.size() - 2));
    }

    // Live-value frames at random times, whatever the automatic sending says.
    void unasked(std::size_t i, Clock::time_point now, qint32 clientRate)
    {
        Drop &d = drops[i];
        const qint64 mean = d.faults.unaskedEvery.count();
        if (mean <= 0) {
            d.unaskedNext.reset();
            return;
        }
        const auto gap = [&] { return milliseconds(std::uniform_int_distribution<qint64>(mean / 2, mean * 3 / 2)(rng)); };
        if (!d.unaskedNext) {
            d.unaskedNext = now + gap();
            return;
        }
        if (now < *d.unaskedNext)
            return;
        d.unaskedNext = now + gap();
        if (!client || clientRate != d.rate)
            return;
        QByteArray frame;
        {
            std::lock_guard<std::mutex> lock(line.m_mutex);
            frame = ownFrame(i, line.m_modules[i].module.autoSendFrame());
        }
        transmit(i, frame, now, Tag::None);
        log(i, "unasked tx (fault) " + hex(frame));
    }

    void randomNoise(std::size_t i, Clock::time_point now)
    {
        Drop &d = drops[i];
        if (d.faults.noiseInterval.count() <= 0) {
            d.noiseNext.reset();
            return;
        }
        // Bursts come at uniformly random gaps between half and one and a half intervals.
        const auto gap = [&] {
            std::uniform_int_distribution<qint64> dist(d.faults.noiseInterval.count() / 2,
                                                       d.faults.noiseInterval.count() * 3 / 2);
            return milliseconds(dist(rng));
        };
        if (!d.noiseNext) {
            d.noiseNext = now + gap();
            return;
        }
        if (now < *d.noiseNext)
            return;
        d.noiseNext = now + gap();
        if (!client)
            return;
        const QByteArray bytes = noise(std::uniform_int_distribution<int>(1, kMaxNoiseBurst)(rng));
        transmit(i, bytes, now, Tag::None);
        log(i, "noise " + hex(bytes));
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

            {
                std::lock_guard<std::mutex> lock(line.m_mutex);
                refreshLocked();
            }

            if (!client)
                probeClient();
            flushTx(now);
            // The slowest module decides when the client's bytes make a frame.
            qint32 slowest = 0;
            for (const Drop &d : drops)
                if (d.rate > 0 && (slowest == 0 || d.rate < slowest))
                    slowest = d.rate;
            const microseconds gap = frameGapAt(slowest);
            if (client && rx.holdsBytes() && now - lastRx >= gap) {
                // Silence after bytes that held no 03/06 request.
                if (const auto piece = rx.silence())
                    take(*piece, now);
            }
            const qint32 clientRate = client ? detail::terminalRate(line.m_master) : 0;
            for (std::size_t i = 0; i < drops.size(); ++i) {
                autoSend(i, now, clientRate);
                unasked(i, now, clientRate);
                randomNoise(i, now);
            }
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
            for (const Drop &d : drops) {
                consider(d.autoNext);
                consider(d.noiseNext);
                consider(d.unaskedNext);
            }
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

PtyLine::PtyLine(Module module, LineOptions options)
    : PtyLine({BusModule{std::move(module), options.faults, options.turnaround, options.autoSendPeriod}}, options)
{
}

PtyLine::PtyLine(std::vector<BusModule> modules, LineOptions options)
    : m_modules(std::move(modules)), m_options(std::move(options))
{
    if (m_modules.empty())
        m_modules.emplace_back();
}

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
    // A pty's number is given again as soon as it is free, and the serial
    // lock file of whoever had that line open may still be there: a port's
    // lock goes a moment after its device, and a trial open on a thread of
    // its own may still hold it. A client would find the new line busy, so
    // such a number is passed over: the masters kept meanwhile make the
    // system give the next one.
    struct PassedOver
    {
        std::vector<int> masters;
        ~PassedOver()
        {
            for (int fd : masters)
                ::close(fd);
        }
    } passedOver;
    char name[128];
    for (;;) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0)
            return fail("posix_openpt");
        if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return fail("grantpt/unlockpt");
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            return fail("ptsname");
        if (passedOver.masters.size() >= kPtysPassedOverAtMost || !SerialLockExists(name))
            break;
        passedOver.masters.push_back(m_master);
    }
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
    detail::setTerminalRate(m_master, m_modules.front().module.lineRate());

    // The master reports a hang-up only once the slave has been opened and
    // closed again. Open and close it once, so that "no client" can be told
    // from the master and nothing is written while nobody listens.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail(std::string("open ") + name);
    ::close(slave);

    if (!m_options.linkPath.empty()) {
        // Whatever is there (a file, or a link of the user's to a real
        // adapter) stays: the simulator only removes what it made. symlink()
        // itself refuses an existing name, so there is no window between a
        // look and the making.
        if (::symlink(name, m_options.linkPath.c_str()) != 0) {
            if (errno == EEXIST)
                return fail(m_options.linkPath + " exists; ktsim does not replace it (remove it, or give another --link)");
            return fail("symlink " + m_options.linkPath);
        }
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

void PtyLine::setFaults(std::size_t index, const LineFaults &faults)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_modules.at(index).faults = faults;
    }
    wake();
}

LineFaults PtyLine::faults(std::size_t index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_modules.at(index).faults;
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
