// The trend's statistics over several stretches of its time: each row puts
// samples in a store and asks for some spans; the answer must be what one
// pass over exactly the numbers inside the spans gives, misses counted,
// and the latest span's last number as the last.
#include <QtTest>

#include <cmath>

#include "log/trendstats.h"

using namespace kt;

namespace {

struct Sample
{
    qint64 t;
    double v;   // NaN: a miss
};

} // namespace

Q_DECLARE_METATYPE(QVector<Sample>)
Q_DECLARE_METATYPE(QVector<TimeSpan>)

class TestTrendStats : public QObject
{
    Q_OBJECT
private slots:
    void spans_data()
    {
        QTest::addColumn<QVector<Sample>>("samples");
        QTest::addColumn<QVector<TimeSpan>>("spans");
        const double miss = std::nan("");
        const QVector<Sample> two{{1000, 20.0}, {2000, 22.0}, {3000, miss}, {4000, 30.0}, {5000, 31.0}, {6000, 35.0}};
        QTest::newRow("one span, all of it") << two << QVector<TimeSpan>{{0, 10000}};
        QTest::newRow("two spans, the middle left out") << two << QVector<TimeSpan>{{1000, 2000}, {5000, 6000}};
        QTest::newRow("a span of only a miss") << two << QVector<TimeSpan>{{1000, 1000}, {3000, 3000}};
        QTest::newRow("the last span without numbers") << two << QVector<TimeSpan>{{1000, 2000}, {3000, 3500}};
        QTest::newRow("no spans") << two << QVector<TimeSpan>{};
        QTest::newRow("spans past the samples") << two << QVector<TimeSpan>{{7000, 9000}};
        // Values far from zero with a tiny spread: the joined deviation
        // must not drown in rounding.
        QVector<Sample> far;
        for (int i = 0; i < 200; ++i)
            far << Sample{qint64(i) * 100, 1000.0 + (i % 2 ? 0.01 : -0.01)};
        QTest::newRow("far from zero, small spread") << far << QVector<TimeSpan>{{0, 4950}, {5000, 9999}, {10000, 20000}};
    }
    void spans()
    {
        QFETCH(QVector<Sample>, samples);
        QFETCH(QVector<TimeSpan>, spans);
        TrendStore store;
        for (const Sample &s : samples) {
            if (std::isnan(s.v))
                store.addMiss(s.t);
            else
                store.addValue(s.t, float(s.v));
        }
        // What one pass over the numbers inside the spans gives.
        QVector<double> numbers;
        qsizetype misses = 0;
        for (const Sample &s : samples)
            for (const TimeSpan &span : spans)
                if (s.t >= span.from && s.t <= span.to) {
                    if (std::isnan(s.v))
                        ++misses;
                    else
                        numbers << double(float(s.v));
                }
        const TrendStats st = StatsOver(store, TrendStore::Series::Value, spans);
        QCOMPARE(st.count, numbers.size());
        QCOMPARE(st.misses, misses);
        if (numbers.isEmpty()) {
            QVERIFY(std::isnan(st.mean) && std::isnan(st.last) && std::isnan(st.min));
            return;
        }
        double sum = 0;
        for (double x : numbers)
            sum += x;
        const double mean = sum / double(numbers.size());
        double sq = 0;
        for (double x : numbers)
            sq += (x - mean) * (x - mean);
        QCOMPARE(st.last, numbers.last());
        QCOMPARE(st.min, *std::min_element(numbers.begin(), numbers.end()));
        QCOMPARE(st.max, *std::max_element(numbers.begin(), numbers.end()));
        QVERIFY2(std::abs(st.mean - mean) < 1e-9, qPrintable(QString::number(st.mean, 'g', 17)));
        QVERIFY2(std::abs(st.stddev - std::sqrt(sq / double(numbers.size()))) < 1e-9, qPrintable(QString::number(st.stddev, 'g', 17)));
    }

    // The temperature is a series of its own: a span's temperatures
    // counted where the value has none.
    void temperatureSeries()
    {
        TrendStore store;
        store.addValue(1000, 20.0f, 25.0f);
        store.addValue(2000, 21.0f);
        store.addValue(3000, 22.0f, 27.0f);
        const TrendStats t = StatsOver(store, TrendStore::Series::Temperature, {{0, 1500}, {2500, 3500}});
        QCOMPARE(t.count, qsizetype(2));
        QCOMPARE(t.mean, 26.0);
        QCOMPARE(t.last, 27.0);
    }
};

QTEST_GUILESS_MAIN(TestTrendStats)
#include "tst_trendstats.moc"
