#pragma once
// When the trend's next reading starts: as soon as the previous one is
// complete, or once the chosen interval has passed since it started if that
// is later. A reading never waits for a timer tick after its answer, and two
// readings never overlap.
//
// It also keeps what the readings took on the line (from the request's write
// to the end of its answer, for every exchange of a reading), so the window
// can say what the shortest interval really is on this line and module: at
// 9600 baud with a module answering after 10 ms, 8.3 + 10 + 7.3 = 26 ms for
// the live value, not the 119 ms a silent module is waited for.
//
// Times are microseconds of a steady clock the caller reads; the pacer holds
// no timer, so its rules are tested with any clock.
#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <vector>

namespace kt {

class TrendPacer
{
public:
    // Readings whose time on the line makes the floor: the median of the
    // last few, so one slow answer does not move it.
    static constexpr int kFloorReadings = 9;
    // A classic command holds the line for a few hundred milliseconds at
    // most: a reading put off by one is late, not lost. One put off by a
    // second or more is a miss.
    static constexpr qint64 kPatienceUs = 1000000;

    void reset()
    {
        m_startedUs.reset();
        m_dueUs.reset();
    }
    // A line of another rate or module: what it took is forgotten too.
    void forgetLine() { m_lineUs.clear(); }

    // A reading started at `nowUs`.
    void started(qint64 nowUs)
    {
        m_startedUs = nowUs;
        m_dueUs.reset();
    }
    // The reading out is over; its exchanges took `lineUs` on the line (0:
    // none was answered, nothing learnt).
    void completed(qint64 lineUs)
    {
        if (lineUs <= 0)
            return;
        m_lineUs.push_back(lineUs);
        if (static_cast<int>(m_lineUs.size()) > kFloorReadings)
            m_lineUs.erase(m_lineUs.begin());
    }
    // Microseconds from `nowUs` until the next reading is due (0: now).
    qint64 delayUs(qint64 nowUs, qint64 intervalUs) const
    {
        if (m_dueUs)
            return std::max<qint64>(0, *m_dueUs - nowUs);
        if (!m_startedUs)
            return 0;
        return std::max<qint64>(0, *m_startedUs + intervalUs - nowUs);
    }
    // A reading that was due could not start (the line is someone else's):
    // true when a whole interval, and at least kPatienceUs, has gone by
    // since it was due, so that reading is lost; the next one is then due
    // at once, and is lost in its turn after as long again.
    bool lostWhileBusy(qint64 nowUs, qint64 intervalUs)
    {
        const qint64 due = m_dueUs ? *m_dueUs : (m_startedUs ? *m_startedUs + intervalUs : nowUs);
        if (!m_dueUs)
            m_dueUs = due;
        if (nowUs - due < std::max(intervalUs, kPatienceUs))
            return false;
        m_dueUs = nowUs;
        m_startedUs.reset();
        return true;
    }
    // What a reading takes on the line: the median of the last ones.
    std::optional<qint64> floorUs() const
    {
        if (m_lineUs.empty())
            return std::nullopt;
        std::vector<qint64> sorted = m_lineUs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

private:
    std::optional<qint64> m_startedUs;   // the last reading's start
    std::optional<qint64> m_dueUs;       // a reading due but not yet started
    std::vector<qint64> m_lineUs;
};

} // namespace kt
