#include "serial/consoleout.h"

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#include <io.h>
#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace kt {

#ifdef Q_OS_WIN
namespace {

UINT g_savedOutputPage = 0;

void RestoreOutputPage()
{
    if (g_savedOutputPage != 0)
        SetConsoleOutputCP(g_savedOutputPage);
}

bool IsConsoleHandle(HANDLE h)
{
    DWORD mode = 0;
    // Only a console has a console mode: a file or a pipe fails here.
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

} // namespace

bool IsConsole(std::FILE *stream)
{
    const intptr_t h = _get_osfhandle(_fileno(stream));
    return IsConsoleHandle(reinterpret_cast<HANDLE>(h));
}

bool PrepareConsoleOutput()
{
    if (!IsConsole(stdout) && !IsConsole(stderr))
        return false;
    const UINT page = GetConsoleOutputCP();
    if (page == CP_UTF8)
        return false;
    if (!SetConsoleOutputCP(CP_UTF8))
        return false;
    // The page belongs to the console, which outlives the program: the
    // shell that started it goes on with its own page.
    g_savedOutputPage = page;
    std::atexit(RestoreOutputPage);
    return true;
}
#else
bool IsConsole(std::FILE *stream) { return ::isatty(::fileno(stream)) == 1; }

bool PrepareConsoleOutput() { return false; }
#endif

QByteArray ConsoleLine(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    return bytes;
}

bool WriteConsoleBytes(std::FILE *stream, const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    if (IsConsole(stream)) {
        // Past the C runtime: for a console in text mode it may read the
        // bytes in the system's ANSI code page and hand the console
        // characters ("Â°" for the two bytes of "°"). The console itself
        // reads them in its output code page, UTF-8 (PrepareConsoleOutput).
        std::fflush(stream);
        const QByteArray crlf = QByteArray(bytes).replace("\n", "\r\n");
        const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD written = 0;
        if (!WriteFile(h, crlf.constData(), static_cast<DWORD>(crlf.size()), &written, nullptr)
            || written != static_cast<DWORD>(crlf.size())) {
            errno = EIO;
            return false;
        }
        return true;
    }
#endif
    errno = 0;
    const size_t n = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    if (n != static_cast<size_t>(bytes.size()) || std::fflush(stream) != 0) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    return true;
}

void WriteConsoleLine(std::FILE *stream, const QString &text)
{
    WriteConsoleBytes(stream, ConsoleLine(text));
}

} // namespace kt
