#include "link/arrivalstamped.h"

#include <algorithm>

namespace kt::link {

namespace {
// One read's worth; a flood is taken in several.
constexpr int kChunk = 4096;
// Bytes read and stamped and not yet taken are kept up to this much: the
// connection takes them every 50 ms, so more means a flood, whose times
// tell the judge nothing. Then stamping waits for the connection, and
// the flood comes as fast as the connection reads it, as it always has.
constexpr int kMostPending = 64 * 1024;
// At most this much is read at one notice: a flood as fast as it is read
// would otherwise keep the reader from ever returning to the event loop.
// The rest comes at the next notice or the next poll.
constexpr int kMostAtOnce = 64 * 1024;
} // namespace

ArrivalStampedIo::ArrivalStampedIo(std::shared_ptr<SerialIo> io, std::function<qint64()> clock)
    : m_io(io ? std::move(io) : std::make_shared<NoSerialIo>()), m_clock(std::move(clock))
{
}

ArrivalStampedIo::~ArrivalStampedIo()
{
    if (m_notified)
        m_io->sio_notify(m_port, {});
}

void ArrivalStampedIo::setStamping(int port, bool on, Arrived arrived)
{
    if (on) {
        if (m_on && port != m_port && m_notified)
            m_io->sio_notify(m_port, {});
        m_port = port;
        m_arrived = std::move(arrived);
        m_on = true;
        listen();
        return;
    }
    if (!m_on)
        return;
    // What was read and stamped stays first in line for the next reader.
    catchUp();
    m_on = false;
    m_arrived = {};
    if (m_notified) {
        // The reader's own notice takes over (or none: the notice ends).
        m_io->sio_notify(m_port, m_readerPort == m_port ? m_readerReady : std::function<void()>());
        m_notified = false;
    }
}

void ArrivalStampedIo::listen()
{
    m_notified = m_io->sio_notify(m_port, [this] {
                     // Called back from inside a read or write of ours:
                     // that read goes on until nothing is left anyway.
                     if (!m_inIo)
                         pull();
                 })
              == sio::kOk;
}

void ArrivalStampedIo::catchUp()
{
    if (m_on && m_notified && !m_inIo)
        pull();
}

void ArrivalStampedIo::pull()
{
    m_inIo = true;
    QByteArray buf(kChunk, Qt::Uninitialized);
    for (int read = 0; read < kMostAtOnce && pendingSize() < kMostPending;) {
        const int n = m_io->sio_read(m_port, buf.data(), kChunk);
        if (n < 0) {
            m_error = n;
            break;
        }
        if (n == 0)
            break;
        read += n;
        const QByteArray piece = buf.left(n);
        // What readers took is let go of here, not at each read: a flood
        // read 1 KiB at a time would move the whole rest each time.
        if (m_taken > 0 && m_taken >= m_pending.size() / 2) {
            m_pending.remove(0, m_taken);
            m_taken = 0;
        }
        m_pending += piece;
        if (m_arrived)
            m_arrived(piece, m_clock ? m_clock() : 0);
        if (n < kChunk)
            break;
    }
    m_inIo = false;
}

int ArrivalStampedIo::sio_open(int port)
{
    const int r = m_io->sio_open(port);
    opened(port, r);
    return r;
}

void ArrivalStampedIo::sio_openlater(int port, std::function<void(int result)> done)
{
    m_io->sio_openlater(port, [this, port, done = std::move(done)](int result) {
        opened(port, result);
        if (done)
            done(result);
    });
}

void ArrivalStampedIo::opened(int port, int result)
{
    if (port != m_port)
        return;
    // A new opening: nothing of the old one is left to hand out, and the
    // old notice ended with the close.
    forgetPending();
    m_notified = false;
    if (result == sio::kOk && m_on)
        listen();
}

int ArrivalStampedIo::sio_close(int port)
{
    if (port == m_port) {
        forgetPending();
        m_notified = false;
    }
    return m_io->sio_close(port);
}

int ArrivalStampedIo::sio_read(int port, char *buf, int len)
{
    if (port != m_port || (pendingSize() == 0 && !(m_on && m_notified) && m_error == 0))
        return m_io->sio_read(port, buf, len);
    if (m_on && m_notified && !m_inIo)
        pull();
    if (pendingSize() == 0) {
        if (m_error != 0) {
            const int e = m_error;
            m_error = 0;
            return e;
        }
        // Not stamped (no notice now): straight from the routines.
        return m_on && m_notified ? 0 : m_io->sio_read(port, buf, len);
    }
    const int n = int(std::min<qsizetype>(len, pendingSize()));
    std::copy_n(m_pending.constData() + m_taken, n, buf);
    m_taken += n;
    if (m_taken == m_pending.size()) {
        m_pending.clear();
        m_taken = 0;
    }
    return n;
}

void ArrivalStampedIo::forgetPending()
{
    m_pending.clear();
    m_taken = 0;
    m_error = 0;
}

int ArrivalStampedIo::sio_write(int port, const char *buf, int len)
{
    const bool was = m_inIo;
    m_inIo = true;
    const int r = m_io->sio_write(port, buf, len);
    m_inIo = was;
    // A notice swallowed during the write: its bytes are read now.
    if (!was)
        catchUp();
    return r;
}

int ArrivalStampedIo::sio_notify(int port, std::function<void()> ready)
{
    if (m_on && port == m_port) {
        // Kept for when stamping ends; meanwhile the reader polls.
        m_readerPort = port;
        m_readerReady = std::move(ready);
        return sio::kOk;
    }
    if (port == m_port) {
        m_readerPort = port;
        m_readerReady = ready;
    }
    return m_io->sio_notify(port, std::move(ready));
}

} // namespace kt::link
