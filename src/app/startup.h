#pragma once
// What the program does before its first window: the options that need no
// display (--help, --version), and the check that there is a display at all,
// made before QApplication, whose platform plugin would otherwise abort the
// process with a message about plugins.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;
class QCoreApplication;

namespace kt {

// The program's own options, the same for the early look and the full check.
void AddProgramOptions(QCommandLineParser &parser);

// --help or --version on the command line: printed on standard output, and
// the exit status to end with. Otherwise nothing. Needs no display.
std::optional<int> AnswerInformationOptions(int argc, char **argv);

// Once the application exists: shows the interface in the language of
// --lang (else the saved one, else Chinese) and refuses what is not an
// option of the program or of Qt. The exit status to end with if the
// command line is wrong, otherwise nothing.
std::optional<int> SetUpFromOptions(QCoreApplication &app);

// Why no window can open with these arguments and this environment, in
// English and Chinese, or empty when a display is there (or the platform
// needs none, as offscreen). Only the X11 and Wayland platforms are judged.
QString NoDisplayReason(const QStringList &arguments, const QProcessEnvironment &environment);

} // namespace kt
