/*
 * Surveys the bus for modules and then polls them, with one table row for each module. A run
 * borrows the line through takeLine(), puts modules or readings into m_modules, and returns the
 * line through giveLine() when the survey or the polling reports its end. The two never run
 * together, since each start refuses while either is on. Line events also go into m_stats by
 * station, which the table, its tooltips and the CSV read. Row 0 stands for station 0, so the
 * module at index i sits in row i + 1.
 */
#include "ui/busdialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "codec/modbus.h"
#include "detect/buspoll.h"
#include "detect/survey.h"
#include "link/link.h"
#include "log/csv.h"
#include "log/savefile.h"
#include "protocol/fields.h"
#include "protocol/registers.h"
#include "serial/cComm.h"
#include "serial/usersettings.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"

namespace kt {

namespace {

constexpr int kDefaultIntervalMs = 1000;
constexpr int kMaxIntervalMs = 60000;
const QString kDash = QStringLiteral("—");
constexpr char kSettingsGroup[] = "BusSurvey";
constexpr char kStationsKey[] = "Stations";
constexpr char kIntervalKey[] = "IntervalMs";

// Microseconds to milliseconds with one decimal: 1234 gives "1.2". QString::number() ignores the
// locale, so the decimal sign is a point in the CSV's number cells too.
QString Ms(qint64 us) { return QString::number(double(us) / 1000.0, 'f', 1); }

} // namespace

BusSurveyDialog::BusSurveyDialog(frmMain *window, CommissionPanel *tools)
    : QDialog(window), w(window), m_tools(tools), m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("dlgBusSurvey"));
    m_texts.add(this, QT_TR_NOOP("总线巡检"), [this](const QString &t) { setWindowTitle(t); });
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    auto *labStations = new QLabel(this);
    m_texts.add(labStations, QT_TR_NOOP("站地址:"), [labStations](const QString &t) { labStations->setText(t); });
    top->addWidget(labStations);
    editStations = new QLineEdit(QStringLiteral("1-247"), this);
    editStations->setObjectName(QStringLiteral("editStations"));
    m_texts.add(editStations, QT_TR_NOOP("要询问的站地址, 如 1-247 或 1-10,20"),
                [this](const QString &t) { editStations->setToolTip(t); });
    top->addWidget(editStations);
    cmdSurvey = new QPushButton(this);
    cmdSurvey->setObjectName(QStringLiteral("cmdSurvey"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the station
    // field could then press one and start a run. Each button here turns that off.
    cmdSurvey->setAutoDefault(false);
    top->addWidget(cmdSurvey);
    labState = new QLabel(this);
    labState->setObjectName(QStringLiteral("labState"));
    top->addWidget(labState, 1);
    layout->addLayout(top);

    table = new QTableWidget(0, ColumnCount, this);
    table->setObjectName(QStringLiteral("tblBus"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);

    auto *bottom = new QHBoxLayout;
    cmdUse = new QPushButton(this);
    cmdUse->setObjectName(QStringLiteral("cmdUse"));
    cmdUse->setAutoDefault(false);
    m_texts.add(cmdUse, QT_TR_NOOP("选为本窗口站地址"), [this](const QString &t) { cmdUse->setText(t); });
    bottom->addWidget(cmdUse);
    cmdPoll = new QPushButton(this);
    cmdPoll->setObjectName(QStringLiteral("cmdPoll"));
    cmdPoll->setAutoDefault(false);
    bottom->addWidget(cmdPoll);
    auto *labInterval = new QLabel(this);
    m_texts.add(labInterval, QT_TR_NOOP("间隔:"), [labInterval](const QString &t) { labInterval->setText(t); });
    bottom->addWidget(labInterval);
    spinInterval = new QSpinBox(this);
    spinInterval->setObjectName(QStringLiteral("spinInterval"));
    spinInterval->setRange(0, kMaxIntervalMs);
    spinInterval->setSingleStep(100);
    spinInterval->setValue(kDefaultIntervalMs);
    spinInterval->setSuffix(QStringLiteral(" ms"));
    // This text replaces the number at the range's minimum, so an interval of 0 does not read "0
    // ms".
    m_texts.add(spinInterval, QT_TR_NOOP("尽快"), [this](const QString &t) { spinInterval->setSpecialValueText(t); });
    m_texts.add(spinInterval, QT_TR_NOOP("每轮的间隔; 0: 一轮接一轮, 线路允许多快就多快"),
                [this](const QString &t) { spinInterval->setToolTip(t); });
    bottom->addWidget(spinInterval);
    labLimit = new QLabel(this);
    labLimit->setObjectName(QStringLiteral("labLimit"));
    bottom->addWidget(labLimit, 1);
    cmdSaveCsv = new QPushButton(this);
    cmdSaveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
    cmdSaveCsv->setAutoDefault(false);
    m_texts.add(cmdSaveCsv, QT_TR_NOOP("保存 CSV…"), [this](const QString &t) { cmdSaveCsv->setText(t); });
    bottom->addWidget(cmdSaveCsv);
    cmdClose = new QPushButton(this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);
    m_texts.add(cmdClose, QT_TR_NOOP("关闭"), [this](const QString &t) { cmdClose->setText(t); });
    bottom->addWidget(cmdClose);
    layout->addLayout(bottom);

    // Texts that follow the state, the table's header and rows.
    m_texts.add(this, [this] { retranslate(); });

    connect(cmdSurvey, &QPushButton::clicked, this, [this] { surveying() ? stop() : startSurvey(); });
    connect(cmdPoll, &QPushButton::clicked, this, [this] { polling() ? stop() : startPolling(); });
    connect(cmdUse, &QPushButton::clicked, this, [this] { chooseRow(table->currentRow()); });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { chooseRow(row); });
    connect(cmdSaveCsv, &QPushButton::clicked, this, &BusSurveyDialog::saveCsvDialog);
    // The stations and the interval last used, for the next time.
    {
        QSettings settings = UserSettings();
        settings.beginGroup(QLatin1String(kSettingsGroup));
        // Both values are loaded before valueChanged is connected, so restoring the interval does
        // not write it back. The spin box clamps a stored number to its range: 90000 loads as
        // 60000.
        editStations->setText(settings.value(QLatin1String(kStationsKey), editStations->text()).toString());
        spinInterval->setValue(settings.value(QLatin1String(kIntervalKey), kDefaultIntervalMs).toInt());
    }
    connect(spinInterval, qOverload<int>(&QSpinBox::valueChanged), this, [this](int ms) {
        if (m_poll)
            m_poll->setIntervalMs(ms);
        QSettings settings = UserSettings();
        settings.beginGroup(QLatin1String(kSettingsGroup));
        settings.setValue(QLatin1String(kIntervalKey), ms);
    });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
    // The module addressed changed its station: its row follows it.
    m_addressed = w->Station();
    connect(w, &frmMain::stationChanged, this, [this](int station) {
        const int before = std::exchange(m_addressed, station);
        const int row = rowOf(before);
        // A station that already has a row is another module being addressed. With 5 and 7 listed,
        // going from 5 to 7 only moves the bold mark, while going from 5 to 9 turns row 5 into 9.
        // Station 0 on either side names no single module and changes no row.
        if (before != 0 && station != 0 && row > 0 && rowOf(station) < 0) {
            m_modules[row - 1].station = station;
            showRow(row - 1);
        }
        showStation();
    });

    showRows();
    resize(860, 360);
}

BusSurveyDialog::~BusSurveyDialog()
{
    // Closed while the line is ours: what is out is given up, and the line
    // goes back to the window.
    if (m_link) {
        // Both go while m_link is still set: the survey reads it through a callback and the
        // polling was built on it. Left to the member destructors, they would outlive the handing
        // back of the line.
        m_survey.reset();
        m_poll.reset();
        m_link = nullptr;
        m_stats.close();
        w->AppendMonitor(tr("总线巡检已停止"));
        m_tools->giveLine();
    }
}

void BusSurveyDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        m_texts.retranslate();
    QDialog::changeEvent(event);
}

void BusSurveyDialog::closeEvent(QCloseEvent *event)
{
    // stop() has to come before the base call: QDialog::closeEvent() calls reject() on a visible
    // dialog, and reject() below does not close while a run is on.
    stop();
    QDialog::closeEvent(event);
}

void BusSurveyDialog::reject()
{
    // Esc during a run ends the run and keeps the dialog and its table; with nothing running it
    // closes the dialog.
    if (surveying() || polling()) {
        stop();
        return;
    }
    QDialog::reject();
}

qint32 BusSurveyDialog::lineRate() const
{
    const cComm *c = w->oComm();
    return c && c->PortOpen() ? c->io()->sio_getbaud(c->PortNo()) : 0;
}

QString BusSurveyDialog::where() const { return m_tools->where(); }

// Borrows the line for one run and gives the tools two callbacks, one that stops the run and one
// for a link about to go. On a null link the callers return before they change the table or the
// figures.
bool BusSurveyDialog::takeLine(const QString &what)
{
    m_link = m_tools->takeLine(what, true, [this] { stop(); }, [this] { lineLost(); });
    if (!m_link)
        return false;
    connect(m_link, &link::Link::lineEvent, this, [this](const link::LineEvent &e) {
        m_stats.add(e);
        const int row = rowOf(e.request.station);
        // rowOf() gives 0 for station 0 and -1 for an unlisted one, and neither has a module to
        // redraw. The event is already in m_stats, so the redrawn row counts it.
        if (row > 0 && (e.kind == link::LineEvent::Sent || e.kind == link::LineEvent::Judged
                        || e.kind == link::LineEvent::Dropped || e.kind == link::LineEvent::Late))
            showRow(row - 1);
    });
    return true;
}

void BusSurveyDialog::lineLost()
{
    // The window is going: the survey and the polling let go of the link
    // while it still exists.
    m_survey.reset();
    m_poll.reset();
    m_link = nullptr;
}

void BusSurveyDialog::giveLine()
{
    // The last open attempt is a miss; the line goes back to the window.
    m_stats.close();
    m_link = nullptr;
    m_tools->giveLine();
    showRows();
}

void BusSurveyDialog::startSurvey()
{
    if (surveying() || polling())
        return;
    QVector<int> stations;
    QString error;
    // The text is checked before the line is taken, so a typing error leaves the line where it is.
    // The text is stored for next time only after both steps succeed.
    if (!ParseStationList(editStations->text(), stations, &error)) {
        m_stateText = tr("站地址应为 1~247, 如 1-247 或 1-10,20");
        showState();
        return;
    }
    if (!takeLine(tr("总线巡检")))
        return;
    {
        QSettings settings = UserSettings();
        settings.beginGroup(QLatin1String(kSettingsGroup));
        settings.setValue(QLatin1String(kStationsKey), editStations->text());
    }
    const qint32 rate = lineRate();
    m_modules.clear();
    m_stats.clear();
    // The table must shrink to row 0 right after m_modules is emptied: showStation() indexes
    // m_modules by row, and a left-over row would read past its end.
    showRows();
    m_startedMs = m_clock().toMSecsSinceEpoch();
    // At the port's rate only: the line is shared, the rate is the line's.
    m_survey = std::make_unique<Survey>([this] { return m_link; },
                                        [rate](qint32 asked, QString *why) {
                                            // The rate is captured once, at the start. With the
                                            // port at 9600, a request for 19200 is refused with
                                            // "the port runs at 9600".
                                            if (asked == rate)
                                                return true;
                                            if (why)
                                                *why = QStringLiteral("the port runs at %1").arg(rate);
                                            return false;
                                        },
                                        stations, QVector<qint32>{rate});
    connect(m_survey.get(), &Survey::progress, this, [this](int asked, int total, int station, qint32) {
        m_stateText = tr("正在询问站地址 %1 (%2/%3), 已发现 %4 个模块").arg(station).arg(asked).arg(total).arg(m_modules.size());
        showState();
    });
    connect(m_survey.get(), &Survey::found, this, &BusSurveyDialog::found);
    connect(m_survey.get(), &Survey::finished, this, &BusSurveyDialog::surveyOver);
    w->AppendMonitor(tr("总线巡检: 询问 %1 个站地址 (%2)").arg(stations.size()).arg(where()));
    m_survey->start();
    showState();
}

// Adds one module and its row. The turnaround is the measured answer time less the bytes' time on
// the line, never below 0: 25000 µs measured with 20000 µs on the line leaves 5000 µs, and 18000
// µs measured gives 0.
void BusSurveyDialog::found(const SurveyModule &s)
{
    Module m;
    m.station = s.station;
    m.rate = s.rate;
    m.input = s.inputPosition;
    // The block starts at register kBlockFirst, so a register's place in it is its number less
    // kBlockFirst. Without a block m.live stays unset and shows as a dash.
    if (!s.block.isEmpty())
        m.live = s.block.at(reg::kLive - kBlockFirst);
    m.temperature = s.temperature;
    m.last = m_clock();
    // What the module takes to answer beyond the line's own time, for the
    // polling's limit: the block's request and answer at this rate.
    m.turnaroundUs = std::max<qint64>(
        0, s.answerUs - modbus::lineTimeUs(modbus::kRequestBytes + modbus::readAnswerBytes(kBlockCount), s.rate));
    m_modules << m;
    // The module is appended before its row, because the row is filled and marked by looking the
    // module up.
    table->insertRow(table->rowCount());
    showRow(int(m_modules.size()) - 1);
    showLimit();
    w->AppendMonitor(tr("总线巡检: 站地址 %1 应答 (%2 波特): 实时值 %3, 设备温度 %4, 输入类型 %5")
                         .arg(m.station)
                         .arg(m.rate)
                         .arg(liveText(m), temperatureText(m), inputText(m)));
}

void BusSurveyDialog::surveyOver(bool stopped)
{
    const qint64 tookMs = m_clock().toMSecsSinceEpoch() - m_startedMs;
    // This runs inside the survey's own signal, so deleting the survey here would destroy the
    // sender while it is emitting; deleteLater() waits for the event loop. Releasing it before
    // giveLine() means m_survey is already null when the buttons are redrawn.
    m_survey.release()->deleteLater();
    giveLine();
    const QString seconds = QString::number(double(tookMs) / 1000.0, 'f', 1);
    w->AppendMonitor(stopped ? tr("总线巡检已停止: 发现 %1 个模块 (%2, %3 s)").arg(m_modules.size()).arg(where(), seconds)
                             : tr("总线巡检完成: 发现 %1 个模块 (%2, %3 s)").arg(m_modules.size()).arg(where(), seconds));
    m_stateText = stopped ? tr("已停止: 发现 %1 个模块").arg(m_modules.size())
                          : tr("完成: 发现 %1 个模块").arg(m_modules.size());
    showState();
    emit surveyFinished(stopped);
}

void BusSurveyDialog::startPolling()
{
    if (surveying() || polling())
        return;
    if (m_modules.isEmpty()) {
        m_stateText = tr("请先巡检总线: 尚未发现模块");
        showState();
        return;
    }
    if (!takeLine(tr("总线轮询")))
        return;
    m_poll = std::make_unique<BusPoll>(*m_link, stations(), spinInterval->value());
    connect(m_poll.get(), &BusPoll::polled, this, &BusSurveyDialog::polled);
    connect(m_poll.get(), &BusPoll::roundDone, this, [this](int round) {
        m_stateText = tr("轮询中: 第 %1 轮").arg(round);
        showState();
        emit roundDone(round);
    });
    connect(m_poll.get(), &BusPoll::stopped, this, [this] {
        // rounds() is read first because release() empties m_poll. As with the survey, the sender
        // is in the middle of its signal and is deleted later.
        const int rounds = m_poll->rounds();
        m_poll.release()->deleteLater();
        giveLine();
        w->AppendMonitor(tr("总线轮询已停止: %1 轮 (%2)").arg(rounds).arg(where()));
        m_stateText = tr("轮询已停止: %1 轮").arg(rounds);
        showState();
        emit pollingStopped();
    });
    w->AppendMonitor(tr("总线轮询: %1 个模块, 间隔 %2 ms (%3)").arg(m_modules.size()).arg(spinInterval->value()).arg(where()));
    m_poll->start();
    m_stateText = tr("轮询中");
    showState();
}

void BusSurveyDialog::polled(const BusReading &r)
{
    const auto it = std::find_if(m_modules.begin(), m_modules.end(), [&r](const Module &m) { return m.station == r.station; });
    if (it == m_modules.end())
        return;
    // The two reads are judged apart. If only the temperature comes back, it is updated and
    // stamped while the live value keeps its older number; if neither does, both values and the
    // time of the last answer stay.
    if (r.live.done() && r.live.values.size() == 1) {
        it->live = r.live.values.first();
        it->last = m_clock();
    }
    if (r.temperature.done() && r.temperature.values.size() == 1) {
        it->temperature = r.temperature.values.first();
        it->last = m_clock();
    }
    showRow(int(it - m_modules.begin()));
}

// Asks for the end of whichever run is on. The line goes back when that run reports its end, in
// surveyOver() or in the handler set up by startPolling(). With nothing running it does nothing.
void BusSurveyDialog::stop()
{
    if (m_survey)
        m_survey->stop();
    if (m_poll)
        m_poll->stop();
}

// Table row of a station: 0 for station 0, -1 for one not listed, else the module's index plus
// one. The module at index 2 gives 3, so callers check for a result above 0 before they use row -
// 1 as an index.
int BusSurveyDialog::rowOf(int station) const
{
    if (station == 0)
        return 0;
    for (int i = 0; i < m_modules.size(); ++i)
        if (m_modules.at(i).station == station)
            return i + 1;
    return -1;
}

QVector<int> BusSurveyDialog::stations() const
{
    QVector<int> out;
    for (const Module &m : m_modules)
        out << m.station;
    return out;
}

// The least time a polling round takes, rounded up to whole milliseconds: 12001 µs gives 13. Of
// turnarounds 5000 and 3000 µs the 3000 is used; negative ones are skipped, and 0 serves if none
// is left.
qint64 BusSurveyDialog::roundLimitMs() const
{
    if (m_modules.isEmpty())
        return 0;
    // The quickest module's turnaround: the line cannot go faster than
    // every module answering that quickly.
    qint64 turnaround = -1;
    for (const Module &m : m_modules)
        if (m.turnaroundUs >= 0 && (turnaround < 0 || m.turnaroundUs < turnaround))
            turnaround = m.turnaroundUs;
    // The first module's rate serves for all, since a survey empties the list and asks at a single
    // rate.
    const qint64 us = BusPoll::LineLimitRoundUs(int(m_modules.size()), m_modules.first().rate, std::max<qint64>(0, turnaround));
    return (us + 999) / 1000;
}

void BusSurveyDialog::chooseRow(int row)
{
    // currentRow() is -1 with nothing current. Module rows start at 1, so a row equal to the
    // number of modules is the last module and valid.
    if (row < 0 || row > m_modules.size())
        return;
    const int station = row == 0 ? 0 : m_modules.at(row - 1).station;
    if (station == w->Station())
        return;
    w->SetStation(station);
    w->AppendMonitor(station == 0 ? tr("现访问站地址 0: 线路上的任一模块应答")
                                  : tr("现访问站地址 %1: 按钮与工具的请求只发往此模块").arg(station));
}

void BusSurveyDialog::showStation()
{
    // The module addressed took a new station: its row goes with it.
    const int now = w->Station();
    for (int i = 0; i < table->rowCount(); ++i) {
        // Each row past 0 must have its module by now, as the index is not checked. Cells can
        // still be missing while the table is being filled, so the loop below skips those.
        const bool chosen = (i == 0 && now == 0) || (i > 0 && m_modules.at(i - 1).station == now);
        for (int c = 0; c < table->columnCount(); ++c)
            if (QTableWidgetItem *item = table->item(i, c)) {
                QFont f = item->font();
                f.setBold(chosen);
                item->setFont(f);
            }
    }
}

QString BusSurveyDialog::liveText(const Module &m) const
{
    if (!m.live)
        return kDash;
    const RegisterInfo &r = RegisterAt(reg::kLive);
    const QString unit = UnitText(r, m.input);
    const QString text = ValueText(r, *m.live, m.input);
    // An error reading stands alone, since a unit behind it would make it look like a measured
    // value.
    return unit.isEmpty() || IsErrorReading(r, *m.live) ? text : text + QLatin1Char(' ') + unit;
}

QString BusSurveyDialog::temperatureText(const Module &m) const
{
    if (!m.temperature)
        return kDash;
    const RegisterInfo &r = RegisterAt(reg::kTemperature);
    const QString text = ValueText(r, *m.temperature);
    return IsErrorReading(r, *m.temperature) ? text : text + QLatin1Char(' ') + UnitText(r);
}

QString BusSurveyDialog::inputText(const Module &m) const
{
    const QStringList entries = SensorEntries();
    return m.input >= 0 && m.input < entries.size() ? entries.at(m.input) : kDash;
}

QString BusSurveyDialog::histogramText(const link::StationFigures &f) const
{
    QStringList bins;
    for (std::size_t i = 0; i < f.bins.size(); ++i) {
        const QString label = i < link::StationFigures::kBinUpperMs.size()
                                  ? QStringLiteral("<%1 ms").arg(link::StationFigures::kBinUpperMs[i])
                                  : QStringLiteral("≥%1 ms").arg(link::StationFigures::kBinUpperMs.back());
        // The bar has one mark for each answer, cut at 40: a count of 3 draws "|||", and 60 draws
        // 40 marks beside the number 60.
        bins << QStringLiteral("%1: %2 %3").arg(label).arg(f.bins[i]).arg(QString(f.bins[i], QLatin1Char('|')).left(40));
    }
    return tr("应答 %1, 未应答 %2, 校验错误 %3, 异常 %4, 迟到 %5").arg(f.answers).arg(f.misses).arg(f.crcErrors).arg(f.exceptions).arg(f.late)
           + QLatin1Char('\n') + tr("应答时间:") + QLatin1Char('\n') + bins.join(QLatin1Char('\n'));
}

void BusSurveyDialog::showRow(int index)
{
    if (index < 0 || index >= m_modules.size())
        return;
    const int row = index + 1;
    if (table->rowCount() <= row)
        table->setRowCount(row + 1);
    const Module &m = m_modules.at(index);
    const link::StationFigures f = m_stats.of(m.station);
    const bool timed = f.timed() > 0;
    // The order must match the headers in retranslate() and the first ten columns of saveCsv().
    // Without a timed answer the mean and the worst time show a dash, not 0.0.
    const QStringList cells{QString::number(m.station),
                            liveText(m),
                            temperatureText(m),
                            inputText(m),
                            QString::number(m.rate),
                            m.last.isValid() ? m.last.toString(QStringLiteral("HH:mm:ss")) : kDash,
                            QString::number(f.misses),
                            timed ? Ms(f.meanUs()) : kDash,
                            timed ? Ms(f.worstUs) : kDash,
                            QString::number(f.crcErrors)};
    const QString tip = histogramText(f);
    for (int c = 0; c < cells.size(); ++c) {
        QTableWidgetItem *item = table->item(row, c);
        // Existing items only get new text, which keeps their font. A new item belongs to the
        // table after setItem(), and gets its bold mark from showStation() at the end.
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(row, c, item);
        }
        item->setText(cells.at(c));
        item->setToolTip(tip);
        if (c != ColInput)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    showStation();
}

void BusSurveyDialog::showRows()
{
    // One row more than there are modules, for row 0. This is also what removes an earlier
    // survey's rows, since showRow() only adds.
    table->setRowCount(int(m_modules.size()) + 1);
    // Row 0: station 0, which every module answers; choosing it goes back
    // to addressing whatever module is on the line.
    for (int c = 0; c < ColumnCount; ++c) {
        QTableWidgetItem *item = table->item(0, c);
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(0, c, item);
        }
        item->setText(c == ColStation ? tr("0 (任一模块)") : c == ColLive ? tr("选择此行: 恢复站地址 0") : QString());
        item->setToolTip(tr("站地址 0: 线路上的每个模块都应答; 只接一个模块时使用"));
    }
    for (int i = 0; i < m_modules.size(); ++i)
        showRow(i);
    showStation();
    showState();
    showLimit();
}

void BusSurveyDialog::showState()
{
    cmdSurvey->setText(surveying() ? tr("停止") : tr("开始巡检"));
    cmdPoll->setText(polling() ? tr("停止轮询") : tr("轮询"));
    cmdSurvey->setEnabled(!polling());
    // While polling, this button is the stop button and has to stay enabled. Otherwise it needs a
    // module to ask and no survey on the line.
    cmdPoll->setEnabled(!surveying() && (polling() || !m_modules.isEmpty()));
    editStations->setEnabled(!surveying() && !polling());
    cmdSaveCsv->setEnabled(!m_modules.isEmpty());
    labState->setText(m_stateText);
}

void BusSurveyDialog::showLimit()
{
    if (m_modules.isEmpty()) {
        labLimit->clear();
        return;
    }
    labLimit->setText(tr("%1 个模块: 每轮至少 %2 ms").arg(m_modules.size()).arg(roundLimitMs()));
}

void BusSurveyDialog::retranslate()
{
    table->setHorizontalHeaderLabels({tr("站地址"), tr("实时值"), tr("设备温度"), tr("输入类型"), tr("波特率"),
                                      tr("最后应答"), tr("未应答"), tr("平均应答 (ms)"), tr("最长应答 (ms)"),
                                      tr("校验错误")});
    // The table has no rows until the constructor calls showRows(), so a call before that sets the
    // headers alone.
    if (table->rowCount() > 0)
        showRows();
}

bool BusSurveyDialog::saveCsv(const QString &path)
{
    QByteArray out(csv::kByteOrderMark);
    QVector<csv::Cell> header;
    for (int c = 0; c < ColumnCount; ++c)
        header << csv::Cell(table->horizontalHeaderItem(c)->text());
    // These three headings have no column in the table and must match the last three cells of each
    // line below.
    header << csv::Cell(tr("应答")) << csv::Cell(tr("异常")) << csv::Cell(tr("迟到"));
    out += csv::Line(header);
    for (const Module &m : m_modules) {
        const link::StationFigures f = m_stats.of(m.station);
        const bool timed = f.timed() > 0;
        // A missing time leaves an empty cell here, not the table's dash, and the last answer
        // carries its date. The live value and the temperature are the table's own texts, with
        // their unit or dash.
        out += csv::Line({csv::Cell::Number(m.station), liveText(m), temperatureText(m), inputText(m),
                          csv::Cell::Number(m.rate),
                          m.last.isValid() ? csv::Cell(m.last.toString(Qt::ISODate)) : csv::Cell(),
                          csv::Cell::Number(f.misses), timed ? csv::Cell::Number(Ms(f.meanUs())) : csv::Cell(),
                          timed ? csv::Cell::Number(Ms(f.worstUs)) : csv::Cell(), csv::Cell::Number(f.crcErrors),
                          csv::Cell::Number(f.answers), csv::Cell::Number(f.exceptions), csv::Cell::Number(f.late)});
    }
    const SaveResult saved = SaveFile(path, out);
    if (saved.ok) {
        w->AppendMonitor(tr("已保存巡检表: %1 (%2 个模块)").arg(QDir::toNativeSeparators(path)).arg(m_modules.size()));
        m_stateText = tr("已保存: %1").arg(QDir::toNativeSeparators(path));
    } else {
        w->AppendMonitor(tr("保存巡检表失败: %1 (%2)").arg(QDir::toNativeSeparators(path), saved.text));
        m_stateText = tr("未能保存: %1").arg(saved.text);
    }
    showState();
    return saved.ok;
}

void BusSurveyDialog::saveCsvDialog()
{
    const QString name = QStringLiteral("bus-%1.csv").arg(m_clock().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // The path arrives through the callback, and an empty one saves nothing.
    m_tools->chooseFile()(true, name, [this](const QString &path) {
        if (!path.isEmpty())
            saveCsv(path);
    });
}

} // namespace kt
