/*
 * Finds the entries of a port map that cannot be used as written, or that repeat a number, and
 * words each finding for the user. One shared check judges both the pieces of the environment
 * variable and the lines of the ports file, and appends its findings in the order read. No map is
 * changed here: PortMap parses the same sources on its own, so a change to its rules has to be
 * followed here.
 */
#include "serial/portmapcheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include "serial/portmap.h"
#include "serial/sio.h"

namespace kt {

namespace {

// One "number=device" entry checked as the map reads it; with `comPrefix`
// the number may be written "COM3" as well as "3".
void CheckEntry(const QString &source, int line, const QString &entry, bool comPrefix,
                QMap<int, int> &seen, QVector<PortMapProblem> &out)
{
    PortMapProblem p;
    p.source = source;
    p.line = line;
    p.entry = entry;
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    // Only a missing sign ends here. "=/dev/x" has it at 0, which leaves an empty number and is
    // reported as NotANumber below.
    if (eq < 0) {
        p.why = PortMapProblem::NoEquals;
        out << p;
        return;
    }
    QString number = entry.left(eq).trimmed();
    if (comPrefix && number.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        number = number.mid(3);
    // At most nine digits keep toInt from overflowing: 999999999 still fits an int. A sign, or the
    // space left in "COM 3", fails the match.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(number).hasMatch()) {
        p.why = PortMapProblem::NotANumber;
        out << p;
        return;
    }
    const int n = number.toInt();
    if (n < 1 || n > kMaxPortNumber) {
        p.why = PortMapProblem::OutOfRange;
        out << p;
        return;
    }
    if (entry.mid(eq + 1).trimmed().isEmpty()) {
        p.why = PortMapProblem::NoDevice;
        out << p;
        return;
    }
    if (seen.contains(n)) {
        p.why = PortMapProblem::Duplicate;
        p.firstLine = seen.value(n);
        out << p;
    }
    seen.insert(n, line);
}

QString Where(const PortMapProblem &p, bool english)
{
    // The source string also tells the two kinds apart, so CheckPortSpec has to pass exactly this
    // spelling.
    if (p.source == QLatin1String("KTSETUP_PORTS"))
        return english ? QStringLiteral("KTSETUP_PORTS, entry %1").arg(p.line)
                       : QCoreApplication::translate("serial", "KTSETUP_PORTS 第 %1 项").arg(p.line);
    return english ? QStringLiteral("%1, line %2").arg(p.source).arg(p.line)
                   : QCoreApplication::translate("serial", "%1 第 %2 行").arg(p.source).arg(p.line);
}

} // namespace

QVector<PortMapProblem> CheckPortSpec(const QString &spec)
{
    QVector<PortMapProblem> out;
    if (spec.trimmed().compare(QLatin1String(kNoPortsSpec), Qt::CaseInsensitive) == 0)
        return out;
    QMap<int, int> seen;
    const QStringList entries = spec.split(QLatin1Char(';'));
    int index = 0;
    for (const QString &entry : entries) {
        // Empty pieces are passed over before the count goes up: in "1=a;;x" the x is entry 2.
        if (entry.trimmed().isEmpty())
            continue;
        // The variable takes plain numbers ("3=/dev/ttyUSB0"), as the map reads it.
        CheckEntry(QStringLiteral("KTSETUP_PORTS"), ++index, entry.trimmed(), false, seen, out);
    }
    return out;
}

QVector<PortMapProblem> CheckPortsFile(const QString &path)
{
    QVector<PortMapProblem> out;
    QFile file(path);
    // A file that cannot be opened yields no problems, as it yields no ports in readPortsFile.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QMap<int, int> seen;
    int line = 0;
    while (!file.atEnd()) {
        // Counted before comments and blanks are skipped, so the number matches the line in the
        // file.
        ++line;
        const QString text = QFile::decodeName(file.readLine()).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(';'))
            || text.startsWith(QLatin1Char('[')))
            continue;
        CheckEntry(path, line, text, true, seen, out);
    }
    return out;
}

QVector<PortMapProblem> PortMapProblems()
{
    // A variable that is set, even to nothing, hides the file, as in PortMap::fromEnvironment.
    if (qEnvironmentVariableIsSet("KTSETUP_PORTS"))
        return CheckPortSpec(qEnvironmentVariable("KTSETUP_PORTS"));
    return CheckPortsFile(PortMap::portsFilePath());
}

QString DescribePortMapProblem(const PortMapProblem &p)
{
    QString why;
    switch (p.why) {
    case PortMapProblem::NoEquals: why = QStringLiteral("not NUMBER=DEVICE (no \"=\")"); break;
    case PortMapProblem::NotANumber: why = QStringLiteral("the port is not a number (COM3=... or 3=...)"); break;
    case PortMapProblem::OutOfRange: why = QStringLiteral("the number must be 1 to %1").arg(kMaxPortNumber); break;
    case PortMapProblem::NoDevice: why = QStringLiteral("no device after \"=\""); break;
    case PortMapProblem::Duplicate:
        why = QStringLiteral("the number was given before (%1); this later one is used")
                  .arg(p.source == QLatin1String("KTSETUP_PORTS") ? QStringLiteral("entry %1").arg(p.firstLine)
                                                                    : QStringLiteral("line %1").arg(p.firstLine));
        break;
    }
    // One arg call fills all three places at once, so a "%1" inside the user's entry stays as
    // typed.
    return QStringLiteral("%1: %2: %3").arg(Where(p, true), p.entry, why);
}

QString PortMapProblemText(const PortMapProblem &p)
{
    QString why;
    switch (p.why) {
    case PortMapProblem::NoEquals: why = QCoreApplication::translate("serial", "应为 编号=设备 (缺少 \"=\")"); break;
    case PortMapProblem::NotANumber: why = QCoreApplication::translate("serial", "串口编号不是数字"); break;
    case PortMapProblem::OutOfRange: why = QCoreApplication::translate("serial", "串口编号应为 1~%1").arg(kMaxPortNumber); break;
    case PortMapProblem::NoDevice: why = QCoreApplication::translate("serial", "\"=\" 后没有设备"); break;
    case PortMapProblem::Duplicate:
        why = QCoreApplication::translate("serial", "编号重复 (已在第 %1 处给出), 使用后者").arg(p.firstLine);
        break;
    }
    return QCoreApplication::translate("serial", "串口表无效: %1: %2: %3").arg(Where(p, false), p.entry, why);
}

} // namespace kt
