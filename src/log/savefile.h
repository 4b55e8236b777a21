#pragma once
// Saving a file whole or not at all. Every file the program writes for the
// user (module settings, the batch table, the trend's export, the monitor's
// record) goes through SaveFile, so a save that did not reach the disk is
// never reported as done and never leaves a half-written file behind.
//
// The bytes go to a temporary file beside the target. Every write is
// checked as it is made (the file is opened unbuffered: a buffered write of
// a few KiB to a full disk only fails in the final flush, and QSaveFile's
// commit() still reports success then), the file is synced, and only then
// renamed over the target. On any failure the temporary file is removed and
// an existing target stays exactly as it was.
//
// Only a regular file or a name that does not exist yet is a target: a
// folder, a device node, a FIFO or a socket is refused before anything is
// written, since replacing it with a regular file is never what the user
// meant.
#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace kt {

struct SaveResult
{
    enum Reason {
        None,          // saved
        DiskFull,      // no space left (or the user's quota)
        ReadOnly,      // the disk or folder is mounted read-only
        NoPermission,  // this user may not write there
        NoFolder,      // the folder does not exist
        IsFolder,      // the name is a folder
        NotAFile,      // a device node, FIFO or socket
        WriteFailed,   // the producer gave up, or another system error
    };
    bool ok = false;
    Reason reason = WriteFailed;
    QString text;         // for the user: "磁盘已满 (No space left on device)"
    qint64 bytes = 0;     // bytes written

    explicit operator bool() const { return ok; }
};

// The user's words for a reason; `systemText` (the system's own message)
// follows in parentheses when given.
QString SaveReasonText(SaveResult::Reason reason, const QString &systemText = {});

// The reason a system error number stands for (ENOSPC: DiskFull, ...).
SaveResult::Reason SaveReasonOfError(int systemError);

// Why `path` cannot be a save target, or None: it is a regular file (or a
// link to one) or does not exist and its folder does.
SaveResult::Reason SaveTargetProblem(const QString &path);

// Writes what `produce` writes to its device into `path`. `produce` returns
// false to give up (its own failure); a failed write on the device is
// caught whether or not `produce` looks at the return value.
SaveResult SaveFile(const QString &path, const std::function<bool(QIODevice &out)> &produce);
SaveResult SaveFile(const QString &path, const QByteArray &bytes);

} // namespace kt
