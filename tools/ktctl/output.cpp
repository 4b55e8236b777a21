/*
 * Latches the first write error in one variable: WriteOut refuses to write once it is set, and
 * FinishOutput flushes and turns it into the exit code.
 */
#include "output.h"

#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "serial/consoleout.h"
#include "session.h"

namespace ktctl {

namespace {
int g_error = 0;        // errno of the first failed write, EPIPE included
} // namespace

void InitOutput()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool WriteOut(const QByteArray &bytes)
{
    if (g_error != 0)
        return false;
    if (!kt::WriteConsoleBytes(stdout, bytes)) {
        g_error = errno;
        return false;
    }
    return true;
}

bool ReaderGone() { return g_error == EPIPE; }

bool OutputFailed() { return g_error != 0 && g_error != EPIPE; }

int FinishOutput(int code)
{
    if (g_error == 0) {
        // Cleared so that a stale errno is not taken for the flush's reason; a failure that sets
        // none counts as EIO.
        errno = 0;
        if (std::fflush(stdout) != 0)
            g_error = errno != 0 ? errno : EIO;
    }
    // EPIPE passes here too, even from the flush above.
    if (!OutputFailed())
        return code;
    Say(QStringLiteral("ktctl: the output could not be written: %1").arg(qt_error_string(g_error)));
    return kOutputFailed;
}

} // namespace ktctl
