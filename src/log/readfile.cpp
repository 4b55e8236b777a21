#include "log/readfile.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kt {

namespace {

FileRead Refused(FileRead::Reason reason, const QString &systemText = {})
{
    FileRead r;
    r.reason = reason;
    r.systemText = systemText;
    return r;
}

// Both readers read one byte more than the limit, so that a file of exactly
// the limit is told from a larger one; what they read ends here.
FileRead Accepted(const QByteArray &bytes, qint64 limit)
{
    if (bytes.size() > limit)
        return Refused(FileRead::TooLarge);
    FileRead r;
    r.ok = true;
    r.reason = FileRead::None;
    r.bytes = bytes;
    return r;
}

QString LimitText(qint64 limit)
{
    return limit % 1024 == 0 && limit >= 1024 * 1024 ? QStringLiteral("%1 MiB").arg(limit / (1024 * 1024))
                                                    : QStringLiteral("%1 bytes").arg(limit);
}

} // namespace

FileRead ReadSmallStream(QIODevice &in, qint64 limit)
{
    // One byte more than the limit tells a file of exactly the limit from
    // a larger one.
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray part = in.read(limit + 1 - bytes.size());
        if (part.isEmpty())
            break;
        bytes += part;
    }
    return Accepted(bytes, limit);
}

FileRead ReadSmallFile(const QString &path, qint64 limit)
{
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(std::filesystem::path(path.toStdU16String()), ec);
    switch (st.type()) {
    case std::filesystem::file_type::regular:
        break;
    case std::filesystem::file_type::not_found:
        return Refused(FileRead::Missing, qt_error_string(ENOENT));
    case std::filesystem::file_type::directory:
        return Refused(FileRead::IsFolder);
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::unknown:
        // The type could not be found out: a folder on the way this user
        // may not enter, mostly.
        return Refused(ec.value() == EACCES ? FileRead::NoPermission : FileRead::ReadFailed,
                       QString::fromStdString(ec.message()));
    default:
        return Refused(FileRead::NotAFile);
    }
    if (static_cast<qint64>(std::filesystem::file_size(std::filesystem::path(path.toStdU16String()), ec)) > limit && !ec)
        return Refused(FileRead::TooLarge);
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno;
        return Refused(error == EACCES || error == EPERM ? FileRead::NoPermission : FileRead::ReadFailed,
                       file.errorString());
    }
    // The size is looked at again as the file is read: it may grow.
    const QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return Refused(FileRead::ReadFailed, file.errorString());
    return Accepted(bytes, limit);
}

QString ReadReasonText(const FileRead &read, qint64 limit)
{
    QString why;
    switch (read.reason) {
    case FileRead::None: return {};
    // "No such file" is all the system would add.
    case FileRead::Missing: return QCoreApplication::translate("kt::ReadFile", "文件不存在");
    case FileRead::NoPermission: why = QCoreApplication::translate("kt::ReadFile", "没有读取权限"); break;
    case FileRead::IsFolder: why = QCoreApplication::translate("kt::ReadFile", "是一个文件夹"); break;
    case FileRead::NotAFile: why = QCoreApplication::translate("kt::ReadFile", "不是普通文件 (设备、管道或套接字)"); break;
    case FileRead::TooLarge:
        why = QCoreApplication::translate("kt::ReadFile", "文件过大 (设置文件最多 %1)").arg(LimitText(limit));
        break;
    case FileRead::ReadFailed: why = QCoreApplication::translate("kt::ReadFile", "读取失败"); break;
    }
    return read.systemText.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, read.systemText);
}

} // namespace kt
