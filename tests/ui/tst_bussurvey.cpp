// The window on a line shared by three simulated modules (a real pty): the
// bus survey's table, choosing a module as the window's station and the
// classic buttons and tools going to it, a station change followed, the
// station-0 hint, polling every module from the table, and the CSV.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "protocol/outcome.h"
#include "ui/busdialog.h"
#include "ui/commissionpanel.h"
#include "ui/language.h"
#include "ui/frmMain.h"
#include "windowbench.h"
#ifdef KTSETUP_HAVE_TREND_WINDOW
#include "ui/frmTrend.h"
#endif

using namespace kt;

namespace {

constexpr int kWaitMs = 20000;
// Enough of the address space to show that only the three answer, in a
// second or two at 9600 rather than the whole line's 15 s.
const QString kStations = QStringLiteral("1-12,195-205");

sim::BusModule At(quint8 station, qint16 live)
{
    sim::BusModule m;
    m.module.setStation(station);
    m.module.setLiveValue(live);
    m.module.setBaudPosition(5);   // 9600
    return m;
}

// The window on the line of three modules, COM1 open at 9600.
struct Bench : test::WindowBench
{
    Bench() : WindowBench({At(2, 111), At(5, -40), At(200, 3000)}) {}

    BusSurveyDialog *dialog()
    {
        w->tools()->actBusSurvey->trigger();
        return w->tools()->busSurveyDialog();
    }
    // A survey of kStations, over.
    BusSurveyDialog *surveyed()
    {
        BusSurveyDialog *d = dialog();
        if (!d)
            return nullptr;
        d->editStations->setText(kStations);
        QSignalSpy over(d, &BusSurveyDialog::surveyFinished);
        d->cmdSurvey->click();
        if (!over.wait(kWaitMs) || d->surveying() || w->tools()->running())
            return nullptr;
        return d;
    }
    QStringList lines() const { return w->txtMonitor->toPlainText().split('\n', Qt::SkipEmptyParts); }
    bool saw(const QString &part) const
    {
        for (const QString &l : lines())
            if (l.contains(part))
                return true;
        return false;
    }
    quint16 reg(std::size_t module, quint16 address)
    {
        return *sim.withModuleAt(module, [address](sim::Module &m) { return m.registerValue(address); });
    }
    QString cell(BusSurveyDialog *d, int station, int column) const
    {
        const int row = d->rowOf(station);
        return row < 0 || !d->table->item(row, column) ? QString() : d->table->item(row, column)->text();
    }
};

} // namespace

class TestBusSurvey : public QObject
{
    Q_OBJECT
private slots:
    void entryAndKey()
    {
        Bench b;
        QAction *a = b.w->tools()->actBusSurvey;
        QCOMPARE(a->shortcut(), QKeySequence(Qt::Key_F6));
        QCOMPARE(a->text(), QStringLiteral("总线巡检…"));
        QVERIFY(b.w->menuTools->actions().contains(a));
        // Station 0, shown beside the port group.
        QCOMPARE(b.w->Station(), 0);
        QVERIFY(b.w->labStation->text().contains(QStringLiteral("0")));
        QVERIFY(b.w->labStation->geometry().left() >= b.w->Frame1->geometry().right());
        QVERIFY(b.w->labStation->geometry().bottom() <= b.w->Frame3->geometry().top());

        // A station list that is not one asks nothing.
        BusSurveyDialog *d = b.dialog();
        QVERIFY(d);
        const quint64 before = b.requests();
        d->editStations->setText(QStringLiteral("0-300"));
        d->cmdSurvey->click();
        QVERIFY(!d->surveying());
        QVERIFY(d->labState->text().contains(QStringLiteral("1~247")));
        QTest::qWait(100);
        QCOMPARE(b.requests(), before);
        // Nothing to poll or save before a survey.
        QVERIFY(!d->cmdPoll->isEnabled());
        QVERIFY(!d->cmdSaveCsv->isEnabled());
        QCOMPARE(d->table->rowCount(), 1);
    }

    // The dialog in English, and back.
    void english()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        ApplyLanguage(Language::English);
        // The change of language reaches the windows from the event loop.
        QTRY_COMPARE(d->windowTitle(), QStringLiteral("Bus survey"));
        QTRY_COMPARE(b.w->labStation->text(), QStringLiteral("Station: 0 (any module answers)"));
        QCOMPARE(d->table->horizontalHeaderItem(BusSurveyDialog::ColStation)->text(), QStringLiteral("Station"));
        QCOMPARE(d->table->horizontalHeaderItem(BusSurveyDialog::ColCrc)->text(), QStringLiteral("CRC errors"));
        QCOMPARE(d->cmdSurvey->text(), QStringLiteral("Survey"));
        QCOMPARE(d->table->item(0, BusSurveyDialog::ColStation)->text(), QStringLiteral("0 (any module)"));
        QCOMPARE(b.w->tools()->actBusSurvey->text(), QStringLiteral("Bus survey…"));
        QVERIFY(d->table->item(1, BusSurveyDialog::ColMean)->toolTip().contains(QStringLiteral("Answer times:")));
        ApplyLanguage(Language::Chinese);
        QTRY_COMPARE(d->table->horizontalHeaderItem(BusSurveyDialog::ColStation)->text(), QStringLiteral("站地址"));
    }

    // Exactly the three modules, each with its values and its line
    // statistics; one monitor line for each, naming station and live value.
    void surveyTable()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        QCOMPARE(d->stations(), (QVector<int>{2, 5, 200}));
        QCOMPARE(d->table->rowCount(), 4);   // station 0 first
        QCOMPARE(d->rowOf(0), 0);
        QCOMPARE(b.cell(d, 2, BusSurveyDialog::ColLive), QStringLiteral("11.1 °C"));
        QCOMPARE(b.cell(d, 5, BusSurveyDialog::ColLive), QStringLiteral("-4.0 °C"));
        QCOMPARE(b.cell(d, 200, BusSurveyDialog::ColLive), QStringLiteral("300.0 °C"));
        for (const int station : {2, 5, 200}) {
            QCOMPARE(b.cell(d, station, BusSurveyDialog::ColTemperature), QStringLiteral("25.1 °C"));
            QCOMPARE(b.cell(d, station, BusSurveyDialog::ColInput), QStringLiteral("K"));
            QCOMPARE(b.cell(d, station, BusSurveyDialog::ColRate), QStringLiteral("9600"));
            QCOMPARE(b.cell(d, station, BusSurveyDialog::ColMisses), QStringLiteral("0"));
            QCOMPARE(b.cell(d, station, BusSurveyDialog::ColCrc), QStringLiteral("0"));
            QVERIFY(b.cell(d, station, BusSurveyDialog::ColMean).toDouble() > 0);
            QVERIFY(b.cell(d, station, BusSurveyDialog::ColWorst).toDouble()
                    >= b.cell(d, station, BusSurveyDialog::ColMean).toDouble());
            QVERIFY(!b.cell(d, station, BusSurveyDialog::ColLast).isEmpty());
            // Block, temperature and input type: three answers.
            QCOMPARE(d->stats().of(station).answers, 3);
            const QString tip = d->table->item(d->rowOf(station), BusSurveyDialog::ColMean)->toolTip();
            QVERIFY2(tip.contains(QStringLiteral("应答时间")) && tip.contains(QStringLiteral("<5 ms")), qPrintable(tip));
        }
        QVERIFY(b.saw(QStringLiteral("总线巡检: 站地址 2 应答 (9600 波特): 实时值 11.1 °C")));
        QVERIFY(b.saw(QStringLiteral("总线巡检: 站地址 5 应答 (9600 波特): 实时值 -4.0 °C")));
        QVERIFY(b.saw(QStringLiteral("总线巡检: 站地址 200 应答 (9600 波特): 实时值 300.0 °C")));
        QVERIFY(b.saw(QStringLiteral("总线巡检完成: 发现 3 个模块 (COM1 9600")));
        // No line for each of the frames the survey sent.
        QVERIFY(!b.saw(QStringLiteral("0B 03 00 00 00 05")));
        // The classic buttons are back once it is over.
        QVERIFY(b.w->Command8->isEnabled());
    }

    // Chosen as the window's station: the classic read goes to that
    // module, the label says so; row 0 gives station 0 back, with the
    // classic bytes exactly.
    void chosenStationTakesTheClassicRead()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        d->chooseRow(d->rowOf(5));
        QCOMPARE(b.w->Station(), 5);
        QCOMPARE(b.w->labStation->text(), QStringLiteral("站地址: 5"));
        QVERIFY(d->table->item(d->rowOf(5), BusSurveyDialog::ColStation)->font().bold());
        QVERIFY(!d->table->item(0, BusSurveyDialog::ColStation)->font().bold());
        b.w->Command8->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.w->CH1->text(), QStringLiteral("-4.0"), kWaitMs);
        QVERIFY(b.saw(QStringLiteral("05 03 00 00 00 01")));
        d->chooseRow(d->rowOf(200));
        b.w->Command8->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.w->CH1->text(), QStringLiteral("300.0"), kWaitMs);

        d->chooseRow(0);
        QCOMPARE(b.w->Station(), 0);
        QVERIFY(d->table->item(0, BusSurveyDialog::ColStation)->font().bold());
        b.w->Command8->click();
        QTRY_VERIFY_WITH_TIMEOUT(b.saw(QStringLiteral("丢弃: ")), kWaitMs);
        QCOMPARE(b.lines().filter(QStringLiteral("00 03 00 00 00 01 85 DB")).size(), 1);
    }

    // The tools address the station chosen too: 读取全部 shows station 5's
    // fields, and no other module was asked.
    void toolsAddressTheStation()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        d->chooseRow(d->rowOf(5));
        b.w->tools()->actReadAll->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        QCOMPARE(b.w->fhGPRSaddr->text(), QStringLiteral("5"));
        QCOMPARE(b.w->CH1->text(), QStringLiteral("-4.0"));
        QVERIFY2(b.lines().last().startsWith(QStringLiteral("读取全部: 9 项")), qPrintable(b.lines().last()));
    }

#ifdef KTSETUP_HAVE_TREND_WINDOW
    // The trend reads the module chosen too.
    void trendReadsTheStation()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        d->chooseRow(d->rowOf(200));
        b.w->sensor->setCurrentIndex(0);
        frmTrend *t = b.w->TrendWindow();
        b.w->actTrend->trigger();
        QVERIFY(t->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(t->store().size() >= 2, kWaitMs);
        t->close();
        for (qsizetype i = 0; i < t->store().size(); ++i) {
            QCOMPARE(int(t->store().at(i).kind), int(TrendSample::Kind::Value));
            QCOMPARE(t->store().at(i).value, 300.0f);
        }
    }
#endif

    // 设置 of 站地址 while addressing station 5: the module takes 8, the
    // window follows it there, and so does its row in the table.
    void stationChangeFollowed_data()
    {
        QTest::addColumn<bool>("quickRead");
        QTest::newRow("the classic button") << false;
        QTest::newRow("the classic button through the tools' layer") << true;
    }
    void stationChangeFollowed()
    {
        QFETCH(bool, quickRead);
        Bench b;
        b.w->tools()->actQuickRead->setChecked(quickRead);
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        d->chooseRow(d->rowOf(5));
        b.w->fhGPRSaddr->setText(QStringLiteral("8"));
        b.w->Command21->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.w->Station(), 8, kWaitMs);
        QCOMPARE(b.reg(1, 0x0001), quint16(8));
        QCOMPARE(b.reg(0, 0x0001), quint16(2));
        QCOMPARE(b.w->labStation->text(), QStringLiteral("站地址: 8"));
        QVERIFY(b.saw(QStringLiteral("现访问站地址 8")));
        QCOMPARE(d->rowOf(5), -1);
        QCOMPARE(d->rowOf(8), 2);
        QVERIFY(d->table->item(2, BusSurveyDialog::ColStation)->font().bold());
        // The next read goes to the new address and is answered.
        b.w->CH1->clear();
        b.w->Command8->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.w->CH1->text(), QStringLiteral("-4.0"), kWaitMs);
        b.w->tools()->actQuickRead->setChecked(false);
    }

    // The same through 载入配置's write: its read-back goes to the new
    // address, verified there.
    void stationChangeByTheToolsFollowed()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        d->chooseRow(d->rowOf(200));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"format": "ktsetup-module-settings", "version": 1, "settings": {"station": 9}})");
        f.close();
        b.chosen = path;
        b.w->tools()->actLoadConfig->trigger();
        QDialog *diff = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (diff = b.w->findChild<QDialog *>(QStringLiteral("dlgDiff"))) != nullptr; }, kWaitMs));
        diff->accept();
        QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running() && b.w->Station() == 9; }, kWaitMs));
        QCOMPARE(b.reg(2, 0x0001), quint16(9));
        QVERIFY2(b.saw(QStringLiteral("设置成功: 站地址 = 9 (已回读)")), qPrintable(b.lines().join('\n')));
        QCOMPARE(d->rowOf(9), 3);
    }

    // Station 0 with three modules answering at once: the outcome lines say
    // what it likely means, in the window's language.
    void stationZeroHint_data()
    {
        QTest::addColumn<bool>("readAll");
        QTest::newRow("the classic read, twice") << false;
        QTest::newRow("读取全部") << true;
    }
    void stationZeroHint()
    {
        QFETCH(bool, readAll);
        Bench b;
        if (readAll) {
            b.w->tools()->actReadAll->trigger();
            QVERIFY(QTest::qWaitFor([&] { return !b.w->tools()->running(); }, kWaitMs));
        } else {
            // The live values differ from module to module, so their
            // answers spoil each other.
            b.w->Command8->click();
            QTRY_VERIFY_WITH_TIMEOUT(b.saw(QStringLiteral("丢弃: ")), kWaitMs);
            QVERIFY(!b.saw(SeveralAnsweringLine()));   // once may be noise
            QTest::qWait(800);
            b.w->Command8->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(b.saw(SeveralAnsweringLine()), kWaitMs);
        QVERIFY(SeveralAnsweringLine().contains(QStringLiteral("站地址 0")));
    }

    // Polling every module in turn from the table: fresh values as the
    // modules change, statistics that grow, the buttons resting meanwhile.
    void polling()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        QVERIFY(d->roundLimitMs() > 0);
        QVERIFY(d->labLimit->text().contains(QString::number(d->roundLimitMs())));
        d->spinInterval->setValue(0);
        QSignalSpy rounds(d, &BusSurveyDialog::roundDone);
        d->cmdPoll->click();
        QVERIFY(d->polling());
        QVERIFY(!b.w->Command8->isEnabled());
        QVERIFY(!d->cmdSurvey->isEnabled());
        QVERIFY(rounds.wait(kWaitMs));
        b.sim.withModuleAt(2, [](sim::Module &m) { m.setLiveValue(1234); });
        QTRY_COMPARE_WITH_TIMEOUT(b.cell(d, 200, BusSurveyDialog::ColLive), QStringLiteral("123.4 °C"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 3, kWaitMs);
        // A longer interval chosen meanwhile holds from the next round on.
        d->spinInterval->setValue(60000);
        const qsizetype before = rounds.size();
        QTest::qWait(1500);
        QVERIFY2(rounds.size() <= before + 1, qPrintable(QString::number(rounds.size() - before)));
        QSignalSpy stopped(d, &BusSurveyDialog::pollingStopped);
        d->cmdPoll->click();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, kWaitMs);
        QVERIFY(!d->polling());
        QVERIFY(!b.w->tools()->running());
        QVERIFY(b.w->Command8->isEnabled());
        for (const int station : {2, 5, 200}) {
            const link::StationFigures f = d->stats().of(station);
            QVERIFY2(f.answers >= 3 + 2 * 3, qPrintable(QString::number(f.answers)));
            QCOMPARE(f.misses, 0);
            QCOMPARE(f.crcErrors, 0);
        }
        QVERIFY(b.saw(QStringLiteral("总线轮询已停止: ")));
        // The stations and the interval are there again the next time.
        d->close();
        QTRY_VERIFY(!b.w->tools()->busSurveyDialog());
        BusSurveyDialog *again = b.dialog();
        QCOMPARE(again->editStations->text(), kStations);
        QCOMPARE(again->spinInterval->value(), 60000);
        again->close();
        // The classic cycle has its line back.
        b.w->Command8->click();
        QTRY_VERIFY_WITH_TIMEOUT(b.saw(QStringLiteral("丢弃: ")), kWaitMs);
    }

    // A module that stops answering while polled: its misses counted, the
    // others' not.
    void pollingCountsMisses()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        d->spinInterval->setValue(0);
        b.sim.withModuleAt(1, [](sim::Module &m) { m.setStation(77); });   // station 5 gone
        QSignalSpy rounds(d, &BusSurveyDialog::roundDone);
        d->cmdPoll->click();
        QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 2, kWaitMs);
        QSignalSpy stopped(d, &BusSurveyDialog::pollingStopped);
        d->stop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, kWaitMs);
        QVERIFY(d->stats().of(5).misses >= 4);
        QCOMPARE(d->stats().of(2).misses, 0);
        QCOMPARE(b.cell(d, 5, BusSurveyDialog::ColMisses), QString::number(d->stats().of(5).misses));
    }

    void csv()
    {
        Bench b;
        BusSurveyDialog *d = b.surveyed();
        QVERIFY(d);
        QTemporaryDir dir;
        b.chosen = dir.filePath(QStringLiteral("bus.csv"));
        d->cmdSaveCsv->click();
        QFile f(b.chosen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QByteArray> rows = bytes.mid(3).split('\n');
        QCOMPARE(rows.size(), 5);   // header, three modules, the final LF
        QVERIFY(rows.at(0).startsWith(QStringLiteral("站地址,实时值,设备温度,输入类型,波特率").toUtf8()));
        QVERIFY2(rows.at(1).startsWith(QStringLiteral("2,11.1 °C,25.1 °C,K,9600,").toUtf8()), rows.at(1).constData());
        QVERIFY2(rows.at(2).startsWith(QStringLiteral("5,'-4.0 °C,25.1 °C,K,9600,").toUtf8()), rows.at(2).constData());
        QVERIFY(rows.at(3).startsWith("200,"));
        QVERIFY(b.saw(QStringLiteral("已保存巡检表: ")));

        // A folder is no file to save to: said, and nothing reported saved.
        b.chosen = dir.path();
        d->cmdSaveCsv->click();
        QVERIFY(b.saw(QStringLiteral("保存巡检表失败: ")));
        QVERIFY(d->labState->text().startsWith(QStringLiteral("未能保存: ")));
    }

    // Esc ends a survey with what it found; closing the window during one
    // leaves nothing touching what it released (the sanitizer build).
    void stopAndClose()
    {
        {
            Bench b;
            BusSurveyDialog *d = b.dialog();
            QSignalSpy over(d, &BusSurveyDialog::surveyFinished);
            d->cmdSurvey->click();
            QTRY_VERIFY_WITH_TIMEOUT(d->stations().size() >= 1, kWaitMs);
            // Esc in the dialog stops the survey and leaves the dialog up.
            QTest::keyClick(d, Qt::Key_Escape);
            QVERIFY(over.wait(kWaitMs));
            QVERIFY(b.w->tools()->busSurveyDialog());
            QCOMPARE(over.first().first().toBool(), true);
            QVERIFY(!b.w->tools()->running());
            QVERIFY(b.saw(QStringLiteral("总线巡检已停止: ")));
            // The window's Esc stops the polling the same way.
            QSignalSpy stopped(d, &BusSurveyDialog::pollingStopped);
            d->cmdPoll->click();
            QVERIFY(d->polling());
            b.w->tools()->stop();
            QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, kWaitMs);
            QVERIFY(!b.w->tools()->running());
        }
        {
            Bench b;
            BusSurveyDialog *d = b.dialog();
            d->cmdSurvey->click();
            QTest::qWait(100);
            QVERIFY(d->surveying());
            b.w.reset();
        }
        {
            Bench b;
            BusSurveyDialog *d = b.dialog();
            d->cmdSurvey->click();
            QTest::qWait(100);
            d->close();   // the dialog goes; the line comes back
            QTRY_VERIFY_WITH_TIMEOUT(!b.w->tools()->running(), kWaitMs);
            QVERIFY(b.w->Command8->isEnabled());
        }
    }
};

QTEST_MAIN(TestBusSurvey)
#include "tst_bussurvey.moc"
