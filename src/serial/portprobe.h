#pragma once
// What trying to open a port found, named for the user: the port works, there
// is no device, the user may not open it, another program holds it, or the
// system refused it for another reason. Every reason is written in Chinese
// and said through the translation system; the system's own text (in its
// language) follows in parentheses only where there is no word of ours for
// what it says.
#include <QString>
#include <QStringList>

namespace kt {

struct PortProbe
{
    enum State { Ok, Absent, Permission, Busy, NotSerial, Other };
    State state = Absent;
    QString device;   // the path behind the number
    QString why;      // the reason, in the user's language: "没有访问权限"; empty when Ok
                      // (the whole reason where the routines word only that)
    QString reason;   // the same after the device: "/dev/ttyUSB0: 没有访问权限"
    QString holder;   // Busy: the process holding the device, where /proc shows it
    QString group;    // Permission: the group that owns the node, where known
    QString systemText;   // the system's own words for a refusal, untranslated

    bool exists() const { return state != Absent; }
};

// The short mark the port list shows beside a port that cannot be opened:
// "不存在", "无权限", "被占用", "不是串口", "不可用"; empty for Ok.
QString PortProbeMark(PortProbe::State state);

// What decides how a refused open is explained, taken from the system by
// NodeFactsOf and passed in so that every case can be tested as any user.
struct NodeFacts
{
    bool exists = false;
    bool accessible = false;   // this user may read and write the node
    QString group;             // the group that owns the node
    QStringList holders;       // processes that have it open: "minicom (pid 1234)"
    bool serialDevice = true;  // false for a regular file, FIFO, folder, /dev/null
};
NodeFacts NodeFactsOf(const QString &path);

// Whether `path` is a terminal device (a serial port, a USB adapter, a
// pty): false for a regular file, a FIFO, a folder, or a character device
// that is no terminal (/dev/null). Where the system cannot tell (a node this
// user may not open, a system without such nodes) it is taken as one.
bool IsSerialDevice(const QString &path);

// The processes that hold `path` open, from <procRoot>/<pid>/fd/*: their
// name and pid. Processes whose descriptors this user may not read are not
// seen.
QStringList ProcessesHolding(const QString &path, const QString &procRoot = QStringLiteral("/proc"));

// The common system reasons in Chinese: "设备不存在", "没有访问权限", "设备已被打开",
// "输入/输出错误", "设备已移除"; anything else "系统拒绝 (<the system's text>)".
// `qtError` is a QSerialPort error code.
QString SystemReason(int qtError, const QString &systemText);

// A refused open of `path` classified and explained: "设备不存在", "不是串口设备",
// "没有访问权限" (with the usermod command where the node's group is known),
// "设备被其他程序占用" (and by whom, where /proc shows it), else the system's
// reason. The window says these; ktctl says their English.
PortProbe ClassifyRefusedOpen(const QString &path, int qtError, const QString &systemText, const NodeFacts &facts);

// A device that did not answer its open within `seconds`: unavailable.
PortProbe TimedOutOpen(const QString &path, double seconds);

} // namespace kt
