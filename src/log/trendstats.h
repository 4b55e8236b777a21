#pragma once
// Statistics of a trend over several stretches of its time: the stretches
// in which the trend read one module, for that module's report. Read only;
// each stretch is asked of the store (TrendStore::stats) and the results
// put together as if they were one range.
#include <QVector>

#include "log/trendstore.h"

namespace kt {

struct TimeSpan
{
    qint64 from = 0;   // ms since the epoch, both ends included
    qint64 to = 0;
};

// The statistics of `series` over the samples in any of `spans`. The spans
// are expected apart and in time order; `last` is the number of the latest
// span that has one. The standard deviation is the population's over all
// the numbers, as TrendStore::stats gives it for one range.
TrendStats StatsOver(const TrendStore &store, TrendStore::Series series, const QVector<TimeSpan> &spans);

} // namespace kt
