// The window's port list and monitor at start, for the user's port map: a
// device of the map that is missing stays listed and says why, one that is
// no serial device is named so, and skipped lines of the map are said once
// with where and why.
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "serial/qtserialio.h"
#include "silentpty.h"
#include "ui/frmMain.h"
#include "ui/monitorview.h"

using namespace kt;

class TestPortList : public QObject
{
    Q_OBJECT
private slots:
    void listAndMonitorAtStart()
    {
        test::SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        QTemporaryDir dir;
        const QString file = dir.filePath("plain-file");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString spec = QStringLiteral("1=%1;2=/nonexistent/ttyUSB7;3=%2;0=/dev/x;4=").arg(pty.slave, file);
        // The map's lines are read from the variable, as at a real start.
        qputenv("KTSETUP_PORTS", spec.toUtf8());
        frmMain::Deps deps;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec(spec, PortMap::Details::Skip));
        QVector<MessageBoxRequest> boxes;
        deps.message = [&boxes](const MessageBoxRequest &m) { boxes << m; };
        frmMain w(deps);
        qputenv("KTSETUP_PORTS", "none");

        QStringList items;
        for (int i = 0; i < w.ComboPort->count(); ++i)
            items << w.ComboPort->itemText(i);
        QCOMPARE(items, (QStringList{"COM1", "COM2 (不存在)", "COM3 (不是串口)"}));
        const QString monitor = w.txtMonitor->toPlainText();
        QVERIFY2(monitor.contains("COM2 /nonexistent/ttyUSB7: 设备不存在"), qPrintable(monitor));
        QVERIFY2(monitor.contains(QStringLiteral("COM3 %1: 不是串口设备").arg(file)), qPrintable(monitor));
        QVERIFY2(monitor.contains("串口表无效: KTSETUP_PORTS 第 4 项: 0=/dev/x: 串口编号应为 1~100"), qPrintable(monitor));
        QVERIFY(monitor.contains("串口表无效: KTSETUP_PORTS 第 5 项: 4=: \"=\" 后没有设备"));
        QCOMPARE(monitor.count("串口表无效"), 2);
        QCOMPARE(monitor.count("/nonexistent/ttyUSB7"), 1);
    }
};

QTEST_MAIN(TestPortList)
#include "tst_portlist.moc"
