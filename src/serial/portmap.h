#pragma once
// Which device each port number (COM1 to COM<kMaxPortNumber>) stands for.
//
// If KTSETUP_PORTS is set ("1=/dev/ttyUSB0;3=/tmp/vport") it alone defines
// the ports; "none" (or an empty value) defines none. Windows' C runtime
// removes a variable that is set empty, so "none" is the spelling that
// works everywhere. Otherwise the entries COM<n>=<device> of the settings
// section "Ports" come first, and the devices the system reports fill the lowest free
// numbers in a stable order: on Linux USB adapters (ttyUSB*), then ttyACM*,
// then the rest, each by its number; on Windows COM<n> is COM<n>.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "serial/sio.h"

class QSettings;

namespace kt {

// The KTSETUP_PORTS value that stands for no ports at all.
inline constexpr char kNoPortsSpec[] = "none";

struct PortDevice {
    QString path;          // what QSerialPort opens (a path or a port name)
    QString description;   // as far as the system knows them
    QString manufacturer;
    QString vidPid;        // "0403:6001"
    QString serialNumber;
};

struct SystemPort {
    QString name;          // "ttyUSB0", "COM3"
    QString systemLocation;// "/dev/ttyUSB0", "\\\\.\\COM3"
    PortDevice device;
};

class PortMap
{
public:
    PortMap() = default;

    // The map for this run: environment, then settings, then the system.
    // Asking the system what it knows of each configured device (its
    // description, VID:PID) takes a look at every serial device it has,
    // about 20 ms here; a one-shot tool that only opens a path skips it.
    enum class Details { Read, Skip };

    static PortMap fromEnvironment(Details details = Details::Read);

    // The ports the user named (KTSETUP_PORTS, or the settings and
    // ports.conf), without asking the system which ports it has: what a
    // tool that opens one named port needs. Asking the system costs about
    // 14 ms and thousands of system calls over /sys.
    static PortMap userMap();

    // "1=/dev/ttyUSB0;3=/tmp/vport"; bad entries are skipped. kNoPortsSpec
    // gives the empty map without asking the system for its ports.
    static PortMap fromSpec(const QString &spec, Details details = Details::Read);

    // Settings entries first, then the system ports in the lowest free numbers.
    static PortMap build(const QMap<int, QString> &configured, QVector<SystemPort> system);

    // The stable order in which system ports take numbers.
    static void sortSystemPorts(QVector<SystemPort> &ports);

    static QMap<int, QString> readSettings(QSettings &settings);

    // The user's own port map: ports.conf beside the settings file
    // (~/.config/ktsetup/ports.conf on Linux). The program only reads it, so
    // what the user wrote there (comments, order, spacing) stays as written.
    // Lines "COM5=/dev/ttyUSB0" (or "5=..."); "#" and ";" begin comments;
    // "[Ports]" and other section lines are ignored.
    static QString portsFilePath();
    static QMap<int, QString> readPortsFile(const QString &path);

    void set(int number, const PortDevice &device);
    bool contains(int number) const { return m_ports.contains(number); }
    PortDevice device(int number) const { return m_ports.value(number); }
    QList<int> numbers() const { return m_ports.keys(); }

    // Multi-line text for the port list's tooltip: path, then what the
    // system knows of the device.
    QString describe(int number) const;

private:
    QMap<int, PortDevice> m_ports;
};

} // namespace kt
