#include "serial/qtserialio.h"

#include <QFileInfo>
#include <QSerialPort>

namespace kt {

QString describeOpenFailure(const QString &path, int qtError, const QString &qtErrorText)
{
    const QFileInfo node(path);
    if (qtError == QSerialPort::DeviceNotFoundError || !node.exists())
        return QStringLiteral("%1: 设备不存在 (%2)").arg(path, qtErrorText);
    if (qtError == QSerialPort::PermissionError) {
        // Busy devices are also reported as permission errors; tell the two
        // apart by whether this user may open the node at all.
        if (node.isReadable() && node.isWritable())
            return QStringLiteral("%1: 设备被其他程序占用 (%2)").arg(path, qtErrorText);
        const QString group = node.group();
        if (!group.isEmpty())
            return QStringLiteral("%1: 没有访问权限 (设备属于用户组 %2; 执行 sudo usermod -aG %2 $USER 后重新登录)")
                .arg(path, group);
        return QStringLiteral("%1: 没有访问权限 (%2)").arg(path, qtErrorText);
    }
    return QStringLiteral("%1: %2").arg(path, qtErrorText);
}

} // namespace kt
