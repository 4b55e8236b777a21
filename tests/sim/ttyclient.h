#pragma once
// The client end of the simulated line: the pty slave opened as a serial
// port is, raw, at a chosen rate, with bounded poll() waits for bytes, and
// the waits and frames the simulator's tests use.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <chrono>

#include "codec/codec.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Bounds for waits that end as soon as the awaited bytes come.
constexpr std::chrono::milliseconds kReplyWait{3000};
// Window in which an answer would surely have come had the module sent one:
// well above the 10 ms turnaround plus a 7-byte answer (7 ms at 9600).
constexpr std::chrono::milliseconds kSilence{150};

// A request from its hex text, its CRC added: frame("00 03 00 00 00 01").
inline QByteArray frame(const char *text)
{
    return kt::CloseRequest(QString::fromLatin1(text));
}

class TtyClient
{
public:
    TtyClient(const QString &path, speed_t speed)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            setSpeed(speed);
    }
    ~TtyClient() { close(); }
    TtyClient(const TtyClient &) = delete;
    TtyClient &operator=(const TtyClient &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool setSpeed(speed_t speed)
    {
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // Reads until n bytes came or the timeout ran out; returns what came.
    QByteArray readBytes(int n, std::chrono::milliseconds timeout)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < n) {
            const qint64 left = timeout.count() - clock.elapsed();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN))
                break;
            char buf[256];
            const ssize_t r = ::read(m_fd, buf, static_cast<size_t>(std::min<qint64>(sizeof buf, n - got.size())));
            if (r <= 0)
                break;
            got.append(buf, static_cast<int>(r));
        }
        return got;
    }

    // True when no byte at all arrives within the window.
    bool silentFor(std::chrono::milliseconds window)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(window.count())) == 0;
    }

    // Waits for the far end to go away: poll() reports a hang-up.
    bool hungUpWithin(std::chrono::milliseconds timeout)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout.count()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count() - clock.elapsed())) <= 0)
                return false;
            if (p.revents & (POLLHUP | POLLERR))
                return true;
            char buf[256];
            if (::read(m_fd, buf, sizeof buf) <= 0)
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
};
