#include "output.h"

#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdio>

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
    errno = 0;
    const size_t n = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    if (n != static_cast<size_t>(bytes.size()) || std::fflush(stdout) != 0) {
        g_error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool ReaderGone() { return g_error == EPIPE; }

bool OutputFailed() { return g_error != 0 && g_error != EPIPE; }

int FinishOutput(int code)
{
    if (g_error == 0) {
        errno = 0;
        if (std::fflush(stdout) != 0)
            g_error = errno != 0 ? errno : EIO;
    }
    if (!OutputFailed())
        return code;
    Say(QStringLiteral("ktctl: the output could not be written: %1").arg(qt_error_string(g_error)));
    return kOutputFailed;
}

} // namespace ktctl
