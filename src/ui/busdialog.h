#pragma once
// 工具 → 总线巡检… (F6): the modules sharing the open line. The survey asks
// each station in turn at the port's rate and lists every module that
// answers; the table can then keep polling them all, one request after
// another (live value and device temperature), and a row can be chosen as
// the station the window's buttons and tools address. The line statistics
// of each module (answers, misses, CRC errors, answer times) come from the
// line's own events; the table can be saved as CSV.
//
// The line is taken through the window's tools for as long as a survey or
// the polling runs, so nothing else writes to it meanwhile.
#include <QDateTime>
#include <QDialog>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

#include "link/stationstats.h"
#include "ui/textbook.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kt {

class frmMain;
class CommissionPanel;
class Survey;
class BusPoll;
struct SurveyModule;
struct BusReading;

namespace link {
class Link;
struct LineEvent;
}

class BusSurveyDialog : public QDialog
{
    Q_OBJECT
public:
    enum Column {
        ColStation,
        ColLive,
        ColTemperature,
        ColInput,
        ColRate,
        ColLast,
        ColMisses,
        ColMean,
        ColWorst,
        ColCrc,
        ColumnCount
    };

    BusSurveyDialog(frmMain *window, CommissionPanel *tools);
    ~BusSurveyDialog() override;

    // Wall time for the 最后应答 column; tests put their own in.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    bool surveying() const { return m_survey != nullptr; }
    bool polling() const { return m_poll != nullptr; }
    // The table's row of `station` (row 0 is station 0: every module); -1.
    int rowOf(int station) const;
    // The stations found, in the order found.
    QVector<int> stations() const;
    const link::StationStats &stats() const { return m_stats; }
    // The shortest round the line allows for the modules found, in ms.
    qint64 roundLimitMs() const;

    void startSurvey();
    void startPolling();
    void stop();
    // The row's station becomes the window's (row 0: station 0 again).
    void chooseRow(int row);
    // The table as CSV; false (with a monitor line and a box) when not saved.
    bool saveCsv(const QString &path);

    QLineEdit *editStations = nullptr;
    QPushButton *cmdSurvey = nullptr;
    QLabel *labState = nullptr;
    QTableWidget *table = nullptr;
    QPushButton *cmdUse = nullptr;
    QPushButton *cmdPoll = nullptr;
    QSpinBox *spinInterval = nullptr;
    QLabel *labLimit = nullptr;
    QPushButton *cmdSaveCsv = nullptr;
    QPushButton *cmdClose = nullptr;

signals:
    void surveyFinished(bool stopped);
    void roundDone(int round);
    void pollingStopped();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Esc stops a survey or the polling first; once nothing runs, it closes.
    void reject() override;

private:
    struct Module
    {
        int station = 0;
        qint32 rate = 0;
        int input = -1;
        std::optional<quint16> live;
        std::optional<quint16> temperature;
        QDateTime last;
        qint64 turnaroundUs = -1;
    };

    bool takeLine(const QString &what);
    void lineLost();
    void giveLine();
    void found(const SurveyModule &m);
    void polled(const BusReading &r);
    void surveyOver(bool stopped);
    void showRow(int index);
    void showRows();
    void showStation();
    void showState();
    void showLimit();
    void retranslate();
    QString liveText(const Module &m) const;
    QString temperatureText(const Module &m) const;
    QString inputText(const Module &m) const;
    QString histogramText(const link::StationFigures &f) const;
    QString where() const;
    qint32 lineRate() const;
    void saveCsvDialog();

    frmMain *w;
    CommissionPanel *m_tools;
    TextBook m_texts{"kt::BusSurveyDialog"};
    std::function<QDateTime()> m_clock;
    link::Link *m_link = nullptr;
    std::unique_ptr<Survey> m_survey;
    std::unique_ptr<BusPoll> m_poll;
    link::StationStats m_stats;
    QVector<Module> m_modules;
    qint64 m_startedMs = 0;
    QString m_stateText;
    int m_addressed = 0;   // the window's station as last seen
};

} // namespace kt
