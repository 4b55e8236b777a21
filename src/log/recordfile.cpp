/*
 * Turns a monitor record into UTF-8 text and sends it to an open device or to a path. The record
 * is walked entry by entry; each entry's text is split into stamped lines, which gather in a block
 * that goes out whenever it grows large enough. Saving to a path runs the same writer as the
 * producer inside SaveFile, whose verdict decides the result.
 */
#include "log/recordfile.h"

#include <QFileDevice>
#include <cerrno>

#include "log/savefile.h"

namespace kt {

namespace {

QString HeaderText(const MonitorRecord &record, const RecordHeader &h)
{
    QString s;
    s += QStringLiteral("# %1 %2 监视记录\n").arg(h.program, h.version);
    s += QStringLiteral("# 保存时间: %1\n").arg(h.saved.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QString port = h.port.isEmpty() ? QStringLiteral("未打开") : h.port;
    const QString device = h.device.isEmpty() || h.device == h.port
        ? QString() : QStringLiteral(" (%1)").arg(h.device);
    const QString rate = h.rate > 0 ? QString::number(h.rate) : QStringLiteral("-");
    s += QStringLiteral("# 串口: %1%2, 波特率: %3\n").arg(port, device, rate);
    // Stays -1 for an empty record, which leaves the start time out of the header. The callback
    // returns false to end the walk after the first entry.
    qint64 first = -1;
    record.forEach(record.firstSequence(), [&](const MonitorRecord::Entry &e) {
        first = e.msecs;
        return false;
    });
    s += QStringLiteral("# 行数: %1").arg(record.lineCount());
    if (first >= 0)
        s += QStringLiteral(" (自 %1)").arg(QDateTime::fromMSecsSinceEpoch(first).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    s += QLatin1Char('\n');
    return s;
}

} // namespace

RecordSaveResult WriteRecord(QIODevice &out, const MonitorRecord &record,
                             const RecordHeader &header, bool withDecoding)
{
    RecordSaveResult result;
    // Cleared so that the number read after a failure is not left over from earlier calls.
    errno = 0;
    // Lines are gathered into blocks of about 1 MiB: few write calls, and
    // a full disk is noticed within one block.
    QByteArray block = HeaderText(record, header).toUtf8();
    constexpr qsizetype kBlock = 1024 * 1024;
    TimeStampText stamp;
    QString lastDate;
    bool failed = false;
    auto flushBlock = [&] {
        if (out.write(block) != block.size()) {
            failed = true;
            return false;
        }
        block.clear();
        return true;
    };
    record.forEach(record.firstSequence(), [&](const MonitorRecord::Entry &e) {
        if (e.kind == MonitorRecord::Kind::Decoding && !withDecoding)
            return true;
        // The stamp call must come before lastDate() is read, since that date belongs to the entry
        // just stamped. Skipped decoding entries never get here, so they cause no date line. The
        // first entry only sets lastDate.
        const QByteArray prefix = stamp(e.msecs).toUtf8();
        if (stamp.lastDate() != lastDate) {
            if (!lastDate.isEmpty())
                block += "# 日期 " + stamp.lastDate().toUtf8() + '\n';
            lastDate = stamp.lastDate();
        }
        // The <= gives an empty text one stamped line. "a\nb" has size 3: start goes 0, 2, 4 and
        // two lines come out.
        qsizetype start = 0;
        while (start <= e.text.size()) {
            qsizetype end = e.text.indexOf('\n', start);
            if (end < 0)
                end = e.text.size();
            block += prefix;
            block.append(e.text.constData() + start, end - start);
            block += '\n';
            ++result.lines;
            start = end + 1;
        }
        return block.size() < kBlock || flushBlock();
    });
    // Sends the remainder below kBlock; after a failure the unsent block is not tried again.
    if (!failed && !block.isEmpty())
        flushBlock();
    // A file buffers small writes: its flush is where a full disk shows.
    if (auto *file = qobject_cast<QFileDevice *>(&out); !failed && file && !file->flush())
        failed = true;
    if (failed) {
        const int error = errno;
        result.reason = SaveReasonText(SaveReasonOfError(error), error != 0 ? qt_error_string(error) : QString());
        return result;
    }
    result.ok = true;
    return result;
}

RecordSaveResult SaveRecord(const QString &path, const MonitorRecord &record,
                            const RecordHeader &header, bool withDecoding)
{
    RecordSaveResult written;
    const SaveResult saved = SaveFile(path, [&](QIODevice &out) {
        written = WriteRecord(out, record, header, withDecoding);
        return written.ok;
    });
    RecordSaveResult result;
    result.ok = saved.ok;
    // SaveFile can still fail after the producer succeeded, while syncing or renaming, so lines
    // count only once the file is in place.
    result.lines = saved.ok ? written.lines : 0;
    result.reason = saved.ok ? QString() : saved.text;
    return result;
}

} // namespace kt
