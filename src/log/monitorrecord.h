#pragma once
// Everything the monitor has shown this session, kept after the pane has
// dropped it: the pane holds the last few thousand lines so that it stays
// quick, the record holds the last million (or 64 MiB, whichever is reached
// first) so that a long session can still be saved as a whole.
//
// Entries are the units the monitor appends (a "发送: " line with its hex
// line, a decoding line, a search line), each with the wall time it stands
// for. The text sits as UTF-8 in chunks of about 256 KiB with a 16-byte index
// entry per append; the oldest chunk goes as a whole once the newer ones
// alone still hold the bound. Appending is O(1) and memory stays within the
// bound plus one chunk:
//   1,000,000 lines of a typical frame pair (two lines, 36 bytes) take
//   18 MB of text and 8 MB of index.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <deque>
#include <vector>

namespace kt {

class MonitorRecord
{
public:
    static constexpr qsizetype kDefaultMaxLines = 1000000;
    static constexpr qsizetype kDefaultMaxBytes = qsizetype(64) * 1024 * 1024;

    // What an entry is; the pane and the saved file may leave decoding out.
    enum class Kind : quint8 { Line, Decoding };

    struct Entry
    {
        quint64 sequence = 0;
        qint64 msecs = 0;        // wall time, milliseconds since the epoch (UTC)
        Kind kind = Kind::Line;
        QByteArray text;         // UTF-8, lines joined by '\n', no trailing line end
    };

    explicit MonitorRecord(qsizetype maxLines = kDefaultMaxLines,
                           qsizetype maxBytes = kDefaultMaxBytes);

    // Appends one entry; "\r\n" and '\r' become '\n'. Returns its sequence
    // number (counting from 0 for the first entry ever appended).
    quint64 append(qint64 msecs, QStringView text, Kind kind = Kind::Line);
    void clear();

    qsizetype lineCount() const { return m_lines; }
    qsizetype byteCount() const { return m_bytes; }
    qsizetype entryCount() const;
    quint64 firstSequence() const { return m_firstSequence; }
    quint64 nextSequence() const { return m_nextSequence; }
    qsizetype maxLines() const { return m_maxLines; }
    qsizetype maxBytes() const { return m_maxBytes; }

    // Calls f(const Entry &) for every entry with a sequence number at or
    // above `from`, oldest first; f returns false to stop.
    template<typename F>
    void forEach(quint64 from, F &&f) const
    {
        Entry e;
        for (const Chunk &c : m_chunks) {
            if (c.firstSequence + c.index.size() <= from)
                continue;
            for (size_t i = 0; i < c.index.size(); ++i) {
                if (c.firstSequence + i < from)
                    continue;
                fill(c, i, e);
                if (!f(static_cast<const Entry &>(e)))
                    return;
            }
        }
    }
    // The same, newest first, down to `from`.
    template<typename F>
    void forEachBackward(quint64 from, F &&f) const
    {
        Entry e;
        for (auto c = m_chunks.rbegin(); c != m_chunks.rend(); ++c) {
            for (size_t i = c->index.size(); i-- > 0;) {
                if (c->firstSequence + i < from)
                    return;
                fill(*c, i, e);
                if (!f(static_cast<const Entry &>(e)))
                    return;
            }
        }
    }

private:
    struct IndexEntry
    {
        qint64 msecs;
        quint32 end;     // offset just past the entry's text in the chunk
        Kind kind;
    };
    struct Chunk
    {
        quint64 firstSequence = 0;
        QByteArray text;
        std::vector<IndexEntry> index;
        qsizetype lines = 0;
    };
    static void fill(const Chunk &c, size_t i, Entry &e);
    void dropOldChunks();

    qsizetype m_maxLines;
    qsizetype m_maxBytes;
    std::deque<Chunk> m_chunks;
    qsizetype m_lines = 0;
    qsizetype m_bytes = 0;
    quint64 m_firstSequence = 0;
    quint64 m_nextSequence = 0;
};

// "14:03:27.512 ": the local time of a wall-clock instant to the millisecond,
// and a space. Converting to local time is the costly part, so the text of
// the last second is kept and only the milliseconds are written anew.
class TimeStampText
{
public:
    QString operator()(qint64 msecs);
    // The date of the instant last formatted, "2026-12-31".
    QString lastDate() const { return m_date; }

private:
    qint64 m_second = -1;
    QString m_hms;    // "14:03:27."
    QString m_date;
};

} // namespace kt
