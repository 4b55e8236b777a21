#pragma once
// The samples of a live trend: what was read when, and what did not answer.
//
// A sample holds the time it was taken, the live value and (when asked) the
// device temperature, both already scaled to their units, NaN where there is
// no number. A missed answer is a sample too, so a silent stretch shows as a
// gap and is counted; a pause of the trend leaves a break (a gap that is not
// a miss). Samples are kept in time order in a ring of fixed capacity: the
// default, 1,048,576 samples of 16 bytes (16 MiB: the time and the sample's
// kind share one 64-bit word, the two numbers are floats), holds 12 days at
// one a second and a day at twelve a second.
//
// Beside the ring the store keeps a summary of every block of 256 samples
// (first, lowest, highest and last number of each series, where the line
// breaks inside it, the count, mean and spread of its numbers and its
// misses), kept up to date as samples arrive. A view over many samples is
// then drawn and summed up from a few thousand summaries instead of a
// million samples: the whole of a full store, four times a second.
#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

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
    qint64 lastMsecs = 0;   // when `last` was taken (0: no number)
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    double mean = std::numeric_limits<double>::quiet_NaN();
    double stddev = std::numeric_limits<double>::quiet_NaN(); // population standard deviation
};

class TrendStore
{
public:
    static constexpr qsizetype kDefaultCapacity = qsizetype(1) << 20;
    // Samples a summary covers.
    static constexpr int kBlockSamples = 256;
    enum class Series { Value, Temperature };
    // How a long range is thinned for drawing: from the blocks' summaries
    // where a bucket holds whole blocks (each block drawn in the bucket its
    // first sample falls in), or from every sample.
    enum class Thinning { Summaries, EverySample };

    explicit TrendStore(qsizetype capacity = kDefaultCapacity);

    // Samples arrive in time order; one older than the newest is placed at
    // the newest's time, so the order (and the range searches) hold.
    void addValue(qint64 msecs, float value, float temperature = std::numeric_limits<float>::quiet_NaN());
    void addMiss(qint64 msecs);
    void addBreak(qint64 msecs);
    void clear();

    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_capacity; }
    qsizetype misses() const { return m_misses; }    // all missed answers held
    TrendSample at(qsizetype i) const;               // 0: the oldest held
    bool isEmpty() const { return m_size == 0; }
    qint64 firstTime() const { return m_size == 0 ? 0 : timeAt(0); }
    qint64 lastTime() const { return m_size == 0 ? 0 : timeAt(m_size - 1); }
    // Bytes the store holds for its samples and their summaries.
    qsizetype memoryBytes() const;

    // Statistics of the samples with from <= time <= to.
    TrendStats stats(Series series, qint64 from, qint64 to) const;

    // The line to draw for a time range in at most about 4 × buckets points:
    // each bucket of the range contributes its first, lowest, highest and
    // last number in time order, so peaks survive thinning. A bucket without
    // numbers but with a miss or a break ends a segment: the line breaks
    // there. x is the time in ms since the epoch. Drawn from summaries, a
    // block with several breaks inside shows the numbers between its first
    // and last break as one piece: within one bucket (a column of pixels)
    // that is all there is to see.
    QVector<QVector<QPointF>> segments(Series series, qint64 from, qint64 to, int buckets,
                                       Thinning thinning = Thinning::Summaries) const;

    // Every sample held, oldest first, as CSV in UTF-8 (with a byte order
    // mark, which spreadsheet programs need to read it as UTF-8):
    //   时间,实时数据(℃),设备温度(℃),状态
    //   2026-12-31 14:03:27.512,25.3,25.1,
    //   2026-12-31 14:03:28.512,,,无应答
    // Breaks are left out. Returns false when a write failed.
    bool writeCsv(QIODevice &out, const QString &valueUnit, bool withTemperature) const;

private:
    // One sample as held: the time times four plus the kind, so the words
    // sort as the times do.
    struct Packed
    {
        qint64 stamp;
        float value;
        float temperature;
    };
    static_assert(sizeof(Packed) == 16, "a sample packs in 16 bytes");

    // A run of numbers of one series inside a block: offsets in the block
    // of its first, lowest (the earliest of equals), highest and last one,
    // and the lowest and highest values.
    struct Run
    {
        static constexpr quint16 kNone = 0xFFFF;
        quint16 first = kNone, low = kNone, high = kNone, last = kNone;
        float lowValue = 0, highValue = 0;
        bool empty() const { return first == kNone; }
    };
    // One series over a block: the numbers before its first non-number
    // (`lead`), between its first and last (`middle`), after the last
    // (`trail`); the count, mean and sum of squared deviations of them all.
    struct SeriesSummary
    {
        Run lead, middle, trail;
        bool gap = false;
        quint16 count = 0;
        double mean = 0, m2 = 0;
    };
    struct Block
    {
        SeriesSummary series[2];
        quint16 misses = 0;
    };

    void push(qint64 msecs, float value, float temperature, TrendSample::Kind kind);
    const Packed &packedAt(qsizetype i) const
    {
        return m_ring[static_cast<size_t>((m_head + i) % static_cast<qsizetype>(m_ring.size()))];
    }
    qint64 timeAt(qsizetype i) const { return TimeOf(packedAt(i)); }
    static qint64 TimeOf(const Packed &p);
    static TrendSample::Kind KindOf(const Packed &p);
    static float Pick(const Packed &p, Series series);
    qsizetype lowerBound(qint64 msecs) const;   // first index with time >= msecs
    void feed(Block &b, quint16 offset, const Packed &p);
    // The summary of the block that begins at sample `i`, if every sample it
    // covers is held and lies before sample `end`; null otherwise.
    const Block *wholeBlock(qsizetype i, qsizetype end) const;

    qsizetype m_capacity;
    std::vector<Packed> m_ring;
    qsizetype m_head = 0;        // ring index of the oldest sample
    qsizetype m_size = 0;
    qint64 m_firstSeq = 0;       // sequence number of the oldest sample
    std::deque<Block> m_blocks;  // front: the block of m_firstSeq
    qint64 m_firstBlock = 0;     // block number of m_blocks.front()
    qsizetype m_misses = 0;
};

} // namespace kt
