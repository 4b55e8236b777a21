#include "ktsim/pacedqueue.h"

#include <algorithm>

namespace kt::sim {

PacedQueue::Clock::time_point PacedQueue::enqueue(const QByteArray &bytes, Clock::time_point start,
                                                  Clock::duration step, Tag tag)
{
    Clock::time_point t = m_bytes.empty() ? start : std::max(start, m_end);
    for (int i = 0; i < bytes.size(); ++i) {
        t += step;
        m_bytes.push_back({bytes.at(i), t, i + 1 == bytes.size() ? tag : Tag::None});
    }
    if (!bytes.isEmpty())
        m_end = t;
    return t;
}

QByteArray PacedQueue::due(Clock::time_point now) const
{
    QByteArray out;
    for (auto it = m_bytes.begin(); it != m_bytes.end() && it->due <= now; ++it)
        out.append(it->value);
    return out;
}

std::vector<PacedQueue::Tag> PacedQueue::written(std::size_t count)
{
    std::vector<Tag> tags;
    for (std::size_t i = 0; i < count && !m_bytes.empty(); ++i) {
        if (m_bytes.front().tag != Tag::None)
            tags.push_back(m_bytes.front().tag);
        m_bytes.pop_front();
    }
    return tags;
}

std::optional<PacedQueue::Clock::time_point> PacedQueue::nextDue() const
{
    if (m_bytes.empty())
        return std::nullopt;
    return m_bytes.front().due;
}

} // namespace kt::sim
