/*
 * Sorts line bytes into pieces, holding in m_rx what is still undecided. feed() tries a request at
 * each offset; silence() judges the rest as one frame. The caller must therefore report pauses, or
 * a valid frame of another kind stays held.
 */
#include "ktsim/framer.h"

#include "codec/codec.h"
#include "codec/modbus.h"

namespace kt::sim {

namespace {

constexpr int kRequestBytes = modbus::kRequestBytes;
// The shortest frame worth handing over: station, function, CRC.
constexpr int kShortestFrame = 4;

bool isRequestAt(const QByteArray &buf, int at)
{
    if (buf.size() - at < kRequestBytes)
        return false;
    const auto function = static_cast<quint8>(buf.at(at + 1));
    if (function != modbus::kReadHolding && function != modbus::kWriteSingle)
        return false;
    return CheckCRC(buf.mid(at, kRequestBytes), kRequestBytes);
}

} // namespace

std::vector<RequestFramer::Piece> RequestFramer::feed(const QByteArray &bytes)
{
    std::vector<Piece> out;
    m_rx += bytes;
    // A request split over two calls stays in m_rx until its last byte arrives.
    for (int at = 0; at + kRequestBytes <= m_rx.size();) {
        if (!isRequestAt(m_rx, at)) {
            ++at;
            continue;
        }
        if (at > 0)
            out.push_back({Piece::Dropped, m_rx.left(at)});
        out.push_back({Piece::Request, m_rx.mid(at, kRequestBytes)});
        // Garbage and request leave together: with 3 stray bytes ahead, `at` is 3 and 3 + 8 bytes
        // go, so the scan restarts right behind the request.
        m_rx.remove(0, at + kRequestBytes);
        at = 0;
    }
    if (m_rx.size() > modbus::kMaxFrameBytes) {
        const int keep = kRequestBytes - 1;
        out.push_back({Piece::Dropped, m_rx.left(m_rx.size() - keep)});
        m_rx.remove(0, m_rx.size() - keep);
    }
    return out;
}

std::optional<RequestFramer::Piece> RequestFramer::silence()
{
    if (m_rx.isEmpty())
        return std::nullopt;
    Piece p{Piece::Dropped, m_rx};
    m_rx.clear();
    if (p.bytes.size() >= kShortestFrame && CheckCRC(p.bytes, static_cast<quint16>(p.bytes.size())))
        p.kind = Piece::Frame;
    return p;
}

} // namespace kt::sim
