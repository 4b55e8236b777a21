#include "serial/portmap.h"

#include "serial/usersettings.h"

#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSettings>
#include <algorithm>

namespace kt {

namespace {

PortDevice deviceOf(const QSerialPortInfo &info)
{
    PortDevice dev;
    dev.path = info.systemLocation();
    dev.description = info.description();
    dev.manufacturer = info.manufacturer();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        dev.vidPid = QStringLiteral("%1:%2")
                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
    dev.serialNumber = info.serialNumber();
    return dev;
}

// The serial ports the system reports, with what it knows of each.
QVector<SystemPort> reportedPorts()
{
    QVector<SystemPort> system;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        SystemPort p;
        p.name = info.portName();
        p.systemLocation = info.systemLocation();
        p.device = deviceOf(info);
        system << p;
    }
    return system;
}

// The file a path names once symlinks are followed, so that
// /dev/serial/by-id/usb-FTDI-... and /dev/ttyUSB0 compare equal. A path that
// names no file (a Windows port name, a device since unplugged) stands for
// itself.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// Whether the system port `p` is the device that `path` names.
bool sameDevice(const SystemPort &p, const QString &path)
{
    return p.name == path || canonical(p.systemLocation) == canonical(path);
}

// What the system knows of `path` among the ports it reports; the path
// alone when it reports no such port (a pty).
PortDevice infoFor(const QString &path, const QVector<SystemPort> &system)
{
    PortDevice dev;
    for (const SystemPort &p : system) {
        if (sameDevice(p, path)) {
            dev = p.device;
            break;
        }
    }
    dev.path = path;
    return dev;
}

// Sort key: family first (USB adapters, then ACM modems, then the rest),
// then the trailing number, then the name.
struct Key {
    int family;
    long number;
    QString name;
    bool operator<(const Key &o) const
    {
        if (family != o.family) return family < o.family;
        if (number != o.number) return number < o.number;
        return name < o.name;
    }
};

Key keyOf(const QString &name)
{
    static const QRegularExpression trailing(QStringLiteral("(\\d+)$"));
    const auto m = trailing.match(name);
    const long number = m.hasMatch() ? m.captured(1).toLong() : -1;
    int family = 2;
    if (name.startsWith(QLatin1String("ttyUSB")))
        family = 0;
    else if (name.startsWith(QLatin1String("ttyACM")))
        family = 1;
    return {family, number, name};
}

int windowsComNumber(const QString &name)
{
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool validNumber(int n) { return n >= 1 && n <= kMaxPortNumber; }

} // namespace

void PortMap::set(int number, const PortDevice &device)
{
    if (validNumber(number))
        m_ports.insert(number, device);
}

PortMap PortMap::fromSpec(const QString &spec, Details details)
{
    PortMap map;
    if (spec.trimmed().compare(QLatin1String(kNoPortsSpec), Qt::CaseInsensitive) == 0)
        return map;
    const QStringList entries = spec.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QVector<SystemPort> system =
        details == Details::Read && !entries.isEmpty() ? reportedPorts() : QVector<SystemPort>();
    for (const QString &entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        bool ok = false;
        const int n = entry.left(eq).trimmed().toInt(&ok);
        const QString path = entry.mid(eq + 1).trimmed();
        if (!ok || !validNumber(n) || path.isEmpty())
            continue;
        map.set(n, infoFor(path, system));
    }
    return map;
}

QMap<int, QString> PortMap::readSettings(QSettings &settings)
{
    QMap<int, QString> out;
    settings.beginGroup(QStringLiteral("Ports"));
    const QStringList keys = settings.childKeys();
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (const QString &key : keys) {
        const auto m = com.match(key);
        if (!m.hasMatch())
            continue;
        const int n = m.captured(1).toInt();
        const QString path = settings.value(key).toString().trimmed();
        if (validNumber(n) && !path.isEmpty())
            out.insert(n, path);
    }
    settings.endGroup();
    return out;
}

QString PortMap::portsFilePath()
{
    // Beside the settings file on every system (on Windows the settings
    // live in the registry; the folder is then %APPDATA%\ktsetup).
    const QSettings ini(QSettings::IniFormat, QSettings::UserScope, AppName(), AppName());
    return QFileInfo(ini.fileName()).absolutePath() + QStringLiteral("/ports.conf");
}

QMap<int, QString> PortMap::readPortsFile(const QString &path)
{
    QMap<int, QString> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression entry(QStringLiteral("^\\s*(?:COM)?(\\d{1,3})\\s*=\\s*(.*?)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    while (!file.atEnd()) {
        // Device names are the system's bytes: read as the system names files.
        QString line = QFile::decodeName(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const auto m = entry.match(line);
        if (!m.hasMatch())
            continue;
        const int n = m.captured(1).toInt();
        const QString device = m.captured(2);
        if (validNumber(n) && !device.isEmpty())
            out.insert(n, device);
    }
    return out;
}

void PortMap::sortSystemPorts(QVector<SystemPort> &ports)
{
    std::stable_sort(ports.begin(), ports.end(), [](const SystemPort &a, const SystemPort &b) {
        return keyOf(a.name) < keyOf(b.name);
    });
}

PortMap PortMap::build(const QMap<int, QString> &configured, QVector<SystemPort> system)
{
    PortMap map;
    for (auto it = configured.cbegin(); it != configured.cend(); ++it)
        map.set(it.key(), infoFor(it.value(), system));
    // A system port already named in the settings, directly or through a
    // symlink, keeps only that number.
    system.erase(std::remove_if(system.begin(), system.end(),
                                [&](const SystemPort &p) {
                                    return std::any_of(configured.cbegin(), configured.cend(),
                                                       [&](const QString &path) {
                                                           return sameDevice(p, path);
                                                       });
                                }),
                 system.end());

    // On Windows a COM<n> port keeps its own number where that is free.
    QVector<SystemPort> rest;
    for (const SystemPort &p : system) {
        const int n = windowsComNumber(p.name);
        if (validNumber(n) && !map.contains(n))
            map.set(n, p.device);
        else
            rest << p;
    }
    sortSystemPorts(rest);
    int next = 1;
    for (const SystemPort &p : rest) {
        while (next <= kMaxPortNumber && map.contains(next))
            ++next;
        if (next > kMaxPortNumber)
            break;
        map.set(next, p.device);
    }
    return map;
}

namespace {
// The settings' old [Ports] section is still read; for a number both name,
// ports.conf wins.
QMap<int, QString> configuredPorts()
{
    QSettings settings = UserSettings();
    QMap<int, QString> configured = PortMap::readSettings(settings);
    const QMap<int, QString> own = PortMap::readPortsFile(PortMap::portsFilePath());
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        configured.insert(it.key(), it.value());
    return configured;
}
} // namespace

PortMap PortMap::fromEnvironment(Details details)
{
    if (qEnvironmentVariableIsSet("KTSETUP_PORTS"))
        return fromSpec(qEnvironmentVariable("KTSETUP_PORTS"), details);
    return build(configuredPorts(), reportedPorts());
}

PortMap PortMap::userMap()
{
    if (qEnvironmentVariableIsSet("KTSETUP_PORTS"))
        return fromSpec(qEnvironmentVariable("KTSETUP_PORTS"), Details::Skip);
    return build(configuredPorts(), {});
}

QString PortMap::describe(int number) const
{
    if (!m_ports.contains(number))
        return {};
    const PortDevice d = m_ports.value(number);
    QStringList lines{d.path};
    if (!d.description.isEmpty()) lines << d.description;
    if (!d.manufacturer.isEmpty()) lines << d.manufacturer;
    if (!d.vidPid.isEmpty()) lines << QStringLiteral("VID:PID %1").arg(d.vidPid);
    if (!d.serialNumber.isEmpty()) lines << QStringLiteral("S/N %1").arg(d.serialNumber);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kt
