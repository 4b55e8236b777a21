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

    // Queues `bytes` one `step` apart: the first is through one step after
    // `start`, or after the last byte already queued, whichever is later.
    // Returns the time the last of them is through.
    Clock::time_point enqueue(const QByteArray &bytes, Clock::time_point start, Clock::duration step,
                              Tag tag = Tag::None);

    // The bytes whose time has come, oldest first.
    QByteArray due(Clock::time_point now) const;
    // The oldest `count` bytes were written: they leave the queue. Returns
    // the tags they carried, in order.
    std::vector<Tag> written(std::size_t count);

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
        Tag tag;
    };
    std::deque<Byte> m_bytes;
    Clock::time_point m_end; // when the last queued byte is through
};

} // namespace kt::sim
