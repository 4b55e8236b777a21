#pragma once
// What is wrong with the lines of the user's port map (KTSETUP_PORTS, or
// ports.conf and the settings' [Ports] section). The map itself skips such
// lines; these say which and why, once at start, so that a port that is
// missing from the list can be traced to the line that meant it.
#include <QString>
#include <QVector>

namespace kt {

struct PortMapProblem
{
    enum Why {
        NoEquals,     // "COM3 /dev/ttyUSB0": no "="
        NotANumber,   // "COMx=/dev/ttyUSB0", "abc=..."
        OutOfRange,   // "COM0=", "COM101=": outside 1..kMaxPortNumber
        NoDevice,     // "COM3=": nothing after "="
        Duplicate,    // a number given again; the later line is used
    };
    QString source;   // "KTSETUP_PORTS", or the file's path
    int line = 0;     // the line of the file, or the entry of the variable (1-based)
    QString entry;    // the line as written
    Why why = NoEquals;
    int firstLine = 0;// Duplicate: where the number was first given
};

// The entries of a KTSETUP_PORTS value ("1=/dev/ttyUSB0;3=/tmp/vport").
QVector<PortMapProblem> CheckPortSpec(const QString &spec);
// The lines of a ports.conf file; none when it does not exist.
QVector<PortMapProblem> CheckPortsFile(const QString &path);
// Those of the map this run uses: KTSETUP_PORTS when set, else ports.conf.
QVector<PortMapProblem> PortMapProblems();

// "ports.conf, line 3: COM0=/dev/ttyUSB0: the number must be 1 to 100", in
// English for ktctl, and for the window's monitor.
QString DescribePortMapProblem(const PortMapProblem &p);
QString PortMapProblemText(const PortMapProblem &p);

} // namespace kt
