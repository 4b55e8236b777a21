/*
 * Walks a line as two nested loops spread over callbacks: the stations inside, the rates outside.
 * next() moves the indices and sets a new rate, askBlock() sends the block read, and onBlock()
 * either returns to next() or goes on through askDetail(), which ends in next() again. One module
 * at a time is built up in m_current, so no second request may be started while one is out. The
 * link's timing is borrowed from start() until end() or the destructor puts it back.
 */
#include "detect/survey.h"

#include <QRegularExpression>
#include <QTimer>

#include "detect/fastscan.h"
#include "protocol/fields.h"
#include "protocol/registers.h"

namespace kt {

namespace {
constexpr int kFirstStation = 1;
constexpr int kLastStation = 247;

link::Timing SurveyTiming()
{
    link::Timing t;
    t.turnaroundMs = kFastScanTurnaroundMs;
    t.retries = 0;
    return t;
}
} // namespace

bool ParseStationList(const QString &text, QVector<int> &out, QString *error)
{
    // An empty part, as in "1,,2", does not match, so the whole list is refused.
    static const QRegularExpression item(QStringLiteral(R"(^\s*(\d+)\s*(?:-\s*(\d+)\s*)?$)"));
    QVector<int> stations;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const auto m = item.match(part);
        // ok2 starts true because a lone number has no second capture; a number too big for int
        // leaves ok1 or ok2 false.
        bool ok1 = false, ok2 = true;
        const int from = m.hasMatch() ? m.captured(1).toInt(&ok1) : 0;
        const int to = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toInt(&ok2) : from;
        if (!m.hasMatch() || !ok1 || !ok2 || from < kFirstStation || to > kLastStation || to < from) {
            if (error)
                *error = QStringLiteral("stations are 1..247, as a list like 1-10,20 (not \"%1\")").arg(part.trimmed());
            return false;
        }
        // A repeat keeps its first place: "5,3-6" gives 5, 3, 4, 6.
        for (int s = from; s <= to; ++s)
            if (!stations.contains(s))
                stations << s;
    }
    // Written only here, so a refused list leaves the caller's stations as they were.
    out = stations;
    return true;
}

qint64 SurveyGiveUpUs(qint32 rate)
{
    // Station 1 stands for all: the request is equally long for each.
    const link::Request probe = link::Request::read(kBlockFirst, kBlockCount, 1);
    // The deadline counts from the write, the request's own line time included.
    return link::FirstByteDeadlineUs(probe, rate, SurveyTiming());
}

bool LooksLikeSeveralAnswering(const link::Request &request, const link::Answer &answer)
{
    return answer.outcome == link::Outcome::Corrupt && modbus::looksLikeOverlappingAnswers(request.frame(), answer.frame);
}

QString SeveralAnsweringHint()
{
    return QStringLiteral("several modules answer station 0: address one with --station, or survey the line");
}

Survey::Survey(LinkOf link, SetRate setRate, QVector<int> stations, QVector<qint32> rates, QObject *parent)
    : QObject(parent), m_linkOf(std::move(link)), m_setRate(std::move(setRate)), m_stations(std::move(stations)),
      m_rates(std::move(rates))
{
}

Survey::~Survey()
{
    if (m_running) {
        // Raised before cancelAll(), so that a callback run by it returns at once instead of
        // sending the next request.
        ++m_generation;
        if (link::Link *l = m_linkOf()) {
            l->cancelAll();
            l->setTiming(m_savedTiming);
        }
    }
}

void Survey::start()
{
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_found.clear();
    m_asked = 0;
    m_rateIndex = 0;
    // next() increments first, so -1 makes it begin at station index 0.
    m_stationIndex = -1;
    m_savedTiming = line().timing();
    if (m_rates.isEmpty() || m_stations.isEmpty()) {
        QTimer::singleShot(0, this, [this] { end(false); });
        return;
    }
    // The first rate is set before the first request; finished() never
    // comes from inside start().
    QTimer::singleShot(0, this, [this] {
        QString why;
        if (!m_setRate(m_rates.first(), &why))
            emit rateRefused(m_rates.first(), why);
        next();
    });
}

void Survey::stop()
{
    // Only a flag, looked at in next(): a module whose block has come still gets its detail reads
    // and is reported.
    if (m_running)
        m_stopping = true;
}

void Survey::next()
{
    if (m_stopping)
        return end(true);
    ++m_stationIndex;
    if (m_stationIndex >= m_stations.size()) {
        m_stationIndex = 0;
        ++m_rateIndex;
        if (m_rateIndex >= m_rates.size())
            return end(false);
        QString why;
        if (!m_setRate(m_rates.at(m_rateIndex), &why)) {
            emit rateRefused(m_rates.at(m_rateIndex), why);
            // The skipped stations count as asked, so that progress can still reach total().
            m_asked += int(m_stations.size());
            // Placed on the last station, the increment in the next call runs past the end and
            // moves on to the following rate: with 247 stations, 246 becomes 247.
            m_stationIndex = int(m_stations.size()) - 1;
            return next();
        }
    }
    askBlock();
}

void Survey::askBlock()
{
    // Set for each request, since the link may be a new one after a rate change; a timeout the
    // owner had set is kept.
    link::Timing t = SurveyTiming();
    if (m_savedTiming.timeoutMs > 0)
        t.timeoutMs = m_savedTiming.timeoutMs;
    line().setTiming(t);
    m_current = SurveyModule{};
    m_current.station = m_stations.at(m_stationIndex);
    m_current.rate = m_rates.at(m_rateIndex);
    ++m_asked;
    emit progress(m_asked, total(), m_current.station, m_current.rate);
    const quint64 gen = m_generation;
    line().submit(link::Request::read(kBlockFirst, kBlockCount, static_cast<quint8>(m_current.station)),
                  [this, gen](const link::Answer &a) {
                      if (gen == m_generation)
                          onBlock(a);
                  });
}

void Survey::onBlock(const link::Answer &a)
{
    // An exception answer is passed over like silence: only a full block counts as a module.
    if (a.outcome != link::Outcome::Done || a.values.size() != kBlockCount)
        return next();
    m_current.block = a.values;
    m_current.answerUs = a.elapsedUs;
    askDetail(reg::kTemperature);
}

void Survey::askDetail(quint16 address)
{
    const quint64 gen = m_generation;
    line().submit(link::Request::read(address, 1, static_cast<quint8>(m_current.station)),
                  [this, gen, address](const link::Answer &a) {
                      if (gen != m_generation)
                          return;
                      const bool ok = a.outcome == link::Outcome::Done && a.values.size() == 1;
                      if (address == reg::kTemperature) {
                          if (ok)
                              m_current.temperature = a.values.first();
                          // Asked even when the temperature failed, which merely leaves that field
                          // empty.
                          return askDetail(reg::kInput);
                      }
                      // Only the low byte is the position: 0x0103 gives 3, if the table reaches
                      // that far; otherwise it stays -1.
                      if (ok && (a.values.first() & 0xFF) < kSensorEntries)
                          m_current.inputPosition = a.values.first() & 0xFF;
                      m_found << m_current;
                      emit found(m_current);
                      next();
                  });
}

void Survey::end(bool stopped)
{
    if (!m_running)
        return;
    // Cleared, and the timing restored, before finished() goes out, so a receiver may call start()
    // again from it.
    m_running = false;
    if (link::Link *l = m_linkOf())
        l->setTiming(m_savedTiming);
    emit finished(stopped);
}

} // namespace kt
