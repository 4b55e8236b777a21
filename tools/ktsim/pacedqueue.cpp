/*
 * Holds bytes in order of the time each is through the line. enqueue() adds behind what is queued,
 * while overlay() merges or inserts at fixed times. due() only looks; the caller then tells
 * written() how many bytes really went out, so a partial write leaves the rest queued.
 */
#include "ktsim/pacedqueue.h"

#include <algorithm>

namespace kt::sim {

namespace {

std::vector<PacedQueue::Mark> marksFor(bool last, PacedQueue::Tag tag, int source)
{
    if (!last || tag == PacedQueue::Tag::None)
        return {};
    return {{tag, source}};
}

} // namespace

PacedQueue::Clock::time_point PacedQueue::enqueue(const QByteArray &bytes, Clock::time_point start,
                                                  Clock::duration step, Tag tag, int source)
{
    // With a 1 ms step, the last queued byte through at 10 ms and start at 8 ms, two bytes end at
    // 11 and 12 ms.
    Clock::time_point t = m_bytes.empty() ? start : std::max(start, m_end);
    for (int i = 0; i < bytes.size(); ++i) {
        t += step;
        m_bytes.push_back({bytes.at(i), t, marksFor(i + 1 == bytes.size(), tag, source)});
    }
    if (!bytes.isEmpty())
        m_end = t;
    return t;
}

PacedQueue::Clock::time_point PacedQueue::overlay(const QByteArray &bytes, Clock::time_point start,
                                                  Clock::duration step, Tag tag, int source)
{
    Clock::time_point t = start;
    for (int i = 0; i < bytes.size(); ++i) {
        t += step;
        const auto marks = marksFor(i + 1 == bytes.size(), tag, source);
        // The queue is in time order: the first byte ending after t - step
        // is the only one that can overlap, else t goes in front of it.
        auto it = std::find_if(m_bytes.begin(), m_bytes.end(), [&](const Byte &b) { return b.due > t - step; });
        // Both bounds are strict, so bytes ending exactly one step apart stay separate. With a 1
        // ms step, a byte ending at 10.4 ms merges into one due at 10.0 ms, which keeps its time.
        if (it != m_bytes.end() && it->due < t + step) {
            it->value = static_cast<char>(it->value | bytes.at(i));
            it->marks.insert(it->marks.end(), marks.begin(), marks.end());
        } else {
            m_bytes.insert(it, Byte{bytes.at(i), t, marks});
        }
    }
    if (!m_bytes.empty())
        m_end = std::max(m_end, m_bytes.back().due);
    return t;
}

QByteArray PacedQueue::due(Clock::time_point now) const
{
    QByteArray out;
    for (auto it = m_bytes.begin(); it != m_bytes.end() && it->due <= now; ++it)
        out.append(it->value);
    return out;
}

std::vector<PacedQueue::Mark> PacedQueue::written(std::size_t count)
{
    std::vector<Mark> marks;
    for (std::size_t i = 0; i < count && !m_bytes.empty(); ++i) {
        const auto &front = m_bytes.front().marks;
        marks.insert(marks.end(), front.begin(), front.end());
        // The marks are copied out first, because popping destroys the byte that front refers to.
        m_bytes.pop_front();
    }
    return marks;
}

std::optional<PacedQueue::Clock::time_point> PacedQueue::nextDue() const
{
    if (m_bytes.empty())
        return std::nullopt;
    return m_bytes.front().due;
}

} // namespace kt::sim
