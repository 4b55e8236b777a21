// The window tells the user what happened to every request: against the
// simulated module on a pty with each line fault, the outcome line, the
// fields and the counters; which request a frame answers; the guarded and
// followed change of the module's rate; the status line.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include "codec/codec.h"
#include "pressopen.h"
#include "fakeserial.h"
#include "silentpty.h"
#include "ktsim/simthread.h"
#include "protocol/outcome.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/frmMain.h"

using namespace kt;
using kt::test::FakeSerialIo;

namespace {

constexpr int kWaitMs = 6000;   // generous: every wait ends as soon as its condition holds

// The deadline of a one-register read at 9600 baud, as the window computes it.
qint32 ReadDeadlineMs()
{
    ReplyTiming t;
    t.rate = 9600;
    return ReplyDeadlineMs(t, CloseRequest("00 03 00 05 00 01"));
}

struct Rig {
    sim::SimThread sim;
    QVector<MessageBoxRequest> boxes;
    QVector<MessageBoxRequest> questions;
    bool answerYes = true;
    std::unique_ptr<frmMain> w;

    explicit Rig(sim::Module module = sim::Module(), sim::LineOptions options = {})
        : sim(std::move(module), std::move(options))
    {
    }
    bool start()
    {
        if (!sim.start())
            return false;
        frmMain::Deps deps(std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path())), {},
                           [this](const MessageBoxRequest &m) { boxes << m; },
                           [this](const MessageBoxRequest &m, std::function<void(bool)> answer) {
                               questions << m;
                               answer(answerYes);
                           });
        w = std::make_unique<frmMain>(deps);
        w->ComboPort->setCurrentIndex(0);
        w->Combt->setCurrentText(QStringLiteral("9600"));
        kt::test::PressOpen(*w);
        return w->oComm()->PortOpen();
    }
    QStringList lines() const { return w->txtMonitor->toPlainText().split('\n'); }
    int outcomes() const
    {
        const auto &c = w->counters();
        return c.decoded + c.dropped + c.unanswered;
    }
    QString counts() const
    {
        const auto &c = w->counters();
        return QStringLiteral("%1/%2/%3/%4").arg(c.sent).arg(c.decoded).arg(c.dropped).arg(c.unanswered);
    }
    QPushButton *button(const QString &name) const { return w->findChild<QPushButton *>(name); }
    QString text(const QString &field) const
    {
        QWidget *target = w->findChild<QWidget *>(field);
        if (auto *e = qobject_cast<QLineEdit *>(target)) return e->text();
        return qobject_cast<QComboBox *>(target)->currentText();
    }
};

// What the line may show, apart from "接收" and "发送" lines.
QStringList outcomeLines(const QStringList &lines, int from)
{
    QStringList out;
    for (int i = from; i < lines.size(); ++i) {
        const QString &l = lines.at(i);
        if (l.startsWith(QStringLiteral("设置")) || l.startsWith(QStringLiteral("读取"))
            || l.startsWith(QStringLiteral("丢弃")) || l.startsWith(QStringLiteral("无应答"))
            || l.startsWith(QStringLiteral("迟到")) || l.startsWith(QStringLiteral("未发送")))
            out << l;
    }
    return out;
}

QString Hex(const QByteArray &b) { return GetHEXString(b); }

// The rate a terminal is set to, read from the kernel (termios) through a
// second descriptor on the pty's slave side.
qint32 TerminalRate(const QString &slave)
{
    const int fd = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const qint32 rate = sim::PtyLine::terminalRate(fd);
    ::close(fd);
    return rate;
}

} // namespace

class TestReplies : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
        s.clear();
        s.sync();
    }

    // Each fault: the one outcome line, what the field shows, and the
    // counters sent/decoded/dropped/unanswered.
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("replyDelayMs");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("input");      // typed into the field before the press
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("counts");

        const qint32 deadline = ReadDeadlineMs();
        // A silent module's line says how to find it.
        const QString noAnswer = QStringLiteral("无应答: 设备温度 (COM1 9600, %1 s) — F3 查找模块")
                                     .arg(QString::number(deadline / 1000.0, 'f', 1));
        QByteArray corrupted = CloseRequest("00 03 02 00 FD");
        corrupted[6] = char(corrupted.at(6) ^ 0xFF);

        QTest::newRow("silent") << "silent" << 0 << "Command13" << "device" << ""
                                << QStringList{noAnswer} << " " << "1/0/0/1";
        // The design's turnaround bound: 100 ms from request to answer.
        QTest::newRow("delayed to the module's turnaround bound") << "" << 90 << "Command13" << "device" << ""
                                                                   << QStringList{} << "25.3" << "1/1/0/0";
        // The answer begins 80 ms before the deadline: decoded, not silent.
        QTest::newRow("delayed just inside the deadline") << "" << deadline - 10 - 9 - 80 << "Command13" << "device"
                                                           << "" << QStringList{} << "25.3" << "1/1/0/0";
        // The answer begins 150 ms after it: silent, and its late bytes are
        // credited to nothing.
        QTest::newRow("delayed just outside the deadline")
            << "" << deadline + 150 << "Command13" << "device" << ""
            << QStringList{noAnswer, QStringLiteral("迟到的应答: 设备温度, 未采用")} << " " << "1/0/0/1";
        QTest::newRow("bad CRC") << "crc" << 0 << "Command13" << "device" << ""
                                 << QStringList{QStringLiteral("丢弃: 校验错误 (7 字节) ") + Hex(corrupted)} << " "
                                 << "1/0/1/0";
        QTest::newRow("echo differs") << "alter" << 0 << "Command21" << "fhGPRSaddr" << "12"
                                      << QStringList{QStringLiteral("设置未确认: 回应与请求不符 (站地址 = 12)")} << "12"
                                      << "1/1/0/0";
        QTest::newRow("write confirmed") << "" << 0 << "Command21" << "fhGPRSaddr" << "12"
                                         << QStringList{QStringLiteral("设置成功: 站地址 = 12")} << "12" << "1/1/0/0";
        QTest::newRow("adapter echo cut from the answer") << "echo" << 0 << "Command13" << "device" << ""
                                                          << QStringList{} << "25.3" << "1/1/0/0";
        QTest::newRow("adapter echo of a write") << "echo" << 0 << "Command21" << "fhGPRSaddr" << "12"
                                                 << QStringList{QStringLiteral("设置成功: 站地址 = 12")} << "12"
                                                 << "1/1/0/0";
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(int, replyDelayMs);
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, input);
        QFETCH(QStringList, lines);
        QFETCH(QString, shows);
        QFETCH(QString, counts);
        sim::Module module;
        module.setTemperature(253);
        sim::LineOptions options;
        options.faults.replyDelay = std::chrono::milliseconds(replyDelayMs);
        options.faults.silent = fault == "silent";
        options.faults.corruptEvery = fault == "crc" ? 1 : 0;
        options.faults.alterWriteEcho = fault == "alter";
        options.faults.echoRequests = fault == "echo";
        Rig rig(module, options);
        QVERIFY(rig.start());
        if (!input.isEmpty())
            qobject_cast<QLineEdit *>(rig.w->findChild<QWidget *>(field))->setText(input);
        const int from = rig.lines().size() - 1;
        rig.button(button)->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.outcomes() >= 1, kWaitMs);
        // A late answer comes after the no-answer line; give it its time.
        if (lines.size() > 1)
            QTRY_COMPARE_WITH_TIMEOUT(outcomeLines(rig.lines(), from).size(), lines.size(), kWaitMs);
        QTest::qWait(200);   // nothing more may follow
        QCOMPARE(outcomeLines(rig.lines(), from), lines);
        QCOMPARE(rig.text(field), shows);
        QCOMPARE(rig.counts(), counts);
        QVERIFY(!rig.w->statusLine->text().isEmpty());
        QVERIFY2(rig.w->statusLine->text().contains(QStringLiteral("发送 1")), qPrintable(rig.w->statusLine->text()));
    }

    // No field ever shows another register's value.
    void answersGoToTheirRequest_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("automatic sending on") << "autosend";
        QTest::newRow("a late reply after a second read") << "late";
        QTest::newRow("two reads 0.3 s apart, the second unanswered") << "second silent";
    }
    void answersGoToTheirRequest()
    {
        QFETCH(QString, scenario);
        sim::Module module;
        module.setLiveValue(83);
        module.setOffset(5);
        module.setTemperature(253);
        module.setStation(1);
        sim::LineOptions options;
        if (scenario == "autosend") {
            module.setAutoSend(true);
            module.setInterval(1);
        }
        if (scenario == "late")
            options.faults.replyDelay = std::chrono::milliseconds(400);
        Rig rig(module, options);
        QVERIFY(rig.start());
        rig.w->sensor->setCurrentIndex(0);   // K: the live value 83 shows as 8.3

        if (scenario == "autosend") {
            // A read whose answer met one of the module's own frames on the
            // line is dropped whole; press again then.
            auto read = [&](const QString &button, const QString &field, const QString &expected) {
                for (int attempt = 0; attempt < 3 && rig.text(field) != expected; ++attempt) {
                    const int before = rig.outcomes();
                    rig.button(button)->click();
                    QTRY_VERIFY_WITH_TIMEOUT(rig.outcomes() > before, kWaitMs);
                }
                QCOMPARE(rig.text(field), expected);
            };
            read("Command20", "fhGPRSaddr", "1");
            read("Command2", "just1", "0.5");
            // Two of the module's own frames later, both still hold.
            const quint64 sends = rig.sim.stats().autoSends;
            QTRY_VERIFY_WITH_TIMEOUT(rig.sim.stats().autoSends >= sends + 2, kWaitMs);
            QTest::qWait(600);   // the last one decoded
            QCOMPARE(rig.text("fhGPRSaddr"), QStringLiteral("1"));
            QCOMPARE(rig.text("just1"), QStringLiteral("0.5"));
            // Setting the offset now writes the module's own 0.5 back.
            rig.button("Command3")->click();
            QTRY_VERIFY2_WITH_TIMEOUT(rig.lines().contains(QStringLiteral("设置成功: 偏移值 = 0.5")),
                                      qPrintable(rig.w->txtMonitor->toPlainText()), kWaitMs);
            QCOMPARE(int(rig.sim.registerValue(0x04).value_or(0)), 5);
            // After a live read, the module's own frames keep CH1 current.
            rig.sim.withModule([](sim::Module &m) { m.setLiveValue(84); });
            rig.button("Command8")->click();
            QTRY_COMPARE_WITH_TIMEOUT(rig.text("CH1"), QStringLiteral("8.4"), kWaitMs);
            rig.sim.withModule([](sim::Module &m) { m.setLiveValue(91); });
            QTRY_COMPARE_WITH_TIMEOUT(rig.text("CH1"), QStringLiteral("9.1"), kWaitMs);
        } else if (scenario == "late") {
            // The second read goes out when the first answer is back but not
            // yet decoded (the classic cycle then decoded it as the second's).
            rig.button("Command8")->click();
            QTest::qWait(550);
            rig.button("Command13")->click();
            QTRY_VERIFY2_WITH_TIMEOUT(rig.w->counters().decoded == 2, qPrintable(rig.w->txtMonitor->toPlainText()), kWaitMs);
            QCOMPARE(rig.text("CH1"), QStringLiteral("8.3"));
            QCOMPARE(rig.text("device"), QStringLiteral("25.3"));
        } else {
            rig.button("Command8")->click();
            QTest::qWait(300);
            sim::LineFaults f;
            f.silent = true;
            rig.sim.setFaults(f);
            rig.button("Command13")->click();
            QTRY_COMPARE_WITH_TIMEOUT(rig.w->counters().unanswered, 1, kWaitMs);
            QCOMPARE(rig.text("CH1"), QStringLiteral("8.3"));
            QCOMPARE(rig.text("device"), QStringLiteral(" "));
            QCOMPARE(rig.w->counters().decoded, 1);
        }
    }

    // List fields and the indicator show when their read went unanswered.
    void unansweredReadsShowNotCurrent()
    {
        sim::LineOptions options;
        options.faults.silent = true;
        sim::Module module;
        module.setInputType(9);
        Rig rig(module, options);
        QVERIFY(rig.start());
        rig.button("Command11")->click();
        rig.button("Command10")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->counters().unanswered, 2, kWaitMs);
        QCOMPARE(rig.w->sensor->property("current").toBool(), false);
        QCOMPARE(rig.w->autosenden->fillColor(), QColor(0x40, 0x40, 0x40));
        rig.sim.setFaults({});
        // A read pressed while the unanswered one may still answer late
        // would take that late answer as the late one's: wait it out.
        QTest::qWait(ReadDeadlineMs() + 100);
        rig.button("Command11")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->sensor->currentText(), QStringLiteral("-1~+1V"), kWaitMs);
        QCOMPARE(rig.w->sensor->property("current").toBool(), true);
        // A confirmed on or off sets the indicator without a read.
        rig.button("Command19")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->autosenden->fillColor(), QColor(255, 0, 0), kWaitMs);
        rig.button("Command22")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->autosenden->fillColor(), QColor(0, 0, 0), kWaitMs);
    }

    // The module's rate: asked first, refused by "否", followed once confirmed.
    void rateChangeGuardedAndFollowed()
    {
        sim::Module module;
        module.setTemperature(253);
        Rig rig(module);
        QVERIFY(rig.start());
        QCOMPARE(rig.w->bt->currentIndex(), -1);   // not read yet
        rig.w->bt->setCurrentText(QStringLiteral("19200"));
        rig.answerYes = false;
        rig.button("Command6")->click();
        QCOMPARE(rig.questions.size(), 1);
        QVERIFY(rig.questions[0].text.contains(QStringLiteral("9600")));
        QVERIFY(rig.questions[0].text.contains(QStringLiteral("19200")));
        QTest::qWait(300);
        QCOMPARE(rig.w->counters().sent, 0);
        QCOMPARE(rig.sim.stats().requests, quint64(0));

        rig.answerYes = true;
        rig.button("Command6")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.lines().contains(
                                     QStringLiteral("波特率已更改: 模块与串口现均为 19200, 模块在新波特率下应答正常")),
                                 kWaitMs);
        QCOMPARE(rig.sim.withModule([](sim::Module &m) { return m.lineRate(); }), 19200);
        QCOMPARE(TerminalRate(rig.sim.slavePath()), 19200);
        QCOMPARE(rig.w->Combt->currentText(), QStringLiteral("19200"));
        QCOMPARE(rig.w->bt->currentText(), QStringLiteral("19200"));
        QVERIFY(rig.w->oComm()->PortOpen());
        {
            QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
            QCOMPARE(s.value("Config/Baudrate").toInt(), rig.w->Combt->findText("19200"));
        }
        rig.button("Command13")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.text("device"), QStringLiteral("25.3"), kWaitMs);
        QVERIFY(rig.w->statusLine->text().contains(QStringLiteral("19200 8N1")));
    }

    void rateChangeReadBackFails()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.w->bt->setCurrentText(QStringLiteral("4800"));
        rig.button("Command6")->click();
        // Once the echo is out, the module falls silent.
        QTRY_VERIFY_WITH_TIMEOUT(rig.sim.stats().replies >= 1, kWaitMs);
        sim::LineFaults f;
        f.silent = true;
        rig.sim.setFaults(f);
        QTRY_VERIFY_WITH_TIMEOUT(rig.lines().contains(QStringLiteral("模块在新波特率 4800 下无应答; 串口保持以 4800 打开")),
                                 kWaitMs);
        QVERIFY(rig.w->oComm()->PortOpen());
        QCOMPARE(rig.w->Combt->currentText(), QStringLiteral("4800"));
        QCOMPARE(TerminalRate(rig.sim.slavePath()), 4800);
    }

    void rateChangeNotEchoedChangesNothing()
    {
        sim::LineOptions options;
        options.faults.silent = true;
        Rig rig(sim::Module(), options);
        QVERIFY(rig.start());
        rig.w->bt->setCurrentText(QStringLiteral("19200"));
        rig.button("Command6")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->counters().unanswered, 1, kWaitMs);
        QCOMPARE(rig.w->Combt->currentText(), QStringLiteral("9600"));
        QCOMPARE(TerminalRate(rig.sim.slavePath()), 9600);
    }

    void statusLine()
    {
        Rig rig;
        QVERIFY(rig.start());
        const QString open = rig.w->statusLine->text();
        QVERIFY2(open.contains(QStringLiteral("COM1 ") + rig.sim.path() + QStringLiteral(" 9600 8N1  已打开")),
                 qPrintable(open));
        rig.button("Command13")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.w->statusLine->text().contains(QStringLiteral("发送 1  应答 1  丢弃 0  无应答 0")),
                                 kWaitMs);
        rig.w->cmdClosePort->click();
        QVERIFY(rig.w->statusLine->text().contains(QStringLiteral("已关闭")));
        // The status line lies under the monitor, inside the window.
        const QRect monitor = rig.w->txtMonitor->geometry();
        const QRect status = rig.w->statusLine->geometry();
        QVERIFY(status.top() >= monitor.bottom());
        QCOMPARE(rig.w->height(), 584 + frmMain::kStatusLinePx);
        QVERIFY(status.bottom() < rig.w->height());
    }

    // Ports that exist but refuse to open are listed, marked, and named in
    // the monitor with their reason; opening one repeats it.
    void portProblemsNamed()
    {
        QVector<MessageBoxRequest> boxes;
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        io->port(2).openable = false;
        io->port(2).refusal = PortProbe::Busy;
        io->port(2).refusalReason = QStringLiteral("设备被其他程序占用 (x); 占用者: minicom (pid 7)");
        io->port(3).openable = false;
        io->port(3).refusal = PortProbe::Permission;
        io->port(3).refusalReason = QStringLiteral("没有访问权限 (x); 设备属于用户组 dialout, 执行 sudo usermod -aG dialout $USER 后重新登录");
        frmMain w({io, {}, [&](const MessageBoxRequest &m) { boxes << m; }});
        QVERIFY(boxes.isEmpty());
        QCOMPARE(w.ComboPort->count(), 3);
        QCOMPARE(w.ComboPort->itemText(0), QStringLiteral("COM1"));
        QCOMPARE(w.ComboPort->itemText(1), QStringLiteral("COM2 (被占用)"));
        QCOMPARE(w.ComboPort->itemText(2), QStringLiteral("COM3 (无权限)"));
        QVERIFY(w.ComboPort->itemData(2, Qt::ToolTipRole).toString().contains(QStringLiteral("usermod")));
        const QString text = w.txtMonitor->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("串口不可用: COM2 /dev/fake2: 设备被其他程序占用 (x); 占用者: minicom (pid 7)")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("串口不可用: COM3 /dev/fake3: 没有访问权限")));
        // Opening the marked port repeats the reason; the search stays reachable.
        w.ComboPort->setCurrentIndex(2);
        kt::test::PressOpen(w);
        QVERIFY(!w.oComm()->PortOpen());
        QVERIFY(w.txtMonitor->toPlainText().contains(QStringLiteral("打开串口失败: COM3 /dev/fake3: 没有访问权限")));
        QVERIFY(w.Command1->isEnabled());
        QVERIFY(w.cmdOpenPort->isEnabled());
        // Only no device at all is "no serial port".
        auto none = std::make_shared<FakeSerialIo>();
        none->port(4).openable = false;
        boxes.clear();
        frmMain w2({none, {}, [&](const MessageBoxRequest &m) { boxes << m; }});
        QVERIFY(boxes.isEmpty());
        QCOMPARE(w2.ComboPort->count(), 1);
        frmMain w3({std::make_shared<FakeSerialIo>(), {}, [&](const MessageBoxRequest &m) { boxes << m; }});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("未发现串口!"));
    }

    // A real pty held by another open: listed, marked, the reason and holder said.
    void busyPtyListed()
    {
        kt::test::SilentPty pty;
        QVERIFY(!pty.slave.isEmpty());
        QtSerialIo holder(PortMap::fromSpec("1=" + pty.slave, PortMap::Details::Skip));
        QCOMPARE(holder.sio_open(1), sio::kOk);
        frmMain w({std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + pty.slave, PortMap::Details::Skip)), {},
                   [](const MessageBoxRequest &) {}});
        QCOMPARE(w.ComboPort->count(), 1);
        QCOMPARE(w.ComboPort->itemText(0), QStringLiteral("COM1 (被占用)"));
        const QString text = w.txtMonitor->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("设备被其他程序占用")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("(pid %1)").arg(::getpid())), qPrintable(text));
        // Once it is free, opening the list again shows it usable: the
        // popup opens with what was known and follows the fresh look, made
        // off the window's thread, when it is in.
        holder.sio_close(1);
        w.ComboPort->showPopup();
        QCOMPARE(w.ComboPort->itemText(0), QStringLiteral("COM1 (被占用)"));
        QTRY_COMPARE(w.ComboPort->itemText(0), QStringLiteral("COM1"));
        w.ComboPort->hidePopup();
    }

    // The list is looked at again when opened: a new device appears, a gone
    // one goes, the selection stays on the same device.
    void portListRefreshedWhenOpened()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        io->port(3);
        frmMain w({io, {}, [](const MessageBoxRequest &) {}});
        w.ComboPort->setCurrentIndex(1);   // COM3
        io->port(2);
        io->ports.remove(1);
        w.ComboPort->showPopup();
        w.ComboPort->hidePopup();
        QCOMPARE(w.ComboPort->count(), 2);
        QCOMPARE(w.ComboPort->itemText(0), QStringLiteral("COM2"));
        QCOMPARE(w.ComboPort->currentText(), QStringLiteral("COM3"));
        // While open the list is left alone.
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        io->port(5);
        w.ComboPort->showPopup();
        w.ComboPort->hidePopup();
        QCOMPARE(w.ComboPort->count(), 2);
    }

    // The search names why a port would not open instead of a timeout.
    void searchNamesTheReason()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(2).openable = false;
        io->port(2).refusalReason = QStringLiteral("设备被其他程序占用 (x)");
        frmMain w({io, {}, [](const MessageBoxRequest &) {}});
        w.Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.txtMonitor->toPlainText().contains(QStringLiteral("检测完成!")), 120000);
        const QString text = w.txtMonitor->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("完成检测: COM2, 波特率 = 300, 无法打开: /dev/fake2: 设备被其他程序占用 (x)")),
                 qPrintable(text.right(2000)));
        QVERIFY(!text.contains(QStringLiteral("完成检测: COM2, 波特率 = 300, 通讯超时")));
    }

    // A settings file that cannot be written is said once, not silently lost.
    void settingsWriteFailureReportedOnce()
    {
        const QString file = QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).fileName();
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file));   // a directory where the file should be
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        io->port(2);
        {
            frmMain w({io, {}, [](const MessageBoxRequest &) {}});
            kt::test::PressOpen(w);
            w.cmdClosePort->click();
            w.ComboPort->setCurrentIndex(1);
            kt::test::PressOpen(w);
            const QString text = w.txtMonitor->toPlainText();
            QCOMPARE(text.count(QStringLiteral("设置无法保存: ")), 1);
            QVERIFY(text.contains(file));
        }
        QVERIFY(QDir(file).removeRecursively());
    }

    // A write that fails at the port is not logged as sent.
    void writeFailureIsNotSent()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        frmMain w({io, {}, [](const MessageBoxRequest &) {}});
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        io->port(1).present = false;
        w.fhGPRSaddr->setText("12");
        w.Command21->click();
        const QString text = w.txtMonitor->toPlainText();
        QVERIFY2(!text.split('\n').contains(QStringLiteral("发送: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("未发送: 站地址 = 12 (gone)")), qPrintable(text));
        QCOMPARE(w.counters().sent, 0);
    }
};

QTEST_MAIN(TestReplies)
#include "tst_replies.moc"
