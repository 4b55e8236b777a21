#include "ui/commissionpanel.h"
#include "link/line.h"
#include "ui/windowsettings.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "codec/codec.h"
#include "commission/batch.h"
#include "commission/calibration.h"
#include "commission/runner.h"
#include "commission/texts.h"
#include "detect/survey.h"
#include "link/link.h"
#include "log/readfile.h"
#include "log/savefile.h"
#include "protocol/outcome.h"
#include "protocol/registerfields.h"
#include "protocol/replies.h"
#include "serial/cComm.h"
#include "serial/usersettings.h"
#include "ui/busdialog.h"
#include "ui/batchdialog.h"
#include "ui/calibrationdialog.h"
#include "ui/diffdialog.h"
#include "ui/reportdialog.h"
#include "ui/searchcontroller.h"
#include "ui/trendsource.h"
#include "ui/frmMain.h"

namespace kt {

namespace {


QVector<RegisterValue16> AsValues(const QVector<Setting> &settings)
{
    QVector<RegisterValue16> values;
    for (const Setting &s : settings)
        values.append({s.reg->address, s.raw});
    return values;
}

// The layer's request for a classic button's request text.
link::Request FromFrame(const QByteArray &frame)
{
    link::Request r;
    r.station = quint8(frame.at(0));
    r.function = quint8(frame.at(1));
    r.address = quint16(quint8(frame.at(2)) << 8 | quint8(frame.at(3)));
    r.word = quint16(quint8(frame.at(4)) << 8 | quint8(frame.at(5)));
    return r;
}

} // namespace

bool CommissionPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == w && event->type() == QEvent::LanguageChange)
        m_texts.retranslate();
    return QObject::eventFilter(watched, event);
}

CommissionPanel::CommissionPanel(frmMain *window) : QObject(window), w(window)
{
    setObjectName(QStringLiteral("commissionPanel"));
    // A change of language reaches the window; the menu entries follow it.
    w->installEventFilter(this);
    // The window's 工具 menu carries the commands beside the monitor's.
    QMenu *menuTools = w->menuTools;
    auto action = [&](const char *name, const char *text, const QKeySequence &key) {
        auto *a = new QAction(w);
        m_texts.add(a, text, [a](const QString &t) { a->setText(t); });
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        // On the window too, so the key works while the menu is closed.
        a->setShortcutContext(Qt::WindowShortcut);
        w->addAction(a);
        return a;
    };
    actReadAll = action("actReadAll", QT_TR_NOOP("读取全部"), QKeySequence(Qt::Key_F5));
    actSaveConfig = action("actSaveConfig", QT_TR_NOOP("保存配置…"), QKeySequence(Qt::CTRL | Qt::Key_S));
    actLoadConfig = action("actLoadConfig", QT_TR_NOOP("载入配置…"), QKeySequence(Qt::CTRL | Qt::Key_O));
    actBatch = action("actBatch", QT_TR_NOOP("批量写入…"), {});
    actFastSearch = action("actFastSearch", QT_TR_NOOP("快速查找"), QKeySequence(Qt::Key_F3));
    actQuickRead = action("actQuickRead", QT_TR_NOOP("快速读取"), {});
    actCalibrate = action("actCalibrate", QT_TR_NOOP("校准…"), {});
    actReport = action("actReport", QT_TR_NOOP("报告…"), {});
    actBusSurvey = action("actBusSurvey", QT_TR_NOOP("总线巡检…"), QKeySequence(Qt::Key_F6));
    actQuickRead->setCheckable(true);
    actQuickRead->setChecked(WindowSettings::quickRead());
    // After the monitor's entries, in groups: the module's settings, then
    // the ways to find and read it.
    if (!menuTools->isEmpty())
        menuTools->addSeparator();
    menuTools->addActions({actReadAll, actSaveConfig, actLoadConfig, actBatch, actCalibrate, actReport});
    menuTools->addSeparator();
    menuTools->addActions({actFastSearch, actBusSurvey, actQuickRead});

    connect(actReadAll, &QAction::triggered, this, &CommissionPanel::readAll);
    connect(actSaveConfig, &QAction::triggered, this, &CommissionPanel::saveConfig);
    connect(actLoadConfig, &QAction::triggered, this, &CommissionPanel::loadConfig);
    connect(actBatch, &QAction::triggered, this, &CommissionPanel::batch);
    connect(actFastSearch, &QAction::triggered, w->search(), &SearchController::FastSearch);
    connect(actCalibrate, &QAction::triggered, this, &CommissionPanel::calibrate);
    connect(actReport, &QAction::triggered, this, &CommissionPanel::report);
    connect(actBusSurvey, &QAction::triggered, this, &CommissionPanel::busSurvey);
    connect(actQuickRead, &QAction::toggled, this, [](bool on) { WindowSettings::saveQuickRead(on); });

    m_choose = [this](bool save, const QString &suggested, std::function<void(const QString &)> done) {
        // The suggested name says what is saved: a module's settings or a batch table.
        const bool csv = suggested.endsWith(QLatin1String(".csv"));
        const bool pdf = suggested.endsWith(QLatin1String(".pdf"));
        const bool html = suggested.endsWith(QLatin1String(".html"));
        const bool bus = suggested.startsWith(QLatin1String("bus-"));
        const QString title = pdf || html ? QCoreApplication::translate("kt::CommissionPanel", "保存报告")
                            : bus ? QCoreApplication::translate("kt::CommissionPanel", "保存巡检表")
                            : csv ? QCoreApplication::translate("kt::CommissionPanel", "保存批量记录")
                            : save ? QCoreApplication::translate("kt::CommissionPanel", "保存配置")
                                   : QCoreApplication::translate("kt::CommissionPanel", "载入配置");
        const QString filter = pdf ? QCoreApplication::translate("kt::CommissionPanel", "PDF (*.pdf);;所有文件 (*)")
                             : html ? QCoreApplication::translate("kt::CommissionPanel", "HTML (*.html *.htm);;所有文件 (*)")
                             : csv ? QCoreApplication::translate("kt::CommissionPanel", "CSV (*.csv);;所有文件 (*)")
                                   : QCoreApplication::translate("kt::CommissionPanel", "模块设置 (*.json);;所有文件 (*)");
        auto *d = new QFileDialog(w, title, suggested, filter);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (save)
            d->setDefaultSuffix(QFileInfo(suggested).suffix().isEmpty() ? QStringLiteral("json") : QFileInfo(suggested).suffix());
        auto answered = std::make_shared<bool>(false);
        connect(d, &QFileDialog::fileSelected, this, [done, answered](const QString &path) {
            *answered = true;
            done(path);
        });
        connect(d, &QDialog::finished, this, [done, answered] {
            if (!*answered)
                done({});
        });
        d->open();
    };
}

CommissionPanel::~CommissionPanel() = default;

bool CommissionPanel::quickRead() const { return actQuickRead->isChecked(); }

QString CommissionPanel::where() const
{
    const cComm *c = w->oComm();
    return QStringLiteral("COM%1 %2").arg(c->PortNo()).arg(c->io()->sio_getbaud(c->PortNo()));
}

bool CommissionPanel::begin(const QString &what, bool classic)
{
    if (m_running || w->search()->fastRunning()) {
        w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "%1: 另一个命令正在运行").arg(what));
        return false;
    }
    cComm *c = w->oComm();
    if (!c || !c->PortOpen()) {
        w->ShowMessage(MessageBoxRequest::Information, AppName(), QCoreApplication::translate("kt::CommissionPanel", "串口未打开!"));
        return false;
    }
    // A reading of the trend still out gives the line up first.
    w->YieldTrendLine();
    if (!w->line()->hold(classic)) {
        w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "%1: 另一个命令正在运行").arg(what));
        return false;
    }
    m_running = true;
    w->Timer1()->stop();
    setGroupsEnabled(false);
    // The line's own layer, with its judge: what it learnt of the module
    // (its answering station, its own frames' period) serves every command.
    m_link = w->line()->link();
    m_runner = std::make_unique<commission::Runner>(
        m_link, [this](qint32 rate, commission::Runner::Opened opened) { reopen(rate, std::move(opened)); });
    // The commands address the window's station, and follow the module
    // when they change it.
    m_runner->setStation(w->Station());
    connect(m_runner.get(), &commission::Runner::stationFollowed, this, [this](int station) {
        w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "模块的站地址已改为 %1, 现访问站地址 %1").arg(station));
        w->SetStation(station);
    });
    m_clock.start();
    return true;
}

void CommissionPanel::end()
{
    if (!m_running)
        return;
    m_running = false;
    m_lineStop = nullptr;
    m_lineLost = nullptr;
    m_runner.reset();
    if (m_link)
        disconnect(m_link, nullptr, this, nullptr);
    m_link = nullptr;
    // What the line still holds (a late answer) is judged by the layer
    // before the connection polls again.
    w->line()->give();
    setGroupsEnabled(true);
    emit idle();
}

void CommissionPanel::setGroupsEnabled(bool enabled)
{
    for (QGroupBox *g : {w->Frame3, w->Frame6, w->Frame5, w->Frame7, w->Frame2, w->Frame11, w->Frame12,
                         w->Frame13, w->Frame4})
        for (QPushButton *b : g->findChildren<QPushButton *>())
            b->setEnabled(enabled);
}

void CommissionPanel::stop()
{
    if (!m_running)
        return;
    if (m_lineStop) {
        const auto stopLine = m_lineStop;
        stopLine();
        return;
    }
    if (m_batchDialog)
        m_batchDialog->close();
    if (m_runner && m_runner->running()) {
        m_runner->stop();
        return;   // the job's end follows from finished(true)
    }
    if (m_link && m_link->busy()) {
        m_link->cancel();
        w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "已停止"));
        end();
    }
}

void CommissionPanel::release()
{
    // Whoever drives the line lets go of the link while it still exists.
    if (m_lineLost) {
        const auto lost = m_lineLost;
        m_lineLost = nullptr;
        m_lineStop = nullptr;
        lost();
    }
    m_runner.reset();
    m_link = nullptr;
    m_job.reset();
    delete m_batchDialog;
    m_running = false;
}

void CommissionPanel::reopen(qint32 rate, std::function<void(bool)> opened)
{
    // The line's one path for a rate change; the layer goes on reading it.
    const QPointer<CommissionPanel> self(this);
    w->line()->changeRate(rate, [this, self, rate, opened = std::move(opened)](bool open) {
        if (!self)
            return;
        w->SetButtonState();
        if (open) {
            const int i = w->Combt->findData(rate);
            if (i >= 0)
                w->Combt->setCurrentIndex(i);
        }
        // Looking for a module rate by rate is not worth a line each time.
        if (!m_quietReopen) {
            if (open) {
                // The window's one writer of the port choice, which says when
                // the store cannot be written.
                w->SavePortChoice();
                w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "串口已切换到 %1 波特").arg(rate));
            } else {
                w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "串口未能以 %1 波特打开: %2")
                                     .arg(rate)
                                     .arg(w->oComm()->LastOpenError()));
            }
        }
        opened(open);
    });
}

void CommissionPanel::run(commission::Job *job, std::function<void(bool stopped)> done)
{
    auto *batch = dynamic_cast<commission::BatchJob *>(job);
    connect(m_runner.get(), &commission::Runner::answer, this, [this, batch](const link::Request &r, const link::Answer &a) {
        if (LooksLikeSeveralAnswering(r, a))
            w->AppendMonitor(SeveralAnsweringLine());
        if (!batch) {
            m_record.noteAnswer(module(), a);
            return;
        }
        // A batch's exchanges belong to the module they read and set up,
        // which is known once its row is in; the looks at the line while
        // one module goes and the next comes are no module's.
        using P = commission::BatchJob::Phase;
        if (batch->phase() == P::Reading || batch->phase() == P::Applying)
            m_batchLine.add(a);
    });
    m_batchRowsNoted = 0;
    m_batchLine = {};
    connect(m_runner.get(), &commission::Runner::finished, this, [this, job, done](bool stopped) {
        record(job);
        if (stopped)
            w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "已停止"));
        done(stopped);
    });
    m_runner->run(job);
}

bool CommissionPanel::runJob(const QString &what, commission::Job *job, std::function<void(bool stopped)> done)
{
    if (!begin(what))
        return false;
    run(job, [this, done](bool stopped) {
        done(stopped);
        end();
    });
    return true;
}

CalibrationDialog *CommissionPanel::calibrationDialog() const { return m_calibration; }
BusSurveyDialog *CommissionPanel::busSurveyDialog() const { return m_bus; }

link::Link *CommissionPanel::takeLine(const QString &what, bool quiet, std::function<void()> stop,
                                      std::function<void()> lost)
{
    if (!begin(what))
        return nullptr;
    // Quiet for this turn only: giving the line back ends it, however the
    // taker ends.
    w->line()->setQuiet(quiet);
    m_lineStop = std::move(stop);
    m_lineLost = std::move(lost);
    return m_link;
}

void CommissionPanel::giveLine() { end(); }

void CommissionPanel::busSurvey()
{
    if (!m_bus) {
        m_bus = new BusSurveyDialog(w, this);
        m_bus->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_bus->show();
    m_bus->raise();
    m_bus->activateWindow();
}
ReportDialog *CommissionPanel::reportDialog() const { return m_report; }

commission::ModuleRecord &CommissionPanel::module()
{
    const cComm *c = w->oComm();
    return m_record.at(QStringLiteral("COM%1").arg(c->PortNo()), c->DeviceName(), c->io()->sio_getbaud(c->PortNo()));
}

void CommissionPanel::record(commission::Job *job)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (auto *read = dynamic_cast<commission::ReadJob *>(job)) {
        m_record.noteValues(module(), read->values(), now);
    } else if (auto *apply = dynamic_cast<commission::ApplyJob *>(job)) {
        m_record.noteChanges(module(), apply->results(), now);
    } else if (auto *calibration = dynamic_cast<commission::CalibrationJob *>(job)) {
        if (calibration->result().over())
            m_record.noteCalibration(module(), calibration->result());
    } else if (auto *batch = dynamic_cast<commission::BatchJob *>(job)) {
        // Each module of the batch is a module of the report, even where
        // they all end at the same station.
        const cComm *c = w->oComm();
        for (; m_batchRowsNoted < batch->rows().size(); ++m_batchRowsNoted) {
            const commission::BatchRow &row = batch->rows().at(m_batchRowsNoted);
            commission::ModuleRecord &m = m_record.startModule(QStringLiteral("COM%1").arg(c->PortNo()), c->DeviceName(), row.rate);
            m_record.noteValues(m, row.found, now);
            m_record.noteChanges(m, row.results, now);
            m.batchResult = row.result;
            m.line = m_batchLine;
            m_batchLine = {};
        }
    }
}

QVector<commission::ModuleRecord> CommissionPanel::reportModules(int first, int count) const
{
    QVector<commission::ModuleRecord> modules = m_record.modules().mid(first, count);
    if (m_trendOwner && m_trendStore)
        commission::AddTrend(modules, *m_trendStore);
    return modules;
}

void CommissionPanel::followTrend(QObject *owner, const TrendStore *store, TrendSource *source, std::function<int()> inputType)
{
    m_trendOwner = owner;
    m_trendStore = store;
    // Connected after the trend window's own handler, so whatever the
    // reading made (a value, a miss) is in the store by now; one that made
    // nothing (the window paused) left no newer sample.
    connect(source, &TrendSource::reading, this, [this, inputType](const TrendSource::Reading &) {
        if (!m_trendOwner || m_trendStore->isEmpty() || m_trendStore->lastTime() <= m_trendNoted)
            return;
        const cComm *c = w->oComm();
        if (!c || !c->PortOpen())
            return;
        m_trendNoted = m_trendStore->lastTime();
        m_record.noteTrend(module(), m_trendNoted, inputType());
    });
}

void CommissionPanel::report()
{
    if (!m_report) {
        m_report = new ReportDialog(w, this, [this] { return reportModules(); });
        m_report->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_report->show();
    m_report->raise();
    m_report->activateWindow();
}

void CommissionPanel::calibrate()
{
    if (!m_calibration) {
        m_calibration = new CalibrationDialog(w, this);
        connect(m_calibration, &CalibrationDialog::finished, this, [this](const commission::CalibrationResult &r) {
            // A proposal cancelled without a run after it ends outside any job.
            if (r.status == commission::CalibrationResult::Cancelled)
                m_record.noteCalibration(module(), r);
        });
        m_calibration->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_calibration->show();
    m_calibration->raise();
    m_calibration->activateWindow();
}

void CommissionPanel::applyFields(const QVector<Setting> &values, const QVector<const RegisterInfo *> &asked)
{
    QVector<quint16> addresses;
    for (const RegisterInfo *r : asked)
        addresses << r->address;
    w->ShowValues(AsValues(values), addresses);
}

// ---- 读取全部 ----

void CommissionPanel::readAll()
{
    if (!begin(QCoreApplication::translate("kt::CommissionPanel", "读取全部")))
        return;
    auto *job = new commission::ReadJob(commission::AllRegisters(), &m_merged, w->oComm()->DeviceName());
    m_job.reset(job);
    const QString at = where();
    run(job, [this, job, at](bool stopped) {
        applyFields(job->values(), commission::AllRegisters());
        if (!stopped) {
            const QString line = commission::ReadAllLine(*job, at, m_clock.nsecsElapsed() / 1000);
            w->AppendMonitor(job->unanswered() ? w->search()->AfterNoAnswer(line) : line);
        }
        end();
    });
}

// ---- 保存配置 / 载入配置 ----

void CommissionPanel::readThen(const QString &what, const QVector<const RegisterInfo *> &regs, const QString &incomplete,
                               std::function<void(const QVector<Setting> &values, const QString &at)> then)
{
    if (!begin(what))
        return;
    auto *job = new commission::ReadJob(regs, &m_merged, w->oComm()->DeviceName());
    m_job.reset(job);
    const QString at = where();
    run(job, [this, job, at, what, incomplete, regs, then](bool stopped) {
        applyFields(job->values(), regs);
        if (stopped) {
            end();
            return;
        }
        if (!job->complete()) {
            w->AppendMonitor(commission::ReadAllLine(*job, at, m_clock.nsecsElapsed() / 1000));
            w->ShowMessage(MessageBoxRequest::Warning, what, incomplete);
            end();
            return;
        }
        then(job->values(), at);
        end();
    });
}

void CommissionPanel::saveConfig()
{
    if (m_running)
        return;
    if (!w->oComm() || !w->oComm()->PortOpen()) {
        w->ShowMessage(MessageBoxRequest::Information, AppName(), QCoreApplication::translate("kt::CommissionPanel", "串口未打开!"));
        return;
    }
    const QString suggested = QStringLiteral("module-%1.json").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    m_choose(true, suggested, [this](const QString &path) {
        if (path.isEmpty())
            return;
        readThen(QCoreApplication::translate("kt::CommissionPanel", "保存配置"), commission::SettingRegisters(),
                 QCoreApplication::translate("kt::CommissionPanel", "未能读出模块的全部设置, 文件未保存。"),
                 [this, path](const QVector<Setting> &values, const QString &at) {
            ModuleConfig config;
            config.saved = QDateTime::currentDateTimeUtc();
            config.port = QStringLiteral("COM%1").arg(w->oComm()->PortNo());
            config.device = w->oComm()->DeviceName();
            config.settings = values;
            const SaveResult saved = SaveFile(path, WriteModuleConfig(config));
            if (saved.ok) {
                w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "已保存配置: %1 (%2 项设置, %3)").arg(path).arg(config.settings.size()).arg(at));
            } else {
                w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "保存配置失败: %1 (%2)").arg(path, saved.text));
                w->ShowMessage(MessageBoxRequest::Warning, QCoreApplication::translate("kt::CommissionPanel", "保存配置"),
                               QCoreApplication::translate("kt::CommissionPanel", "文件未能写入: %1\n%2").arg(path, saved.text));
            }
        });
    });
}

void CommissionPanel::loadFile(const QString &path, std::function<void(const ModuleConfig &)> then)
{
    // Only a regular file of a settings file's size: a device or a FIFO
    // would block the window or fill the memory.
    const FileRead bytes = ReadSmallFile(path);
    if (!bytes.ok) {
        w->ShowMessage(MessageBoxRequest::Warning, QCoreApplication::translate("kt::CommissionPanel", "载入配置"),
                       QCoreApplication::translate("kt::CommissionPanel", "文件未能打开: %1\n%2").arg(path, ReadReasonText(bytes)));
        return;
    }
    const ConfigRead read = ReadModuleConfig(bytes.bytes);
    for (const ConfigProblem &note : read.notes)
        w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "配置文件: %1: %2").arg(path, commission::ProblemText(note)));
    if (!read.ok()) {
        QStringList lines;
        for (const ConfigProblem &p : read.problems)
            lines << commission::ProblemText(p);
        w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "配置文件无效: %1: %2").arg(path, lines.join(QStringLiteral("; "))));
        w->ShowMessage(MessageBoxRequest::Warning, QCoreApplication::translate("kt::CommissionPanel", "载入配置"),
                       QCoreApplication::translate("kt::CommissionPanel", "配置文件无效, 未发送任何命令: %1\n").arg(path) + lines.join(QLatin1Char('\n')));
        return;
    }
    then(read.config);
}

void CommissionPanel::loadConfig()
{
    if (m_running)
        return;
    m_choose(false, {}, [this](const QString &path) {
        if (path.isEmpty())
            return;
        loadFile(path, [this](const ModuleConfig &config) {
            QVector<const RegisterInfo *> regs;
            for (const Setting &s : config.settings)
                regs << s.reg;
            readThen(QCoreApplication::translate("kt::CommissionPanel", "载入配置"), regs,
                     QCoreApplication::translate("kt::CommissionPanel", "未能读出模块的设置, 未写入任何设置。"),
                     [this, config](const QVector<Setting> &module, const QString &) { showDiff(config, module); });
        });
    });
}

void CommissionPanel::showDiff(const ModuleConfig &file, const QVector<Setting> &module)
{
    const QVector<SettingChange> changes = DiffSettings(module, file.settings);
    if (changes.isEmpty()) {
        w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "载入配置: 模块的设置与文件相同"));
        w->ShowMessage(MessageBoxRequest::Information, QCoreApplication::translate("kt::CommissionPanel", "载入配置"),
                       QCoreApplication::translate("kt::CommissionPanel", "模块的设置与文件相同, 无需写入。"));
        return;
    }
    auto *d = new DiffDialog(changes, w);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QDialog::accepted, this, [this, changes] { applyChanges(changes); });
    d->open();
}

void CommissionPanel::applyChanges(const QVector<SettingChange> &changes)
{
    if (!begin(QCoreApplication::translate("kt::CommissionPanel", "写入配置")))
        return;
    auto *job = new commission::ApplyJob(changes);
    m_job.reset(job);
    const QString at = where();
    run(job, [this, job, at](bool stopped) {
        QVector<Setting> written;
        for (const commission::ChangeResult &r : job->results()) {
            if (r.status != commission::ChangeResult::Pending)
                w->AppendMonitor(commission::ChangeLine(r, at));
            if (r.ok())
                written << Setting{r.change.reg, r.change.wanted};
        }
        applyFields(written);
        end();
        if (!stopped)
            w->ShowMessage(job->allVerified() ? MessageBoxRequest::Information : MessageBoxRequest::Warning,
                           QCoreApplication::translate("kt::CommissionPanel", "写入配置"), commission::ApplySummary(*job));
    });
}

// ---- 批量写入 ----

void CommissionPanel::batch()
{
    if (m_running)
        return;
    m_choose(false, {}, [this](const QString &path) {
        if (path.isEmpty())
            return;
        loadFile(path, [this, path](const ModuleConfig &config) {
            if (!begin(QCoreApplication::translate("kt::CommissionPanel", "批量写入")))
                return;
            // One module after another on the bench, each at station 0.
            m_runner->setStation(0);
            auto *d = new BatchDialog(path, QStringLiteral("COM%1").arg(w->oComm()->PortNo()), w);
            d->setAttribute(Qt::WA_DeleteOnClose);
            m_batchDialog = d;
            auto job = std::make_shared<commission::BatchJob *>(nullptr);
            // The batch's modules in the session's record: `noted` of them
            // from `first`.
            const int first = int(m_record.modules().size());
            auto noted = std::make_shared<int>(0);
            auto changed = [this, d = QPointer<BatchDialog>(d), job, noted] {
                commission::BatchJob *j = *job;
                if (!j)
                    return;
                // Into the session's record as they come, so the batch's
                // report holds every module done so far.
                record(j);
                *noted = int(j->rows().size());
                if (!d)
                    return;
                while (d->rows().size() < j->rows().size()) {
                    const commission::BatchRow &r = j->rows().at(d->rows().size());
                    d->addRow(r);
                    for (const commission::ChangeResult &cr : j->lastResults())
                        w->AppendMonitor(commission::ChangeLine(cr, where()));
                    w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "批量写入: 第 %1 个模块 (%2 %3): %4")
                                         .arg(d->rows().size())
                                         .arg(d->port())
                                         .arg(r.rate)
                                         .arg(r.result));
                }
                using P = commission::BatchJob::Phase;
                m_quietReopen = j->phase() == P::Seeking || j->phase() == P::WaitingGone;
                if (d->showPhase(j->phase()))
                    w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "请接上下一个模块"));
            };
            auto *batch = new commission::BatchJob(config.settings, w->oComm()->io()->sio_getbaud(w->oComm()->PortNo()), changed);
            *job = batch;
            m_job.reset(batch);
            connect(d, &BatchDialog::csvWanted, this, [this, d] {
                m_choose(true, QStringLiteral("batch.csv"), [this, d = QPointer<BatchDialog>(d)](const QString &file) {
                    if (file.isEmpty() || !d)
                        return;
                    const SaveResult saved = SaveFile(file, commission::BatchCsv(d->rows(), d->stamps(), QStringList(d->rows().size(), d->port())));
                    w->AppendMonitor(saved.ok ? QCoreApplication::translate("kt::CommissionPanel", "已保存批量记录: %1").arg(file)
                                              : QCoreApplication::translate("kt::CommissionPanel", "保存批量记录失败: %1 (%2)").arg(file, saved.text));
                });
            });
            // The batch's report: its modules, one row each and then each
            // one's page. It may stay open after the batch window has gone.
            auto report = std::make_shared<QPointer<ReportDialog>>();
            connect(d, &BatchDialog::reportWanted, this, [this, first, noted, report] {
                if (!*report) {
                    *report = new ReportDialog(w, this, [this, first, noted] { return reportModules(first, *noted); });
                    (*report)->setObjectName(QStringLiteral("batchReportDialog"));
                    (*report)->setAttribute(Qt::WA_DeleteOnClose);
                }
                (*report)->show();
                (*report)->raise();
                (*report)->activateWindow();
            });
            // Closing the dialog (结束, Esc) ends the batch; the table can
            // still be saved until then.
            connect(d, &QDialog::finished, this, [this] {
                if (m_runner && m_runner->running())
                    m_runner->stop();
            });
            run(batch, [this, job](bool) {
                w->AppendMonitor(QCoreApplication::translate("kt::CommissionPanel", "批量写入结束: %1 个模块").arg((*job)->rows().size()));
                *job = nullptr;
                m_quietReopen = false;
                end();
            });
            d->show();
        });
    });
}

// ---- 快速读取 ----

void CommissionPanel::press(const Request &request)
{
    const QByteArray frame = CloseRequest(request.text);
    if (frame.size() != modbus::kRequestBytes)
        return;
    // What came before this request is the classic cycle's, taken as it
    // would be before any request.
    w->TakeBeforeRequest();
    if (!begin(QCoreApplication::translate("kt::CommissionPanel", "读取"), true))
        return;
    // The window's reply tracker judges the answer, as it judges the classic
    // cycle's: the same fields, the same outcome lines, the same counters, and
    // a rate change it confirms is followed by the port.
    w->QuickReadSent(request, frame);
    m_link->submit(FromFrame(frame), [this, frame](const link::Answer &a) {
        // Polling again first: following a rate change reads the module
        // back through the classic cycle.
        end();
        w->QuickReadEnded(frame, a);
    });
}

} // namespace kt
