// The monitor window (工具 > 监视窗口, Ctrl+M): the main window's record in a
// window of its own, its filter by kind of line and its search by text or
// hex, following new lines unless scrolled back, its remembered size; and
// the pane's text kept clear of CLR.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "fakeserial.h"
#include "ui/frmMain.h"
#include "ui/frmMonitor.h"
#include "ui/monitorview.h"

using namespace kt;
using kt::test::FakeSerialIo;

namespace {

void clearSettings()
{
    QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
    s.clear();
    s.sync();
}

QStringList actionTexts(const QMenu *m)
{
    QStringList out;
    for (QAction *a : m->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

frmMonitor *openMonitorWindow(frmMain &w)
{
    auto *act = w.findChild<QAction *>(QStringLiteral("actMonitorWindow"));
    if (!act)
        return nullptr;
    act->trigger();
    return w.findChild<frmMonitor *>();
}

// One line of each kind, as the window's parts write them.
void appendOneOfEach(frmMain &w)
{
    w.AppendMonitor(QStringLiteral("发送: \r\n00 03 00 00 00 01 85 DB"));
    w.AppendMonitor(QStringLiteral("接收: \r\n00 03 02 00 FD 44 05"));
    w.AppendMonitor(QStringLiteral("丢弃: 校验错误 (3 字节) 00 03 02"));
    w.AppendMonitor(QStringLiteral("无应答: 读取实时数据 (COM1 9600, 1.5 s)"));
    w.AppendMonitor(QStringLiteral("开始检测: COM1, 波特率 = 9600"));
}

} // namespace

class TestMonitorWindow : public QObject
{
    Q_OBJECT
private slots:
    void init() { clearSettings(); }

    void lineKinds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("decoding");
        QTest::addColumn<int>("kind");
        QTest::newRow("a sent frame") << QByteArray("发送: \n00 03 00 00 00 01 85 DB") << false << int(MonitorLineKind::Sent);
        QTest::newRow("a received frame") << QByteArray("接收: \n00 03 02 00 FD 44 05") << false << int(MonitorLineKind::Received);
        QTest::newRow("its decoding") << QByteArray("→ 实时数据 25.3") << true << int(MonitorLineKind::Received);
        QTest::newRow("a corrupt frame") << QByteArray("丢弃: 校验错误 (3 字节) 00 03 02") << false << int(MonitorLineKind::Dropped);
        QTest::newRow("a late answer") << QByteArray("迟到的应答: 读取实时数据, 未采用") << false << int(MonitorLineKind::Dropped);
        QTest::newRow("no answer") << QByteArray("无应答: 读取实时数据 (COM1 9600, 1.5 s)") << false << int(MonitorLineKind::Outcome);
        QTest::newRow("a setting confirmed") << QByteArray("设置成功: 站地址 = 12") << false << int(MonitorLineKind::Outcome);
        QTest::newRow("the search probing") << QByteArray("开始检测: COM1, 波特率 = 300") << false << int(MonitorLineKind::Search);
        QTest::newRow("the search's answer") << QByteArray("收到: \n    00 03 0A") << false << int(MonitorLineKind::Search);
        QTest::newRow("the search ending") << QByteArray("检测完成!") << false << int(MonitorLineKind::Search);
        QTest::newRow("the fast search") << QByteArray("快速查找: 2 个串口同时查找") << false << int(MonitorLineKind::Search);
    }
    void lineKinds()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, decoding);
        QFETCH(int, kind);
        MonitorRecord::Entry e;
        e.text = text;
        e.kind = decoding ? MonitorRecord::Kind::Decoding : MonitorRecord::Kind::Line;
        QCOMPARE(int(MonitorLineKindOf(e)), kind);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        const QString line = QStringLiteral("发送: \n00 03 00 00 00 01 85 DB");
        QTest::newRow("empty matches everything") << QString() << true;
        QTest::newRow("text") << QStringLiteral("发送") << true;
        QTest::newRow("text ignoring case") << QStringLiteral("85 db") << true;
        QTest::newRow("hex spaced") << QStringLiteral("01 85") << true;
        QTest::newRow("hex run together") << QStringLiteral("0185db") << true;
        QTest::newRow("hex with dashes") << QStringLiteral("00-01-85") << true;
        QTest::newRow("hex not there") << QStringLiteral("0106") << false;
        QTest::newRow("odd digits are text") << QStringLiteral("018") << false;
        QTest::newRow("text not there") << QStringLiteral("接收") << false;
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(bool, matches);
        QCOMPARE(MonitorTextMatches(QStringLiteral("发送: \n00 03 00 00 00 01 85 DB"), query), matches);
    }

    // Ctrl+M in the 工具 menu; the window shows the record as it was before
    // it opened and what comes after, with the pane's context menu.
    void opensWithTheRecord()
    {
        frmMain w({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        auto *act = w.findChild<QAction *>(QStringLiteral("actMonitorWindow"));
        QVERIFY(act);
        QCOMPARE(act->shortcut(), QKeySequence("Ctrl+M"));
        QVERIFY(w.actions().contains(act));
        QVERIFY(w.findChild<QMenu *>("menuTools")->actions().contains(act));
        appendOneOfEach(w);
        frmMonitor *m = openMonitorWindow(w);
        QVERIFY(m);
        QVERIFY(m->isVisible());
        QVERIFY(!(m->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
        QCOMPARE(m->windowTitle(), QStringLiteral("监视窗口"));
        const QString shown = m->view()->toPlainText();
        for (const char *part : {"本软件不支持43000波特率", "00 03 00 00 00 01 85 DB", "00 03 02 00 FD 44 05",
                                 "丢弃: 校验错误", "无应答: 读取实时数据", "开始检测: COM1"})
            QVERIFY2(shown.contains(QString::fromUtf8(part)), part);
        w.AppendMonitor(QStringLiteral("设置成功: 站地址 = 12"));
        QVERIFY(m->view()->toPlainText().endsWith(QStringLiteral("设置成功: 站地址 = 12\n")));
        // The same window again, not a second one.
        QCOMPARE(openMonitorWindow(w), m);
        QCOMPARE(w.findChildren<frmMonitor *>().size(), 1);
        std::unique_ptr<QMenu> menu(m->view()->buildMenu(nullptr));
        std::unique_ptr<QMenu> paneMenu(w.txtMonitor->buildMenu(nullptr));
        QCOMPARE(actionTexts(menu.get()), actionTexts(paneMenu.get()));
        // Saving from the window saves the session's record, as from the pane.
        QSignalSpy save(w.txtMonitor, &MonitorView::saveRequested);
        m->view()->saveAction()->trigger();
        QCOMPARE(save.size(), 1);
    }

    void filterByKind_data()
    {
        QTest::addColumn<int>("hidden");
        QTest::addColumn<QString>("gone");
        // The window's two opening notes are outcomes.
        QTest::addColumn<int>("notes");
        QTest::newRow("without sent frames") << int(MonitorLineKind::Sent) << QStringLiteral("00 03 00 00 00 01 85 DB") << 2;
        QTest::newRow("without received frames") << int(MonitorLineKind::Received) << QStringLiteral("00 03 02 00 FD 44 05") << 2;
        QTest::newRow("without dropped frames") << int(MonitorLineKind::Dropped) << QStringLiteral("丢弃: 校验错误") << 2;
        QTest::newRow("without outcomes") << int(MonitorLineKind::Outcome) << QStringLiteral("无应答: 读取实时数据") << 0;
        QTest::newRow("without the search") << int(MonitorLineKind::Search) << QStringLiteral("开始检测: COM1") << 2;
    }
    // Each box takes its kind out, of what is there and of what comes, and
    // the choice is remembered by the next window.
    void filterByKind()
    {
        QFETCH(int, hidden);
        QFETCH(QString, gone);
        QFETCH(int, notes);
        frmMain w({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        appendOneOfEach(w);
        frmMonitor *m = openMonitorWindow(w);
        QVERIFY(m);
        const auto kind = static_cast<MonitorLineKind>(hidden);
        m->setKindShown(kind, false);
        QVERIFY(!m->view()->toPlainText().contains(gone));
        QCOMPARE(m->shownEntries(), notes + 4);   // four of the five
        appendOneOfEach(w);
        QVERIFY(!m->view()->toPlainText().contains(gone));
        QCOMPARE(m->shownEntries(), notes + 8);
        // The pane itself shows everything.
        QVERIFY(w.txtMonitor->toPlainText().contains(gone));

        frmMain again({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        frmMonitor *m2 = openMonitorWindow(again);
        QVERIFY(!m2->kindShown(kind));
        m2->setKindShown(kind, true);
        frmMain third({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        QVERIFY(openMonitorWindow(third)->kindShown(kind));
    }

    // The search narrows to the entries that hold the text or the bytes, and
    // so does what arrives while it is set.
    void searchNarrows()
    {
        frmMain w({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        appendOneOfEach(w);
        frmMonitor *m = openMonitorWindow(w);
        QTest::keyClicks(m->searchField(), QStringLiteral("fd44"));
        QCOMPARE(m->shownEntries(), 1);
        QCOMPARE(m->view()->toPlainText(), QStringLiteral("接收: \n00 03 02 00 FD 44 05\n"));
        w.AppendMonitor(QStringLiteral("接收: \r\n00 03 02 00 FD 44 05"));
        w.AppendMonitor(QStringLiteral("发送: \r\n00 03 00 00 00 01 85 DB"));
        QCOMPARE(m->shownEntries(), 2);
        m->searchField()->clear();
        QCOMPARE(m->shownEntries(), 2 + 5 + 2);
    }

    // New lines are followed at the end; scrolled back, the view stays put
    // until the user scrolls to the end again.
    void followsUnlessScrolledBack()
    {
        frmMain w({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        frmMonitor *m = openMonitorWindow(w);
        QVERIFY(QTest::qWaitForWindowExposed(m));
        for (int i = 0; i < 300; ++i)
            w.AppendMonitor(QStringLiteral("line %1").arg(i));
        QScrollBar *bar = m->view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(10);
        for (int i = 0; i < 50; ++i)
            w.AppendMonitor(QStringLiteral("more %1").arg(i));
        QCOMPARE(bar->value(), 10);
        QVERIFY(m->view()->toPlainText().endsWith(QStringLiteral("more 49\n")));
        bar->setValue(bar->maximum());
        w.AppendMonitor(QStringLiteral("last"));
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Resizable, and opened again at the size it was left.
    void sizeRemembered()
    {
        {
            frmMain w({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
            frmMonitor *m = openMonitorWindow(w);
            QVERIFY(QTest::qWaitForWindowExposed(m));
            m->resize(900, 640);
            QCOMPARE(m->size(), QSize(900, 640));
            m->close();
        }
        frmMain w({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        frmMonitor *m = openMonitorWindow(w);
        QCOMPARE(m->size(), QSize(900, 640));
    }

    // CLR lies over the pane's upper right: the text area ends left of it.
    void paneTextClearOfClr()
    {
        frmMain w({std::make_shared<FakeSerialIo>(), {}, [](const MessageBoxRequest &) {}});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect text(w.txtMonitor->viewport()->mapTo(&w, QPoint(0, 0)), w.txtMonitor->viewport()->size());
        QVERIFY(text.intersects(w.Command23->geometry()) == false);
        QVERIFY2(text.right() < w.Command23->geometry().left(),
                 qPrintable(QStringLiteral("text to x=%1, CLR from x=%2").arg(text.right()).arg(w.Command23->geometry().left())));
        // A long line wraps before CLR instead of running under it.
        w.AppendMonitor(QString(200, QLatin1Char('A')));
        QVERIFY(w.txtMonitor->document()->lastBlock().previous().layout()->lineCount() > 1);
    }
};

QTEST_MAIN(TestMonitorWindow)
#include "tst_monitorwindow.moc"
