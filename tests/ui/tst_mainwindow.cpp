// The main window end to end: laid out as designed, the port group and its
// saved settings, and every register group against the simulated module on
// a real pty.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include "codec/codec.h"
#include "pressopen.h"
#include "fakeserial.h"
#include "quietwindow.h"
#include "windowbench.h"
#include "serial/cComm.h"
#include "ui/frmMain.h"

using namespace kt;
using kt::test::FakeClock;
using kt::test::FakeSerialIo;
// The window on the simulated module behind COM1, the port open at 9600;
// the module's rate change asks first, and these tests say yes.
using kt::test::WindowBench;

namespace {

// It is passed to the QTRY_ macros and signal waits as a ceiling, so raising it slows down failing
// tests and not passing ones.
constexpr int kReplyWaitMs = 5000; // generous: the wait ends when the field fills

// Collects the message boxes a window asks for instead of putting them on screen, so a test can
// count them and check title, text and icon. In these tests it is declared before the window and
// therefore destroyed after it.
struct Boxes {
    QVector<MessageBoxRequest> shown;
    std::function<void(const MessageBoxRequest &)> sink()
    {
        // The lambda holds a pointer to this object, so the Boxes must stay in place and outlive
        // the window that got the sink; a copy would not receive the entries.
        return [this](const MessageBoxRequest &m) { shown << m; };
    }
};

// The monitor's text ends in a newline after an append, so the last element is then an empty
// string and the newest line sits at size() - 2.
QStringList monitorLines(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n'); }

void clearSettings()
{
    // The organisation and application names have to match those the window uses, or the tests
    // would clear and prepare a store it does not read.
    QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
    s.clear();
    s.sync();
}

// An invalid QVariant leaves its key out altogether, which is not the same as storing a bad value:
// an absent rate selects position 5, a bad one position 0.
void storeSettings(const QVariant &port, const QVariant &rate)
{
    QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
    s.clear();
    s.beginGroup("Config");
    if (port.isValid()) s.setValue("ComPort", port);
    if (rate.isValid()) s.setValue("Baudrate", rate);
    s.endGroup();
    // Writes the values out before the window under test is built and reads them.
    s.sync();
}

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data supplies the rows for the
// one it is named after. The earlier tests use a FakeSerialIo whose bytes and clock are moved by
// hand, so they need no waiting. The later ones use WindowBench, where replies arrive through the
// event loop and results are waited for.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and again before each data row, so a port or rate saved by
    // one case cannot decide what the next window selects.
    void init() { clearSettings(); }

    // Geometry is relative to the parent, which is why the parent's name is part of the row.
    // Command1 at (165, 15) inside Frame1 at (16, 56) is at (181, 71) in the window.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("parentName");
        // Twips / 15: place and size in device-independent pixels.
        QTest::newRow("Label5") << "Label5" << QRect(15, 8, 465, 41) << "frmMain";
        QTest::newRow("Frame1") << "Frame1" << QRect(16, 56, 262, 73) << "frmMain";
        QTest::newRow("Command1") << "Command1" << QRect(165, 15, 89, 49) << "Frame1";
        QTest::newRow("cmdClosePort") << "cmdClosePort" << QRect(32, 40, 37, 23) << "Frame1";
        QTest::newRow("CH1") << "CH1" << QRect(7, 21, 113, 25) << "Frame3";
        QTest::newRow("Frame11") << "Frame11" << QRect(237, 144, 224, 57) << "frmMain";
        QTest::newRow("autosenden") << "autosenden" << QRect(465, 171, 25, 25) << "frmMain";
        QTest::newRow("sensor") << "sensor" << QRect(57, 24, 111, 22) << "Frame4";
        QTest::newRow("Command24") << "Command24" << QRect(156, 0, 52, 22) << "Frame2";
        QTest::newRow("txtMonitor") << "txtMonitor" << QRect(18, 465, 430, 107) << "frmMain";
        QTest::newRow("Command23") << "Command23" << QRect(372, 477, 55, 22) << "frmMain";
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, parentName);
        frmMain w(kt::test::QuietDeps());
        auto *widget = w.findChild<QWidget *>(name);
        // Leaves the test with the missing name before the null pointer would be dereferenced
        // below.
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
    }

    void initialState()
    {
        Boxes boxes;
        frmMain w({std::make_shared<FakeSerialIo>(), {}, boxes.sink()});
        // The status line is added below the designed 584 pixels, so it takes no room from the
        // laid-out controls.
        QCOMPARE(w.size(), QSize(495, 584 + frmMain::kStatusLinePx));
        QCOMPARE(w.windowTitle(), QStringLiteral("KT20-M/KT30-M 调试软件 WWW.TERVANA.EXAMPLE"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        // Twelve entries make 0 to 11 the valid stored positions, which the rows of storedSettings
        // rely on.
        QCOMPARE(w.Combt->count(), 12);
        QCOMPARE(w.Combt->itemText(9), QStringLiteral("56000"));
        QCOMPARE(w.bt->count(), 11);
        QCOMPARE(w.sensor->currentText(), QStringLiteral("请选择"));
        QCOMPARE(w.protocol->currentText(), QStringLiteral("请选择"));
        QCOMPARE(w.fhGPRSaddr->text(), QStringLiteral("1"));
        QCOMPARE(w.just1->text(), QStringLiteral("0"));
        QCOMPARE(w.SNEDTIME->text(), QStringLiteral("10"));
        QCOMPARE(w.autosenden->fillColor(), QColor(0x40, 0x40, 0x40));
        QCOMPARE(monitorLines(w).mid(0, 2),
                 (QStringList{"本软件不支持43000波特率", "自动查找功能只能接一个设备"}));
        // This is the delay between a completed OnComm and the decode. The timer is idle until
        // something has been received.
        QCOMPARE(w.Timer1()->interval(), 300);
        QVERIFY(!w.Timer1()->isActive());
        QCOMPARE(w.timerPCComm()->interval(), 50);
        // Zero means that no reply is awaiting a decode into a field; the write buttons leave it
        // at zero too.
        QCOMPARE(w.ReplyKind, 0);
        QVERIFY(w.AllowMonitor);
        // No port: the warning box, an empty list, the window still opens.
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("警告"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("未发现串口!"));
        QCOMPARE(boxes.shown[0].icon, MessageBoxRequest::Information);
        QCOMPARE(w.ComboPort->count(), 0);
        QVERIFY(w.cmdOpenPort->isEnabled());
        QVERIFY(!w.cmdClosePort->isEnabled());
        QVERIFY(w.Command1->isEnabled());
        // Fonts: Chinese text has a CJK face, never boxes.
        QVERIFY(QFontMetrics(w.Label5->font()).inFontUcs4(U'调'));
        QVERIFY(QFontMetrics(w.Frame6->font()).inFontUcs4(U'℃'));
        QCOMPARE(w.Frame3->font().pointSizeF(), 10.5);
        QCOMPARE(w.CH1->font().pointSizeF(), 14.25);
        QVERIFY(w.Label5->font().bold());
    }

    // A window given no serial routines lists no port and opens none, even
    // where the environment names a device.
    void defaultWindowTouchesNoDevice()
    {
        QTemporaryFile device;
        QVERIFY(device.open());
        // The variable names a file that exists and can be opened, so the empty list below shows
        // that the window did not look at it, not that the device was missing.
        qputenv("KTSETUP_PORTS", QStringLiteral("1=%1").arg(device.fileName()).toLocal8Bit());
        Boxes boxes;
        frmMain w({nullptr, {}, boxes.sink()});
        qputenv("KTSETUP_PORTS", "");
        QCOMPARE(w.ComboPort->count(), 0);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("未发现串口!"));
        // Pressing open with an empty list must leave the port closed.
        kt::test::PressOpen(w);
        QVERIFY(!w.oComm()->PortOpen());
    }

    // The lists carry their numbers as item data: what they show is for the
    // user only, and the window never reads it back.
    void listsCarryNumbers()
    {
        auto io = std::make_shared<FakeSerialIo>();
        // Naming a port on the fake for the first time creates it. This has to come before the
        // window is built, because the list is filled during construction.
        io->port(1);
        io->port(3);
        io->port(12);
        frmMain w(kt::test::QuietDeps(io));
        QCOMPARE(w.ComboPort->itemData(2).toInt(), 12);
        QCOMPARE(w.Combt->itemData(5).toInt(), 9600);
        QCOMPARE(w.Combt->itemData(8).toInt(), 43000);
        // After this the shown text no longer contains the port number 12, so a window that parsed
        // the text could not open the right port.
        w.ComboPort->setItemText(2, QStringLiteral("USB 串口"));
        w.Combt->setItemText(5, QStringLiteral("9600 bps"));
        w.ComboPort->setCurrentIndex(2);
        w.Combt->setCurrentIndex(5);
        kt::test::PressOpen(w);
        QVERIFY(io->port(12).open);
        QCOMPARE(io->port(12).baud, 9600);
    }

    void focusOrder()
    {
        frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        // The walk starts at the first name and compares the following ones in turn. A named
        // widget inserted anywhere between them fails the test, while whatever comes after
        // "device" is not looked at.
        const QStringList expected{"txtMonitor", "Command21", "Command20", "Command6", "Command7",
                                   "fhGPRSaddr", "bt", "cmdClosePort", "cmdOpenPort", "ComboPort",
                                   "just1", "Command2", "Command3", "CH1", "Command8", "Combt",
                                   "Command1", "Command23", "Command24", "Command27", "Command26",
                                   "SNEDTIME", "Command25", "Command9", "protocol", "Command10",
                                   "Command22", "Command19", "sensor", "Command11", "Command12",
                                   "Command13", "device"};
        QWidget *wid = w.txtMonitor;
        for (int i = 1; i < expected.size(); ++i) {
            wid = wid->nextInFocusChain();
            // Editable lists hold a line edit of their own in the chain.
            while (wid->objectName().isEmpty() || wid->objectName().startsWith(QLatin1String("qt_")))
                wid = wid->nextInFocusChain();
            QCOMPARE(wid->objectName(), expected[i]);
        }
    }

    // Stored positions: a position past the list's end, negative, or not a
    // number selects the first entry.
    void storedSettings_data()
    {
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<int>("portIndex");
        QTest::addColumn<int>("rateIndex");
        // The stored value is a position in the list and not a port number: with COM1, COM3 and
        // COM12 present, "2" selects COM12.
        QTest::newRow("valid") << QVariant("2") << QVariant("5") << 2 << 5;
        // Nothing saved: the first start, at the rate modules leave the factory with.
        QTest::newRow("absent: 9600") << QVariant() << QVariant() << 0 << 5;
        // Three ports give positions 0 to 2, so 3 is the first one past the end. Rate 11 is the
        // last of the twelve entries and is kept.
        QTest::newRow("port past the end") << QVariant("3") << QVariant("11") << 0 << 11;
        // Passed on unchecked, -1 would be Qt's index for no selection and leave the box blank
        // instead of on its first entry.
        QTest::newRow("negative") << QVariant("-1") << QVariant("-4") << 0 << 0;
        // "9x" begins with a digit that is a valid position by itself, so a parser that stops at
        // the first bad character would select 9 instead of 0.
        QTest::newRow("not numbers") << QVariant("abc") << QVariant("9x") << 0 << 0;
        // The port value does not fit in a 32-bit int, so the conversion itself fails. 70000 does
        // convert and is turned down by the range check.
        QTest::newRow("huge") << QVariant("99999999999999") << QVariant("70000") << 0 << 0;
        QTest::newRow("rate past the end") << QVariant("1") << QVariant("12") << 1 << 0;
    }
    void storedSettings()
    {
        QFETCH(QVariant, port);
        QFETCH(QVariant, rate);
        QFETCH(int, portIndex);
        QFETCH(int, rateIndex);
        storeSettings(port, rate);
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        io->port(3);
        io->port(12);
        frmMain w(kt::test::QuietDeps(io));
        QCOMPARE(w.ComboPort->count(), 3);
        QCOMPARE(w.ComboPort->itemText(2), QStringLiteral("COM12"));
        QCOMPARE(w.ComboPort->currentIndex(), portIndex);
        QCOMPARE(w.Combt->currentIndex(), rateIndex);
        QCOMPARE(w.ComboPort->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/fake1"));
        // mid(3) drops "COM" and leaves the number, so the box's own tooltip must follow the
        // selected entry: COM12 gives /dev/fake12.
        QCOMPARE(w.ComboPort->toolTip(), QStringLiteral("/dev/fake%1").arg(w.ComboPort->currentText().mid(3)));
    }

    void openSavesAndSetsButtons()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        io->port(3);
        io->port(12);
        {
            // The inner scope destroys this window before the second one is built, so the second
            // can learn the choice only from the stored settings. Both share the same fake, so
            // position 2 means COM12 each time.
            frmMain w(kt::test::QuietDeps(io));
            w.ComboPort->setCurrentIndex(2);
            w.Combt->setCurrentText("19200");
            kt::test::PressOpen(w);
            QVERIFY(io->port(12).open);
            QCOMPARE(io->port(12).baud, 19200);
            QVERIFY(!w.ComboPort->isEnabled());
            QVERIFY(!w.cmdOpenPort->isEnabled());
            QVERIFY(w.cmdClosePort->isEnabled());
            QVERIFY(!w.Command1->isEnabled());
            w.cmdClosePort->click();
            QVERIFY(!io->port(12).open);
            QVERIFY(w.Command1->isEnabled());
            QVERIFY(w.cmdOpenPort->isEnabled());
        }
        // The choices survive a restart of the window.
        frmMain again(kt::test::QuietDeps(io));
        QCOMPARE(again.ComboPort->currentText(), QStringLiteral("COM12"));
        QCOMPARE(again.Combt->currentText(), QStringLiteral("19200"));
    }

    void refusedOpen_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("portMissing");
        QTest::addColumn<QString>("reason");
        // This rate and 43000 are offered in the list although opening at them is refused, so the
        // refusal must come as a monitor line that names the rate.
        QTest::newRow("56000 not in the rate table") << "56000" << false << "56000";
        QTest::newRow("43000 not in the rate table") << "43000" << false << "43000";
        QTest::newRow("device gone") << "9600" << true << "/dev/fake1";
    }
    void refusedOpen()
    {
        QFETCH(QString, rate);
        QFETCH(bool, portMissing);
        QFETCH(QString, reason);
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        frmMain w(kt::test::QuietDeps(io));
        // Taken away after construction on purpose: the port is already listed and can be chosen,
        // but the open finds it gone.
        io->port(1).present = !portMissing;
        const int before = monitorLines(w).size();
        w.Combt->setCurrentText(rate);
        kt::test::PressOpen(w);
        QVERIFY(!w.oComm()->PortOpen());
        QVERIFY(w.cmdOpenPort->isEnabled());
        QVERIFY(!w.cmdClosePort->isEnabled());
        QVERIFY(w.Command1->isEnabled());   // the search stays reachable
        const QStringList lines = monitorLines(w);
        // A refused open adds exactly one line, and since the text ends in a newline that line is
        // the one before the last element.
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.at(lines.size() - 2).contains(reason), qPrintable(lines.at(lines.size() - 2)));
    }

    void btSnapsBackFrom43000()
    {
        frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        // The selection is moved back inside this call, so the result can be checked without
        // running the event loop.
        w.bt->setCurrentIndex(8);
        QCOMPARE(w.bt->currentText(), QStringLiteral("9600"));
        // Position 9 is 57600 here but 56000 in Combt, so positions cannot be carried over from
        // one list to the other.
        w.bt->setCurrentIndex(9);
        QCOMPARE(w.bt->currentText(), QStringLiteral("57600"));
    }

    void sendWhileClosed()
    {
        Boxes boxes;
        auto io = std::make_shared<FakeSerialIo>();
        // With a port present the warning about missing ports does not appear, so the single box
        // counted below belongs to the send.
        io->port(1);
        frmMain w({io, {}, boxes.sink()});
        const QString before = w.txtMonitor->toPlainText();
        w.CH1->setText("12.3");
        w.Command8->click();
        // The click sets the reply kind and blanks the field even though the port is closed; only
        // the write and its monitor line are left out.
        QCOMPARE(w.ReplyKind, 2);
        QCOMPARE(w.CH1->text(), QStringLiteral(" "));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("串口未打开!"));
        QCOMPARE(boxes.shown[0].icon, MessageBoxRequest::Information);
        QCOMPARE(w.txtMonitor->toPlainText(), before);
        QVERIFY(io->port(1).writes.isEmpty());
    }

    // What the module would refuse is not sent: the box names the range the
    // module accepts, which the field shows as its tooltip and placeholder.
    void outOfRangeNotSent_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("range");
        QTest::newRow("station 300") << "Command21" << "fhGPRSaddr" << "300" << "1~247";
        QTest::newRow("station 0, the broadcast address") << "Command21" << "fhGPRSaddr" << "0" << "1~247";
        QTest::newRow("station ab-") << "Command21" << "fhGPRSaddr" << "ab-" << "1~247";
        // Offsets are kept in tenths within a signed byte's range, -128 to 127. 20 would be 200
        // tenths.
        QTest::newRow("offset 20") << "Command3" << "just1" << "20" << "-12.8~12.7";
        // The limit of 255 applies to setting the interval. Reading shows the whole register, so
        // 300 is a valid answer in readButtonsFillFields.
        QTest::newRow("interval 300") << "Command27" << "SNEDTIME" << "300" << "1~255";
        QTest::newRow("interval 0") << "Command27" << "SNEDTIME" << "0" << "1~255";
    }
    void outOfRangeNotSent()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, range);
        Boxes boxes;
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        frmMain w({io, {}, boxes.sink()});
        // The port is open here, so the empty write list at the end is due to the range check and
        // not to a closed port.
        kt::test::PressOpen(w);
        auto *edit = w.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        QVERIFY2(edit->toolTip().contains(range), qPrintable(edit->toolTip()));
        QCOMPARE(edit->placeholderText(), range);
        edit->setText(typed);
        w.findChild<QPushButton *>(button)->click();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(range), qPrintable(boxes.shown[0].text));
        QVERIFY(io->port(1).writes.isEmpty());
    }

    void refusedFieldLeavesReplyKind()
    {
        Boxes boxes;
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        frmMain w({io, {}, boxes.sink()});
        kt::test::PressOpen(w);
        w.Command7->click();
        // The request from Command7 is still unanswered. If the refused click below changed the
        // kind, the reply to this request would be decoded as something else.
        QCOMPARE(w.ReplyKind, 10);
        w.fhGPRSaddr->setText("abc");
        w.Command21->click();
        QCOMPARE(w.ReplyKind, 10);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].icon, MessageBoxRequest::Information);
        QVERIFY(boxes.shown[0].text.contains("abc"));
        // Index -1 means nothing is selected, which leads to the request to choose first instead
        // of a range message.
        w.bt->setCurrentIndex(-1);
        w.Command6->click();
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[1].text, QStringLiteral("请先选择"));
        QCOMPARE(boxes.shown[1].icon, MessageBoxRequest::NoIcon);
        // The one write is Command7's; neither refused click added to it.
        QCOMPARE(io->port(1).writes.size(), 1);
    }

    // The reply timer restarts at each OnComm; one decode, one interval after the last.
    void replyTimerRestartsOnEachOnComm()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        FakeClock clock;
        frmMain w(kt::test::QuietDeps(io, clock.source()));
        kt::test::PressOpen(w);
        w.Command13->click();
        // Moves the fake clock and then polls by hand, so the silence that ends a reception is
        // measured in simulated time.
        auto poll = [&](quint32 ms) {
            clock.advance(ms);
            w.oComm()->PollTick();
        };
        QSignalSpy onComm(w.oComm(), &cComm::OnComm);
        // The length is given explicitly because the literal starts with a zero byte, where a C
        // string would end.
        io->port(1).incoming = QByteArray("\x00\x03", 2);
        poll(50);
        // The poll before this reads the bytes. This one comes 101 ms later with nothing new, so
        // the silence has run out and OnComm is raised once.
        poll(101);
        QCOMPARE(onComm.count(), 1);
        QVERIFY(w.Timer1()->isActive());
        // CloseRequest appends the CRC, giving 00 03 02 00 FD 44 05, and mid(2) drops the two
        // bytes already delivered. The value 00FD is 253 tenths, shown as 25.3 only if both halves
        // are joined.
        io->port(1).incoming = kt::CloseRequest("00 03 02 00 FD").mid(2);
        poll(50);
        poll(101);
        QCOMPARE(onComm.count(), 2);
        QVERIFY(w.Timer1()->isActive());
        // timeout is a private signal, so it is raised by name instead of waiting out the
        // interval. Raising it does not stop the timer; the handler has to, as the next check
        // requires.
        QMetaObject::invokeMethod(w.Timer1(), "timeout");
        QVERIFY(!w.Timer1()->isActive());
        QCOMPARE(w.device->text(), QStringLiteral("25.3"));
        QVERIFY(w.txtMonitor->toPlainText().endsWith("接收: \n00 03 02 00 FD 44 05\n"));
    }

    // 还原 puts back the offset the module last reported; before any
    // report it has nothing to go back to.
    void resetRestoresTheModulesOffset()
    {
        auto io = std::make_shared<FakeSerialIo>();
        io->port(1);
        FakeClock clock;
        frmMain w(kt::test::QuietDeps(io, clock.source()));
        QCOMPARE(w.Command24->text(), QStringLiteral("还原"));
        QVERIFY(!w.Command24->toolTip().isEmpty());
        QVERIFY(!w.Command24->isEnabled());
        kt::test::PressOpen(w);
        // The click comes before the bytes are supplied because it makes the window take the next
        // reply as the offset.
        w.Command2->click();
        // The module's offset: -1.5 (FFF1 tenths).
        io->port(1).incoming = kt::CloseRequest("00 03 02 FF F1");
        clock.advance(50);
        w.oComm()->PollTick();
        clock.advance(101);
        w.oComm()->PollTick();
        QMetaObject::invokeMethod(w.Timer1(), "timeout");
        QCOMPARE(w.just1->text(), QStringLiteral("-1.5"));
        QVERIFY(w.Command24->isEnabled());
        w.just1->setText(QStringLiteral("7"));
        // No reply is fed in between the click and the comparison, so the value has to come from
        // what the window remembered.
        w.Command24->click();
        QCOMPARE(w.just1->text(), QStringLiteral("-1.5"));
    }

    void clrLeavesOneSpace()
    {
        frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        QCOMPARE(w.Command23->text(), QStringLiteral("清空"));
        w.Command23->click();
        QCOMPARE(w.txtMonitor->toPlainText(), QStringLiteral(" "));
        // New text goes after the remaining space, so the first line after clearing starts with
        // it.
        w.AppendMonitor("x");
        QCOMPARE(w.txtMonitor->toPlainText(), QStringLiteral(" x\n"));
    }

    void monitorKeepsNewestLines()
    {
        frmMain w(kt::test::QuietDeps(std::make_shared<FakeSerialIo>()));
        // 500 lines beyond the limit make sure that trimming takes place and that the two start-up
        // lines are among those dropped.
        const int total = frmMain::kMonitorMaxLines + 500;
        for (int i = 0; i < total; ++i)
            w.AppendMonitor(QString::number(i));
        QVERIFY(w.txtMonitor->document()->blockCount() <= frmMain::kMonitorMaxLines);
        // The lower bound catches trimming that throws away far more than it has to.
        QVERIFY(w.txtMonitor->document()->blockCount() >= 10000);
        const QStringList lines = monitorLines(w);
        QCOMPARE(lines.at(lines.size() - 2), QString::number(total - 1));
        QVERIFY(!w.txtMonitor->toPlainText().contains("本软件"));
    }

    // ---- Against the simulated module over a pty ----

    void readButtonsFillFields_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("live value K -25.0") << "Command8" << "CH1" << "-25.0";
        QTest::newRow("device temperature 25.3") << "Command13" << "device" << "25.3";
        QTest::newRow("station address 7") << "Command20" << "fhGPRSaddr" << "7";
        QTest::newRow("offset -12.8") << "Command2" << "just1" << "-12.8";
        // 300 is 012C hex; a decode that took only the low byte would show 44.
        QTest::newRow("interval 300, the whole register") << "Command26" << "SNEDTIME" << "300";
        QTest::newRow("input type -1~+1V") << "Command11" << "sensor" << "-1~+1V";
        QTest::newRow("module baud 9600") << "Command7" << "bt" << "9600";
        QTest::newRow("protocol 2") << "Command9" << "protocol" << "协议2";
    }
    void readButtonsFillFields()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        sim::Module module;
        // The setters take raw register values. Temperatures and offsets are in tenths, so -250
        // reads as -25.0, while protocol 1 is shown as 协议2 and baud position 5 as 9600.
        module.setLiveValue(-250);
        module.setTemperature(253);
        module.setStation(7);
        module.setOffset(-128);
        module.setInterval(300);
        module.setInputType(9);
        module.setProtocol(1);
        module.setBaudPosition(5);
        WindowBench rig(module);
        QVERIFY(rig.w->oComm()->PortOpen());
        // The expected -25.0 goes with position 0 chosen in the window, although the module's own
        // input type is set to 9 above.
        if (button == QLatin1String("Command8"))
            rig.w->sensor->setCurrentIndex(0);
        rig.w->findChild<QPushButton *>(button)->click();
        QWidget *target = rig.w->findChild<QWidget *>(field);
        auto text = [&] {
            if (auto *e = qobject_cast<QLineEdit *>(target)) return e->text();
            return qobject_cast<QComboBox *>(target)->currentText();
        };
        // Runs the event loop while it waits, which lets the polling, the simulated reply and the
        // reply timer take place.
        QTRY_COMPARE_WITH_TIMEOUT(text(), expected, kReplyWaitMs);
        const QStringList lines = monitorLines(*rig.w);
        QVERIFY(lines.contains("发送: "));
        QVERIFY(lines.contains("接收: "));
        // Reading the input type also changes the caption of the live value group, here to
        // millivolts.
        if (button == QLatin1String("Command11"))
            QCOMPARE(rig.w->Frame3->title(), QStringLiteral("实时电压(MV)"));
    }

    void autoSendIndicator()
    {
        sim::Module module;
        // Starting with off takes the indicator through grey, black and red, so each colour can
        // only come from the answer just awaited.
        module.setAutoSend(false);
        WindowBench rig(module);
        QVERIFY(rig.w->oComm()->PortOpen());
        rig.w->Command10->click();
        // Unknown (grey) until the answer says off (black).
        QCOMPARE(rig.w->autosenden->fillColor(), QColor(0x40, 0x40, 0x40));
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->autosenden->fillColor(), QColor(Qt::black), kReplyWaitMs);
        rig.sim.withModule([](sim::Module &m) { m.setAutoSend(true); });
        QTest::qWait(0);
        rig.w->Command10->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.w->autosenden->fillColor(), QColor(255, 0, 0), kReplyWaitMs);
    }

    void setButtonsChangeTheModule_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("expected");
        QTest::newRow("station address 12") << "Command21" << "fhGPRSaddr" << "12" << 0x01 << 12;
        // -12.8 is -128 tenths, which in 16-bit two's complement is 65536 - 128 = 65408, or FF80
        // hex.
        QTest::newRow("offset -12.8") << "Command3" << "just1" << "-12.8" << 0x04 << 0xFF80;
        QTest::newRow("interval 30") << "Command27" << "SNEDTIME" << "30" << 0x0B << 30;
        QTest::newRow("input type mV") << "Command12" << "sensor" << "-150MV~+150MV" << 0x07 << 8;
        QTest::newRow("protocol 2") << "Command25" << "protocol" << "协议2" << 0x0C << 1;
        QTest::newRow("auto send on") << "Command19" << "" << "" << 0x0A << 1;
        QTest::newRow("auto send off") << "Command22" << "" << "" << 0x0A << 0;
    }
    void setButtonsChangeTheModule()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, reg);
        QFETCH(int, expected);
        sim::Module module;
        // The module starts in the state opposite to the one the auto send buttons set, so the
        // register has to change for these rows to pass.
        module.setAutoSend(button == QLatin1String("Command22"));
        WindowBench rig(module);
        QVERIFY(rig.w->oComm()->PortOpen());
        if (!field.isEmpty()) {
            QWidget *target = rig.w->findChild<QWidget *>(field);
            if (auto *e = qobject_cast<QLineEdit *>(target))
                e->setText(value);
            else if (auto *c = qobject_cast<QComboBox *>(target))
                c->setCurrentIndex(c->findText(value));
        }
        rig.w->findChild<QPushButton *>(button)->click();
        // A write awaits no value for a field, so the kind stays zero and the echo is not decoded
        // into one.
        QCOMPARE(rig.w->ReplyKind, 0);
        // The fallback FFFFF does not fit in 16 bits, so a missing register cannot pass for a
        // match. With 0 as the fallback, the "auto send off" row would pass without an answer.
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.sim.registerValue(quint16(reg)).value_or(0xFFFFF)), expected,
                                  kReplyWaitMs);
        // The echo is only logged.
        QTRY_VERIFY_WITH_TIMEOUT(monitorLines(*rig.w).contains("接收: "), kReplyWaitMs);
    }

    void moduleBaudChange()
    {
        WindowBench rig(sim::Module{});
        QVERIFY(rig.w->oComm()->PortOpen());
        rig.w->bt->setCurrentText("19200");
        rig.w->Command6->click();
        // The register holds the position in the rate list and not the rate: 9600 is 5 and 19200
        // is 6.
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.sim.registerValue(0x03).value_or(0)), 6, kReplyWaitMs);
    }

    void badCrcLeavesNoReceiveLine()
    {
        sim::LineOptions options;
        // Damages every reply, so the one awaited below cannot arrive intact.
        options.faults.corruptEvery = 1;
        sim::Module module;
        module.setTemperature(253);
        WindowBench rig(module, options);
        QVERIFY(rig.w->oComm()->PortOpen());
        // Both spies are set up before the click so that no signal is missed. The waits then
        // follow the order of events, since the decode comes one timer interval after OnComm.
        QSignalSpy onComm(rig.w->oComm(), &cComm::OnComm);
        QSignalSpy decoded(rig.w->Timer1(), &QTimer::timeout);
        rig.w->Command13->click();
        // The corrupted reply completes and its decode runs: wait for both.
        QVERIFY(onComm.wait(kReplyWaitMs));
        QVERIFY(decoded.wait(kReplyWaitMs));
        // The space is what the click left in the field. This check and the next expect something
        // not to happen, so without the two waits they would pass before the reply had even
        // arrived.
        QCOMPARE(rig.w->device->text(), QStringLiteral(" "));
        QVERIFY(!monitorLines(*rig.w).contains("接收: "));
    }

    void deviceGoneClosesThePort()
    {
        WindowBench rig(sim::Module{});
        QVERIFY(rig.w->oComm()->PortOpen());
        // The far end of the line goes away while the port is open. The window has to notice this
        // by itself, as no button is pressed before the checks.
        rig.sim.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.w->oComm()->PortOpen(), 3000);
        QVERIFY(rig.w->cmdOpenPort->isEnabled());
        QVERIFY(!rig.w->cmdClosePort->isEnabled());
        QVERIFY(rig.w->txtMonitor->toPlainText().contains("串口已断开"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include that follows is
// required because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
