#include "serial/qtserialio.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPort>

namespace kt {

OpenFailure classifyOpenFailure(const QString &path, int qtError)
{
    const QFileInfo node(path);
    if (qtError == QSerialPort::DeviceNotFoundError || !node.exists())
        return {OpenFailure::Missing, {}};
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
    const OpenFailure f = classifyOpenFailure(path, qtError);
    switch (f.kind) {
    case OpenFailure::Missing:
        return QCoreApplication::translate("serial", "%1: 设备不存在 (%2)").arg(path, qtErrorText);
    case OpenFailure::Busy:
        return QCoreApplication::translate("serial", "%1: 设备被其他程序占用 (%2)").arg(path, qtErrorText);
    case OpenFailure::NoPermission:
        if (!f.group.isEmpty())
            return QCoreApplication::translate("serial", "%1: 没有访问权限 (设备属于用户组 %2; 执行 sudo usermod -aG %2 $USER 后重新登录)")
                .arg(path, f.group);
        return QCoreApplication::translate("serial", "%1: 没有访问权限 (%2)").arg(path, qtErrorText);
    case OpenFailure::Other:
        break;
    }
    return QStringLiteral("%1: %2").arg(path, qtErrorText);
}

QString describeOpenFailureEnglish(const QString &path)
{
    const OpenFailure f = classifyOpenFailure(path, -1);
    switch (f.kind) {
    case OpenFailure::Missing:
        return QStringLiteral("%1: no such device").arg(path);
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
