#include "serial/portprobe.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kt {

QString PortProbeMark(PortProbe::State state)
{
    switch (state) {
    case PortProbe::Permission: return QCoreApplication::translate("serial", "无权限");
    case PortProbe::Busy: return QCoreApplication::translate("serial", "被占用");
    case PortProbe::NotSerial: return QCoreApplication::translate("serial", "不是串口");
    case PortProbe::Absent: return QCoreApplication::translate("serial", "不存在");
    case PortProbe::Other: return QCoreApplication::translate("serial", "不可用");
    case PortProbe::Ok: break;
    }
    return {};
}

QStringList ProcessesHolding(const QString &path, const QString &procRoot)
{
    QStringList out;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return out;
    const QDir proc(procRoot);
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        const QStringList entries = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target)
                continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                                          : QString();
            if (name.isEmpty())
                name = QStringLiteral("?");
            out << QStringLiteral("%1 (pid %2)").arg(name, pid);
            break;
        }
    }
    return out;
}

bool IsSerialDevice(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return true;   // missing: said as missing, not as this
    if (!S_ISCHR(st.st_mode))
        return false;
    // A character device may still be no terminal (/dev/null, /dev/zero).
    // Opened without waiting and without becoming the controlling terminal;
    // one this user may not open is taken as a port.
    const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty;
#else
    Q_UNUSED(path);
    return true;
#endif
}

NodeFacts NodeFactsOf(const QString &path)
{
    NodeFacts f;
    const QFileInfo node(path);
    f.exists = node.exists();
    if (!f.exists)
        return f;
#ifdef Q_OS_UNIX
    // access() asks the system itself, with the user's groups as they are now.
    f.accessible = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
    f.holders = ProcessesHolding(path);
#else
    f.accessible = true;
#endif
    f.group = node.group();
    f.serialDevice = IsSerialDevice(path);
    return f;
}

QString SystemReason(int qtError, const QString &systemText)
{
    QString reason;
    bool known = true;
    switch (qtError) {
    case QSerialPort::DeviceNotFoundError: reason = QCoreApplication::translate("serial", "设备不存在"); break;
    case QSerialPort::PermissionError: reason = QCoreApplication::translate("serial", "没有访问权限"); break;
    case QSerialPort::OpenError: reason = QCoreApplication::translate("serial", "设备已被打开"); break;
    case QSerialPort::ResourceError: reason = QCoreApplication::translate("serial", "设备已移除"); break;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError: reason = QCoreApplication::translate("serial", "输入/输出错误"); break;
    case QSerialPort::UnsupportedOperationError: reason = QCoreApplication::translate("serial", "设备不支持该操作"); break;
    case QSerialPort::TimeoutError: reason = QCoreApplication::translate("serial", "操作超时"); break;
    default:
        reason = QCoreApplication::translate("serial", "系统拒绝");
        known = false;
        break;
    }
    // The system's own words (in its language, often English) only where
    // there is no Chinese for what went wrong.
    if (known || systemText.isEmpty())
        return reason;
    return reason + QStringLiteral(" (") + systemText + QLatin1Char(')');
}

namespace {

// A refusal: its state, its words, and the reason as lists and messages
// name it, after the device.
PortProbe &Refused(PortProbe &p, PortProbe::State state, const QString &why)
{
    p.state = state;
    p.why = why;
    p.reason = QStringLiteral("%1: %2").arg(p.device, why);
    return p;
}

} // namespace

PortProbe ClassifyRefusedOpen(const QString &path, int qtError, const QString &systemText, const NodeFacts &facts)
{
    PortProbe p;
    p.device = path;
    p.systemText = systemText;
    if (qtError == QSerialPort::DeviceNotFoundError || !facts.exists)
        return Refused(p, PortProbe::Absent, QCoreApplication::translate("serial", "设备不存在"));
    if (!facts.serialDevice)
        return Refused(p, PortProbe::NotSerial, QCoreApplication::translate("serial", "不是串口设备"));
    if (qtError == QSerialPort::PermissionError || qtError == QSerialPort::OpenError) {
        // The system says "permission" both for a node this user may not
        // open and for one that another program holds locked: tell them
        // apart by whether this user may open the node at all.
        if (!facts.accessible) {
            p.group = facts.group;
            return Refused(p, PortProbe::Permission,
                           facts.group.isEmpty()
                               ? QCoreApplication::translate("serial", "没有访问权限")
                               : QCoreApplication::translate("serial", "没有访问权限; 设备属于用户组 %1, 执行 sudo usermod -aG %1 $USER 后重新登录")
                                     .arg(facts.group));
        }
        p.holder = facts.holders.join(QStringLiteral(", "));
        return Refused(p, PortProbe::Busy,
                       p.holder.isEmpty() ? QCoreApplication::translate("serial", "设备被其他程序占用")
                                          : QCoreApplication::translate("serial", "设备被其他程序占用; 占用者: %1").arg(p.holder));
    }
    return Refused(p, PortProbe::Other, SystemReason(qtError, systemText));
}

PortProbe TimedOutOpen(const QString &path, double seconds)
{
    PortProbe p;
    p.device = path;
    p.systemText = QStringLiteral("no answer to the open within %1 s").arg(seconds);
    return Refused(p, PortProbe::Other,
                   QCoreApplication::translate("serial", "设备在 %1 秒内没有响应打开请求, 视为不可用").arg(seconds));
}

} // namespace kt
