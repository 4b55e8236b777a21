#include "log/trendstats.h"

#include <algorithm>
#include <cmath>

namespace kt {

TrendStats StatsOver(const TrendStore &store, TrendStore::Series series, const QVector<TimeSpan> &spans)
{
    TrendStats all;
    // Each span's mean and sum of squared deviations joined to the running
    // ones (Chan's pairwise update), so a long span of values far from
    // zero keeps its precision.
    double m2 = 0;
    for (const TimeSpan &span : spans) {
        const TrendStats s = store.stats(series, span.from, span.to);
        all.misses += s.misses;
        if (s.count == 0)
            continue;
        const double n = static_cast<double>(all.count), k = static_cast<double>(s.count);
        const double spanM2 = s.stddev * s.stddev * k;
        if (all.count == 0) {
            all.min = s.min;
            all.max = s.max;
            all.mean = s.mean;
            m2 = spanM2;
        } else {
            const double d = s.mean - all.mean;
            all.min = std::min(all.min, s.min);
            all.max = std::max(all.max, s.max);
            all.mean += d * k / (n + k);
            m2 += spanM2 + d * d * n * k / (n + k);
        }
        all.count += s.count;
        all.last = s.last;
    }
    if (all.count > 0)
        all.stddev = std::sqrt(m2 / static_cast<double>(all.count));
    return all;
}

} // namespace kt
