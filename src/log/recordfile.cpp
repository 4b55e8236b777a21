#include "log/recordfile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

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

QString FileFailureReason(const QFileDevice &file, int systemError)
{
    QString why;
    switch (systemError) {
    case EACCES:
    case EPERM: why = QStringLiteral("没有写入权限"); break;
    case EROFS: why = QStringLiteral("磁盘只读"); break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        why = QStringLiteral("磁盘已满"); break;
    case ENOENT:
    case ENOTDIR: why = QStringLiteral("文件夹不存在"); break;
    case EISDIR: why = QStringLiteral("是一个文件夹"); break;
    default:
        switch (file.error()) {
        case QFileDevice::ResourceError: why = QStringLiteral("磁盘已满或资源不足"); break;
        case QFileDevice::PermissionsError: why = QStringLiteral("没有写入权限"); break;
        case QFileDevice::OpenError: why = QStringLiteral("无法打开"); break;
        default: why = QStringLiteral("写入失败"); break;
        }
    }
    const QString system = file.errorString();
    return system.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, system);
}

RecordSaveResult WriteRecord(QFileDevice &out, const MonitorRecord &record,
                             const RecordHeader &header, bool withDecoding)
{
    RecordSaveResult result;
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
        const QByteArray prefix = stamp(e.msecs).toUtf8();
        if (stamp.lastDate() != lastDate) {
            if (!lastDate.isEmpty())
                block += "# 日期 " + stamp.lastDate().toUtf8() + '\n';
            lastDate = stamp.lastDate();
        }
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
    if (!failed && !block.isEmpty())
        flushBlock();
    if (!failed && !out.flush())
        failed = true;
    if (failed) {
        result.reason = FileFailureReason(out, errno);
        return result;
    }
    result.ok = true;
    return result;
}

RecordSaveResult SaveRecord(const QString &path, const MonitorRecord &record,
                            const RecordHeader &header, bool withDecoding)
{
    RecordSaveResult result;
    QSaveFile file(path);
    if (QFileInfo(path).isDir()) {
        result.reason = QStringLiteral("是一个文件夹");
        return result;
    }
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int err = errno;
        result.reason = FileFailureReason(file, err);
        return result;
    }
    result = WriteRecord(file, record, header, withDecoding);
    if (!result.ok) {
        file.cancelWriting();
        return result;
    }
    errno = 0;
    if (!file.commit()) {
        const int err = errno;
        result.ok = false;
        result.reason = FileFailureReason(file, err);
    }
    return result;
}

} // namespace kt
