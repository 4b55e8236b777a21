#pragma once
// Finding the module's requests in the byte stream a client writes. A pty
// hands bytes over in bursts of any size, and a real line carries noise, so
// requests are searched for rather than cut at fixed places: every complete
// function 03 or 06 request (eight bytes, valid CRC) is taken out wherever it
// starts, and what stood in front of it is dropped. Bytes that hold no such
// request are judged once the line goes silent.
#include <QByteArray>
#include <optional>
#include <vector>

namespace kt::sim {

class RequestFramer
{
public:
    struct Piece
    {
        enum Kind {
            Request, // a function 03/06 request for the module
            Frame,   // a whole CRC-valid frame of another kind (earns an exception reply)
            Dropped, // garbage: noise, fragments, a frame with a bad CRC
        };
        Kind kind;
        QByteArray bytes;
        friend bool operator==(const Piece &a, const Piece &b) { return a.kind == b.kind && a.bytes == b.bytes; }
    };

    // Adds received bytes; returns, in line order, every request now
    // complete, each after the garbage dropped in front of it. More than a
    // frame's worth of bytes without a request: all but the last seven
    // (which may start one) are dropped.
    std::vector<Piece> feed(const QByteArray &bytes);

    // The line went silent: what is held is one frame, handed over when it
    // has four bytes or more and a valid CRC, dropped otherwise. Nothing when
    // nothing is held.
    std::optional<Piece> silence();

    bool holdsBytes() const { return !m_rx.isEmpty(); }
    void clear() { m_rx.clear(); }

private:
    QByteArray m_rx;
};

} // namespace kt::sim
