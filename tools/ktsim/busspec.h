#pragma once
// A module of a simulated bus written as words: the names of ktsim's options
// for one module, "key=value" or a bare flag ("address=3 baud=19200
// live=-250 silent"). The same words describe the single module of the
// command line, each --module, and each line of a bus file.
#include "ktsim/ptyline.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kt::sim {

// One module option: its name, what it takes, and what it does.
struct ModuleWord
{
    const char *name;
    const char *valueName;  // nullptr: a flag
    const char *help;
};
// Every module option, in the order --help lists them.
const std::vector<ModuleWord> &ModuleWords();

// Applies `words` in order over `module`; false, with *error naming the word
// and what it wants, on an unknown word or a value out of range.
bool ApplyModuleWords(const QStringList &words, BusModule &module, QString *error);

// The words of a --module value or of a bus file line: separated by commas
// or blanks; '#' starts a comment that runs to the end of the line.
QStringList SplitModuleSpec(const QString &text);

// A bus file: one module per line, its words over `defaults`; blank and
// comment lines skipped. False with *error ("FILE:LINE: ...") on the first
// bad line or when the file cannot be read or holds no module.
bool ReadBusFile(const QString &path, const BusModule &defaults, std::vector<BusModule> &modules, QString *error);

} // namespace kt::sim
