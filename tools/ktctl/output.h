#pragma once
// ktctl's standard output, checked. Scripts decide by the exit code, so
// output that did not reach its file (a full disk, a closed descriptor, an
// I/O error) must not end in 0: the first failed write stops all further
// output, and the program ends with kOutputFailed and the system's reason.
//
// A reader that closes the pipe early on purpose (ktctl watch | head -3)
// is not a failure: writing then stops quietly and the command ends as it
// would have. SIGPIPE is ignored so that this is seen as EPIPE instead of
// ending the program by the signal.
#include <QByteArray>
#include <QString>

namespace ktctl {

// Call once at start.
void InitOutput();
// Writes and flushes `bytes` on stdout; false once output has failed or
// the reader has gone (the caller should stop producing).
bool WriteOut(const QByteArray &bytes);
// True once a write failed for another reason than a reader gone.
bool OutputFailed();
// True once a write failed because the reader closed the pipe.
bool ReaderGone();
// The exit code: `code` unless output failed, which is said on stderr.
int FinishOutput(int code);

} // namespace ktctl
