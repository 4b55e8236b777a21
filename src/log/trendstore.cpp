#include "log/trendstore.h"

#include "log/csv.h"

#include <QDateTime>
#include <QIODevice>
#include <algorithm>

namespace kt {

namespace {
float pick(const TrendSample &s, TrendStore::Series series)
{
    return series == TrendStore::Series::Value ? s.value : s.temperature;
}

QByteArray number(float v)
{
    return std::isnan(v) ? QByteArray() : QByteArray::number(static_cast<double>(v), 'g', 7);
}
} // namespace

TrendStore::TrendStore(qsizetype capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

void TrendStore::push(TrendSample s)
{
    if (!m_samples.empty() && s.msecs < m_samples.back().msecs)
        s.msecs = m_samples.back().msecs;
    if (static_cast<qsizetype>(m_samples.size()) >= m_capacity) {
        if (m_samples.front().kind == TrendSample::Kind::Miss)
            --m_misses;
        m_samples.pop_front();
    }
    if (s.kind == TrendSample::Kind::Miss)
        ++m_misses;
    m_samples.push_back(s);
}

void TrendStore::addValue(qint64 msecs, float value, float temperature)
{
    push({msecs, value, temperature, TrendSample::Kind::Value});
}

void TrendStore::addMiss(qint64 msecs)
{
    TrendSample s;
    s.msecs = msecs;
    s.kind = TrendSample::Kind::Miss;
    push(s);
}

void TrendStore::addBreak(qint64 msecs)
{
    TrendSample s;
    s.msecs = msecs;
    s.kind = TrendSample::Kind::Break;
    push(s);
}

void TrendStore::clear()
{
    m_samples.clear();
    m_misses = 0;
}

size_t TrendStore::lowerBound(qint64 msecs) const
{
    return static_cast<size_t>(
        std::lower_bound(m_samples.begin(), m_samples.end(), msecs,
                         [](const TrendSample &s, qint64 t) { return s.msecs < t; })
        - m_samples.begin());
}

TrendStats TrendStore::stats(Series series, qint64 from, qint64 to) const
{
    TrendStats st;
    // Welford's running mean and variance: one pass, no loss of precision
    // when the values sit far from zero with a small spread.
    double mean = 0, m2 = 0;
    for (size_t i = lowerBound(from); i < m_samples.size() && m_samples[i].msecs <= to; ++i) {
        const TrendSample &s = m_samples[i];
        if (s.kind == TrendSample::Kind::Miss)
            ++st.misses;
        const float v = pick(s, series);
        if (s.kind != TrendSample::Kind::Value || std::isnan(v))
            continue;
        const double x = v;
        ++st.count;
        if (st.count == 1) {
            st.min = st.max = x;
        } else {
            st.min = std::min(st.min, x);
            st.max = std::max(st.max, x);
        }
        const double d = x - mean;
        mean += d / static_cast<double>(st.count);
        m2 += d * (x - mean);
        st.last = x;
    }
    if (st.count > 0) {
        st.mean = mean;
        st.stddev = std::sqrt(m2 / static_cast<double>(st.count));
    }
    return st;
}

QVector<QVector<QPointF>> TrendStore::segments(Series series, qint64 from, qint64 to, int buckets) const
{
    QVector<QVector<QPointF>> out;
    if (to < from || m_samples.empty())
        return out;
    buckets = std::max(buckets, 1);
    const qint64 span = to - from + 1;
    auto bucketOf = [&](qint64 t) { return (t - from) * buckets / span; };

    QVector<QPointF> current;
    // One bucket's numbers: the first, lowest, highest and last, drawn in
    // time order.
    struct P { qint64 t; double v; };
    P corner[4];
    int numbers = 0;
    auto flushBucket = [&] {
        if (numbers == 0)
            return;
        std::sort(std::begin(corner), std::end(corner), [](const P &a, const P &b) { return a.t < b.t; });
        for (int k = 0; k < 4; ++k)
            if (k == 0 || corner[k].t != corner[k - 1].t)
                current << QPointF(static_cast<qreal>(corner[k].t), corner[k].v);
        numbers = 0;
    };
    auto endSegment = [&] {
        flushBucket();
        if (!current.isEmpty())
            out.push_back(std::move(current));
        current = {};
    };

    qint64 bucket = -1;
    for (size_t i = lowerBound(from); i < m_samples.size() && m_samples[i].msecs <= to; ++i) {
        const TrendSample &s = m_samples[i];
        const qint64 b = bucketOf(s.msecs);
        if (b != bucket) {
            flushBucket();
            bucket = b;
        }
        const float v = pick(s, series);
        if (s.kind != TrendSample::Kind::Value || std::isnan(v)) {
            endSegment();
            continue;
        }
        const P p{s.msecs, static_cast<double>(v)};
        if (numbers == 0) {
            corner[0] = corner[1] = corner[2] = corner[3] = p;
        } else {
            if (p.v < corner[1].v) corner[1] = p;
            if (p.v > corner[2].v) corner[2] = p;
            corner[3] = p;
        }
        ++numbers;
    }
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
    for (const TrendSample &s : m_samples) {
        if (s.kind == TrendSample::Kind::Break)
            continue;
        const qint64 sec = s.msecs >= 0 ? s.msecs / 1000 : (s.msecs - 999) / 1000;
        if (sec != second) {
            second = sec;
            secondText = QDateTime::fromMSecsSinceEpoch(sec * 1000)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss."))
                             .toUtf8();
        }
        block += secondText;
        block += QByteArray::number(s.msecs - sec * 1000).rightJustified(3, '0');
        block += ',';
        block += number(s.value);
        if (withTemperature) {
            block += ',';
            block += number(s.temperature);
        }
        block += ',';
        if (s.kind == TrendSample::Kind::Miss)
            block += missText;
        block += '\n';
        if (block.size() >= 1024 * 1024) {
            if (out.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return out.write(block) == block.size();
}

} // namespace kt
