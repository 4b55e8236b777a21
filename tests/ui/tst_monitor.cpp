// The monitor as a record: its menu and the 工具 menu, the time in front of
// each line (received frames stamped with their first byte), the decoding
// line, holding the view, the pane's bounds with large frames, and saving
// the whole record.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <unistd.h>

#include "fakeserial.h"
#include "quietwindow.h"
#include "serial/cComm.h"
#include "ui/frmMain.h"
#include "ui/monitorview.h"
#include "windowbench.h"

using namespace kt;
using kt::test::FakeSerialIo;
// The window on the simulated module behind COM1, the port open at 9600.
using kt::test::WindowBench;

namespace {

constexpr int kReplyWaitMs = 5000;

struct Boxes {
    QVector<MessageBoxRequest> shown;
    std::function<void(const MessageBoxRequest &)> sink()
    {
        return [this](const MessageBoxRequest &m) { shown << m; };
    }
};

void clearSettings()
{
    QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
    s.clear();
    s.sync();
}

QStringList monitorLines(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n'); }

QStringList actionTexts(const QMenu *m)
{
    QStringList out;
    for (QAction *a : m->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// "14:03:27.512 " at the start of a line, as milliseconds of the day.
int timeOfDay(const QString &line)
{
    static const QRegularExpression re(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) "));
    const auto m = re.match(line);
    if (!m.hasMatch())
        return -1;
    return ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000
        + m.captured(4).toInt();
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT
private slots:
    void init() { clearSettings(); }

    void menus()
    {
        frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        std::unique_ptr<QMenu> context(w.txtMonitor->buildMenu(nullptr));
        QCOMPARE(actionTexts(context.get()),
                 (QStringList{"复制", "全选", "清空", "保存记录…", "显示时间", "显示解码", "暂停滚动"}));
        QCOMPARE(w.txtMonitor->saveAction()->shortcut(), QKeySequence("Ctrl+L"));
        QVERIFY(w.txtMonitor->timesAction()->isCheckable());
        QVERIFY(!w.txtMonitor->timesAction()->isChecked());
        QVERIFY(!w.txtMonitor->decodingAction()->isChecked());

        // 工具: at the lower right of the groups, under 输入类型, above the monitor.
        auto *tools = w.findChild<QPushButton *>("cmdTools");
        QVERIFY(tools);
        QCOMPARE(tools->text(), QStringLiteral("工具"));
        QCOMPARE(tools->parentWidget(), &w);
        QVERIFY(tools->geometry().top() >= w.Frame4->geometry().bottom());
        QVERIFY(tools->geometry().bottom() < w.txtMonitor->geometry().top());
        QVERIFY(tools->geometry().right() <= w.Frame4->geometry().right());
        QVERIFY(tools->geometry().left() > w.Frame2->geometry().right());
        auto *menu = w.findChild<QMenu *>("menuTools");
        QVERIFY(menu);
        QCOMPARE(tools->menu(), menu);
        QCOMPARE(actionTexts(menu), (QStringList{"保存记录…", "趋势图…", "监视窗口…", "读取全部", "保存配置…", "载入配置…",
                                                 "批量写入…", "校准…", "报告…", "快速查找", "总线巡检…", "快速读取", "语言 / Language"}));
        QCOMPARE(menu->actions()[1]->shortcut(), QKeySequence("Ctrl+T"));
        // The keys work from anywhere in the window.
        QVERIFY(w.actions().contains(w.actSaveRecord));
        QVERIFY(w.actions().contains(w.actTrend));
    }

    // Off by default; on, every line starts with the local time, lines
    // already shown included; remembered by the next window.
    void timesOptionRemembered()
    {
        qint64 now = QDateTime(QDate(2026, 12, 31), QTime(14, 3, 27, 512)).toMSecsSinceEpoch();
        {
            frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
            w.txtMonitor->setWallClock([&] { return now; });
            w.AppendMonitor(QStringLiteral("发送: \r\n00 03 00 00 00 01 85 DB"));
            QCOMPARE(monitorLines(w).mid(2), (QStringList{"发送: ", "00 03 00 00 00 01 85 DB", ""}));
            w.txtMonitor->timesAction()->trigger();
            QVERIFY(w.txtMonitor->showTimes());
            QCOMPARE(monitorLines(w).mid(2, 2),
                     (QStringList{"14:03:27.512 发送: ", "14:03:27.512 00 03 00 00 00 01 85 DB"}));
            now += 1001;
            w.AppendMonitor(QStringLiteral("x"));
            QCOMPARE(monitorLines(w).at(4), QStringLiteral("14:03:28.513 x"));
        }
        frmMain again(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        QVERIFY(again.txtMonitor->showTimes());
        QVERIFY(again.txtMonitor->timesAction()->isChecked());
        QVERIFY(timeOfDay(monitorLines(again).at(0)) >= 0);
        again.txtMonitor->setShowTimes(false);
        frmMain third(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        QVERIFY(!third.txtMonitor->showTimes());
        QCOMPARE(monitorLines(third).at(0), QStringLiteral("本软件不支持43000波特率"));
    }

    // On a pty: a sent frame carries the time it was written, the reply the
    // time its first byte was read, which is well before it is decoded (one
    // silence and the 300 ms reply timer later); lines stay in time order.
    void timesAndOrderOnTheLine()
    {
        sim::Module module;
        module.setLiveValue(253);
        WindowBench rig(module);
        QVERIFY(rig.w->oComm()->PortOpen());
        rig.w->txtMonitor->setShowTimes(true);
        rig.w->txtMonitor->setShowDecoding(true);
        for (int round = 0; round < 3; ++round) {
            rig.w->CH1->clear();
            rig.w->Command8->click();
            const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
            QTRY_COMPARE_WITH_TIMEOUT(rig.w->CH1->text(), QStringLiteral("25.3"), kReplyWaitMs);
            const qint64 decodedAt = QDateTime::currentMSecsSinceEpoch();
            const QStringList lines = monitorLines(*rig.w);
            const int n = lines.size();
            // ..., 发送, hex, 接收, hex, →, ""
            QVERIFY2(lines[n - 6].endsWith(" 发送: "), qPrintable(lines[n - 6]));
            QVERIFY(lines[n - 4].endsWith(" 接收: "));
            QVERIFY(lines[n - 3].endsWith(" 00 03 02 00 FD 44 05"));
            QVERIFY(lines[n - 2].endsWith(" → 实时数据 25.3 ℃"));
            const int sent = timeOfDay(lines[n - 6]);
            const int received = timeOfDay(lines[n - 4]);
            QCOMPARE(timeOfDay(lines[n - 5]), sent);
            QCOMPARE(timeOfDay(lines[n - 3]), received);
            QCOMPARE(timeOfDay(lines[n - 2]), received);
            const int dayMs = 86400000;
            const int sentWall = static_cast<int>((sentAt - QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch()) % dayMs);
            QVERIFY(qAbs(sent - sentWall) < 50);
            // Reply within a poll and the turnaround of the request...
            QVERIFY2(received >= sent && received - sent < 150,
                     qPrintable(QStringLiteral("sent %1 received %2").arg(sent).arg(received)));
            // ...and stamped before the decode, which waits for the silence
            // and the reply timer.
            const int decodedWall = static_cast<int>((decodedAt - QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch()) % dayMs);
            QVERIFY2(decodedWall - received >= 300,
                     qPrintable(QStringLiteral("received %1 decoded %2").arg(received).arg(decodedWall)));
        }
        // The whole pane in time order.
        int last = -1;
        for (const QString &line : monitorLines(*rig.w)) {
            const int t = timeOfDay(line);
            if (t < 0)
                continue;
            QVERIFY(t >= last);
            last = t;
        }
    }

    // Decoding lines follow the received frame when asked, for reads and
    // write echoes alike, and can be shown afterwards for frames already
    // received.
    void decodingLines()
    {
        sim::Module module;
        module.setStation(1);
        WindowBench rig(module);
        QVERIFY(rig.w->oComm()->PortOpen());
        rig.w->fhGPRSaddr->setText("12");
        rig.w->Command21->click();
        QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*rig.w).contains("接收: "), kReplyWaitMs);
        QVERIFY(!rig.w->txtMonitor->toPlainText().contains("→"));
        rig.w->txtMonitor->decodingAction()->trigger();
        const QStringList lines = monitorLines(*rig.w);
        const int at = lines.indexOf("接收: ");
        QVERIFY(lines[at + 1].startsWith("00 06 00 01 00 0C "));
        QCOMPARE(lines[at + 2], QStringLiteral("→ 站地址 = 12 已写入"));
        rig.w->Command20->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->fhGPRSaddr->text(), QStringLiteral("12"), kReplyWaitMs);
        QVERIFY(rig.w->txtMonitor->toPlainText().endsWith("→ 站地址 12\n"));
    }

    // Paused, lines are still recorded but the view stays; unpaused, it
    // jumps to the end again.
    void pauseHoldsTheView()
    {
        frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        w.show();
        for (int i = 0; i < 300; ++i)
            w.AppendMonitor(QStringLiteral("line %1").arg(i));
        QScrollBar *bar = w.txtMonitor->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        w.txtMonitor->pauseAction()->trigger();
        bar->setValue(10);
        for (int i = 0; i < 100; ++i)
            w.AppendMonitor(QStringLiteral("more %1").arg(i));
        QCOMPARE(bar->value(), 10);
        QVERIFY(w.txtMonitor->toPlainText().endsWith("more 99\n"));
        w.txtMonitor->pauseAction()->trigger();
        QCOMPARE(bar->value(), bar->maximum());
        w.AppendMonitor(QStringLiteral("last"));
        QCOMPARE(bar->value(), bar->maximum());
    }

    // 20 KB frames that pass the CRC: the pane keeps its size bound, the
    // record keeps them all (within its own bound).
    void paneBoundedInSize()
    {
        frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        const QString hex = QStringLiteral("00 ").repeated(20000).trimmed();
        for (int i = 0; i < 300; ++i)
            w.AppendMonitor(QStringLiteral("接收: \r\n") + hex);
        QTextDocument *d = w.txtMonitor->document();
        QVERIFY(d->characterCount() <= MonitorView::kMaxChars);
        QVERIFY(d->characterCount() >= MonitorView::kMaxChars - 2 * hex.size());
        QVERIFY(w.txtMonitor->toPlainText().endsWith(hex + "\n"));
        QCOMPARE(w.txtMonitor->record().lineCount(), 2 + 600);
    }

    // The file holds every line of the record, more than the pane holds,
    // with times; CLR empties the pane but not the record.
    void saveWritesTheWholeRecord()
    {
        Boxes boxes;
        frmMain w({std::make_shared<FakeSerialIo>(), {}, boxes.sink()});
        constexpr int kFrames = 15000;   // 30,000 lines
        for (int i = 0; i < kFrames; ++i)
            w.AppendMonitor(QStringLiteral("接收: \r\n00 03 02 00 FD 44 05 %1").arg(i));
        QVERIFY(w.txtMonitor->document()->blockCount() <= frmMain::kMonitorMaxLines);
        QVERIFY(!w.txtMonitor->toPlainText().contains("本软件"));
        w.Command23->click();
        QCOMPARE(w.txtMonitor->toPlainText(), QStringLiteral(" "));
        QTemporaryDir dir;
        const QString path = dir.filePath("record.txt");
        const RecordSaveResult r = w.SaveRecord(path);
        QVERIFY2(r.ok, qPrintable(r.reason));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        lines.removeLast();
        QVERIFY(lines[0].startsWith("# ktsetup "));
        QVERIFY(lines[2].startsWith("# 串口: 未打开"));
        int body = 0;
        for (const QString &l : lines)
            if (!l.startsWith("# "))
                ++body;
        QCOMPARE(body, 2 + 2 * kFrames);
        QVERIFY(timeOfDay(lines[4]) >= 0);
        QVERIFY(lines[4].endsWith(" 本软件不支持43000波特率"));
        QVERIFY(lines.last().endsWith(QStringLiteral(" 00 03 02 00 FD 44 05 %1").arg(kFrames - 1)));
        QVERIFY(boxes.shown.size() == 1);   // only the no-port box
        QVERIFY(monitorLines(w).last().isEmpty());
        QVERIFY(w.txtMonitor->toPlainText().contains("记录已保存"));
    }

    void saveRefusedWithTheReason()
    {
        Boxes boxes;
        frmMain w({std::make_shared<FakeSerialIo>(), {}, boxes.sink()});
        w.AppendMonitor(QStringLiteral("x"));
        const qsizetype before = w.txtMonitor->record().lineCount();
        QTemporaryDir dir;
        QString path = dir.filePath("ro/record.txt");
        QDir(dir.path()).mkdir("ro");
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (geteuid() == 0)   // the superuser ignores permission bits
            path = "/sys/ktsetup-record.txt";
        const RecordSaveResult r = w.SaveRecord(path);
        QVERIFY(!r.ok);
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.last().icon, MessageBoxRequest::Warning);
        QVERIFY2(boxes.shown.last().text.contains("没有写入权限"), qPrintable(boxes.shown.last().text));
        QVERIFY(boxes.shown.last().text.contains(path));
        QCOMPARE(w.txtMonitor->record().lineCount(), before);
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
