// Port numbers to devices: environment, settings, system order.
#include <QSettings>
#include <QTemporaryDir>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "serial/netport.h"
#include "serial/portmap.h"

using namespace kt;

namespace {
// Makes a port as the system would list it, with systemLocation and device.path alike: "ttyS1"
// becomes /dev/ttyS1, while "COM7" stays COM7 because Windows names carry no folder. Description
// and IDs stay unset.
SystemPort sys(const QString &name)
{
    SystemPort p;
    p.name = name;
    p.systemLocation = name.startsWith(QLatin1String("COM")) ? name : QStringLiteral("/dev/") + name;
    p.device.path = p.systemLocation;
    return p;
}
// Flattens a map to "number=path" strings in the order numbers() gives, so one comparison checks
// the numbers, the devices and their order together.
QStringList layout(const PortMap &m)
{
    QStringList out;
    for (int n : m.numbers())
        out << QStringLiteral("%1=%2").arg(n).arg(m.device(n).path);
    return out;
}
} // namespace

// Checks how a port map comes about: parsed from a spec string, read from ports.conf or settings,
// or built from configured entries plus the ports the system lists. Most results go through
// layout() and are compared as text. Methods ending in _data supply the rows for the method of the
// same name, which QtTest runs once per row. The methods that go through fromEnvironment work on
// KTSETUP_PORTS, which the whole process shares, so they set it themselves and write the earlier
// value back before comparing.
class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void spec_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two entries") << "1=/dev/ttyUSB0;3=/tmp/vport"
                                     << QStringList{"1=/dev/ttyUSB0", "3=/tmp/vport"};
        QTest::newRow("empty: no ports") << "" << QStringList{};
        QTest::newRow("none: no ports") << "none" << QStringList{};
        QTest::newRow("None, spaced: no ports") << " None " << QStringList{};
        // "none" empties the map only when it is the whole spec. Here it is an entry without "=",
        // dropped like any other bad one, and port 2 survives.
        QTest::newRow("none beside an entry is a bad entry")
            << "none;2=/dev/ttyUSB0" << QStringList{"2=/dev/ttyUSB0"};
        // Each bad entry falls alone: 0 and 101 are out of range, x is no number, "5=" has no
        // path, "=/d" has no number, and the doubled semicolons leave empty entries. Only 7
        // remains.
        QTest::newRow("bad entries skipped")
            << "0=/a;101=/b;x=/c;5=;=/d;7=/dev/ok;;" << QStringList{"7=/dev/ok"};
        QTest::newRow("spaces trimmed") << " 2 = /dev/pts/4 " << QStringList{"2=/dev/pts/4"};
        QTest::newRow("serial servers by address")
            << "1=tcp://127.0.0.1:4001;2=rfc2217://[::1]:2217"
            << QStringList{"1=tcp://127.0.0.1:4001", "2=rfc2217://[::1]:2217"};
    }

    // Names of serial device servers: what each stands for, and which are
    // malformed (a network name all the same, never a file).
    void netPortNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("looksLikeOne");
        QTest::newRow("raw TCP by address") << "tcp://192.168.10.20:4001" << int(NetPort::RawTcp) << "192.168.10.20" << 4001 << true;
        QTest::newRow("RFC 2217 by name") << "rfc2217://cabinet-3.plant.example:2217" << int(NetPort::Rfc2217)
                                          << "cabinet-3.plant.example" << 2217 << true;
        QTest::newRow("IPv6 in brackets") << "rfc2217://[fe80::1]:2217" << int(NetPort::Rfc2217) << "fe80::1" << 2217 << true;
        // The scheme matches in either case and a bare slash after the port is accepted; the row
        // with a real path after the port shows where that leniency ends.
        QTest::newRow("scheme in capitals, trailing slash") << "TCP://host:1/" << int(NetPort::RawTcp) << "host" << 1 << true;
        QTest::newRow("no port") << "tcp://host" << int(NetPort::None) << "" << 0 << true;
        QTest::newRow("port 0") << "tcp://host:0" << int(NetPort::None) << "" << 0 << true;
        // 65535 is the highest TCP port. The number has to be checked before it is narrowed to 16
        // bits, where 65536 would wrap to 0.
        QTest::newRow("port past 65535") << "tcp://host:65536" << int(NetPort::None) << "" << 0 << true;
        QTest::newRow("a path after the port") << "rfc2217://host:2217/dev/ttyS0" << int(NetPort::None) << "" << 0 << true;
        QTest::newRow("no host") << "rfc2217://:2217" << int(NetPort::None) << "" << 0 << true;
        QTest::newRow("a device") << "/dev/ttyUSB0" << int(NetPort::None) << "" << 0 << false;
        QTest::newRow("another scheme") << "telnet://host:23" << int(NetPort::None) << "" << 0 << false;
    }
    void netPortNames()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, looksLikeOne);
        const NetPort p = ParseNetPort(name);
        QCOMPARE(int(p.kind), kind);
        QCOMPARE(p.host, host);
        QCOMPARE(int(p.port), port);
        QCOMPARE(LooksLikeNetPort(name), looksLikeOne);
        // Only a well-formed raw TCP name reports that it cannot set the rate. Devices, RFC 2217
        // names and malformed names, whose kind is None, all expect true.
        QCOMPARE(PortSetsRate(name), kind != int(NetPort::RawTcp));
    }
    void spec()
    {
        QFETCH(QString, spec);
        QFETCH(QStringList, expected);
        QCOMPARE(layout(PortMap::fromSpec(spec)), expected);
    }

    // USB adapters come first, then ACM devices, then the ttyS ports, numbered from 1 without
    // gaps. Within a family the trailing digits compare as a number: ttyUSB2 precedes ttyUSB10,
    // which plain text order would reverse.
    void systemOrder()
    {
        const QVector<SystemPort> system{sys("ttyS1"), sys("ttyACM0"), sys("ttyUSB10"),
                                         sys("ttyS0"), sys("ttyUSB2"), sys("ttyACM1")};
        QCOMPARE(layout(PortMap::build({}, system)),
                 (QStringList{"1=/dev/ttyUSB2", "2=/dev/ttyUSB10", "3=/dev/ttyACM0",
                              "4=/dev/ttyACM1", "5=/dev/ttyS0", "6=/dev/ttyS1"}));
    }

    void settingsComeFirst()
    {
        // /tmp/vport is not among the system's ports and keeps number 1 all the same: a configured
        // entry needs no match there.
        const QMap<int, QString> configured{{1, "/tmp/vport"}, {3, "/dev/ttyUSB1"}};
        const QVector<SystemPort> system{sys("ttyUSB0"), sys("ttyUSB1"), sys("ttyACM0")};
        // ttyUSB1 keeps its configured number; the others fill 2 and 4.
        QCOMPARE(layout(PortMap::build(configured, system)),
                 (QStringList{"1=/tmp/vport", "2=/dev/ttyUSB0", "3=/dev/ttyUSB1",
                              "4=/dev/ttyACM0"}));
    }

    // A configured symlink (/dev/serial/by-id/...) and the device the system
    // reports under its own name are one port: one number, and that number's
    // tooltip carries what the system knows of the device.
    void configuredAliasIsTheSystemPort_data()
    {
        QTest::addColumn<QString>("alias"); // relative to the temp folder
        QTest::newRow("symlink") << "by-id/usb-FTDI_FT232R_A1B2C3-if00-port0";
        // Two hops, by-path to by-id to ttyUSB0, so following a single link would not reach the
        // device.
        QTest::newRow("symlink to a symlink") << "by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
        // by-id is a real folder here, so ".." leads back to the temp folder and the path ends at
        // ttyUSB0 without passing through a link.
        QTest::newRow("path through ..") << "by-id/../ttyUSB0";
    }
    void configuredAliasIsTheSystemPort()
    {
        QFETCH(QString, alias);
#ifdef Q_OS_WIN
        // QFile::link makes a shortcut there, which no device path goes through.
        if (alias.startsWith(QLatin1String("by-")) && !alias.contains(QLatin1String("..")))
            QSKIP("device symlinks are a POSIX matter");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString device = dir.filePath("ttyUSB0");
        const QString byId = dir.filePath("by-id/usb-FTDI_FT232R_A1B2C3-if00-port0");
        // The folders must exist before the links are made, since QFile::link creates no parent
        // folders.
        QVERIFY(QDir(dir.path()).mkpath("by-id"));
        QVERIFY(QDir(dir.path()).mkpath("by-path"));
        // An empty regular file plays the device: this test compares paths and descriptions and
        // never opens the port.
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QFile::link(device, byId));
        QVERIFY(QFile::link(byId, dir.filePath("by-path/pci-0000:00:14.0-usb-0:2:1.0-port0")));

        // Filled by hand because sys() would place the device under /dev/ and leave the
        // description empty.
        SystemPort p;
        p.name = "ttyUSB0";
        p.systemLocation = device;
        p.device.path = device;
        p.device.description = "FT232R USB UART";
        const QString path = dir.filePath(alias);
        // Number 3 is configured through the alias and absorbs ttyUSB0. That leaves ttyACM0 as the
        // only port to be numbered, and it takes the lowest free number, 1.
        const PortMap m = PortMap::build({{3, path}}, {p, sys("ttyACM0")});
        // The configured path is what gets opened; ttyUSB0 takes no number of its own.
        QCOMPARE(layout(m), (QStringList{"1=/dev/ttyACM0", QStringLiteral("3=") + path}));
        // The first line is the configured alias, not the device it resolves to; the description
        // comes from the system's entry. With no vidPid set, no third line appears.
        QCOMPARE(m.describe(3), path + QStringLiteral("\nFT232R USB UART"));
    }

    // A COM name brings its own number, so COM7 stays 7 although it is listed first, and the gaps
    // are not filled as they are for tty names.
    void windowsComKeepsItsNumber()
    {
        const QVector<SystemPort> system{sys("COM7"), sys("COM3")};
        QCOMPARE(layout(PortMap::build({}, system)), (QStringList{"3=COM3", "7=COM7"}));
    }

    // The user's own file, read as written; the program never writes it.
    void portsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ports.conf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("# my adapters\n"
                "[Ports]\n"
                "COM5=/dev/serial/by-id/usb-FTDI-if00-port0   ; the blue one\n"
                "  7 = /dev/ttyACM0\n"
                "com9=/tmp/vport\n"
                "COM0=/dev/zero\n"
                "COM101=/dev/null\n"
                "nonsense\n"
                "COM8=\n"
                "COM11=rfc2217://cabinet-3.plant.example:2217\n");
        f.close();
        const auto m = PortMap::readPortsFile(path);
        // "COM5", a bare "7" and lower-case "com9" are all accepted as keys. COM0 and COM101 are
        // out of range, "nonsense" has no "=", and "COM8=" has no path, so those four lines are
        // dropped.
        QCOMPARE(m.keys(), (QList<int>{5, 7, 9, 11}));
        QCOMPARE(m.value(11), QStringLiteral("rfc2217://cabinet-3.plant.example:2217"));
        // A semicolon inside a value starts no comment: the rest of the line, inner spaces
        // included, belongs to the path.
        QCOMPARE(m.value(5), QStringLiteral("/dev/serial/by-id/usb-FTDI-if00-port0   ; the blue one"));
        QCOMPARE(m.value(7), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(m.value(9), QStringLiteral("/tmp/vport"));
        // A missing file is no error and reads as an empty map.
        QVERIFY(PortMap::readPortsFile(dir.filePath("missing.conf")).isEmpty());
        QVERIFY(PortMap::portsFilePath().endsWith(QStringLiteral("/ktsetup/ports.conf")));
    }

    // ports.conf and the settings' old [Ports] section are both read; for a
    // number both name, ports.conf wins; the file is left as it was.
    void portsFileWinsOverOldSection()
    {
        const QByteArray saved = qgetenv("KTSETUP_PORTS");
        // Unset rather than emptied: a variable that is set but empty already defines the map,
        // with no ports, and neither the file nor the settings would show.
        qunsetenv("KTSETUP_PORTS");
        {
            // COM5 is named in both places and COM6 only here, so the result shows that the two
            // sources are merged number by number, not that one replaces the other. The sync
            // writes the values out before fromEnvironment looks for them.
            QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
            s.clear();
            s.setValue("Ports/COM5", "/tmp/old5");
            s.setValue("Ports/COM6", "/tmp/old6");
            s.sync();
        }
        // Opening a file for writing does not create its folder, so that is made first.
        QDir().mkpath(QFileInfo(PortMap::portsFilePath()).absolutePath());
        QFile f(PortMap::portsFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray content = "# written by hand\nCOM5=/tmp/new5\n";
        f.write(content);
        f.close();
        const PortMap map = PortMap::fromEnvironment(PortMap::Details::Skip);
        // Done ahead of the comparisons, because a failed QCOMPARE returns from the method at once
        // and would skip it.
        qputenv("KTSETUP_PORTS", saved);
        QCOMPARE(map.device(5).path, QStringLiteral("/tmp/new5"));
        QCOMPARE(map.device(6).path, QStringLiteral("/tmp/old6"));
        // Compared byte for byte, comment line included, to prove that reading the map did not
        // rewrite the file.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        f.remove();
        QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).clear();
    }

    void readSettingsSkipsBadKeys()
    {
        QTemporaryDir dir;
        // An INI file in the temp folder keeps this test off the program's own settings.
        QSettings s(dir.filePath("k.ini"), QSettings::IniFormat);
        s.beginGroup("Ports");
        s.setValue("COM2", "/dev/ttyUSB0");
        s.setValue("COM0", "/dev/x");
        s.setValue("COM999", "/dev/y");
        s.setValue("Foo", "/dev/z");
        s.setValue("COM4", "");
        // Leaves the group so that readSettings gets the object at its root; inside it, "Ports/"
        // would be put before every key looked up.
        s.endGroup();
        const auto m = PortMap::readSettings(s);
        // Only COM2 passes: 0 and 999 are out of range, Foo is no COM name, and COM4 has an empty
        // path.
        QCOMPARE(m.keys(), (QList<int>{2}));
        QCOMPARE(m.value(2), QStringLiteral("/dev/ttyUSB0"));
    }

    // When the variable is set, its entries are the whole map: "4=/tmp/nowhere" gives that one
    // port, with none of the system's ports added. Set to nothing, it means no ports.
    void environmentAloneDefinesPorts_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one entry") << QByteArray("4=/tmp/nowhere") << QStringList{"4=/tmp/nowhere"};
        QTest::newRow("none") << QByteArray(kNoPortsSpec) << QStringList{};
        QTest::newRow("empty") << QByteArray("") << QStringList{};
    }
    void environmentAloneDefinesPorts()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, expected);
#ifdef Q_OS_WIN
        if (value.isEmpty())
            QSKIP("Windows' C runtime removes a variable set empty");
#endif
        const QByteArray before = qgetenv("KTSETUP_PORTS");
        qputenv("KTSETUP_PORTS", value);
        // Held in a variable so that the environment can be written again before QCOMPARE has a
        // chance to return early.
        const QStringList got = layout(PortMap::fromEnvironment());
        qputenv("KTSETUP_PORTS", before);
        QCOMPARE(got, expected);
    }

    void describeNamesThePath()
    {
        PortMap m;
        PortDevice d;
        d.path = "/dev/ttyUSB0";
        d.description = "FT232R USB UART";
        d.vidPid = "0403:6001";
        m.set(1, d);
        QCOMPARE(m.describe(1), QStringLiteral("/dev/ttyUSB0\nFT232R USB UART\nVID:PID 0403:6001"));
        // A number without a port yields an empty text.
        QVERIFY(m.describe(2).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
