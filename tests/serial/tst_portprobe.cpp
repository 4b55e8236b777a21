// Why a port cannot be opened, named: the classification of refused opens
// (for any user, through the facts passed in) in the window's Chinese and
// ktctl's English, the system's reasons in Chinese, the holder of a busy device found in /proc, and real busy and
// permission-refused devices on ptys.
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "commission/english.h"
#include "serial/portprobe.h"
#include "serial/qtserialio.h"
#include "silentpty.h"

using namespace kt;

namespace {

// What `make` makes while the English catalogue is in, as ktctl says it.
template<typename Make>
auto InEnglish(Make make)
{
    [&] { QVERIFY(commission::UseEnglish()); }();
    const auto made = make();
    commission::UseChinese();
    return made;
}

} // namespace

class TestPortProbe : public QObject
{
    Q_OBJECT
private slots:
    // Each refusal in the window's words and, through the catalogue, in
    // ktctl's English; the reason names the device first.
    void classify_data()
    {
        QTest::addColumn<int>("qtError");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("holders");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("not in the dialout group")
            << int(QSerialPort::PermissionError) << true << false << "dialout" << QStringList{} << int(PortProbe::Permission)
            << "没有访问权限; 设备属于用户组 dialout, 执行 sudo usermod -aG dialout $USER 后重新登录"
            << "permission denied (the device belongs to group dialout; run sudo usermod -aG dialout $USER and log in again)";
        QTest::newRow("no permission, group unknown")
            << int(QSerialPort::PermissionError) << true << false << "" << QStringList{} << int(PortProbe::Permission)
            << "没有访问权限" << "permission denied";
        QTest::newRow("held by another program")
            << int(QSerialPort::PermissionError) << true << true << "dialout" << QStringList{"minicom (pid 4242)"}
            << int(PortProbe::Busy) << "设备被其他程序占用; 占用者: minicom (pid 4242)" << "in use by minicom (pid 4242)";
        QTest::newRow("held by two programs")
            << int(QSerialPort::PermissionError) << true << true << "dialout"
            << QStringList{"minicom (pid 4242)", "screen (pid 7)"} << int(PortProbe::Busy)
            << "设备被其他程序占用; 占用者: minicom (pid 4242), screen (pid 7)" << "in use by minicom (pid 4242), screen (pid 7)";
        QTest::newRow("held, holder not visible")
            << int(QSerialPort::PermissionError) << true << true << "dialout" << QStringList{} << int(PortProbe::Busy)
            << "设备被其他程序占用" << "in use by another program";
        QTest::newRow("already open")
            << int(QSerialPort::OpenError) << true << true << "dialout" << QStringList{} << int(PortProbe::Busy)
            << "设备被其他程序占用" << "in use by another program";
        QTest::newRow("no such device")
            << int(QSerialPort::DeviceNotFoundError) << false << false << "dialout" << QStringList{} << int(PortProbe::Absent)
            << "设备不存在" << "no such device";
        QTest::newRow("node gone before the error came")
            << int(QSerialPort::PermissionError) << false << false << "dialout" << QStringList{} << int(PortProbe::Absent)
            << "设备不存在" << "no such device";
        QTest::newRow("device gone")
            << int(QSerialPort::ResourceError) << true << true << "dialout" << QStringList{} << int(PortProbe::Other)
            << "设备已移除" << "device removed";
        QTest::newRow("unknown error, in the system's words")
            << int(QSerialPort::UnknownError) << true << true << "dialout" << QStringList{} << int(PortProbe::Other)
            << "系统拒绝 (Permission denied)" << "refused by the system (Permission denied)";
        QTest::newRow("not a serial device")
            << int(QSerialPort::UnknownError) << true << true << "dialout" << QStringList{"notserial"}
            << int(PortProbe::NotSerial) << "不是串口设备" << "not a serial device";
    }
    void classify()
    {
        QFETCH(int, qtError);
        QFETCH(bool, exists);
        QFETCH(bool, accessible);
        QFETCH(QString, group);
        QFETCH(QStringList, holders);
        QFETCH(int, state);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        NodeFacts facts;
        facts.exists = exists;
        facts.accessible = accessible;
        facts.group = group;
        facts.serialDevice = !holders.contains(QStringLiteral("notserial"));
        if (facts.serialDevice)
            facts.holders = holders;
        const auto classify = [&] {
            return ClassifyRefusedOpen(QStringLiteral("/dev/ttyUSB0"), qtError, QStringLiteral("Permission denied"), facts);
        };
        const PortProbe p = classify();
        QCOMPARE(int(p.state), state);
        QCOMPARE(p.device, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(p.why, chinese);
        QCOMPARE(p.reason, QStringLiteral("/dev/ttyUSB0: ") + chinese);
        QVERIFY(!p.why.contains(QLatin1Char('\n')));   // the monitor says it on one line
        const PortProbe inEnglish = InEnglish(classify);
        QCOMPARE(inEnglish.why, english);
        QCOMPARE(inEnglish.reason, QStringLiteral("/dev/ttyUSB0: ") + english);
    }

    // A device that did not answer its open in time, in both languages.
    void timedOutOpen()
    {
        const auto timedOut = [] { return TimedOutOpen(QStringLiteral("/dev/ttyS9"), 1.5); };
        const PortProbe p = timedOut();
        QCOMPARE(p.state, PortProbe::Other);
        QCOMPARE(p.reason, QStringLiteral("/dev/ttyS9: 设备在 1.5 秒内没有响应打开请求, 视为不可用"));
        QCOMPARE(InEnglish(timedOut).reason,
                 QStringLiteral("/dev/ttyS9: the device did not answer the open within 1.5 s; taken as unavailable"));
        QCOMPARE(PortProbeMark(p.state), QStringLiteral("不可用"));
    }

    void systemReasons_data()
    {
        QTest::addColumn<int>("qtError");
        QTest::addColumn<QString>("text");
        QTest::newRow("no permission") << int(QSerialPort::PermissionError) << "没有访问权限";
        QTest::newRow("no such device") << int(QSerialPort::DeviceNotFoundError) << "设备不存在";
        QTest::newRow("I/O error") << int(QSerialPort::ReadError) << "输入/输出错误";
        QTest::newRow("write error") << int(QSerialPort::WriteError) << "输入/输出错误";
        QTest::newRow("device gone") << int(QSerialPort::ResourceError) << "设备已移除";
        QTest::newRow("busy") << int(QSerialPort::OpenError) << "设备已被打开";
        // Only where there is no Chinese for it: the system's own words.
        QTest::newRow("unknown, in the system's words") << int(QSerialPort::UnknownError) << "系统拒绝 (sys)";
    }
    void systemReasons()
    {
        QFETCH(int, qtError);
        QFETCH(QString, text);
        QCOMPARE(SystemReason(qtError, QStringLiteral("sys")), text);
    }

    void holderFoundInProc()
    {
        kt::test::SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        QFile held(pty.slave);
        QVERIFY(held.open(QIODevice::ReadWrite));
        const QStringList holders = ProcessesHolding(pty.slave);
        QVERIFY2(holders.join(',').contains(QStringLiteral("(pid %1)").arg(::getpid())), qPrintable(holders.join(',')));
        QVERIFY(ProcessesHolding(QStringLiteral("/nonexistent/tty")).isEmpty());
    }

    // One program holds the pty; another sees it as busy, with the holder.
    void busyDevice()
    {
        kt::test::SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        QtSerialIo holder(PortMap::fromSpec("1=" + pty.slave, PortMap::Details::Skip));
        QCOMPARE(holder.sio_open(1), sio::kOk);
        QCOMPARE(holder.sio_probe(1).state, PortProbe::Ok);   // its own port: usable
        QtSerialIo other(PortMap::fromSpec("1=" + pty.slave, PortMap::Details::Skip));
        const PortProbe p = other.sio_probe(1);
        QCOMPARE(p.state, PortProbe::Busy);
        QVERIFY2(p.reason.contains(QStringLiteral("设备被其他程序占用")), qPrintable(p.reason));
        QVERIFY2(p.holder.contains(QStringLiteral("pid %1").arg(::getpid())), qPrintable(p.holder));
        QVERIFY(other.sio_open(1) != sio::kOk);
        QVERIFY2(other.sio_lasterror(1).contains(QStringLiteral("设备被其他程序占用")), qPrintable(other.sio_lasterror(1)));
    }

    // A symlink and the device it names are one device: opened under one
    // name, it is busy under the other.
    void symlinkAndTargetAreOneDevice()
    {
        kt::test::SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        QTemporaryDir dir;
        const QString link = dir.filePath("vport");
        QVERIFY(QFile::link(pty.slave, link));
        QtSerialIo first(PortMap::fromSpec("1=" + link, PortMap::Details::Skip));
        QCOMPARE(first.sio_open(1), sio::kOk);
        QtSerialIo second(PortMap::fromSpec("1=" + pty.slave, PortMap::Details::Skip));
        QVERIFY(second.sio_open(1) != sio::kOk);
        QCOMPARE(second.sio_probe(1).state, PortProbe::Busy);
        first.sio_close(1);
        QCOMPARE(second.sio_open(1), sio::kOk);
    }

    // What a path given as a port is: only a terminal device is one; the
    // open is refused as "not a serial device" in ktctl's words and the
    // window's alike.
    void serialDevices_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("serial");
        QTest::newRow("a pty") << "pty" << true;
        QTest::newRow("a regular file") << "file" << false;
        QTest::newRow("a FIFO") << "fifo" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("the null device") << "/dev/null" << false;
    }
    void serialDevices()
    {
        QFETCH(QString, kind);
        QFETCH(bool, serial);
        QTemporaryDir dir;
        kt::test::SilentPty pty;
        QString path = kind;
        if (kind == "pty") {
            path = pty.slave;
        } else if (kind == "file") {
            path = dir.filePath("file");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "fifo") {
            path = dir.filePath("fifo");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            path = dir.path();
        }
        QCOMPARE(IsSerialDevice(path), serial);
        if (serial)
            return;
        QtSerialIo io(PortMap::fromSpec("1=" + path, PortMap::Details::Skip));
        QVERIFY(io.sio_open(1) != sio::kOk);
        QCOMPARE(io.sio_lasterror(1), path + QStringLiteral(": 不是串口设备"));
        QCOMPARE(InEnglish([&] {
                     QtSerialIo refused(PortMap::fromSpec("1=" + path, PortMap::Details::Skip));
                     refused.sio_open(1);
                     return refused.sio_lasterror(1);
                 }),
                 path + QStringLiteral(": not a serial device"));
        const PortProbe p = io.sio_probe(1);
        QCOMPARE(p.state, PortProbe::NotSerial);
        QVERIFY2(p.reason.contains(QStringLiteral("不是串口设备")), qPrintable(p.reason));
        QCOMPARE(PortProbeMark(p.state), QStringLiteral("不是串口"));
    }

    // A device of the user's map that is not there stays in the port
    // list, marked missing, with the reason.
    void missingDeviceStaysListed()
    {
        kt::test::SilentPty a;
        QtSerialIo io(PortMap::fromSpec("1=" + a.slave + ";2=/nonexistent/ttyUSB9", PortMap::Details::Skip));
        const QVector<SurveyedPort> ports = io.sio_survey();
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports.at(1).number, 2);
        QCOMPARE(ports.at(1).probe.state, PortProbe::Absent);
        QVERIFY2(ports.at(1).probe.reason.contains(QStringLiteral("/nonexistent/ttyUSB9: 设备不存在")),
                 qPrintable(ports.at(1).probe.reason));
        QCOMPARE(PortProbeMark(ports.at(1).probe.state), QStringLiteral("不存在"));
    }

    void absentDevice()
    {
        QtSerialIo io(PortMap::fromSpec("1=/nonexistent/ttyX", PortMap::Details::Skip));
        QCOMPARE(io.sio_probe(1).state, PortProbe::Absent);
        QCOMPARE(io.sio_probe(2).state, PortProbe::Absent);
    }

    // A node this user may not open. Root passes every permission check, so
    // there the case is covered by the classification table above.
    void permissionRefusedDevice()
    {
        if (::geteuid() == 0)
            QSKIP("running as root: permission checks are bypassed; the reason is tested through classify()");
        kt::test::SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        QVERIFY(::chmod(pty.slave.toLocal8Bit().constData(), 0) == 0);
        QtSerialIo io(PortMap::fromSpec("1=" + pty.slave, PortMap::Details::Skip));
        const PortProbe p = io.sio_probe(1);
        QCOMPARE(p.state, PortProbe::Permission);
        QVERIFY2(p.reason.contains(QStringLiteral("没有访问权限")), qPrintable(p.reason));
        QVERIFY2(p.reason.contains(QStringLiteral("usermod -aG")), qPrintable(p.reason));
    }

    // The port list's look: every port tried at once, a port this program
    // holds shown usable, another's held port busy. The system is asked for
    // its ports again only once what it said is a second old, and never
    // while a port is open; a fresh look reports on this thread.
    void surveyAsksTheSystemAtMostOnceASecond()
    {
        kt::test::SilentPty a, b, busy;
        QVERIFY(!a.slave.isEmpty() && !b.slave.isEmpty() && !busy.slave.isEmpty());
        QtSerialIo other(PortMap::fromSpec("1=" + busy.slave, PortMap::Details::Skip));
        QCOMPARE(other.sio_open(1), sio::kOk);
        quint32 now = 5000;
        int asked = 0;
        const QString two = QStringLiteral("1=%1;2=%2").arg(a.slave, busy.slave);
        const QString three = two + QStringLiteral(";3=") + b.slave;
        QtSerialIo io(PortMap::fromSpec(two, PortMap::Details::Skip),
                      [&] {
                          ++asked;
                          return PortMap::fromSpec(three, PortMap::Details::Skip);
                      },
                      [&] { return now; });
        const auto states = [&] {
            QStringList out;
            for (const SurveyedPort &p : io.sio_survey())
                out << QStringLiteral("COM%1 %2").arg(p.number).arg(int(p.probe.state));
            return out;
        };
        const QString ok = QString::number(int(PortProbe::Ok)), held = QString::number(int(PortProbe::Busy));
        QCOMPARE(states(), (QStringList{"COM1 " + ok, "COM2 " + held}));
        QCOMPARE(asked, 0);

        int fresh = 0;
        const auto look = [&] {
            const int before = fresh;
            QVERIFY(io.sio_resurvey([&] { ++fresh; }));
            QTRY_COMPARE(fresh, before + 1);
        };
        look();   // within the second: the ports tried again, the system not asked
        QCOMPARE(asked, 0);
        now += 999;
        look();
        QCOMPARE(asked, 0);
        now += 1;
        look();
        QCOMPARE(asked, 1);
        QCOMPARE(states(), (QStringList{"COM1 " + ok, "COM2 " + held, "COM3 " + ok}));
        look();
        QCOMPARE(asked, 1);

        // While a port is open: held ports usable, the system not asked.
        QCOMPARE(io.sio_open(1), sio::kOk);
        now += 5000;
        look();
        QCOMPARE(asked, 1);
        QCOMPARE(states(), (QStringList{"COM1 " + ok, "COM2 " + held, "COM3 " + ok}));
        io.sio_close(1);
    }

    // Routines that go while a look is under way: its result reaches nobody.
    void surveyOutlivedByItsRoutines()
    {
        kt::test::SilentPty a;
        bool called = false;
        {
            QtSerialIo io(PortMap::fromSpec("1=" + a.slave, PortMap::Details::Skip));
            QVERIFY(io.sio_resurvey([&] { called = true; }));
        }
        QTest::qWait(300);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestPortProbe)
#include "tst_portprobe.moc"
