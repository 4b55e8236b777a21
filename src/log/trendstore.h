#pragma once
// The samples of a live trend: what was read when, and what did not answer.
//
// A sample holds the time it was taken, the live value and (when asked) the
// device temperature, both already scaled to their units, NaN where there is
// no number. A missed answer is a sample too, so a silent stretch shows as a
// gap and is counted; a pause of the trend leaves a break (a gap that is not
// a miss). Samples are kept in time order in a ring of fixed capacity: the
// default, 1,048,576 samples of 16 bytes (16 MiB), holds 12 days at one a
// second and a day at twelve a second.
#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cmath>
#include <deque>
#include <limits>

class QIODevice;

namespace kt {

struct TrendSample
{
    enum class Kind : quint8 { Value, Miss, Break };
    qint64 msecs = 0;   // wall time, milliseconds since the epoch
    float value = std::numeric_limits<float>::quiet_NaN();
    float temperature = std::numeric_limits<float>::quiet_NaN();
    Kind kind = Kind::Value;
};

// Statistics of one series over the samples in a time range.
struct TrendStats
{
    qsizetype count = 0;    // samples with a number
    qsizetype misses = 0;   // missed answers in the range
    double last = std::numeric_limits<double>::quiet_NaN();
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    double mean = std::numeric_limits<double>::quiet_NaN();
    double stddev = std::numeric_limits<double>::quiet_NaN(); // population standard deviation
};

class TrendStore
{
public:
    static constexpr qsizetype kDefaultCapacity = qsizetype(1) << 20;
    enum class Series { Value, Temperature };

    explicit TrendStore(qsizetype capacity = kDefaultCapacity);

    // Samples arrive in time order; one older than the newest is placed at
    // the newest's time, so the order (and the range searches) hold.
    void addValue(qint64 msecs, float value, float temperature = std::numeric_limits<float>::quiet_NaN());
    void addMiss(qint64 msecs);
    void addBreak(qint64 msecs);
    void clear();

    qsizetype size() const { return static_cast<qsizetype>(m_samples.size()); }
    qsizetype capacity() const { return m_capacity; }
    qsizetype misses() const { return m_misses; }    // all missed answers held
    const TrendSample &at(qsizetype i) const { return m_samples[static_cast<size_t>(i)]; }
    bool isEmpty() const { return m_samples.empty(); }
    qint64 firstTime() const { return m_samples.empty() ? 0 : m_samples.front().msecs; }
    qint64 lastTime() const { return m_samples.empty() ? 0 : m_samples.back().msecs; }

    // Statistics of the samples with from <= time <= to.
    TrendStats stats(Series series, qint64 from, qint64 to) const;

    // The line to draw for a time range in at most about 2 × buckets points:
    // each bucket of the range contributes its first, lowest, highest and
    // last number in time order, so peaks survive thinning. A bucket without
    // numbers but with a miss or a break ends a segment: the line breaks
    // there. x is the time in ms since the epoch.
    QVector<QVector<QPointF>> segments(Series series, qint64 from, qint64 to, int buckets) const;

    // Every sample held, oldest first, as CSV in UTF-8 (with a byte order
    // mark, which spreadsheet programs need to read it as UTF-8):
    //   时间,实时数据(℃),设备温度(℃),状态
    //   2026-12-31 14:03:27.512,25.3,25.1,
    //   2026-12-31 14:03:28.512,,,无应答
    // Breaks are left out. Returns false when a write failed.
    bool writeCsv(QIODevice &out, const QString &valueUnit, bool withTemperature) const;

private:
    void push(TrendSample s);
    size_t lowerBound(qint64 msecs) const;

    qsizetype m_capacity;
    std::deque<TrendSample> m_samples;
    qsizetype m_misses = 0;
};

} // namespace kt
