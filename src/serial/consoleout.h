#pragma once
// Text for the terminal or console a command-line program writes to.
//
// The program's texts are Unicode ("25.3 °C"); what reaches the reader must
// be UTF-8 bytes. A POSIX terminal takes them as they are. A Windows
// console shows bytes through its output code page (the system's ANSI or OEM
// page by default, where "°" is not the byte pair C2 B0), so for a console
// the page is switched to UTF-8 for the program's run and put back at its
// end. A redirected stream (a file, a pipe) gets the same UTF-8 bytes and
// no code page is touched.
#include <QByteArray>
#include <QString>
#include <cstdio>

namespace kt {

// Whether `stream` (stdout or stderr) is a console or terminal, as opposed
// to a file or a pipe.
bool IsConsole(std::FILE *stream);

// Makes the consoles among stdout and stderr show UTF-8; call once at start.
// Returns whether a console's output code page was changed.
bool PrepareConsoleOutput();

// `text` and a line end as the bytes written, UTF-8.
QByteArray ConsoleLine(const QString &text);

// Writes `bytes` (UTF-8) to `stream` and flushes it. Returns whether all of
// them were written; on failure errno says why (EIO where the system gave
// no reason). A Windows console gets them past the C runtime, line ends as
// CR LF.
bool WriteConsoleBytes(std::FILE *stream, const QByteArray &bytes);

// Writes `text` and a line end to `stream` and flushes it.
void WriteConsoleLine(std::FILE *stream, const QString &text);

} // namespace kt
