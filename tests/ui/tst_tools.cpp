// The window's tools against the simulated module on a real pty: reading
// everything, saving and loading a module's settings, refusing bad files
// without a byte on the line, stopping a command, and quick reads.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "reportpdf.h"
#include "silentpty.h"
#include "windowbench.h"
#include "protocol/moduleconfig.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"
#include "ui/language.h"
#include "ui/searchcontroller.h"

using namespace kt;

namespace {

constexpr int kWaitMs = 10000;

QStringList lines(const frmMain &w) { return w.txtMonitor->toPlainText().split('\n', Qt::SkipEmptyParts); }

using kt::test::DistinctModule;

// A window with the simulated module behind COM1, the port open at 9600.
struct Bench : test::WindowBench
{
    using WindowBench::WindowBench;
    bool waitIdle() const { return WindowBench::waitIdle(kWaitMs); }
};

// One port whose module is swapped as a technician does: the pty goes and
// the next one appears behind the same name. The window has COM1 open at
// 9600 and a settings file ready for 批量写入.
struct SwapLine
{
    QTemporaryDir dir;
    QString link = dir.filePath("vport");
    QString file = dir.filePath("batch.json");
    std::unique_ptr<sim::SimThread> sim;
    // After the module: it closes its port first. Its file chooser answers
    // with the settings file unless told otherwise.
    test::WindowOnLine window;

    // A module at station 1 with `offset` (tenths).
    static sim::Module Station1(qint16 offset = 0)
    {
        sim::Module m = DistinctModule();
        m.setStation(1);
        m.setOffset(offset);
        return m;
    }
    bool start(const QByteArray &settings, const sim::Module &first)
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(settings) != settings.size())
            return false;
        f.close();
        if (!plug(first))
            return false;
        window.chosen = file;
        window.open(link, false);
        return window.w->oComm()->PortOpen();
    }
    // The module on the line goes; `next` comes in its place.
    bool plug(const sim::Module &next, const sim::LineFaults &faults = {})
    {
        if (sim) {
            sim.reset();
            QTest::qWait(300);
        }
        sim::LineOptions o;
        o.linkPath = link.toStdString();
        o.faults = faults;
        sim = std::make_unique<sim::SimThread>(next, o);
        return sim->start();
    }
};

} // namespace

class TestTools : public QObject
{
    Q_OBJECT
private slots:
    void menu()
    {
        Bench b;
        QPushButton *tools = b.w->findChild<QPushButton *>("cmdTools");
        QVERIFY(tools);
        QCOMPARE(tools->text(), QStringLiteral("工具"));
        QVERIFY(tools->menu());
        QCOMPARE(tools->menu()->objectName(), QStringLiteral("menuTools"));
        QCOMPARE(b.tools()->actReadAll->shortcut(), QKeySequence(Qt::Key_F5));
        QCOMPARE(b.tools()->actSaveConfig->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(b.tools()->actLoadConfig->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(b.tools()->actFastSearch->shortcut(), QKeySequence(Qt::Key_F3));
        QVERIFY(b.tools()->actQuickRead->isCheckable());
        QVERIFY(!b.tools()->actQuickRead->isChecked());
        // Below 输入类型, above the monitor, inside the window.
        QVERIFY(tools->geometry().top() >= b.w->Frame4->geometry().bottom());
        QVERIFY(tools->geometry().bottom() <= b.w->txtMonitor->geometry().top());
    }

    // Every field from the module in four requests, decoded as the buttons
    // would; the groups' buttons disabled meanwhile; one outcome line.
    void readAll()
    {
        Bench b;
        QVERIFY(b.w->oComm()->PortOpen());
        const quint64 before = b.requests();
        b.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.w.get()));
        QTest::keyClick(b.w.get(), Qt::Key_F5);
        QVERIFY(b.tools()->running());
        QVERIFY(!b.w->Command8->isEnabled());
        QVERIFY(!b.w->Command21->isEnabled());
        QVERIFY(b.waitIdle());
        QVERIFY(b.w->Command8->isEnabled());
        QCOMPARE(b.requests() - before, quint64(4));
        QCOMPARE(b.w->sensor->currentIndex(), 11);
        QCOMPARE(b.w->Frame3->title(), QStringLiteral("实时电流（MA)"));
        QCOMPARE(b.w->CH1->text(), QStringLiteral("0.253"));
        QCOMPARE(b.w->device->text(), QStringLiteral("25.1"));
        QCOMPARE(b.w->fhGPRSaddr->text(), QStringLiteral("17"));
        QCOMPARE(b.w->bt->currentText(), QStringLiteral("9600"));
        QCOMPARE(b.w->just1->text(), QStringLiteral("-1.5"));
        QCOMPARE(b.w->protocol->currentIndex(), 1);
        QCOMPARE(b.w->SNEDTIME->text(), QStringLiteral("10"));
        QCOMPARE(b.w->autosenden->fillColor(), QColor(0, 0, 0));
        const QString last = lines(*b.w).last();
        QVERIFY2(last.startsWith(QStringLiteral("读取全部: 9 项, 4 次请求, ")), qPrintable(last));
        QVERIFY2(last.endsWith(QStringLiteral("(COM1 9600)")), qPrintable(last));

        // The classic cycle is as before: a read decodes its own answer.
        b.w->Command20->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.w->fhGPRSaddr->text(), QStringLiteral("17"), kWaitMs);
    }

    // A module that refuses merged reads: the first 读取全部 falls back to
    // single reads of the sending group and still fills every field; the
    // next one asks for single reads at once.
    // Refused by silence, the merged read written ahead of the input type's
    // answer shows nothing of what was on the line behind that answer, so
    // the input type is asked again: one request more on the line the first
    // time (the same request again, so the outcome line counts it once).
    void readAllRefusedMerge_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("first");   // requests on the line the first time
        QTest::newRow("refused by an exception") << int(sim::Module::OtherReads::Exception) << 7;
        QTest::newRow("refused by silence") << int(sim::Module::OtherReads::Silent) << 8;
    }
    void readAllRefusedMerge()
    {
        QFETCH(int, how);
        QFETCH(int, first);
        sim::Module m = DistinctModule();
        m.setOtherReads(sim::Module::OtherReads(how));
        Bench b(m);
        QVERIFY(b.w->oComm()->PortOpen());
        // On the line, and in the outcome line.
        for (const auto &[onLine, said] : {std::pair{first, 7}, std::pair{6, 6}}) {
            const quint64 before = b.requests();
            b.tools()->actReadAll->trigger();
            QVERIFY(b.waitIdle());
            QCOMPARE(b.requests() - before, quint64(onLine));
            QCOMPARE(b.w->SNEDTIME->text(), QStringLiteral("10"));
            QCOMPARE(b.w->protocol->currentIndex(), 1);
            QCOMPARE(b.w->autosenden->fillColor(), QColor(0, 0, 0));
            const QString last = lines(*b.w).last();
            QVERIFY2(last.startsWith(QStringLiteral("读取全部: 9 项, %1 次请求, ").arg(said)), qPrintable(last));
        }
    }

    // The same for a module that does not answer: stopped by Esc at once.
    void stopByEscape()
    {
        Bench b;
        b.sim.stop();   // gone: nothing answers
        b.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.w.get()));
        b.tools()->actReadAll->trigger();
        QTRY_VERIFY(b.tools()->running());
        QTest::keyClick(b.w.get(), Qt::Key_Escape);
        QVERIFY(b.waitIdle());
        QVERIFY(lines(*b.w).contains(QStringLiteral("已停止")));
        QVERIFY(b.w->Command8->isEnabled());
    }

    // Closing the window while a command runs: nothing it released is
    // touched afterwards (the sanitizer build catches a use).
    void closeDuringCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("read everything") << "readAll";
        QTest::newRow("fast search") << "fastSearch";
    }
    void closeDuringCommand()
    {
        QFETCH(QString, command);
        auto b = std::make_unique<Bench>();
        b->sim.stop();
        (command == "readAll" ? b->tools()->actReadAll : b->tools()->actFastSearch)->trigger();
        QTRY_VERIFY(b->tools()->running() || b->w->search()->running());
        QTest::qWait(50);
        b->w->close();
        b.reset();
        QTest::qWait(400);
    }

    // Saved, then loaded into a module set otherwise: the difference shown,
    // written (the rate last and followed), verified, summed up.
    void saveAndLoad()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("module.json");
        {
            Bench b;
            b.chosen = path;
            QTest::keyClick(b.w.get(), Qt::Key_S, Qt::ControlModifier);
            b.tools()->actSaveConfig->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), kWaitMs);
            QVERIFY(b.waitIdle());
            QVERIFY(lines(*b.w).last().startsWith(QStringLiteral("已保存配置: ")));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const ConfigRead saved = ReadModuleConfig(f.readAll());
        QVERIFY(saved.ok());
        QCOMPARE(saved.config.port, QStringLiteral("COM1"));
        QCOMPARE(saved.config.settings.size(), 7);
        QCOMPARE(saved.config.find(*FindRegister("station"))->raw, quint16(17));

        // Another module: station 3, offset 0, at 19200.
        sim::Module other = DistinctModule();
        other.setStation(3);
        other.setOffset(0);
        other.setBaudPosition(sim::Module::positionOfRate(19200));
        Bench b(other);
        b.w->cmdClosePort->click();
        b.w->Combt->setCurrentIndex(b.w->Combt->findData(19200));
        kt::test::PressOpen(*b.w);
        // The file asks for 9600: the rate changes last.
        b.chosen = path;
        b.tools()->actLoadConfig->trigger();
        QDialog *diff = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((diff = b.w->findChild<QDialog *>("dlgDiff")), kWaitMs);
        auto *table = diff->findChild<QTableWidget *>("tblDiff");
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("站地址"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("3"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("17"));
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("波特率"));
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("19200"));
        QCOMPARE(table->item(2, 2)->text(), QStringLiteral("9600"));
        diff->findChild<QPushButton *>("btnWrite")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!b.boxes.isEmpty(), kWaitMs);
        QVERIFY(b.waitIdle());
        QCOMPARE(b.boxes.last().text, QStringLiteral("全部 3 项设置已写入并回读确认。"));
        QCOMPARE(*b.sim.registerValue(0x0001), quint16(17));
        QCOMPARE(qint16(*b.sim.registerValue(0x0004)), qint16(-15));
        QCOMPARE(b.w->Combt->currentData().toInt(), 9600);
        QCOMPARE(b.w->oComm()->io()->sio_getbaud(1), 9600);
        const QStringList log = lines(*b.w);
        QVERIFY(log.contains(QStringLiteral("设置成功: 站地址 = 17 (已回读)")));
        QVERIFY(log.contains(QStringLiteral("设置成功: 偏移值 = -1.5 (已回读)")));
        QVERIFY(log.contains(QStringLiteral("设置成功: 波特率 = 9600 (已回读)")));
        // A classic read at the new rate.
        b.w->Command20->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.w->fhGPRSaddr->text(), QStringLiteral("17"), kWaitMs);
    }

    // A file that is not valid is refused, naming the problem and where it
    // is, and nothing reaches the line.
    void badFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("named");
        const QByteArray head = R"({"format": "ktsetup-module-settings", "version": 1, )";
        QTest::newRow("not JSON") << QByteArray("{\n  \"format\": ,\n}") << "第 2 行";
        QTest::newRow("wrong version")
            << QByteArray(R"({"format": "ktsetup-module-settings", "version": 7, "settings": {}})") << "version";
        QTest::newRow("a value out of range") << head + R"("settings": {"station": 1, "offset": 20}})" << "settings.offset";
        QTest::newRow("an unknown name") << head + R"("settings": {"colour": "red"}})" << "settings.colour";
    }
    void badFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, named);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        Bench b;
        const quint64 before = b.requests();
        b.chosen = path;
        b.tools()->actLoadConfig->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!b.boxes.isEmpty(), kWaitMs);
        QVERIFY2(b.boxes.last().text.contains(named), qPrintable(b.boxes.last().text));
        QVERIFY(b.boxes.last().text.contains(path));
        QVERIFY(!b.w->findChild<QDialog *>("dlgDiff"));
        QTest::qWait(300);
        QCOMPARE(b.requests(), before);
    }

    // Module after module on one port, swapped as a technician does: the
    // pty goes, the next one appears behind the same name.
    void batch_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("result");   // its row; empty: no row (waited past)
        QTest::newRow("all good") << "good" << "成功";
        QTest::newRow("one refuses a value") << "refuses" << "失败: 设置失败: 偏移值 = -1.5 (异常: 非法数据值)";
        QTest::newRow("one silent") << "silent" << "";
        QTest::newRow("one at another rate") << "at 19200" << "成功";
    }
    void batch()
    {
        QFETCH(QString, second);
        QFETCH(QString, result);
        SwapLine line;
        auto module = [&](const QString &kind) {
            sim::Module m = SwapLine::Station1();
            if (kind == "refuses")
                m.setWriteRefused(0x0004);
            if (kind == "at 19200")
                m.setBaudPosition(sim::Module::positionOfRate(19200));
            sim::LineFaults faults;
            if (kind == "silent")
                faults.replyDelay = std::chrono::milliseconds(60000);
            return line.plug(m, faults);
        };
        QVERIFY(line.start(R"({"format": "ktsetup-module-settings", "version": 1,
                               "settings": {"station": 7, "baud": 9600, "offset": -1.5}})",
                           SwapLine::Station1()));
        frmMain &w = *line.window.w;
        w.tools()->actBatch->trigger();
        QDialog *d = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((d = w.findChild<QDialog *>("dlgBatch")), kWaitMs);
        auto *table = d->findChild<QTableWidget *>("tblBatch");
        auto *state = d->findChild<QLabel *>("labBatchState");
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, kWaitMs);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("成功"));
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("请接上下一个模块"), kWaitMs);
        QCOMPARE(*line.sim->registerValue(0x0001), quint16(7));

        // Swapped: the first goes, the second comes.
        QVERIFY(module(second));
        if (result.isEmpty()) {
            QTest::qWait(2500);
            QCOMPARE(table->rowCount(), 1);
            QCOMPARE(state->text(), QStringLiteral("请接上下一个模块"));
            QVERIFY(module("good"));
            result = QStringLiteral("成功");
        }
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 20000);
        QCOMPARE(table->item(1, 3)->text(), result);
        if (second == "at 19200") {
            QCOMPARE(table->item(1, 2)->text(), QStringLiteral("19200"));
            QVERIFY(table->item(1, 4)->text().contains(QStringLiteral("波特率 19200 → 9600")));
            QCOMPARE(*line.sim->registerValue(0x0003), quint16(5));
        }
        QCOMPARE(*line.sim->registerValue(0x0001), quint16(7));

        // The table as CSV.
        line.window.chosen = line.dir.filePath("batch.csv");
        d->findChild<QPushButton *>("btnSaveCsv")->click();
        QFile csv(line.window.chosen);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), QStringLiteral("时间,串口,波特率,结果,差异"));
        QVERIFY(rows.at(1).contains(QStringLiteral(",COM1,9600,成功,")));

        // Esc ends it.
        QTest::keyClick(d, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w.tools()->running(), kWaitMs);
        QVERIFY(w.Command8->isEnabled());
        QVERIFY(lines(w).last().startsWith(QStringLiteral("批量写入结束: 2 个模块")));
    }

    // The batch's own report, from its window while it runs: one row per
    // module with the batch's result, then each module's page with its
    // settings as found and as left and the line statistics of its own
    // exchanges; read back from the PDF in both languages.
    void batchReport()
    {
        SwapLine line;
        QVERIFY(line.start(R"({"format": "ktsetup-module-settings", "version": 1, "settings": {"station": 7, "offset": -1.5}})",
                           SwapLine::Station1()));
        frmMain &w = *line.window.w;
        QString &chosen = line.window.chosen;
        QTemporaryDir &dir = line.dir;
        w.tools()->actBatch->trigger();
        QDialog *d = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((d = w.findChild<QDialog *>("dlgBatch")), kWaitMs);
        auto *table = d->findChild<QTableWidget *>("tblBatch");
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, kWaitMs);
        QVERIFY(line.plug(SwapLine::Station1(-15)));   // already at the file's offset
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 20000);
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("成功"));

        // Two modules, each with its own exchanges; no module of the looks
        // at the line between them.
        const QVector<commission::ModuleRecord> modules = w.tools()->reportModules();
        QCOMPARE(modules.size(), 2);
        for (const commission::ModuleRecord &m : modules) {
            QVERIFY(m.line.requests >= 3);   // read, write, read back
            QCOMPARE(m.line.answered, m.line.requests);
        }

        d->findChild<QPushButton *>("btnBatchReport")->click();
        auto *r = w.findChild<ReportDialog *>("batchReportDialog");
        QVERIFY(r && r->isVisible());
        QCOMPARE(r->labModules->text(), QStringLiteral("本次 2 个模块"));
        r->editTechnician->setText(QStringLiteral("Li"));
        const auto save = [&](const QString &name) { return SavedReportText(r, w.tools(), chosen = dir.filePath(name)); };
        const QString zh = save(QStringLiteral("zh.pdf"));
        for (const char *item : {"调试报告", "技术员: Li", "模块一览", "1 COM1 9600 7 成功", "2 COM1 9600 7 成功",
                                    "模块 COM1, 站地址 7", "站地址 1 7", "偏移值 0 -1.5", "偏移值 -1.5 -1.5", "通讯统计"})
            QVERIFY2(zh.contains(QString::fromUtf8(item)), qPrintable(QString::fromUtf8(item) + " not in: " + zh));
        QCOMPARE(zh.count(QStringLiteral("模块 COM1, 站地址 7")), 2);
        QVERIFY(lines(w).last().startsWith(QStringLiteral("已保存报告: ") + chosen));
        ApplyLanguage(Language::English);
        const QString en = save(QStringLiteral("en.pdf"));
        ApplyLanguage(Language::Chinese);
        for (const char *item : {"Commissioning report", "Technician: Li", "Modules", "1 COM1 9600 7 ", "Module COM1, station 7",
                                    "Station address 1 7", "Offset 0 -1.5", "Line statistics"})
            QVERIFY2(en.contains(QString::fromUtf8(item)), qPrintable(QString::fromUtf8(item) + " not in: " + en));
        QCOMPARE(en.count(QStringLiteral("Module COM1, station 7")), 2);
        d->findChild<QPushButton *>("btnBatchReport")->click();
        QCOMPARE(w.findChildren<ReportDialog *>("batchReportDialog").size(), 1);
        QTest::keyClick(d, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w.tools()->running(), kWaitMs);

        // The batch's report outlives its window.
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QDialog *>("dlgBatch"), kWaitMs);
        QVERIFY(r->isVisible());
        QCOMPARE(SavedReportText(r, w.tools(), dir.filePath("after.pdf")).count(QStringLiteral("模块 COM1, 站地址 7")), 2);
    }

    // The fast search: every port at once, the likely rates first, its
    // progress in the monitor, the port group set and the fields filled
    // from the answer.
    void fastSearch_data()
    {
        QTest::addColumn<int>("rate");   // 0: no module
        QTest::newRow("module at 9600 on COM3 behind a silent COM1") << 9600;
        QTest::newRow("module at 115200 on COM3") << 115200;
        QTest::newRow("no module") << 0;
    }
    void fastSearch()
    {
        QFETCH(int, rate);
        QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).clear();
        kt::test::SilentPty com1, silent3;
        sim::Module m = DistinctModule();
        m.setBaudPosition(sim::Module::positionOfRate(rate ? rate : 9600));
        sim::SimThread sim(m);
        QString com3 = silent3.slave;
        if (rate) {
            QVERIFY(sim.start());
            com3 = sim.path();
        }
        frmMain::Deps deps;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec(QStringLiteral("1=%1;3=%2").arg(com1.slave, com3)));
        deps.message = [](const MessageBoxRequest &) {};
        frmMain w(deps);
        w.ComboPort->setCurrentIndex(0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(&w, Qt::Key_F3);
        QVERIFY(w.search()->running());
        QVERIFY(!w.Command8->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w.search()->running(), kWaitMs);
        const QStringList log = lines(w);
        QVERIFY(w.Command8->isEnabled());
        if (!rate) {
            QVERIFY(!w.oComm()->PortOpen());
            QVERIFY(w.Command1->isEnabled());
            // Every rate of every port tried, then the result.
            for (const int port : {1, 3})
                for (const qint32 r : {9600, 19200, 115200, 300})
                    QVERIFY(log.contains(QStringLiteral("快速查找: COM%1, 波特率 = %2, 通讯超时").arg(port).arg(r)));
            QVERIFY(log.last().startsWith(QStringLiteral("快速查找完成: 未发现模块")));
            QCOMPARE(w.ComboPort->currentText(), QStringLiteral("COM1"));
            return;
        }
        QVERIFY(log.contains(QStringLiteral("快速查找: COM3, 波特率 = %1, 通讯正常").arg(rate)));
        // The silent port is given up once the module is found: no answer
        // from COM1 is waited for beyond that.
        QVERIFY2(log.last().startsWith(QStringLiteral("快速查找完成: COM3, 波特率 = %1").arg(rate)), qPrintable(log.last()));
        QCOMPARE(w.ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(w.Combt->currentData().toInt(), rate);
        QCOMPARE(w.sensor->currentIndex(), 11);
        QCOMPARE(w.CH1->text(), QStringLiteral("0.253"));
        QCOMPARE(w.fhGPRSaddr->text(), QStringLiteral("17"));
        QCOMPARE(w.just1->text(), QStringLiteral("-1.5"));
        // Left open at what it found, as after 打开: the next press goes out.
        QVERIFY(w.oComm()->PortOpen());
        QCOMPARE(w.oComm()->PortNo(), 3);
        QCOMPARE(w.oComm()->io()->sio_getbaud(3), rate);
        QVERIFY(!w.cmdOpenPort->isEnabled());
        QVERIFY(w.cmdClosePort->isEnabled());
        QVERIFY(!w.Command1->isEnabled());
        const QString status = w.statusLine->toolTip();
        QVERIFY2(status.startsWith("COM3 ") && status.contains(QStringLiteral(" %1 8N1  已打开").arg(rate)), qPrintable(status));
        w.CH1->setText("old");
        w.Command8->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.CH1->text(), QStringLiteral("0.253"), kWaitMs);
        // Remembered as a press of 打开 would remember it.
        QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
        QCOMPARE(s.value("Config/ComPort").toString(), QString::number(w.ComboPort->findData(3)));
        QCOMPARE(s.value("Config/Baudrate").toString(), QString::number(w.Combt->findData(rate)));
    }

    // One file format: what the window saves, ktctl applies, and what
    // ktctl dumps, the window loads.
    void jsonWithKtctl()
    {
        QTemporaryDir dir;
        const QString saved = dir.filePath("window.json");
        {
            Bench b;
            b.chosen = saved;
            b.tools()->actSaveConfig->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved), kWaitMs);
            QVERIFY(b.waitIdle());
        }
        auto ktctl = [](const QStringList &args, const QString &device) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KTSETUP_PORTS"), QStringLiteral("1=") + device);
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(KTCTL_PROGRAM), args);
            p.waitForFinished(30000);
            return std::pair<int, QByteArray>(p.exitCode(), p.readAllStandardOutput());
        };
        // Into a factory-fresh module by the tool.
        sim::SimThread fresh;
        QVERIFY(fresh.start());
        auto [code, out] = ktctl({"apply", saved, "--port", "COM1", "--baud", "9600"}, fresh.path());
        QCOMPARE(code, 0);
        QCOMPARE(*fresh.registerValue(0x0001), quint16(17));
        QCOMPARE(qint16(*fresh.registerValue(0x0004)), qint16(-15));
        QCOMPARE(*fresh.registerValue(0x0007), quint16(11));

        // And back: the tool's dump of another module, loaded by the window.
        sim::Module other = DistinctModule();
        other.setStation(99);
        other.setProtocol(0);
        sim::SimThread source(other);
        QVERIFY(source.start());
        auto [dumpCode, dump] = ktctl({"dump", "--port", "COM1", "--baud", "9600"}, source.path());
        QCOMPARE(dumpCode, 0);
        const QString dumped = dir.filePath("ktctl.json");
        QFile f(dumped);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dump);
        f.close();
        Bench b;
        b.chosen = dumped;
        b.tools()->actLoadConfig->trigger();
        QDialog *diff = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((diff = b.w->findChild<QDialog *>("dlgDiff")), kWaitMs);
        QCOMPARE(diff->findChild<QTableWidget *>("tblDiff")->rowCount(), 2);
        diff->findChild<QPushButton *>("btnWrite")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!b.boxes.isEmpty(), kWaitMs);
        QCOMPARE(b.boxes.last().text, QStringLiteral("全部 2 项设置已写入并回读确认。"));
        QCOMPARE(*b.sim.registerValue(0x0001), quint16(99));
        QCOMPARE(*b.sim.registerValue(0x000C), quint16(0));
    }

    // Quick read: the classic buttons through the layer, the same fields
    // and lines; off again, the classic cycle is undisturbed.
    void quickRead()
    {
        Bench b;
        b.tools()->actQuickRead->setChecked(true);
        QVERIFY(QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).value("Tools/QuickRead").toBool());
        b.w->Command11->click();
        QVERIFY(b.waitIdle());
        QCOMPARE(b.w->sensor->currentIndex(), 11);
        b.w->Command8->click();
        QVERIFY(b.waitIdle());
        QCOMPARE(b.w->CH1->text(), QStringLiteral("0.253"));
        QVERIFY(lines(*b.w).last().startsWith(QStringLiteral("接收: ")) || lines(*b.w).at(lines(*b.w).size() - 2) == QStringLiteral("接收: "));
        b.w->fhGPRSaddr->setText("21");
        b.w->Command21->click();
        QVERIFY(b.waitIdle());
        QCOMPARE(lines(*b.w).last(), QStringLiteral("设置成功: 站地址 = 21"));
        QCOMPARE(*b.sim.registerValue(0x0001), quint16(21));

        // The module's rate: asked first, then followed by the port and
        // proved by a read at the new rate.
        b.w->bt->setCurrentIndex(b.w->bt->findText(QStringLiteral("19200")));
        b.w->Command6->click();
        QTRY_VERIFY_WITH_TIMEOUT(lines(*b.w).join('\n').contains(QStringLiteral("波特率已更改")), kWaitMs);
        QVERIFY(b.boxes.last().text.contains(QStringLiteral("19200")));
        QCOMPARE(*b.sim.registerValue(0x0003), quint16(6));
        QCOMPARE(b.w->Combt->currentData().toInt(), 19200);
        QCOMPARE(b.w->oComm()->io()->sio_getbaud(1), 19200);
        QVERIFY(lines(*b.w).contains(QStringLiteral("设置成功: 波特率 = 19200")));

        b.tools()->actQuickRead->setChecked(false);
        b.w->Command13->click();
        QVERIFY(!b.tools()->running());
        QTRY_COMPARE_WITH_TIMEOUT(b.w->device->text(), QStringLiteral("25.1"), kWaitMs);
    }
};

QTEST_MAIN(TestTools)
#include "tst_tools.moc"
