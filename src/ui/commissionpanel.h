#pragma once
// The main window's tools: the commands of the 工具 menu (read everything,
// save and load a module's settings, apply them module after module, the
// entry of the fast search) and the quick-read option of the classic buttons. It wires
// the window to the request/answer layer and the command sequences of the
// core library; the sequences themselves live there.
//
// While a command runs the window's connection stops polling (the layer
// reads the port itself) and the register groups' buttons are disabled.
// When it ends, whatever the line still holds is thrown away before the
// connection polls again, so no late byte is credited to a classic read.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "commission/apply.h"
#include "commission/readall.h"
#include "commission/report.h"
#include "protocol/moduleconfig.h"
#include "protocol/requests.h"
#include "ui/textbook.h"

class QAction;
class QDialog;
class QMenu;
class QPushButton;

namespace kt {

class frmMain;
class CalibrationDialog;
class ReportDialog;
class BusSurveyDialog;
class TrendStore;
class TrendSource;

namespace link {
class Link;
struct Request;
struct Answer;
}
namespace commission {
class Runner;
class Job;
class BatchJob;
} // namespace commission

class CommissionPanel : public QObject
{
    Q_OBJECT
public:
    explicit CommissionPanel(frmMain *window);
    ~CommissionPanel() override;

    // A file to save to (`save`) or to load from; `done` gets the path, or
    // an empty text when the user cancelled. Tests put their own in; the
    // default is a non-blocking file dialog.
    using ChooseFile = std::function<void(bool save, const QString &suggested,
                                          std::function<void(const QString &)> done)>;
    void setChooseFile(ChooseFile choose) { m_choose = std::move(choose); }

    bool running() const { return m_running; }
    // Ends the running command at once (Esc).
    void stop();
    // Drops everything at once, without a word: the window is going.
    void release();

    // Whether the classic buttons go through the request/answer layer.
    bool quickRead() const;
    // A classic button's request, sent through the layer (quick read on).
    void press(const Request &request);

    QAction *actReadAll = nullptr;
    QAction *actSaveConfig = nullptr;
    QAction *actLoadConfig = nullptr;
    QAction *actBatch = nullptr;
    QAction *actFastSearch = nullptr;
    QAction *actQuickRead = nullptr;
    QAction *actCalibrate = nullptr;

    // A job of the core on the window's line, for the tools' own dialogs:
    // the line is taken as for any command (false, with a monitor line,
    // when it cannot be), the job run, `done` called, and the line given
    // back.
    bool runJob(const QString &what, commission::Job *job, std::function<void(bool stopped)> done);
    // Values read by such a job, shown in the window's fields.
    void showValues(const QVector<Setting> &values) { applyFields(values); }
    // "COM1 9600": the port and rate now.
    QString where() const;
    // What this session did to each module, for the report.
    const commission::SessionRecord &record() const { return m_record; }
    // The modules of the report, `count` of them from `first` (all: -1),
    // with the trend's readings of each.
    QVector<commission::ModuleRecord> reportModules(int first = 0, int count = -1) const;
    // The trend's samples, each noted for the module on the line when it
    // was taken, with the input type the trend scaled it by; `store` lives
    // as long as `owner`.
    void followTrend(QObject *owner, const TrendStore *store, TrendSource *source, std::function<int()> inputType);
    const ChooseFile &chooseFile() const { return m_choose; }
    QAction *actReport = nullptr;
    ReportDialog *reportDialog() const;

    // The calibration dialog, once 校准… opened it.
    CalibrationDialog *calibrationDialog() const;

    // The window's line for a tool that drives the request/answer layer
    // itself (the bus survey): taken as for any command (null, with a
    // monitor line or box, when it cannot be), without a monitor line for
    // each frame when `quiet`. `stop` is called for Esc; `lost` just before
    // the line goes with the window, after which nothing may touch the link.
    link::Link *takeLine(const QString &what, bool quiet, std::function<void()> stop, std::function<void()> lost);
    // Gives a line taken so back to the window.
    void giveLine();
    QAction *actBusSurvey = nullptr;
    BusSurveyDialog *busSurveyDialog() const;

    // The register groups' buttons usable or not.
    void setGroupsEnabled(bool enabled);

signals:
    // A command (or a quick read) is over; for tests.
    void idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Takes the line from its owner for a command; `classic`: the window's
    // classic cycle judges the command's answers (a quick read).
    bool begin(const QString &what, bool classic = false);
    void busSurvey();
    void end();
    void calibrate();
    void report();
    commission::ModuleRecord &module();
    // What a finished job read or changed, into the session's record.
    void record(commission::Job *job);
    void run(commission::Job *job, std::function<void(bool stopped)> done);
    void reopen(qint32 rate, std::function<void(bool)> opened);

    void readAll();
    void saveConfig();
    void loadConfig();
    void batch();
    void loadFile(const QString &path, std::function<void(const ModuleConfig &)> then);
    // Reads `regs` as the command `what`; once all of them came, `then`
    // gets the values and where they were read ("COM1 9600" as the read
    // began) before the line is given back. A read that missed some says
    // so in the monitor and in a warning (`incomplete`), and goes no
    // further.
    void readThen(const QString &what, const QVector<const RegisterInfo *> &regs, const QString &incomplete,
                  std::function<void(const QVector<Setting> &values, const QString &at)> then);
    void showDiff(const ModuleConfig &file, const QVector<Setting> &module);
    void applyChanges(const QVector<SettingChange> &changes);
    // Shows what a command read; `asked`: the fields of those that got no
    // value are greyed.
    void applyFields(const QVector<Setting> &values, const QVector<const RegisterInfo *> &asked = {});

    frmMain *w;
    TextBook m_texts{"kt::CommissionPanel"};
    ChooseFile m_choose;
    link::Link *m_link = nullptr;   // the line's layer, while a command holds the line
    std::unique_ptr<commission::Runner> m_runner;
    std::unique_ptr<commission::Job> m_job;
    // Which modules refuse merged reads, learnt once per device this run.
    commission::MergedReads m_merged;
    bool m_running = false;
    bool m_quietReopen = false;
    QElapsedTimer m_clock;
    QPointer<QDialog> m_batchDialog;
    QPointer<CalibrationDialog> m_calibration;
    QPointer<ReportDialog> m_report;
    QPointer<BusSurveyDialog> m_bus;
    std::function<void()> m_lineStop;
    std::function<void()> m_lineLost;
    commission::SessionRecord m_record;
    int m_batchRowsNoted = 0;
    commission::LineCounts m_batchLine;   // the batch's module being set up
    QPointer<QObject> m_trendOwner;
    const TrendStore *m_trendStore = nullptr;
    qint64 m_trendNoted = 0;              // the latest sample noted
};

} // namespace kt
