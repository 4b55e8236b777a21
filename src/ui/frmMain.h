#pragma once
// The program's working window: the port group, one group per register,
// the monitor, and the automatic search. It wires controls to the protocol
// functions and the connection below; it holds no protocol logic itself.
#include <QColor>
#include <QComboBox>
#include <QSet>
#include <QElapsedTimer>
#include <optional>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "protocol/fields.h"
#include "protocol/outcome.h"
#include "protocol/registerfields.h"
#include "protocol/requests.h"
#include "serial/sio.h"
#include "serial/tickcount.h"
#include "ui/textbook.h"
#include "ui/monitorview.h"
#include "log/recordfile.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kt {

class cComm;
class cAutoComm;
namespace link {
class Line;
struct LineEvent;
struct Answer;
}
class CommissionPanel;
class SearchController;
class frmTrend;
class LinkTrendSource;

// The indicator `autosenden`: a filled circle.
class FilledCircle : public QWidget
{
    Q_OBJECT
public:
    explicit FilledCircle(QWidget *parent = nullptr);
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &c);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill;
};

// The port list: asks for a refresh each time it is about to open.
class PortList : public QComboBox
{
public:
    std::function<void()> aboutToShow;
    void showPopup() override
    {
        if (aboutToShow)
            aboutToShow();
        QComboBox::showPopup();
    }
};

// A message box the window asks for; tests capture them instead of showing.
struct MessageBoxRequest {
    enum Icon { NoIcon, Information, Warning };
    Icon icon = NoIcon;
    QString title;
    QString text;
};

class frmMain : public QWidget
{
    Q_OBJECT
public:
    struct Deps {
        using Message = std::function<void(const MessageBoxRequest &)>;
        using Question = std::function<void(const MessageBoxRequest &, std::function<void(bool)>)>;
        Deps(std::shared_ptr<SerialIo> io_ = {}, TickSource clock_ = {}, Message message_ = {},
             Question ask_ = {})
            : io(std::move(io_)), clock(std::move(clock_)), message(std::move(message_)), ask(std::move(ask_))
        {
        }
        std::shared_ptr<SerialIo> io;   // default: no ports at all; main() passes QtSerialIo
        TickSource clock;               // default: GetTickCount
        Message message;   // default: a modal box
        // A yes/no question; the answer comes back through the callback
        // (default: a non-blocking box with 是 and 否).
        Question ask;
    };

    // What the status line under the monitor counts, since the port opened.
    struct Counters {
        int sent = 0;        // frames sent
        int decoded = 0;     // answers credited to a request
        int dropped = 0;     // frames that failed the check or came cut short
        int unanswered = 0;  // requests whose deadline passed without an answer
    };

    explicit frmMain(Deps deps = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    // Fields of the request and reply cycle.
    qint32 ReplyKind = 0;
    bool AllowMonitor = false;
    float LastValue = 0.0f;

    cComm *oComm() const { return m_oComm; }
    // The owner of the open line, through which every part of the window asks.
    link::Line *line() const { return m_line.get(); }
    cAutoComm *oAC() const;
    // The reply timer of the line's classic cycle (a search borrows it).
    QTimer *Timer1() const;
    QTimer *timerPCComm() const { return m_timerPCComm; }

    void SendCommand(const QString &text);
    const Counters &counters() const { return m_counters; }
    // The status line's height: the window is this much taller than its
    // classic layout, and nothing else moves.
    static constexpr int kStatusLinePx = 18;
    // One monitor entry standing for the instant `msecs` (wall time in ms
    // since the epoch; now when negative).
    void AppendMonitor(const QString &text, qint64 msecs = -1);
    void SetButtonState();

    // Writes the monitor's whole record to `path`; a failure is shown with
    // its reason and the record stays as it is.
    RecordSaveResult SaveRecord(const QString &path);
    // The trend window (made on first use) and opening it.
    frmTrend *TrendWindow();
    void ShowTrend();
    // Ends a reading of the trend that is out, so another user of the
    // request/answer layer can take the line now.
    void YieldTrendLine();
    RecordHeader RecordHeaderNow() const;
    // Keeps the port and rate chosen for the next start; a store that
    // cannot be written is said once in the monitor.
    void SavePortChoice() { SaveSettings(); }

    // The longest the monitor grows, in lines; older lines are dropped.
    static constexpr int kMonitorMaxLines = MonitorView::kMaxLines;

    CommissionPanel *tools() const { return m_tools; }
    // The two searches, 自动查找 and 快速查找.
    SearchController *search() const { return m_search; }
    // Register values read by whatever asked, shown as the read buttons
    // would show them; the fields of the registers in `asked` that got no
    // value are greyed, as a classic read that got no answer leaves them.
    void ShowValues(const QVector<RegisterValue16> &values, const QVector<quint16> &asked = {});

    // What the window's tools need of it beyond its controls.
    void ShowMessage(MessageBoxRequest::Icon icon, const QString &title, const QString &text);
    bool Searching() const;
    // The serial routines the window was given (never null).
    std::shared_ptr<SerialIo> SerialRoutines() const;
    // What came before a request is the classic cycle's: taken and judged
    // as it would be before any classic request.
    void TakeBeforeRequest();
    // A quick read: the classic cycle's tracker is told of the request the
    // layer sends, and judges the layer's answer as it judges its own
    // (the same fields, outcome lines and counters, and a rate change it
    // confirms is followed).
    void QuickReadSent(const Request &request, const QByteArray &frame);
    void QuickReadEnded(const QByteArray &frame, const link::Answer &answer);

    // The station the classic buttons and the tools address: 0 (whatever
    // module is on the line answers) unless one was chosen in the bus
    // survey; shown beside the port group.
    int Station() const { return m_station; }
    void SetStation(int station);

signals:
    void stationChanged(int station);

public:

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:

    void buildControls();
    void Load();
    void Unload();

    void Press(const Request &r);
    void Send(const QString &text, const QString &group, const QString &valueText, bool rateProof);
    void Apply(const FieldUpdates &u);
    void ApplyOutcome(const Outcome &o, qint64 receivedMs = -1);
    void PortClosed();
    void UpdateStatus();
    // The status line's counters and the monitor's lines for exchanges the
    // classic cycle does not show itself, from the line's events.
    void OnLineEvent(const link::LineEvent &e);
    // The classic cycle awaits an answer or collects a frame.
    bool ClassicBusy() const;
    // The rate the open line runs at (0 while closed).
    qint32 LineRate() const;
    QString Where() const;
    void Command6_Click();
    void SaveSettings();

    int FillPortList();
    void RefreshPortList();
    void ShowPortList();
    void ShowCurrent(QComboBox *list, bool current);
    void ShowCurrent(QLineEdit *field, bool current);
    // Greys every field that `which` sets: they no longer show what the
    // module holds.
    void ShowStale(const FieldUpdates &which);
    // Greys every field (another port: another module, maybe).
    void ShowAllStale();
    void FollowRate(int btPosition);
    // The port followed the module to `rate`, or would not open at it.
    void RateFollowed(qint32 rate, bool moved);
    quint32 Now() const;
    void Ask(const QString &text, std::function<void(bool)> answer);

    void cmdOpenPort_Click();
    // The open of `port` pressed for is over with `result` (cComm's codes).
    void PortOpenFinished(qint32 port, qint32 result);
    void cmdClosePort_Click();
    void Command1_Click();
    void Command23_Click();
    void SaveRecordDialog();
    void LoadMonitorOptions();
    void SaveMonitorOptions();
    void bt_Validate();
    void oComm_OnLost(const QString &device, const QString &reason);

    void StopRunning();
    void FitTexts();

    Deps m_deps;
    std::unique_ptr<link::Line> m_line;
    cComm *m_oComm = nullptr;   // the line's connection
    QTimer *m_timerPCComm = nullptr;
    bool m_unloaded = false;
    SearchController *m_search = nullptr;
    CommissionPanel *m_tools = nullptr;
    Counters m_counters;
    qint32 m_openPort = 0;  // port the connection was opened with
    QString m_openDevice;   // and the device behind it
    bool m_settingsFailureReported = false;
    QSet<QString> m_portProblemsSaid;
    // The port list's items carry the device path too, to keep the selection
    // on the same device when the list is refreshed.
    static constexpr int kDeviceRole = Qt::UserRole + 1;
    static constexpr int kProbeRole = Qt::UserRole + 2;   // what the last look found
    TextBook m_texts{"kt::frmMain"};
    // The input type the live-value caption was last chosen for by a reply.
    std::optional<int> m_liveCaptionSensor;
    // The offset the module last reported (read or confirmed), for 还原.
    std::optional<QString> m_moduleOffset;
    // The trend's readings share the line with the classic cycle: a classic
    // press made while one is out waits for it (a few tens of ms).
    LinkTrendSource *m_trendSource = nullptr;
    frmTrend *m_trend = nullptr;
    int m_station = 0;
    void ShowStation();
    bool ClassicLineFree() const;

public:
    // Controls, named as their object names.
    QLabel *Label5 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QComboBox *ComboPort = nullptr;
    QComboBox *Combt = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *cmdOpenPort = nullptr;
    QPushButton *cmdClosePort = nullptr;
    QGroupBox *Frame3 = nullptr;
    QLineEdit *CH1 = nullptr;
    QPushButton *Command8 = nullptr;
    QGroupBox *Frame6 = nullptr;
    QLineEdit *device = nullptr;
    QPushButton *Command13 = nullptr;
    QGroupBox *Frame5 = nullptr;
    QLineEdit *fhGPRSaddr = nullptr;
    QPushButton *Command21 = nullptr;
    QPushButton *Command20 = nullptr;
    QGroupBox *Frame7 = nullptr;
    QComboBox *bt = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command7 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLineEdit *just1 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command24 = nullptr;
    QGroupBox *Frame11 = nullptr;
    QPushButton *Command19 = nullptr;
    QPushButton *Command22 = nullptr;
    QPushButton *Command10 = nullptr;
    FilledCircle *autosenden = nullptr;
    QGroupBox *Frame12 = nullptr;
    QComboBox *protocol = nullptr;
    QPushButton *Command25 = nullptr;
    QPushButton *Command9 = nullptr;
    QGroupBox *Frame13 = nullptr;
    QLineEdit *SNEDTIME = nullptr;
    QPushButton *Command27 = nullptr;
    QPushButton *Command26 = nullptr;
    QGroupBox *Frame4 = nullptr;
    QComboBox *sensor = nullptr;
    QPushButton *Command12 = nullptr;
    QPushButton *Command11 = nullptr;
    MonitorView *txtMonitor = nullptr;
    QPushButton *Command23 = nullptr;
    QLabel *statusLine = nullptr;
    QLabel *labStation = nullptr;
    // The 工具 button and its menu.
    QPushButton *cmdTools = nullptr;
    QMenu *menuTools = nullptr;
    QAction *actSaveRecord = nullptr;
    QAction *actTrend = nullptr;
};

// The window's caption: fixed title and the maker's address in capitals.
QString MainWindowCaption();

} // namespace kt
