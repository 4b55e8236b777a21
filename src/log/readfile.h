#pragma once
// Reading a small file the user names (a module settings file): only a
// regular file, and only up to a limit, so that a device (/dev/zero), a
// FIFO without a writer or a folder is refused at once with the reason
// instead of reading until memory runs out or waiting forever. The type is
// looked at before the file is opened; opening a regular file never blocks.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace kt {

// A settings file is a few hundred bytes; 1 MiB leaves room for comments
// and spacing without letting a wrong file fill the memory.
inline constexpr qint64 kSettingsFileLimit = qint64(1) << 20;

struct FileRead
{
    enum Reason { None, Missing, NoPermission, IsFolder, NotAFile, TooLarge, ReadFailed };
    bool ok = false;
    Reason reason = ReadFailed;
    QByteArray bytes;
    QString systemText;   // the system's own words, where it gave some
};

FileRead ReadSmallFile(const QString &path, qint64 limit = kSettingsFileLimit);
// The same from an open device (the standard input): at most `limit` bytes.
FileRead ReadSmallStream(QIODevice &in, qint64 limit = kSettingsFileLimit);

// The reason, in the user's language: "不是普通文件 …" in the window, "not a
// regular file …" in ktctl.
QString ReadReasonText(const FileRead &read, qint64 limit = kSettingsFileLimit);

} // namespace kt
