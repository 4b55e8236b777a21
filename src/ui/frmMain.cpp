#include "ui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <type_traits>

#include "buildinfo.h"
#include "codec/codec.h"
#include "commission/texts.h"
#include "link/classiccycle.h"
#include "link/line.h"
#include "protocol/registerfields.h"
#include "protocol/registers.h"
#include "protocol/replies.h"
#include "protocol/replykind.h"
#include "serial/cComm.h"
#include "serial/portmapcheck.h"
#include "serial/usersettings.h"
#include "ui/artwork.h"
#include "ui/commissionpanel.h"
#include "ui/searchcontroller.h"
#include "ui/framestyle.h"
#include "ui/language.h"
#include "ui/mainlayout.h"
#include "ui/textfit.h"
#include "ui/frmMonitor.h"
#include "codec/modbus.h"
#include "ui/frmTrend.h"
#include "ui/trendsource.h"
#include "ui/twips.h"
#include "ui/windowplace.h"
#include "ui/windowsettings.h"

namespace kt {

namespace {


// The title of message boxes: the application's name.
const QString kAppTitle = AppName();

// The rate a module leaves the factory with.
constexpr qint32 kFactoryRate = 9600;

// A stored list position: not a number, negative or past the end gives 0.
int storedPosition(const QVariant &v, int count)
{
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok && n >= 0 && n < count ? n : 0;
}

} // namespace

QString MainWindowCaption()
{
    return QCoreApplication::translate("kt::frmMain", "KT20-M/KT30-M 调试软件 ") + QString::fromLatin1(kMakerUrl).toUpper();
}

FilledCircle::FilledCircle(QWidget *parent) : QWidget(parent), m_fill(0x40, 0x40, 0x40) {}

void FilledCircle::setFillColor(const QColor &c)
{
    m_fill = c;
    update();
}

void FilledCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Outline in the window's background colour, as a shape drawn on it.
    p.setPen(QPen(palette().color(QPalette::Window), 1));
    p.setBrush(m_fill);
    p.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

frmMain::frmMain(Deps deps, QWidget *parent) : QWidget(parent), m_deps(std::move(deps))
{
    SearchController::Hooks searchHooks;
    searchHooks.takeLine = [this] {
        ReplyKind = kReplySearch;
        m_line->classic()->forgetFrames();
    };
    searchHooks.giveLineBack = [this] {
        Timer1()->stop();
        Timer1()->setInterval(link::ClassicCycle::kReplyTimerMs);
    };
    searchHooks.inform = [this](const QString &title, const QString &text) {
        ShowMessage(MessageBoxRequest::Information, title, text);
    };
    searchHooks.show = [this](const QVector<RegisterValue16> &values) { ShowValues(values); };
    searchHooks.groupsEnabled = [this](bool enabled) {
        if (m_tools)
            m_tools->setGroupsEnabled(enabled);
    };
    searchHooks.openPort = [this] { cmdOpenPort_Click(); };
    searchHooks.closePort = [this] { cmdClosePort_Click(); };
    searchHooks.io = m_deps.io;
    // Before the controls: it gives the search button its caption.
    m_search = new SearchController(this, std::move(searchHooks));
    buildControls();
    Load();
    FitTexts();
}

frmMain::~frmMain() { Unload(); }

void frmMain::buildControls()
{
    setObjectName(QStringLiteral("frmMain"));
    m_texts.add(this, [this] { setWindowTitle(MainWindowCaption()); });
    setWindowIcon(appIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Every control, its place, font and texts: the layout's table.
    // Texts are given by their Chinese source and shown in the language of
    // the moment, now and after every change (changeEvent).
    const QHash<QString, QWidget *> controls = BuildMainLayout(this, m_texts);
    auto bind = [&controls](auto *&member, const char *name) {
        using Control = std::remove_pointer_t<std::remove_reference_t<decltype(member)>>;
        member = qobject_cast<Control *>(controls.value(QString::fromLatin1(name)));
        Q_ASSERT(member);
    };
    bind(Label5, "Label5");
    bind(Frame1, "Frame1");
    bind(ComboPort, "ComboPort");
    bind(Combt, "Combt");
    bind(Command1, "Command1");
    bind(cmdOpenPort, "cmdOpenPort");
    bind(cmdClosePort, "cmdClosePort");
    bind(labStation, "labStation");
    bind(Frame3, "Frame3");
    bind(CH1, "CH1");
    bind(Command8, "Command8");
    bind(Frame6, "Frame6");
    bind(device, "device");
    bind(Command13, "Command13");
    bind(Frame5, "Frame5");
    bind(fhGPRSaddr, "fhGPRSaddr");
    bind(Command21, "Command21");
    bind(Command20, "Command20");
    bind(Frame7, "Frame7");
    bind(bt, "bt");
    bind(Command6, "Command6");
    bind(Command7, "Command7");
    bind(Frame2, "Frame2");
    bind(just1, "just1");
    bind(Command3, "Command3");
    bind(Command2, "Command2");
    bind(Command24, "Command24");
    bind(Frame11, "Frame11");
    bind(Command19, "Command19");
    bind(Command22, "Command22");
    bind(Command10, "Command10");
    bind(autosenden, "autosenden");
    bind(Frame12, "Frame12");
    bind(protocol, "protocol");
    bind(Command25, "Command25");
    bind(Command9, "Command9");
    bind(Frame13, "Frame13");
    bind(SNEDTIME, "SNEDTIME");
    bind(Command27, "Command27");
    bind(Command26, "Command26");
    bind(Frame4, "Frame4");
    bind(sensor, "sensor");
    bind(Command12, "Command12");
    bind(Command11, "Command11");
    bind(txtMonitor, "txtMonitor");
    bind(Command23, "Command23");
    bind(statusLine, "statusLine");
    bind(cmdTools, "cmdTools");

    // Looked at again each time it is opened while the port is closed, so
    // an adapter plugged in after start appears and an unplugged one goes.
    if (auto *ports = dynamic_cast<PortList *>(ComboPort))
        ports->aboutToShow = [this] { RefreshPortList(); };
    // Reads 停止 while a search runs.
    m_texts.add(Command1, [this] { m_search->ShowSearchButton(); });
    // Station 0 unless one was chosen in the bus survey.
    m_texts.add(labStation, [this] { ShowStation(); });
    m_texts.add(Frame3, [this] {
        if (m_liveCaptionSensor)
            Frame3->setTitle(LiveValueCaption(*m_liveCaptionSensor));
    });
    // Nothing to go back to before the module has told its offset.
    Command24->setEnabled(false);

    // What the module accepts, shown where it is typed: as the tooltip and,
    // while the field is empty, inside it. The request checks the same
    // range before anything is sent.
    auto accepts = [&](QLineEdit *field, const char *name, const char *tipSource) {
        const RegisterInfo *reg = FindRegister(QString::fromLatin1(name));
        if (!reg)
            return;
        const QString range = AcceptedRangeText(*reg);
        field->setPlaceholderText(range);
        m_texts.add(field, [field, range, tipSource] {
            field->setToolTip(QCoreApplication::translate("kt::frmMain", tipSource).arg(range));
        });
    };
    accepts(fhGPRSaddr, "station", QT_TR_NOOP("站地址范围为 %1"));
    accepts(just1, "offset", QT_TR_NOOP("设置范围为(%1)"));
    accepts(SNEDTIME, "interval", QT_TR_NOOP("时间间隔范围为 %1 秒"));

    txtMonitor->appendEntry(tr("本软件不支持43000波特率"));
    txtMonitor->appendEntry(tr("自动查找功能只能接一个设备"));
    // CLR lies over the pane's upper right: the text keeps clear of it, up
    // to the scroll bar.
    txtMonitor->setTextRightMargin(txtMonitor->geometry().right() - txtMonitor->verticalScrollBar()->sizeHint().width()
                                   - Command23->geometry().left() + 2);
    txtMonitor->setFocus();

    menuTools = new QMenu(cmdTools);
    menuTools->setObjectName(QStringLiteral("menuTools"));
    actSaveRecord = txtMonitor->saveAction();
    menuTools->addAction(actSaveRecord);
    actTrend = new QAction(this);
    m_texts.add(actTrend, QT_TR_NOOP("趋势图…"), [this](const QString &t) { actTrend->setText(t); });
    actTrend->setObjectName(QStringLiteral("actTrend"));
    actTrend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
#ifdef KTSETUP_HAVE_TREND_WINDOW
    menuTools->addAction(actTrend);
#endif
    {
        // The same record in a window of its own, made on first use.
        auto *actMonitor = new QAction(this);
        actMonitor->setObjectName(QStringLiteral("actMonitorWindow"));
        m_texts.add(actMonitor, QT_TR_NOOP("监视窗口…"), [actMonitor](const QString &t) { actMonitor->setText(t); });
        actMonitor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
        menuTools->addAction(actMonitor);
        addAction(actMonitor);
        connect(actMonitor, &QAction::triggered, this, [this] {
            auto *w = findChild<frmMonitor *>();
            if (!w)
                w = new frmMonitor(txtMonitor, this);
            w->show();
            w->raise();
            w->activateWindow();
        });
    }
    cmdTools->setMenu(menuTools);
    // The keys work anywhere in the window, not only with the menu open.
    addAction(actSaveRecord);
    connect(txtMonitor, &MonitorView::saveRequested, this, &frmMain::SaveRecordDialog);
#ifdef KTSETUP_HAVE_TREND_WINDOW
    addAction(actTrend);
    connect(actTrend, &QAction::triggered, this, &frmMain::ShowTrend);
#endif
    connect(txtMonitor, &MonitorView::optionsChanged, this, &frmMain::SaveMonitorOptions);

    connect(cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(Command1, &QPushButton::clicked, m_search, &SearchController::Command1_Click);
    connect(Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    // Esc stops whatever runs on its own: the search, or a command of the tools.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("shortcutStop"));
    connect(escape, &QShortcut::activated, this, &frmMain::StopRunning);
    // The closed list shows which device the chosen number stands for, too.
    connect(ComboPort, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { ComboPort->setToolTip(ComboPort->itemData(i, Qt::ToolTipRole).toString()); });
    // 还原 undoes what was typed into the offset field since the module last
    // told its offset.
    connect(Command24, &QPushButton::clicked, this, [this] {
        if (m_moduleOffset)
            just1->setText(*m_moduleOffset);
    });
    connect(bt, qOverload<int>(&QComboBox::currentIndexChanged), this, &frmMain::bt_Validate);
    bt->installEventFilter(this);

    connect(Command8, &QPushButton::clicked, this, [this] { Press(kt::Command8()); });
    connect(Command13, &QPushButton::clicked, this, [this] { Press(kt::Command13()); });
    connect(Command20, &QPushButton::clicked, this, [this] { Press(kt::Command20()); });
    connect(Command2, &QPushButton::clicked, this, [this] { Press(kt::Command2()); });
    connect(Command11, &QPushButton::clicked, this, [this] { Press(kt::Command11()); });
    connect(Command7, &QPushButton::clicked, this, [this] { Press(kt::Command7()); });
    connect(Command10, &QPushButton::clicked, this, [this] { Press(kt::Command10()); });
    connect(Command9, &QPushButton::clicked, this, [this] { Press(kt::Command9()); });
    connect(Command26, &QPushButton::clicked, this, [this] { Press(kt::Command26()); });
    connect(Command21, &QPushButton::clicked, this, [this] { Press(kt::Command21(fhGPRSaddr->text())); });
    connect(Command3, &QPushButton::clicked, this, [this] { Press(kt::Command3(just1->text())); });
    connect(Command12, &QPushButton::clicked, this, [this] { Press(kt::Command12(sensor->currentIndex())); });
    connect(Command6, &QPushButton::clicked, this, &frmMain::Command6_Click);
    connect(Command19, &QPushButton::clicked, this, [this] { Press(kt::Command19()); });
    connect(Command22, &QPushButton::clicked, this, [this] { Press(kt::Command22()); });
    connect(Command25, &QPushButton::clicked, this, [this] { Press(kt::Command25(protocol->currentIndex())); });
    connect(Command27, &QPushButton::clicked, this, [this] { Press(kt::Command27(SNEDTIME->text())); });

    m_tools = new CommissionPanel(this);
    // Last in the 工具 menu, apart from the commands.
    menuTools->addSeparator();
    AddLanguageMenu(menuTools);

    // Where the user left it, or centred on the screen.
    move(OpeningPlace(size(), WindowSettings::windowPlace()));
}

void frmMain::Load()
{
    AllowMonitor = true;
    m_line = std::make_unique<link::Line>(m_deps.io, m_deps.clock);
    m_oComm = m_line->comm();
    m_timerPCComm = m_line->pollTimer();
    m_line->setClassicBusy([this] { return ClassicBusy(); });
    // The buttons' reply cycle runs in the line's owner; the window applies
    // what it makes of each frame and each deadline.
    link::ClassicCycle::Hooks cycle;
    cycle.awaits = [this] { return AwaitsReply(ReplyKind); };
    cycle.context = [this] {
        ReplyContext context;
        context.sensor = sensor->currentIndex();
        context.LastValue = LastValue;
        return context;
    };
    cycle.searching = [this] { return Searching(); };
    cycle.lent = [this] { return m_line && m_line->held(); };
    m_line->classic()->setHooks(std::move(cycle));
    connect(m_line->classic(), &link::ClassicCycle::outcome, this, [this](const Outcome &o, qint64 ageMs) {
        // Stamped with the time the frame began to arrive, not this decode's.
        ApplyOutcome(o, ageMs < 0 ? -1 : txtMonitor->now() - ageMs);
    });
    connect(m_line.get(), &link::Line::lost, this, &frmMain::oComm_OnLost);
    connect(m_line.get(), &link::Line::lineEvent, this, &frmMain::OnLineEvent);
    // The rate list shows the rate the line runs at, whoever moved it.
    connect(m_line.get(), &link::Line::rateChanged, this, [this](qint32 rate) {
        const int index = Combt->findData(rate);
        if (index >= 0 && index != Combt->currentIndex())
            Combt->setCurrentIndex(index);
        UpdateStatus();
    });
    SetButtonState();

    // Every device that exists is listed, the ones that refuse to open
    // marked with why; "no serial port" only when there is no device at all.
    const int count = FillPortList();
    // Lines of the user's port map that were skipped, once, with where.
    for (const PortMapProblem &p : PortMapProblems())
        AppendMonitor(PortMapProblemText(p));
    if (count <= 0) {
        ShowMessage(MessageBoxRequest::Information, QCoreApplication::translate("kt::frmMain", "警告"), QCoreApplication::translate("kt::frmMain", "未发现串口!"));
    } else {
        ComboPort->setCurrentIndex(storedPosition(WindowSettings::portPosition(), count));
        ComboPort->setToolTip(ComboPort->currentData(Qt::ToolTipRole).toString());
    }
    // Nothing saved (the first start): the rate modules leave the factory
    // with, not the list's first (300 baud, at which a new module is silent).
    if (const QVariant stored = WindowSettings::ratePosition(); stored.isValid())
        Combt->setCurrentIndex(storedPosition(stored, Combt->count()));
    else
        Combt->setCurrentIndex(Combt->findData(kFactoryRate));
    // The module's rate is not known until it is read: showing the list's
    // first rate would invite setting the module to 300 baud by one click.
    bt->setCurrentIndex(-1);
    connect(ComboPort, qOverload<int>(&QComboBox::currentIndexChanged), this, &frmMain::UpdateStatus);
    connect(Combt, qOverload<int>(&QComboBox::currentIndexChanged), this, &frmMain::UpdateStatus);
    UpdateStatus();
    LoadMonitorOptions();
}

void frmMain::LoadMonitorOptions()
{
    const QSignalBlocker quiet(txtMonitor);
    txtMonitor->setShowTimes(WindowSettings::showTimes());
    txtMonitor->setShowDecoding(WindowSettings::showDecoding());
}

void frmMain::SaveMonitorOptions()
{
    WindowSettings::saveMonitorOptions(txtMonitor->showTimes(), txtMonitor->showDecoding());
}

RecordHeader frmMain::RecordHeaderNow() const
{
    RecordHeader h;
    h.program = kAppTitle;
    h.version = QString::fromLatin1(kVersion);
    if (m_oComm && m_oComm->PortOpen()) {
        h.port = QStringLiteral("COM%1").arg(m_oComm->PortNo());
        h.device = m_oComm->DeviceName();
        h.rate = LineRate();
    }
    h.saved = QDateTime::currentDateTime();
    return h;
}

RecordSaveResult frmMain::SaveRecord(const QString &path)
{
    const RecordSaveResult r = kt::SaveRecord(path, txtMonitor->record(), RecordHeaderNow(),
                                              txtMonitor->showDecoding());
    if (r.ok)
        AppendMonitor(QCoreApplication::translate("kt::frmMain", "记录已保存: %1 (%2 行)").arg(QDir::toNativeSeparators(path)).arg(r.lines));
    else
        ShowMessage(MessageBoxRequest::Warning, kAppTitle,
                    QCoreApplication::translate("kt::frmMain", "记录未能保存到 %1:\r\n%2").arg(QDir::toNativeSeparators(path), r.reason));
    return r;
}

bool frmMain::ClassicBusy() const
{
    // A search drives the line by the classic cycle's means.
    if (Searching() || !AwaitsReply(ReplyKind))
        return true;
    return m_line && m_line->classic()->busy();
}

QTimer *frmMain::Timer1() const { return m_line ? m_line->classic()->replyTimer() : nullptr; }

bool frmMain::ClassicLineFree() const
{
    if (m_tools && m_tools->running())
        return false;
    return !ClassicBusy();
}

qint32 frmMain::LineRate() const { return m_line ? m_line->rate() : 0; }

frmTrend *frmMain::TrendWindow()
{
#ifndef KTSETUP_HAVE_TREND_WINDOW
    // Built without Qt Charts: there is no trend window.
    return nullptr;
#else
    if (!m_trend) {
        LinkTrendSource::Hooks hooks;
        hooks.lineFree = [this] { return ClassicLineFree(); };
        hooks.sensorPosition = [this] { return sensor->currentIndex(); };
        hooks.station = [this] { return m_station; };
        m_trendSource = new LinkTrendSource(m_line.get(), hooks, this);
        m_trend = new frmTrend(m_trendSource, this);
        // The input type scales the live value: the trend reads the
        // module's again when the window's changes.
        connect(sensor, qOverload<int>(&QComboBox::currentIndexChanged), m_trend, &frmTrend::recheckInputType);
        // The classic reads of the same two registers rest while the trend
        // reads them.
        connect(m_trend, &frmTrend::runningChanged, this, [this](bool running) {
            Command8->setEnabled(!running);
            Command13->setEnabled(!running);
        });
        // The report takes each module's readings from the trend too.
        if (m_tools)
            m_tools->followTrend(m_trend, &m_trend->store(), m_trendSource, [t = m_trend] { return t->inputType(); });
        // A 工具 command or the fast search gives every group's buttons
        // back when it ends.
        const auto rest = [this] {
            if (m_trend && m_trend->isRunning()) {
                Command8->setEnabled(false);
                Command13->setEnabled(false);
            }
        };
        if (m_tools)
            connect(m_tools, &CommissionPanel::idle, this, rest);
        connect(m_search, &SearchController::idle, this, rest);
    }
    return m_trend;
#endif
}

void frmMain::YieldTrendLine()
{
    if (m_trendSource)
        m_trendSource->cancel();
}

void frmMain::ShowTrend()
{
#ifdef KTSETUP_HAVE_TREND_WINDOW
    frmTrend *t = TrendWindow();
    t->show();
    t->raise();
    t->activateWindow();
#endif
}

void frmMain::SaveRecordDialog()
{
    const QString name = QStringLiteral("ktsetup-%1.txt")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    auto *dialog = new QFileDialog(this, QCoreApplication::translate("kt::frmMain", "保存记录"),
                                   QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                       .filePath(name),
                                   QCoreApplication::translate("kt::frmMain", "文本文件 (*.txt);;所有文件 (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open(), not exec(): no nested event loop while the user picks a name.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { SaveRecord(path); });
    dialog->open();
}

namespace {
// What the port list shows of a port, to tell whether a look changed it.
QString Finding(const SurveyedPort &p)
{
    return QStringLiteral("%1\n%2\n%3").arg(int(p.probe.state)).arg(p.probe.reason, p.description);
}
} // namespace

int frmMain::FillPortList()
{
    const QVector<SurveyedPort> probes = m_oComm->io()->sio_survey();
    // The same ports with the same findings leave the list as it is, so an
    // open popup does not flicker when a look finds nothing new.
    bool same = ComboPort->count() == probes.size();
    for (int i = 0; same && i < probes.size(); ++i)
        same = ComboPort->itemData(i).toInt() == probes.at(i).number
            && ComboPort->itemData(i, kDeviceRole).toString() == probes.at(i).probe.device
            && ComboPort->itemData(i, kProbeRole).toString() == Finding(probes.at(i));
    if (same)
        return static_cast<int>(probes.size());
    const QSignalBlocker quiet(ComboPort);
    ComboPort->clear();
    for (const SurveyedPort &surveyed : probes) {
        const int port = surveyed.number;
        const PortProbe &probe = surveyed.probe;
        const bool ok = probe.state == PortProbe::Ok;
        QString text = QStringLiteral("COM%1").arg(port);
        if (!ok)
            text += QStringLiteral(" (%1)").arg(PortProbeMark(probe.state));
        ComboPort->addItem(text, port);
        const int i = ComboPort->count() - 1;
        QString tip = surveyed.description;
        if (!ok)
            tip += QStringLiteral("\n") + probe.reason;
        ComboPort->setItemData(i, tip, Qt::ToolTipRole);
        ComboPort->setItemData(i, probe.device, kDeviceRole);
        ComboPort->setItemData(i, Finding(surveyed), kProbeRole);
        if (!ok) {
            ComboPort->setItemData(i, QColor(Qt::gray), Qt::ForegroundRole);
            // Said once for each device and reason, not at every look at the list.
            const QString said = probe.device + QLatin1Char('\n') + probe.reason;
            if (!m_portProblemsSaid.contains(said)) {
                m_portProblemsSaid.insert(said);
                AppendMonitor(QCoreApplication::translate("kt::frmMain", "串口不可用: COM%1 %2").arg(port).arg(probe.reason));
            }
        }
    }
    return static_cast<int>(probes.size());
}

void frmMain::RefreshPortList()
{
    // Only while closed: probing opens every device.
    if (!m_oComm || m_oComm->PortOpen() || Searching())
        return;
    // The list opens with what the last look found; a fresh look runs
    // meanwhile on a thread of its own and the list follows it when it is
    // in, so the popup never waits for the devices.
    const QPointer<frmMain> self(this);
    if (!m_oComm->io()->sio_resurvey([self] {
            if (self)
                self->ShowPortList();
        }))
        m_oComm->io()->sio_refresh();
    ShowPortList();
}

void frmMain::ShowPortList()
{
    if (!m_oComm || m_oComm->PortOpen() || Searching())
        return;
    const QString selected = ComboPort->currentData(kDeviceRole).toString();
    FillPortList();
    int index = selected.isEmpty() ? -1 : ComboPort->findData(selected, kDeviceRole);
    if (index < 0 && ComboPort->count() > 0)
        index = 0;
    ComboPort->setCurrentIndex(index);
    ComboPort->setToolTip(ComboPort->currentData(Qt::ToolTipRole).toString());
    UpdateStatus();
}

void frmMain::Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
#ifdef KTSETUP_HAVE_TREND_WINDOW
    if (m_trend)
        m_trend->pause();
#endif
    // The trend's link holds the serial routines too, and as a child of this
    // window it would outlive them.
    if (m_trendSource)
        m_trendSource->detach();
    // Only a window the user has seen has a place worth keeping.
    if (isVisible())
        WindowSettings::saveWindowPlace(pos());
    // A running command goes first: it reads the port through the serial
    // routines this window holds.
    if (m_tools)
        m_tools->release();
    if (m_line)
        m_line->close();
    m_search->Release();
    m_oComm = nullptr;
    m_timerPCComm = nullptr;
    m_line.reset();
}

void frmMain::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_texts.retranslate();
        FitTexts();
        UpdateStatus();
    }
    QWidget::changeEvent(event);
}

void frmMain::FitTexts()
{
    CondenseButtonsToFit(this);
    for (QComboBox *c : findChildren<QComboBox *>())
        CondenseComboToFit(c);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    Unload();
    QWidget::closeEvent(event);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bt && event->type() == QEvent::FocusOut)
        bt_Validate();
    return QWidget::eventFilter(watched, event);
}

void frmMain::ShowMessage(MessageBoxRequest::Icon icon, const QString &title, const QString &text)
{
    const MessageBoxRequest request{icon, title, text};
    if (m_deps.message) {
        m_deps.message(request);
        return;
    }
    // Modal for the user, but not a nested event loop: the window's timers
    // and the connection's polling go on while the box is up, and a box
    // raised during loading does not hold up the start-up sequence.
    auto *box = new QMessageBox(icon == MessageBoxRequest::Information ? QMessageBox::Information
                                : icon == MessageBoxRequest::Warning   ? QMessageBox::Warning
                                                                       : QMessageBox::NoIcon,
                                title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void frmMain::SetButtonState()
{
    const bool open = m_oComm && m_oComm->PortOpen();
    // While the device is being opened the port stays chosen: the result
    // comes for the port pressed for.
    const bool opening = m_line && m_line->opening();
    ComboPort->setEnabled(!open && !opening);
    cmdOpenPort->setEnabled(!open && !opening);
    cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click()
{
    if (ComboPort->currentIndex() < 0 || m_line->opening())
        return;
    const qint32 port = ComboPort->currentData().toInt();
    const qint32 rate = Combt->currentData().toInt();
    // The device answers the open in its own time (one that does not is
    // given up as unavailable): the window goes on meanwhile, a press waits
    // in the line's queue, and the result is shown when it comes.
    const QPointer<frmMain> self(this);
    m_line->open(port, rate, [self, port](qint32 result) {
        if (self)
            self->PortOpenFinished(port, result);
    });
    if (m_line->opening()) {
        SetButtonState();
        Command1->setEnabled(false);
        UpdateStatus();
    }
}

void frmMain::PortOpenFinished(qint32 port, qint32 result)
{
    const bool opened = result == cComm::Opened;
    if (opened) {
        // Another port may be another module: nothing shown is its.
        const QString deviceName = m_oComm->DeviceName();
        if (m_openPort != 0 && (port != m_openPort || deviceName != m_openDevice))
            ShowAllStale();
        m_openPort = port;
        m_openDevice = deviceName;
        m_counters = {};
    } else if (result != cComm::AlreadyOpen) {
        AppendMonitor(QCoreApplication::translate("kt::frmMain", "打开串口失败: COM%1 %2").arg(port).arg(m_oComm->LastOpenError()));
    }
    SetButtonState();
    SaveSettings();
    // After a refused open the port group is as after Close: the search is
    // the way to find a port that works, and Close, the only way back to it
    // otherwise, is disabled while nothing is open.
    Command1->setEnabled(!m_oComm->PortOpen());
    UpdateStatus();
}

void frmMain::SaveSettings()
{
    QString file;
    if (!WindowSettings::savePortChoice(ComboPort->currentIndex(), Combt->currentIndex(), &file)
        && !m_settingsFailureReported) {
        // Once a run: the reason does not change between presses.
        m_settingsFailureReported = true;
        AppendMonitor(QCoreApplication::translate("kt::frmMain", "设置无法保存: %1 (无法写入该文件; 端口与波特率的选择下次启动时不会恢复)")
                          .arg(file));
    }
}

void frmMain::cmdClosePort_Click()
{
    m_line->close();
    PortClosed();
    SetButtonState();
    Command1->setEnabled(true);
}

void frmMain::PortClosed()
{
    if (m_line)
        m_line->classic()->portClosed();
    UpdateStatus();
}

void frmMain::oComm_OnLost(const QString &deviceName, const QString &reason)
{
    AppendMonitor(QCoreApplication::translate("kt::frmMain", "串口已断开: %1 (%2)").arg(deviceName, reason));
    PortClosed();
    SetButtonState();
    // Like a press of Close, unless a search is driving the port.
    if (!Searching())
        Command1->setEnabled(true);
}

void frmMain::Command23_Click() { txtMonitor->clearView(); }

void frmMain::bt_Validate()
{
    const int pos = bt->currentIndex();
    const int ruled = ApplyBtRule(pos);
    if (ruled != pos)
        bt->setCurrentIndex(ruled);
}

void frmMain::ShowCurrent(QComboBox *list, bool current)
{
    // Greyed text: the value shown is the last one known, not a fresh answer.
    list->setProperty("current", current);
    QPalette pal = list->palette();
    const QColor text = current ? palette().color(QPalette::Text) : QColor(Qt::gray);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::ButtonText, text);
    list->setPalette(pal);
}

void frmMain::ShowCurrent(QLineEdit *field, bool current)
{
    field->setProperty("current", current);
    QPalette pal = field->palette();
    pal.setColor(QPalette::Text, current ? palette().color(QPalette::Text) : QColor(Qt::gray));
    field->setPalette(pal);
}

void frmMain::ShowStale(const FieldUpdates &which)
{
    if (which.CH1) ShowCurrent(CH1, false);
    if (which.device) ShowCurrent(device, false);
    if (which.fhGPRSaddr) ShowCurrent(fhGPRSaddr, false);
    if (which.just1) ShowCurrent(just1, false);
    if (which.SNEDTIME) ShowCurrent(SNEDTIME, false);
    if (which.bt || which.btCurrent) ShowCurrent(bt, false);
    if (which.sensor || which.sensorCurrent) ShowCurrent(sensor, false);
    if (which.protocol || which.protocolCurrent) ShowCurrent(protocol, false);
}

void frmMain::ShowAllStale()
{
    for (QLineEdit *field : {CH1, device, fhGPRSaddr, just1, SNEDTIME})
        ShowCurrent(field, false);
    for (QComboBox *list : {bt, sensor, protocol})
        ShowCurrent(list, false);
}

void frmMain::ShowValues(const QVector<RegisterValue16> &values, const QVector<quint16> &asked)
{
    ReplyContext context;
    context.sensor = sensor->currentIndex();
    context.LastValue = LastValue;
    const DecodedFields d = DecodeRegisters(values, context);
    LastValue = d.LastValue;
    Apply(d.fields);
    // Which fields a register fills is what decoding any value of it sets.
    for (const quint16 address : asked) {
        bool got = false;
        for (const RegisterValue16 &v : values)
            got = got || v.address == address;
        if (!got)
            ShowStale(DecodeRegisters({{address, 0}}, context).fields);
    }
}

void frmMain::SetStation(int station)
{
    if (station == m_station)
        return;
    m_station = station;
    ShowStation();
    emit stationChanged(station);
}

void frmMain::ShowStation()
{
    if (!labStation)
        return;
    labStation->setText(m_station == 0 ? QCoreApplication::translate("kt::frmMain", "站地址: 0 (任一模块应答)")
                                       : QCoreApplication::translate("kt::frmMain", "站地址: %1").arg(m_station));
    labStation->setToolTip(QCoreApplication::translate("kt::frmMain", "按钮与工具的请求发往此站地址; 在 工具 → 总线巡检… 中选择"));
}

void frmMain::Press(const Request &pressed)
{
    // To the station chosen; at station 0 the request is as it always was.
    const Request r = Addressed(pressed, m_station);
    if (r.refused()) {
        ShowMessage(r.refusal == Refusal::Information ? MessageBoxRequest::Information
                                                      : MessageBoxRequest::NoIcon,
                    kAppTitle, r.message);
        return;
    }
    if (m_tools && m_tools->running())
        return;
    // A press while the line is another exchange's (the trend's reading)
    // waits its turn, then goes out as it would have.
    m_line->take(link::Line::Policy::Classic, [this, r] {
        if (m_tools && m_tools->running())
            return;
        if (r.blankFirst)
            Apply(r.blank);
        ReplyKind = r.ReplyKind;
        if (!r.blankFirst)
            Apply(r.blank);
        if (m_tools && m_tools->quickRead() && m_oComm && m_oComm->PortOpen())
            m_tools->press(r);
        else
            Send(r.text, r.group, r.valueText, false);
    });
}

void frmMain::Apply(const FieldUpdates &u)
{
    // A field given a value shows what the module holds now (a blank is
    // no stale value either).
    auto text = [this](QLineEdit *field, const QString &value) {
        field->setText(value);
        ShowCurrent(field, true);
    };
    if (u.CH1) text(CH1, *u.CH1);
    if (u.device) text(device, *u.device);
    if (u.fhGPRSaddr) text(fhGPRSaddr, *u.fhGPRSaddr);
    if (u.just1) {
        text(just1, *u.just1);
        m_moduleOffset = *u.just1;
        Command24->setEnabled(true);
    }
    if (u.SNEDTIME) text(SNEDTIME, *u.SNEDTIME);
    // A list set to what an answer said is current, unless the same update
    // says otherwise.
    if (u.bt) {
        bt->setCurrentIndex(*u.bt);
        if (!u.btCurrent) ShowCurrent(bt, true);
    }
    if (u.sensor) {
        sensor->setCurrentIndex(*u.sensor);
        if (!u.sensorCurrent) ShowCurrent(sensor, true);
    }
    if (u.Frame3) {
        Frame3->setTitle(*u.Frame3);
        // Shown again in another language from the input type it names.
        m_liveCaptionSensor = sensor->currentIndex();
    }
    if (u.protocol) {
        protocol->setCurrentIndex(*u.protocol);
        if (!u.protocolCurrent) ShowCurrent(protocol, true);
    }
    if (u.autosenden)
        autosenden->setFillColor(QColor(u.autosenden->red(), u.autosenden->green(), u.autosenden->blue()));
    if (u.btCurrent) ShowCurrent(bt, *u.btCurrent);
    if (u.sensorCurrent) ShowCurrent(sensor, *u.sensorCurrent);
    if (u.protocolCurrent) ShowCurrent(protocol, *u.protocolCurrent);
}

void frmMain::ApplyOutcome(const Outcome &o, qint64 receivedMs)
{
    for (int i = 0; i < o.lines.size(); ++i) {
        const int received = static_cast<int>(o.receivedLines.indexOf(i));
        if (received < 0) {
            AppendMonitor(o.unansweredLines.contains(i) ? m_search->AfterNoAnswer(o.lines.at(i)) : o.lines.at(i));
            continue;
        }
        AppendMonitor(o.lines.at(i), receivedMs);
        txtMonitor->appendDecoding(o.meanings.value(received), receivedMs);
    }
    if (o.LastValue)
        LastValue = *o.LastValue;
    Apply(o.fields);
    // The classic cycle's verdicts join the line's events, which count them.
    auto note = [this](link::LineEvent::Kind kind, int times) {
        for (int i = 0; i < times && m_line; ++i) {
            link::LineEvent e;
            e.kind = kind;
            m_line->note(e);
        }
    };
    note(link::LineEvent::Judged, o.decoded);
    note(link::LineEvent::Dropped, o.dropped);
    note(link::LineEvent::Lapsed, o.unanswered);
    if (o.rateProof) {
        AppendMonitor(*o.rateProof
                          ? QCoreApplication::translate("kt::frmMain", "波特率已更改: 模块与串口现均为 %1, 模块在新波特率下应答正常").arg(LineRate())
                          : QCoreApplication::translate("kt::frmMain", "模块在新波特率 %1 下无应答; 串口保持以 %1 打开").arg(LineRate()));
    }
    UpdateStatus();
    if (o.stationConfirmed && m_station != 0 && *o.stationConfirmed != m_station) {
        // The module answers at its new address only: follow it there.
        AppendMonitor(QCoreApplication::translate("kt::frmMain", "模块的站地址已改为 %1, 现访问站地址 %1").arg(*o.stationConfirmed));
        SetStation(*o.stationConfirmed);
    }
    if (o.rateConfirmed)
        FollowRate(*o.rateConfirmed);
}

void frmMain::SendCommand(const QString &text) { Send(text, {}, {}, false); }

void frmMain::Send(const QString &text, const QString &group, const QString &valueText, bool rateProof)
{
    const QByteArray frame = CloseRequest(text);
    if (!m_oComm || !m_oComm->PortOpen()) {
        ShowMessage(MessageBoxRequest::Information, kAppTitle, QCoreApplication::translate("kt::frmMain", "串口未打开!"));
        return;
    }
    const QString named = group.isEmpty() ? text
        : valueText.isEmpty()             ? group
                                          : group + QStringLiteral(" = ") + valueText;
    link::ClassicCycle *cycle = m_line->classic();
    const link::ClassicCycle::SendResult sent =
        cycle->send(cycle->tracked(frame, ReplyKind, group.isEmpty() ? text : group, valueText, Where(), rateProof));
    switch (sent.result) {
    case link::ClassicCycle::Sending::Lost:
        AppendMonitor(QCoreApplication::translate("kt::frmMain", "未发送: %1 (串口已断开)").arg(group.isEmpty() ? text : group));
        return;
    case link::ClassicCycle::Sending::Failed:
        AppendMonitor(QCoreApplication::translate("kt::frmMain", "未发送: %1 (%2)")
                          .arg(named, sent.written < 0 ? m_oComm->LastSendError()
                                                       : QCoreApplication::translate("kt::frmMain", "只写出 %1 字节").arg(sent.written)));
        UpdateStatus();
        return;
    case link::ClassicCycle::Sending::Waits:
        // Its lines come with the outcome when it goes out.
        return;
    case link::ClassicCycle::Sending::Sent:
        break;
    }
    if (AllowMonitor)
        AppendMonitor(SentMonitorLine(frame));
    UpdateStatus();
}

std::shared_ptr<SerialIo> frmMain::SerialRoutines() const
{
    return m_deps.io ? m_deps.io : std::shared_ptr<SerialIo>(std::make_shared<NoSerialIo>());
}

void frmMain::QuickReadSent(const Request &request, const QByteArray &frame)
{
    link::ClassicCycle *cycle = m_line->classic();
    cycle->quickReadSent(cycle->tracked(frame, ReplyKind, request.group.isEmpty() ? request.text : request.group,
                                        request.valueText, Where(), false));
}

void frmMain::QuickReadEnded(const QByteArray &frame, const link::Answer &a)
{
    m_line->classic()->quickReadEnded(frame, a);
}

quint32 frmMain::Now() const { return m_deps.clock ? m_deps.clock() : GetTickCount(); }

QString frmMain::Where() const
{
    return QStringLiteral("COM%1 %2").arg(m_openPort).arg(LineRate());
}

void frmMain::TakeBeforeRequest()
{
    if (m_line)
        m_line->classic()->takeBeforeRequest();
}

void frmMain::OnLineEvent(const link::LineEvent &e)
{
    using link::LineEvent;
    bool counted = e.counted;
    if (counted) {
        switch (e.kind) {
        case LineEvent::Sent: ++m_counters.sent; break;
        case LineEvent::Judged: ++m_counters.decoded; break;
        case LineEvent::Dropped:
        case LineEvent::Late:
        case LineEvent::Unasked: ++m_counters.dropped; break;
        case LineEvent::Lapsed: ++m_counters.unanswered; break;
        case LineEvent::Received:
        case LineEvent::RateChanged:
        case LineEvent::Lost: counted = false; break;
        }
    }
    if (!e.cycleShows && AllowMonitor && !e.quiet && !e.bytes.isEmpty()) {
        // Stamped with the time the line saw it, not this line's.
        const qint64 at = txtMonitor->now() - std::max<qint64>(0, (m_line->link()->nowUs() - e.atUs) / 1000);
        const QString hex = GetHEXString(e.bytes);
        switch (e.kind) {
        case LineEvent::Sent: AppendMonitor(SentMonitorLine(e.bytes), at); break;
        case LineEvent::Judged: {
            const bool exception = e.bytes.size() > 2 && (static_cast<quint8>(e.bytes.at(1)) & modbus::kExceptionFlag);
            QString line = ReceivedMonitorLine(e.bytes);
            if (exception) {
                link::Answer refusal;
                refusal.outcome = link::Outcome::Exception;
                refusal.exceptionCode = static_cast<quint8>(e.bytes.at(2));
                refusal.frame = e.bytes;
                line += QStringLiteral(" (") + commission::DescribeAnswer(refusal, commission::Said::Brief) + QLatin1Char(')');
            }
            AppendMonitor(line, at);
            ReplyContext context;
            context.sensor = sensor->currentIndex();
            context.LastValue = LastValue;
            const qint32 kind = e.request.isRead() && e.request.word == 1 ? ReadKindOfRegister(e.request.address)
                                                                           : kReplySearch;
            txtMonitor->appendDecoding(DescribeReply(e.bytes, kind, context), at);
            break;
        }
        case LineEvent::Dropped: AppendMonitor(DroppedMonitorLine(e.bytes), at); break;
        case LineEvent::Late:
            AppendMonitor(QCoreApplication::translate("kt::frmMain", "迟到的应答, 未采用: %1").arg(hex), at);
            break;
        case LineEvent::Unasked:
            AppendMonitor(QCoreApplication::translate("kt::frmMain", "模块自发的帧, 未采用: %1").arg(hex), at);
            break;
        case LineEvent::Received:
        case LineEvent::Lapsed:
        case LineEvent::RateChanged:
        case LineEvent::Lost: break;
        }
    }
    if (counted)
        UpdateStatus();
}

void frmMain::UpdateStatus()
{
    if (!statusLine || !m_oComm)
        return;
    const bool open = m_oComm->PortOpen();
    const qint32 port = open ? m_openPort : ComboPort->currentData().toInt();
    const qint32 rate = open ? LineRate() : Combt->currentData().toInt();
    QString where, shortWhere;
    if (port > 0) {
        const QString path = m_oComm->io()->sio_device(port);
        shortWhere = QStringLiteral("COM%1 %2 8N1").arg(port).arg(rate);
        where = QStringLiteral("COM%1").arg(port) + (path.isEmpty() ? QString() : QStringLiteral(" ") + path)
            + QStringLiteral(" %1 8N1").arg(rate);
    } else {
        where = shortWhere = QCoreApplication::translate("kt::frmMain", "无串口");
    }
    const QString state = open                                ? QCoreApplication::translate("kt::frmMain", "已打开")
                          : m_line && m_line->opening()      ? QCoreApplication::translate("kt::frmMain", "正在打开")
                                                              : QCoreApplication::translate("kt::frmMain", "已关闭");
    auto counted = [this](const QString &form) {
        return form.arg(m_counters.sent).arg(m_counters.decoded).arg(m_counters.dropped).arg(m_counters.unanswered);
    };
    const QString counts = counted(QCoreApplication::translate("kt::frmMain", "发送 %1  应答 %2  丢弃 %3  无应答 %4"));
    const QString shortCounts = counted(QCoreApplication::translate("kt::frmMain", "发%1 答%2 丢%3 无%4"));
    const QString full = QCoreApplication::translate("kt::frmMain", "%1  %2  |  %3").arg(where, state, counts);
    // The line has the window's width and one line's height: a long device
    // path or the English words give way, in steps, before anything is cut.
    const QStringList forms{full,
                            QCoreApplication::translate("kt::frmMain", "%1  %2  |  %3").arg(shortWhere, state, counts),
                            QCoreApplication::translate("kt::frmMain", "%1 %2 | %3").arg(shortWhere, state, shortCounts)};
    statusLine->setText(FirstThatFits(forms, statusLine->fontMetrics(), statusLine->contentsRect().width()));
    statusLine->setToolTip(full);
}

void frmMain::Ask(const QString &text, std::function<void(bool)> answer)
{
    const MessageBoxRequest request{MessageBoxRequest::Warning, kAppTitle, text};
    if (m_deps.ask) {
        m_deps.ask(request, std::move(answer));
        return;
    }
    // Not a nested event loop: the answer comes when the box closes.
    auto *box = new QMessageBox(QMessageBox::Warning, kAppTitle, text, QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::No);
    box->button(QMessageBox::Yes)->setText(QCoreApplication::translate("kt::frmMain", "是"));
    box->button(QMessageBox::No)->setText(QCoreApplication::translate("kt::frmMain", "否"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this,
            [box, answer = std::move(answer)](int) { answer(box->clickedButton() == box->button(QMessageBox::Yes)); });
    box->show();
}

void frmMain::Command6_Click()
{
    const Request r = kt::Command6(bt->currentIndex());
    // "请先选择" and "串口未打开!" as every button shows them.
    if (r.refused() || !m_oComm->PortOpen()) {
        Press(r);
        return;
    }
    // Setting the module to another rate cuts it off from this port until
    // the port follows: never on one unconfirmed click.
    const QPointer<frmMain> self(this);
    Ask(QCoreApplication::translate("kt::frmMain", "将模块的波特率从 %1 改为 %2?\r\n确认后串口将以 %2 重新打开。")
            .arg(LineRate())
            .arg(bt->currentText()),
        [self, r](bool yes) {
            if (self && yes)
                self->Press(r);
        });
}

void frmMain::FollowRate(int btPosition)
{
    const QStringList rates = BtEntries();
    if (btPosition < 0 || btPosition >= rates.size())
        return;
    const qint32 rate = rates.at(btPosition).toInt();
    const int index = Combt->findData(rate);
    // What the old rate still awaited lapses: it can no longer be heard.
    PortClosed();
    if (index >= 0)
        Combt->setCurrentIndex(index);
    const QPointer<frmMain> self(this);
    m_line->changeRate(rate, [self, rate](bool moved) {
        if (self)
            self->RateFollowed(rate, moved);
    });
    SetButtonState();
}

void frmMain::RateFollowed(qint32 rate, bool moved)
{
    SetButtonState();
    if (!moved) {
        AppendMonitor(QCoreApplication::translate("kt::frmMain", "模块已改为 %1 波特率, 但串口无法以此波特率打开: %2")
                          .arg(rate)
                          .arg(m_oComm->LastOpenError()));
        Command1->setEnabled(true);
        UpdateStatus();
        return;
    }
    m_counters = {};
    SaveSettings();
    // Read the module's rate back: an answer proves contact at the new rate.
    const Request read = Addressed(kt::Command7(), m_station);
    ReplyKind = read.ReplyKind;
    Send(read.text, read.group, {}, true);
}

void frmMain::AppendMonitor(const QString &text, qint64 msecs)
{
    txtMonitor->appendEntry(text, msecs);
}

// ---- The searches ----

bool frmMain::Searching() const { return m_search && m_search->running(); }

cAutoComm *frmMain::oAC() const { return m_search ? m_search->detector() : nullptr; }

void frmMain::StopRunning()
{
    m_search->Stop();
    if (m_tools)
        m_tools->stop();
}

} // namespace kt
