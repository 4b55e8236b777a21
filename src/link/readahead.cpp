#include "link/readahead.h"

namespace kt::link {

namespace {
// One read's worth; a flood is taken in several.
constexpr int kChunk = 4096;
// Bytes read ahead that nobody takes are kept up to this much (the
// connection takes them every 50 ms, so only a reader gone astray leaves
// more); the rest is dropped as the connection drops what overflows it.
constexpr int kMostPending = 1 << 20;
} // namespace

ReadAheadIo::ReadAheadIo(std::shared_ptr<SerialIo> io, std::function<qint64()> clock)
    : m_io(io ? std::move(io) : std::make_shared<NoSerialIo>()), m_clock(std::move(clock))
{
}

ReadAheadIo::~ReadAheadIo()
{
    if (m_notified)
        m_io->sio_notify(m_port, {});
}

void ReadAheadIo::setAhead(int port, bool on, Arrived arrived)
{
    if (on) {
        if (m_ahead && port != m_port && m_notified)
            m_io->sio_notify(m_port, {});
        m_port = port;
        m_arrived = std::move(arrived);
        m_ahead = true;
        listen();
        return;
    }
    if (!m_ahead)
        return;
    // What was read ahead stays first in line for the next reader.
    catchUp();
    m_ahead = false;
    m_arrived = {};
    if (m_notified) {
        // The reader's own notice takes over (or none: the notice ends).
        m_io->sio_notify(m_port, m_readerPort == m_port ? m_readerReady : std::function<void()>());
        m_notified = false;
    }
}

void ReadAheadIo::listen()
{
    m_notified = m_io->sio_notify(m_port, [this] {
                     // Called back from inside a read or write of ours:
                     // that read goes on until nothing is left anyway.
                     if (!m_inIo)
                         pull();
                 })
              == sio::kOk;
}

void ReadAheadIo::catchUp()
{
    if (m_ahead && m_notified && !m_inIo)
        pull();
}

void ReadAheadIo::pull()
{
    m_inIo = true;
    QByteArray buf(kChunk, Qt::Uninitialized);
    for (;;) {
        const int n = m_io->sio_read(m_port, buf.data(), kChunk);
        if (n < 0) {
            m_error = n;
            break;
        }
        if (n == 0)
            break;
        const QByteArray piece = buf.left(n);
        if (m_pending.size() < kMostPending)
            m_pending += piece.left(int(kMostPending - m_pending.size()));
        if (m_arrived)
            m_arrived(piece, m_clock ? m_clock() : 0);
        if (n < kChunk)
            break;
    }
    m_inIo = false;
}

int ReadAheadIo::sio_open(int port)
{
    const int r = m_io->sio_open(port);
    opened(port, r);
    return r;
}

void ReadAheadIo::sio_openlater(int port, std::function<void(int result)> done)
{
    m_io->sio_openlater(port, [this, port, done = std::move(done)](int result) {
        opened(port, result);
        if (done)
            done(result);
    });
}

void ReadAheadIo::opened(int port, int result)
{
    if (port != m_port)
        return;
    // A new opening: nothing of the old one is left to hand out, and the
    // old notice ended with the close.
    m_pending.clear();
    m_error = 0;
    m_notified = false;
    if (result == sio::kOk && m_ahead)
        listen();
}

int ReadAheadIo::sio_close(int port)
{
    if (port == m_port) {
        m_pending.clear();
        m_error = 0;
        m_notified = false;
    }
    return m_io->sio_close(port);
}

int ReadAheadIo::sio_read(int port, char *buf, int len)
{
    if (port != m_port || (m_pending.isEmpty() && !(m_ahead && m_notified) && m_error == 0))
        return m_io->sio_read(port, buf, len);
    if (m_ahead && m_notified && !m_inIo)
        pull();
    if (m_pending.isEmpty()) {
        if (m_error != 0) {
            const int e = m_error;
            m_error = 0;
            return e;
        }
        // Not read ahead (no notice now): straight from the routines.
        return m_ahead && m_notified ? 0 : m_io->sio_read(port, buf, len);
    }
    const int n = std::min<int>(len, int(m_pending.size()));
    std::copy_n(m_pending.constData(), n, buf);
    m_pending.remove(0, n);
    return n;
}

int ReadAheadIo::sio_write(int port, const char *buf, int len)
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

int ReadAheadIo::sio_notify(int port, std::function<void()> ready)
{
    if (m_ahead && port == m_port) {
        // Kept for when reading ahead ends; meanwhile the reader polls.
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
