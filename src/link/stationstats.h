#pragma once
// Line statistics per station, made from the line owner's event stream:
// what each module answered, missed, spoilt or answered too late, and how
// long its answers took. Feed it every LineEvent in order (connect it to
// Link::lineEvent); it keeps no clock of its own.
#include <QMap>
#include <QString>
#include <QVector>

#include <array>

#include "link/lineevent.h"

namespace kt::link {

struct StationFigures
{
    // Upper bounds of the answer-time histogram's bins, in milliseconds;
    // the last bin holds everything slower.
    static constexpr std::array<int, 6> kBinUpperMs{5, 10, 20, 50, 100, 200};

    int requests = 0;    // attempts written
    int answers = 0;     // answered (exceptions not counted here)
    int exceptions = 0;  // refused with an exception
    int misses = 0;      // attempts that got no answer in time
    int crcErrors = 0;   // attempts answered with bytes that made no frame
    int late = 0;        // answers that came after their request had lapsed
    qint64 totalUs = 0;  // answer times (answers and exceptions)
    qint64 worstUs = 0;
    std::array<int, kBinUpperMs.size() + 1> bins{};

    int timed() const { return answers + exceptions; }
    qint64 meanUs() const { return timed() > 0 ? totalUs / timed() : 0; }
};

class StationStats
{
public:
    void add(const LineEvent &event);
    // An attempt still open when the line's use ends counts as a miss.
    void close();
    void clear() { *this = StationStats(); }

    const QMap<int, StationFigures> &stations() const { return m_stations; }
    StationFigures of(int station) const { return m_stations.value(station); }

    // "answers 12, misses 1, CRC errors 0, exceptions 0, late 0; answer time
    // mean 11.2 ms, worst 14.0 ms", and the histogram as "<5 ms 0, <10 ms 3,
    // ..." (English, for the command-line tool).
    static QString Summary(const StationFigures &f);
    static QString Histogram(const StationFigures &f);

private:
    // An attempt out that nothing came for yet. Two at most: a request
    // written ahead while the answer before it is held leaves that one open.
    struct Open
    {
        Request request;
        qint64 sentUs = 0;
    };
    void resolveOpen(bool asMiss);

    QMap<int, StationFigures> m_stations;
    QVector<Open> m_open;
};

} // namespace kt::link
