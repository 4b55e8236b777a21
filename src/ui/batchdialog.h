#pragma once
// 批量写入's window: a row for each module as the batch goes through them
// (time, port, rate, result, the settings that differed), what the batch
// waits for, and 保存 CSV…, 报告… and 结束. The rows are kept here as they
// were shown, so the table and the batch's report can be saved until the dialog
// goes; closing it (结束, Esc) is the caller's cue to end the batch. The
// dialog sends nothing and saves nothing itself: it asks.
#include <QDialog>
#include <QStringList>
#include <QVector>

#include "commission/batch.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kt {

class BatchDialog : public QDialog
{
    Q_OBJECT
public:
    // `path`: the settings file the batch applies; `port`: "COM1".
    BatchDialog(const QString &path, const QString &port, QWidget *parent);

    // A module's row, stamped with the local time it is shown at.
    void addRow(const commission::BatchRow &row);
    // What the batch does now; true when this is the moment it starts
    // waiting for the next module (worth a monitor line).
    bool showPhase(commission::BatchJob::Phase phase);

    const QString &port() const { return m_port; }
    const QVector<commission::BatchRow> &rows() const { return m_rows; }
    const QStringList &stamps() const { return m_stamps; }

    QLabel *labState = nullptr;
    QTableWidget *tblBatch = nullptr;
    QPushButton *btnSaveCsv = nullptr;
    QPushButton *btnReport = nullptr;
    QPushButton *btnEndBatch = nullptr;

signals:
    void csvWanted();
    void reportWanted();

private:
    QString m_port;
    QVector<commission::BatchRow> m_rows;
    QStringList m_stamps;
};

} // namespace kt
