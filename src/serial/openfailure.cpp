#include "serial/qtserialio.h"
#include "serial/portprobe.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPort>

namespace kt {

OpenFailure classifyOpenFailure(const QString &path, int qtError)
{
    const QFileInfo node(path);
    if (qtError == QSerialPort::DeviceNotFoundError || !node.exists())
        return {OpenFailure::Missing, {}};
    if (!IsSerialDevice(path))
        return {OpenFailure::NotSerial, {}};
    if (qtError >= 0 && qtError != QSerialPort::PermissionError)
        return {OpenFailure::Other, {}};
    // Busy devices are also reported as permission errors; tell the two
    // apart by whether this user may open the node at all.
    if (node.isReadable() && node.isWritable())
        return {OpenFailure::Busy, {}};
    return {OpenFailure::NoPermission, node.group()};
}

QString describeOpenFailure(const QString &path, int qtError, const QString &qtErrorText)
{
    return ClassifyRefusedOpen(path, qtError, qtErrorText, NodeFactsOf(path)).reason;
}

QString describeOpenFailureEnglish(const QString &path)
{
    const OpenFailure f = classifyOpenFailure(path, -1);
    switch (f.kind) {
    case OpenFailure::Missing:
        return QStringLiteral("%1: no such device").arg(path);
    case OpenFailure::NotSerial:
        return QStringLiteral("%1: not a serial device").arg(path);
    case OpenFailure::NoPermission:
        if (!f.group.isEmpty())
            return QStringLiteral("%1: permission denied (the device belongs to group %2; run\n"
                                  "  sudo usermod -aG %2 $USER\nand log in again)")
                .arg(path, f.group);
        return QStringLiteral("%1: permission denied").arg(path);
    case OpenFailure::Busy:
    case OpenFailure::Other:
        break;
    }
    return QStringLiteral("%1: in use by another program, or refused by the system").arg(path);
}

} // namespace kt
