#include "log/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kt {

namespace {

} // namespace

SaveResult::Reason SaveReasonOfError(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return SaveResult::DiskFull;
    case EROFS: return SaveResult::ReadOnly;
    case EACCES:
    case EPERM: return SaveResult::NoPermission;
    case ENOENT:
    case ENOTDIR: return SaveResult::NoFolder;
    case EISDIR: return SaveResult::IsFolder;
    default: return SaveResult::WriteFailed;
    }
}

namespace {

SaveResult Failed(SaveResult::Reason reason, int error)
{
    SaveResult r;
    r.reason = reason;
    r.text = SaveReasonText(reason, error != 0 ? qt_error_string(error) : QString());
    return r;
}

// The device a producer writes to: it gathers writes into blocks of
// kBlock bytes, hands each to the file at once and keeps the system's
// error number of the first one that fails. From then on every write fails,
// so a producer that checks its writes stops at the first.
class CheckedSink : public QIODevice
{
public:
    explicit CheckedSink(QFileDevice &file) : m_file(file) { open(QIODevice::WriteOnly); }

    bool failed() const { return m_failed; }
    int error() const { return m_error; }
    qint64 written() const { return m_written; }

    bool finish() { return flushBlock(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_failed)
            return -1;
        m_block.append(data, static_cast<qsizetype>(size));
        if (m_block.size() >= kBlock && !flushBlock())
            return -1;
        return size;
    }

private:
    // 256 KiB: few system calls for a large table, and a full disk is
    // noticed within one block.
    static constexpr qsizetype kBlock = 256 * 1024;

    bool flushBlock()
    {
        if (m_failed)
            return false;
        if (m_block.isEmpty())
            return true;
        errno = 0;
        const qint64 n = m_file.write(m_block);
        if (n != m_block.size()) {
            m_failed = true;
            m_error = errno != 0 ? errno : EIO;
            return false;
        }
        m_written += n;
        m_block.clear();
        return true;
    }

    QFileDevice &m_file;
    QByteArray m_block;
    bool m_failed = false;
    int m_error = 0;
    qint64 m_written = 0;
};

// Forces the file's data to the disk; false (with errno) when the system
// reports that it could not keep it.
bool SyncToDisk(QFileDevice &file)
{
    const int fd = file.handle();
    if (fd < 0)
        return true;
#ifdef Q_OS_WIN
    return _commit(fd) == 0;
#else
    if (::fsync(fd) == 0)
        return true;
    // Files on some special file systems cannot be synced; that is not a
    // failure to keep the data.
    return errno == EINVAL || errno == ENOTSUP;
#endif
}

} // namespace

QString SaveReasonText(SaveResult::Reason reason, const QString &systemText)
{
    QString why;
    switch (reason) {
    case SaveResult::None: why = QCoreApplication::translate("kt::SaveFile", "已保存"); break;
    case SaveResult::DiskFull: why = QCoreApplication::translate("kt::SaveFile", "磁盘已满"); break;
    case SaveResult::ReadOnly: why = QCoreApplication::translate("kt::SaveFile", "磁盘只读"); break;
    case SaveResult::NoPermission: why = QCoreApplication::translate("kt::SaveFile", "没有写入权限"); break;
    case SaveResult::NoFolder: why = QCoreApplication::translate("kt::SaveFile", "文件夹不存在"); break;
    case SaveResult::IsFolder: why = QCoreApplication::translate("kt::SaveFile", "是一个文件夹"); break;
    case SaveResult::NotAFile: why = QCoreApplication::translate("kt::SaveFile", "不是普通文件 (设备、管道或套接字)"); break;
    case SaveResult::WriteFailed: why = QCoreApplication::translate("kt::SaveFile", "写入失败"); break;
    }
    return systemText.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, systemText);
}

SaveResult::Reason SaveTargetProblem(const QString &path)
{
    std::error_code ec;
    const std::filesystem::path p(path.toStdU16String());
    // Through links: a link to a regular file is saved through (QSaveFile
    // writes the file it points to).
    const std::filesystem::file_status st = std::filesystem::status(p, ec);
    switch (st.type()) {
    case std::filesystem::file_type::regular:
        return SaveResult::None;
    case std::filesystem::file_type::directory:
        return SaveResult::IsFolder;
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none: {
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (!folder.exists())
            return SaveResult::NoFolder;
        return folder.isDir() ? SaveResult::None : SaveResult::NoFolder;
    }
    default:
        return SaveResult::NotAFile;
    }
}

SaveResult SaveFile(const QString &path, const std::function<bool(QIODevice &out)> &produce)
{
    if (const SaveResult::Reason why = SaveTargetProblem(path); why != SaveResult::None)
        return Failed(why, 0);

    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        SaveResult r = Failed(error != 0 ? SaveReasonOfError(error) : SaveResult::WriteFailed, error);
        if (error == 0)
            r.text = SaveReasonText(r.reason, file.errorString());
        return r;
    }
    CheckedSink sink(file);
    const bool produced = produce(sink);
    const bool written = sink.finish();
    if (!written || sink.failed()) {
        file.cancelWriting();
        return Failed(SaveReasonOfError(sink.error()), sink.error());
    }
    if (!produced) {
        file.cancelWriting();
        return Failed(SaveResult::WriteFailed, 0);
    }
    errno = 0;
    if (!file.flush() || !SyncToDisk(file)) {
        const int error = errno != 0 ? errno : EIO;
        file.cancelWriting();
        return Failed(SaveReasonOfError(error), error);
    }
    errno = 0;
    // commit() can report success while error() holds the failure; both are
    // looked at.
    const bool committed = file.commit();
    if (!committed || file.error() != QFileDevice::NoError) {
        const int error = errno;
        SaveResult r = Failed(error != 0 ? SaveReasonOfError(error) : SaveResult::WriteFailed, error);
        if (error == 0)
            r.text = SaveReasonText(r.reason, file.errorString());
        return r;
    }
    SaveResult r;
    r.ok = true;
    r.reason = SaveResult::None;
    r.bytes = sink.written();
    return r;
}

SaveResult SaveFile(const QString &path, const QByteArray &bytes)
{
    return SaveFile(path, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); });
}

} // namespace kt
