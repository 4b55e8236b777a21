#pragma once
// 工具 → 校准…: the zero offset against a reference instrument. Shows the
// live value as it comes, takes the reference, runs the core's calibration
// job through the window's tools (which hold the line while it runs), shows
// the readings' mean and spread while sampling, proposes the new offset
// for 写入 or 取消, and after the write the as-left readings. The result
// goes to the monitor as one line and to whoever listens to finished().
#include <QDialog>
#include <memory>

#include "commission/calibration.h"
#include "ui/textbook.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kt {

class frmMain;
class CommissionPanel;

class CalibrationDialog : public QDialog
{
    Q_OBJECT
public:
    CalibrationDialog(frmMain *window, CommissionPanel *tools);
    ~CalibrationDialog() override;

    // The job of the last 开始 (none before the first).
    const commission::CalibrationJob *job() const { return m_job.get(); }

    QLabel *labLive = nullptr;
    QLineEdit *editReference = nullptr;
    QLabel *labUnit = nullptr;
    QLabel *labReadings = nullptr;
    QLabel *labProposal = nullptr;
    QLabel *labResult = nullptr;
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdWrite = nullptr;
    QPushButton *cmdCancel = nullptr;

signals:
    // A calibration is over (passed or not, cancelled included).
    void finished(const kt::commission::CalibrationResult &result);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void start();
    void write();
    void cancel();
    void progress();
    void over();
    void showWindowValue();
    QString LiveValueUnitText() const;

    frmMain *w;
    CommissionPanel *m_tools;
    TextBook m_texts{"kt::CalibrationDialog"};
    std::unique_ptr<commission::CalibrationJob> m_job;
    QString m_where;
};

} // namespace kt
