#include "link/stationstats.h"

#include "codec/modbus.h"

#include <QStringList>

#include <algorithm>

namespace kt::link {

void StationStats::resolveOpen(bool asMiss)
{
    if (asMiss)
        for (const Open &o : std::as_const(m_open))
            ++m_stations[o.request.station].misses;
    m_open.clear();
}

void StationStats::add(const LineEvent &e)
{
    switch (e.kind) {
    case LineEvent::Sent:
        // The attempt before got nothing, unless this one was written while
        // its answer is held (it is judged later).
        if (!e.ahead)
            resolveOpen(true);
        m_open << Open{e.request, e.atUs};
        ++m_stations[e.request.station].requests;
        break;
    case LineEvent::Judged: {
        StationFigures &f = m_stations[e.request.station];
        const bool exception = e.bytes.size() > 1 && (static_cast<quint8>(e.bytes.at(1)) & modbus::kExceptionFlag);
        ++(exception ? f.exceptions : f.answers);
        // The attempt it answers; an answer that fits none (another
        // station's) still ends the last one, unanswered and untimed.
        qsizetype i = m_open.size() - 1;
        while (i >= 0 && !(m_open.at(i).request == e.request))
            --i;
        if (i >= 0) {
            const qint64 us = std::max<qint64>(0, e.atUs - m_open.at(i).sentUs);
            f.totalUs += us;
            f.worstUs = std::max(f.worstUs, us);
            std::size_t bin = 0;
            while (bin < StationFigures::kBinUpperMs.size() && us >= StationFigures::kBinUpperMs[bin] * 1000LL)
                ++bin;
            ++f.bins[bin];
            m_open.remove(i);
        } else if (!m_open.isEmpty()) {
            m_open.removeLast();
        }
        break;
    }
    case LineEvent::Dropped:
        // Bytes that made no frame while an attempt was out: its answer,
        // spoilt. Bytes thrown away before a write answer nobody.
        if (!m_open.isEmpty() && e.note == QLatin1String("no frame")) {
            ++m_stations[m_open.last().request.station].crcErrors;
            m_open.removeLast();
        }
        break;
    case LineEvent::Late:
        ++m_stations[e.request.station].late;
        break;
    case LineEvent::Lost:
        resolveOpen(true);
        break;
    case LineEvent::Received:
    case LineEvent::Lapsed:
    case LineEvent::Unasked:
    case LineEvent::RateChanged:
        break;
    }
}

void StationStats::close()
{
    resolveOpen(true);
}

QString StationStats::Summary(const StationFigures &f)
{
    return QStringLiteral("answers %1, misses %2, CRC errors %3, exceptions %4, late %5; answer time mean %6 ms, worst %7 ms")
        .arg(f.answers)
        .arg(f.misses)
        .arg(f.crcErrors)
        .arg(f.exceptions)
        .arg(f.late)
        .arg(double(f.meanUs()) / 1000.0, 0, 'f', 1)
        .arg(double(f.worstUs) / 1000.0, 0, 'f', 1);
}

QString StationStats::Histogram(const StationFigures &f)
{
    QStringList parts;
    for (std::size_t i = 0; i < f.bins.size(); ++i) {
        const QString label = i < StationFigures::kBinUpperMs.size()
                                  ? QStringLiteral("<%1 ms").arg(StationFigures::kBinUpperMs[i])
                                  : QStringLiteral(">=%1 ms").arg(StationFigures::kBinUpperMs.back());
        parts << QStringLiteral("%1 %2").arg(label).arg(f.bins[i]);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace kt::link
