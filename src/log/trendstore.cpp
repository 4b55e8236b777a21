/*
 * Keeps a trend's samples in a ring of fixed capacity and answers statistics, drawing and CSV
 * requests from it. Every sample enters through push, which also feeds a summary of the block its
 * running sequence number falls in. Range queries find their ends by binary search, so times must
 * never decrease, and then take whole blocks from the summaries where they can and single samples
 * elsewhere. Once the ring is full, each new sample replaces the oldest, and a block is dropped
 * when its last sample has gone.
 */
#include "log/trendstore.h"

#include "log/csv.h"

#include <QDateTime>
#include <QIODevice>
#include <algorithm>

namespace kt {

namespace {

QByteArray number(float v)
{
    // Misses and breaks carry NaN, which becomes an empty cell; other numbers get seven
    // significant digits.
    return std::isnan(v) ? QByteArray() : QByteArray::number(static_cast<double>(v), 'g', 7);
}

// Count, mean and sum of squared deviations of numbers, joined pairwise
// (Chan's update): a block's summary and single samples add up to the same
// figures as one pass over every number, without losing precision when the
// values sit far from zero with a small spread.
struct Moments
{
    // The m2 of a group is its sum of squared deviations from its own mean. Joining {1, 3} (n 2,
    // mean 2, m2 2) with {5, 7} (2, 6, 2) gives d = 4, mean 2 + 4*2/4 = 4 and m2 2 + 2 + 16*2*2/4
    // = 20, the same as one pass over all four.
    double n = 0, mean = 0, m2 = 0;
    void add(double count, double otherMean, double otherM2)
    {
        if (count <= 0)
            return;
        const double total = n + count;
        const double d = otherMean - mean;
        mean += d * count / total;
        m2 += otherM2 + d * d * n * count / total;
        n = total;
    }
};

} // namespace

// At least one slot, because a full ring is indexed at m_head and wrapped by modulo m_size in
// push.
TrendStore::TrendStore(qsizetype capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

// Undoes push's packing, stamp = time * 4 + kind. Time -1 with kind 1 is stamped -3: (3 + 3) / 4 =
// 1 gives time -1, and KindOf gets -3 + 4 = 1. Plain division would round to time 0.
qint64 TrendStore::TimeOf(const Packed &p)
{
    // Floor division: a time before the epoch keeps its kind in 0..2 too.
    return p.stamp >= 0 ? p.stamp / 4 : -((-p.stamp + 3) / 4);
}

TrendSample::Kind TrendStore::KindOf(const Packed &p)
{
    return static_cast<TrendSample::Kind>(p.stamp - TimeOf(p) * 4);
}

// NaN is the one sign of "no number here" for the callers. A Value sample whose own reading is NaN
// is therefore treated as a gap in that series too.
float TrendStore::Pick(const Packed &p, Series series)
{
    if (KindOf(p) != TrendSample::Kind::Value)
        return std::numeric_limits<float>::quiet_NaN();
    return series == Series::Value ? p.value : p.temperature;
}

TrendSample TrendStore::at(qsizetype i) const
{
    const Packed &p = packedAt(i);
    return {TimeOf(p), p.value, p.temperature, KindOf(p)};
}

qsizetype TrendStore::memoryBytes() const
{
    // Counts the reserved capacity of the ring, not just the samples held.
    return static_cast<qsizetype>(m_ring.capacity() * sizeof(Packed) + m_blocks.size() * sizeof(Block));
}

namespace {

// Joins run `b` to the run `a` before it.
template<typename Run>
Run Join(const Run &a, const Run &b)
{
    // The order of arguments matters: first comes from a and last from b. The strict comparisons
    // below keep the earlier position when two extremes are equal.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    Run r = a;
    r.last = b.last;
    if (b.lowValue < a.lowValue) {
        r.low = b.low;
        r.lowValue = b.lowValue;
    }
    if (b.highValue > a.highValue) {
        r.high = b.high;
        r.highValue = b.highValue;
    }
    return r;
}

} // namespace

// Adds one sample to its block's summary, for each series separately. Numbers before the first gap
// form lead, those after the latest gap form trail, and runs closed between gaps are merged into
// middle. For 1, 2, gap, 3, gap, 4 that gives lead {1, 2}, middle {3}, trail {4}. Samples must
// arrive in order.
void TrendStore::feed(Block &b, quint16 offset, const Packed &p)
{
    if (KindOf(p) == TrendSample::Kind::Miss)
        ++b.misses;
    for (Series s : {Series::Value, Series::Temperature}) {
        SeriesSummary &ss = b.series[s == Series::Value ? 0 : 1];
        const float v = Pick(p, s);
        if (std::isnan(v)) {
            // The first gap only closes lead. A later one moves trail into middle; with several
            // gaps in a row trail is empty and Join leaves middle as it was.
            if (ss.gap) {
                ss.middle = Join(ss.middle, ss.trail);
                ss.trail = {};
            }
            ss.gap = true;
            continue;
        }
        Run &r = ss.gap ? ss.trail : ss.lead;
        if (r.empty()) {
            r.first = r.low = r.high = r.last = offset;
            r.lowValue = r.highValue = v;
        } else {
            if (v < r.lowValue) {
                r.low = offset;
                r.lowValue = v;
            }
            if (v > r.highValue) {
                r.high = offset;
                r.highValue = v;
            }
            r.last = offset;
        }
        // Running mean and squared deviations: d uses the old mean and the last factor the new
        // one, so count and mean must be updated in this order. After 2 and then 4, mean is 3 and
        // m2 is 2 * (4 - 3) = 2.
        ++ss.count;
        const double x = v;
        const double d = x - ss.mean;
        ss.mean += d / ss.count;
        ss.m2 += d * (x - ss.mean);
    }
}

void TrendStore::push(qint64 msecs, float value, float temperature, TrendSample::Kind kind)
{
    // A clock set back would break the sorted order lowerBound relies on, so such a sample takes
    // the time of the one before it.
    if (m_size > 0)
        msecs = std::max(msecs, lastTime());
    const Packed p{msecs * 4 + static_cast<qint64>(kind), value, temperature};
    if (m_size == m_capacity) {
        Packed &oldest = m_ring[static_cast<size_t>(m_head)];
        // The miss leaving the ring must be uncounted before its slot is overwritten.
        if (KindOf(oldest) == TrendSample::Kind::Miss)
            --m_misses;
        oldest = p;
        m_head = (m_head + 1) % m_size;
        // Sequence numbers keep rising as samples are dropped, so block borders stay put while
        // ring indexes shift. A block that is only partly gone stays, but its summary still
        // includes the lost samples; wholeBlock keeps it from being used.
        ++m_firstSeq;
        // A block none of whose samples is held any more goes too.
        while (!m_blocks.empty() && (m_firstBlock + 1) * kBlockSamples <= m_firstSeq) {
            m_blocks.pop_front();
            ++m_firstBlock;
        }
    } else {
        m_ring.push_back(p);
        ++m_size;
    }
    if (kind == TrendSample::Kind::Miss)
        ++m_misses;
    // The number of the sample just stored. As it grows by one per push, the loop below appends a
    // block only when a border is crossed, and back() is then the block this sample belongs to.
    const qint64 seq = m_firstSeq + m_size - 1;
    const qint64 block = seq / kBlockSamples;
    if (m_blocks.empty())
        m_firstBlock = block;
    while (m_firstBlock + static_cast<qint64>(m_blocks.size()) <= block)
        m_blocks.emplace_back();
    feed(m_blocks.back(), static_cast<quint16>(seq - block * kBlockSamples), p);
}

void TrendStore::addValue(qint64 msecs, float value, float temperature)
{
    push(msecs, value, temperature, TrendSample::Kind::Value);
}

void TrendStore::addMiss(qint64 msecs)
{
    push(msecs, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
         TrendSample::Kind::Miss);
}

// Ends the drawn line like a miss, but is not counted as one and gets no CSV row.
void TrendStore::addBreak(qint64 msecs)
{
    push(msecs, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
         TrendSample::Kind::Break);
}

void TrendStore::clear()
{
    m_ring.clear();
    // clear() alone would keep the ring's memory reserved.
    m_ring.shrink_to_fit();
    m_blocks.clear();
    m_head = 0;
    m_size = 0;
    m_misses = 0;
    m_firstSeq = 0;
    m_firstBlock = 0;
}

// Index of the first sample at or after msecs, or m_size when there is none.
qsizetype TrendStore::lowerBound(qint64 msecs) const
{
    qsizetype lo = 0, hi = m_size;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (timeAt(mid) < msecs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Returns the summary only if it describes exactly the samples from i up to the block's end or the
// newest sample, and all of these lie before end; otherwise null, and the caller reads single
// samples. Requiring i to sit on a block border also rules out a block whose first samples were
// dropped.
const TrendStore::Block *TrendStore::wholeBlock(qsizetype i, qsizetype end) const
{
    const qint64 seq = m_firstSeq + i;
    if (seq % kBlockSamples != 0)
        return nullptr;
    const qint64 block = seq / kBlockSamples;
    const qsizetype samples = std::min<qsizetype>(kBlockSamples, m_size - i);
    if (i + samples > end || block < m_firstBlock || block - m_firstBlock >= static_cast<qint64>(m_blocks.size()))
        return nullptr;
    return &m_blocks[static_cast<size_t>(block - m_firstBlock)];
}

TrendStats TrendStore::stats(Series series, qint64 from, qint64 to) const
{
    TrendStats st;
    if (to < from || m_size == 0)
        return st;
    const int which = series == Series::Value ? 0 : 1;
    Moments m;
    // Relies on being called in time order, so that the last call leaves the latest number, and
    // before st.count is raised, since a count of 0 marks the first number.
    auto take = [&](double low, double high, qsizetype lastIndex) {
        if (st.count == 0) {
            st.min = low;
            st.max = high;
        } else {
            st.min = std::min(st.min, low);
            st.max = std::max(st.max, high);
        }
        const Packed &p = packedAt(lastIndex);
        st.last = static_cast<double>(Pick(p, series));
        st.lastMsecs = TimeOf(p);
    };
    // The end is exclusive, hence to + 1; the largest value is handled apart because adding 1
    // would overflow.
    const qsizetype end = to == std::numeric_limits<qint64>::max() ? m_size : lowerBound(to + 1);
    for (qsizetype i = lowerBound(from); i < end;) {
        if (const Block *b = wholeBlock(i, end)) {
            const SeriesSummary &s = b->series[which];
            st.misses += b->misses;
            if (s.count > 0) {
                // Gaps do not matter for statistics, so the three runs become one. Its offsets
                // count from the block's start, which is i here.
                const Run all = Join(Join(s.lead, s.middle), s.trail);
                take(static_cast<double>(all.lowValue), static_cast<double>(all.highValue), i + all.last);
                m.add(s.count, s.mean, s.m2);
                st.count += s.count;
            }
            i += std::min<qsizetype>(kBlockSamples, m_size - i);
            continue;
        }
        const Packed &p = packedAt(i);
        if (KindOf(p) == TrendSample::Kind::Miss)
            ++st.misses;
        const float v = Pick(p, series);
        if (!std::isnan(v)) {
            take(static_cast<double>(v), static_cast<double>(v), i);
            m.add(1, static_cast<double>(v), 0);
            ++st.count;
        }
        ++i;
    }
    if (st.count > 0) {
        st.mean = m.mean;
        // Divides by n, not n - 1: the deviation of the population.
        st.stddev = std::sqrt(m.m2 / m.n);
    }
    return st;
}

// Builds one polyline per unbroken stretch of numbers, thinned to at most four points per time
// bucket within a stretch. Samples or block summaries feed the open bucket, a new bucket flushes
// it, and a gap flushes it and closes the polyline.
QVector<QVector<QPointF>> TrendStore::segments(Series series, qint64 from, qint64 to, int buckets,
                                               Thinning thinning) const
{
    QVector<QVector<QPointF>> out;
    if (to < from || m_size == 0)
        return out;
    buckets = std::max(buckets, 1);
    const qint64 span = to - from + 1;
    // Maps from..to onto 0..buckets - 1. With from 0, to 999 and 10 buckets, time 250 gives 2500 /
    // 1000 = 2 and time 999 gives 9.
    auto bucketOf = [&](qint64 t) { return (t - from) * buckets / span; };
    const int which = series == Series::Value ? 0 : 1;

    QVector<QPointF> current;
    // One bucket's numbers: the first, lowest, highest and last, drawn in
    // time order.
    struct P { qint64 t; double v; };
    P corner[4];
    int numbers = 0;
    auto flushBucket = [&] {
        if (numbers == 0)
            return;
        // Lowest and highest can come in either order. Corners at the same time give one point, so
        // a bucket with a single number adds just one.
        std::sort(std::begin(corner), std::end(corner), [](const P &a, const P &b) { return a.t < b.t; });
        for (int k = 0; k < 4; ++k)
            if (k == 0 || corner[k].t != corner[k - 1].t)
                current << QPointF(static_cast<qreal>(corner[k].t), corner[k].v);
        numbers = 0;
    };
    auto endSegment = [&] {
        flushBucket();
        // Gaps in a row leave current empty, and no empty polyline is added.
        if (!current.isEmpty())
            out.push_back(std::move(current));
        current = {};
    };
    qint64 bucket = -1;
    auto enter = [&](qint64 b) {
        if (b != bucket) {
            flushBucket();
            bucket = b;
        }
    };
    auto number = [&](qint64 t, double v) {
        const P p{t, v};
        if (numbers == 0) {
            corner[0] = corner[1] = corner[2] = corner[3] = p;
        } else {
            if (p.v < corner[1].v) corner[1] = p;
            if (p.v > corner[2].v) corner[2] = p;
            corner[3] = p;
        }
        ++numbers;
    };
    // A run of a block's summary stands for its numbers: its first, lowest,
    // highest and last, in time order, make the same corners as all of them.
    auto run = [&](qsizetype base, const Run &r) {
        if (r.empty())
            return;
        // One sample can be several corners at once; the sorted offsets let the loop skip repeats
        // and pass the rest on in time order.
        quint16 at[4] = {r.first, r.low, r.high, r.last};
        std::sort(std::begin(at), std::end(at));
        for (int k = 0; k < 4; ++k) {
            if (k > 0 && at[k] == at[k - 1])
                continue;
            const Packed &p = packedAt(base + at[k]);
            number(TimeOf(p), static_cast<double>(Pick(p, series)));
        }
    };

    const qsizetype begin = lowerBound(from);
    const qsizetype end = to == std::numeric_limits<qint64>::max() ? m_size : lowerBound(to + 1);
    // Summaries only where a bucket holds a block's worth of samples or
    // more; a shorter range is drawn from every sample.
    const bool summaries = thinning == Thinning::Summaries && end - begin >= qsizetype(buckets) * kBlockSamples;
    for (qsizetype i = begin; i < end;) {
        if (const Block *b = summaries ? wholeBlock(i, end) : nullptr) {
            const SeriesSummary &s = b->series[which];
            // The whole block is counted to the bucket of its first sample, even if it reaches
            // into the next; its points keep their own times.
            enter(bucketOf(timeAt(i)));
            run(i, s.lead);
            // Without a gap, lead simply continues the polyline from the block before. With one,
            // lead ends it, middle is drawn as a single polyline across its inner gaps, and trail
            // stays open for the next block to continue.
            if (s.gap) {
                endSegment();
                if (!s.middle.empty()) {
                    run(i, s.middle);
                    endSegment();
                }
                run(i, s.trail);
            }
            i += std::min<qsizetype>(kBlockSamples, m_size - i);
            continue;
        }
        const Packed &p = packedAt(i);
        enter(bucketOf(TimeOf(p)));
        const float v = Pick(p, series);
        if (std::isnan(v))
            endSegment();
        else
            number(TimeOf(p), static_cast<double>(v));
        ++i;
    }
    // The last bucket and polyline have no later sample to close them.
    endSegment();
    return out;
}

bool TrendStore::writeCsv(QIODevice &out, const QString &valueUnit, bool withTemperature) const
{
    QByteArray block(csv::kByteOrderMark);
    QVector<csv::Cell> head{QStringLiteral("时间"), QStringLiteral("实时数据(%1)").arg(valueUnit)};
    if (withTemperature)
        head << QStringLiteral("设备温度(℃)");
    head << QStringLiteral("状态");
    block += csv::Line(head);
    // The rows are built here rather than cell by cell: a full store holds a
    // million samples. Their cells never need quotes or a formula guard (a
    // time beginning with a digit, numbers, an empty cell), except the
    // status, which goes through the writer once.
    const QByteArray missText = csv::Field(QStringLiteral("无应答")).toUtf8();
    qint64 second = -1;
    QByteArray secondText;
    for (qsizetype i = 0; i < m_size; ++i) {
        const Packed &p = packedAt(i);
        const TrendSample::Kind kind = KindOf(p);
        if (kind == TrendSample::Kind::Break)
            continue;
        const qint64 msecs = TimeOf(p);
        // Rounds down, so the milliseconds stay in 0..999 before the epoch too: -1 gives second -1
        // and remainder 999.
        const qint64 sec = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
        // Formatting a date is costly, so samples within the same second share its text.
        if (sec != second) {
            second = sec;
            secondText = QDateTime::fromMSecsSinceEpoch(sec * 1000)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss."))
                             .toUtf8();
        }
        block += secondText;
        block += QByteArray::number(msecs - sec * 1000).rightJustified(3, '0');
        block += ',';
        block += number(p.value);
        if (withTemperature) {
            block += ',';
            block += number(p.temperature);
        }
        block += ',';
        if (kind == TrendSample::Kind::Miss)
            block += missText;
        block += '\n';
        if (block.size() >= 1024 * 1024) {
            if (out.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    // Sends the rest, which is just the heading for an empty store.
    return out.write(block) == block.size();
}

} // namespace kt
