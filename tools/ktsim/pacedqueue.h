#pragma once
// The bytes the module puts on the line, each with the time it has fully
// crossed the line at the module's rate: a pty passes bytes on at once, so
// the simulator holds each one back until a real line would have delivered
// it (9600 baud, 10 bits a byte: one byte every 1.04 ms).
#include <QByteArray>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace kt::sim {

class PacedQueue
{
public:
    using Clock = std::chrono::steady_clock;
    // What the last byte of a queued frame marks, reported once it is written.
    enum class Tag { None, ReplyEnd, AutoSendEnd };

    // What written() reports: a tag, and which transmitter's frame it ends
    // (on a bus of several modules, the module's place on the bus).
    struct Mark
    {
        Tag tag = Tag::None;
        int source = 0;
        friend bool operator==(const Mark &a, const Mark &b) { return a.tag == b.tag && a.source == b.source; }
    };

    // Queues `bytes` one `step` apart: the first is through one step after
    // `start`, or after the last byte already queued, whichever is later.
    // Returns the time the last of them is through.
    Clock::time_point enqueue(const QByteArray &bytes, Clock::time_point start, Clock::duration step,
                              Tag tag = Tag::None, int source = 0);

    // Another transmitter on the same line: `bytes` go out one `step` apart
    // from `start` whatever is queued already. A byte whose time on the line
    // overlaps a queued byte's (their ends less than a step apart) does not
    // come as a byte of its own: the receiver sees the two ORed together, as
    // an RS-485 line driven by two transmitters at once roughly gives.
    // Returns the time the last of them is through.
    Clock::time_point overlay(const QByteArray &bytes, Clock::time_point start, Clock::duration step,
                              Tag tag = Tag::None, int source = 0);

    // The bytes whose time has come, oldest first.
    QByteArray due(Clock::time_point now) const;
    // The oldest `count` bytes were written: they leave the queue. Returns
    // the tags they carried, in order.
    std::vector<Mark> written(std::size_t count);

    // When the oldest byte is through; nothing when the queue is empty.
    std::optional<Clock::time_point> nextDue() const;
    bool empty() const { return m_bytes.empty(); }
    std::size_t size() const { return m_bytes.size(); }
    void clear() { m_bytes.clear(); }

private:
    struct Byte
    {
        char value;
        Clock::time_point due;
        std::vector<Mark> marks;  // usually none; two when two frames end on one byte
    };
    std::deque<Byte> m_bytes;
    Clock::time_point m_end; // when the last queued byte is through
};

} // namespace kt::sim
