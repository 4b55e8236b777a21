#include "log/monitorrecord.h"

#include <QDateTime>

namespace kt {

namespace {
// A chunk is closed at 256 KiB of text or 8192 entries, whichever comes
// first: small enough that dropping one loses little beyond the bound, large
// enough that the chunks of a full record stay a few hundred.
constexpr qsizetype kChunkBytes = 256 * 1024;
constexpr size_t kChunkEntries = 8192;
} // namespace

MonitorRecord::MonitorRecord(qsizetype maxLines, qsizetype maxBytes)
    : m_maxLines(maxLines > 0 ? maxLines : 1), m_maxBytes(maxBytes > 0 ? maxBytes : 1)
{
}

qsizetype MonitorRecord::entryCount() const
{
    return static_cast<qsizetype>(m_nextSequence - m_firstSequence);
}

quint64 MonitorRecord::append(qint64 msecs, QStringView text, Kind kind)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.contains('\r')) {
        utf8.replace("\r\n", "\n");
        utf8.replace('\r', '\n');
    }
    if (m_chunks.empty() || m_chunks.back().text.size() >= kChunkBytes
        || m_chunks.back().index.size() >= kChunkEntries) {
        Chunk c;
        c.firstSequence = m_nextSequence;
        c.text.reserve(kChunkBytes);
        m_chunks.push_back(std::move(c));
    }
    Chunk &c = m_chunks.back();
    const qsizetype lines = utf8.count('\n') + 1;
    c.text.append(utf8);
    c.index.push_back({msecs, static_cast<quint32>(c.text.size()), kind});
    c.lines += lines;
    m_lines += lines;
    m_bytes += utf8.size();
    const quint64 sequence = m_nextSequence++;
    dropOldChunks();
    return sequence;
}

void MonitorRecord::dropOldChunks()
{
    // The oldest chunk goes when the rest alone still reach a bound, so the
    // record always keeps at least the bound (and at most one chunk more).
    while (m_chunks.size() > 1) {
        const Chunk &front = m_chunks.front();
        if (m_lines - front.lines < m_maxLines && m_bytes - front.text.size() < m_maxBytes)
            break;
        m_lines -= front.lines;
        m_bytes -= front.text.size();
        m_firstSequence = front.firstSequence + front.index.size();
        m_chunks.pop_front();
    }
}

void MonitorRecord::clear()
{
    m_chunks.clear();
    m_lines = 0;
    m_bytes = 0;
    m_firstSequence = m_nextSequence;
}

void MonitorRecord::fill(const Chunk &c, size_t i, Entry &e)
{
    const quint32 begin = i == 0 ? 0 : c.index[i - 1].end;
    const IndexEntry &ie = c.index[i];
    e.sequence = c.firstSequence + i;
    e.msecs = ie.msecs;
    e.kind = ie.kind;
    e.text = QByteArray::fromRawData(c.text.constData() + begin, ie.end - begin);
}

QString TimeStampText::operator()(qint64 msecs)
{
    const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    if (second != m_second) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(second * 1000);
        m_second = second;
        m_hms = t.toString(QStringLiteral("HH:mm:ss."));
        m_date = t.toString(QStringLiteral("yyyy-MM-dd"));
    }
    const int ms = static_cast<int>(msecs - second * 1000);
    QString s = m_hms;
    s += QLatin1Char(static_cast<char>('0' + ms / 100));
    s += QLatin1Char(static_cast<char>('0' + ms / 10 % 10));
    s += QLatin1Char(static_cast<char>('0' + ms % 10));
    s += QLatin1Char(' ');
    return s;
}

} // namespace kt
