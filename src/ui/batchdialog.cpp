/*
 * Lays out the batch window in the constructor, then changes it through two methods: one appends a
 * module's row to the table and to the lists behind it, the other turns the job's phase into the
 * state text and tells the caller when waiting begins. The save and report buttons only emit
 * signals, while the end button goes through the dialog's own reject().
 */
#include "ui/batchdialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kt {

BatchDialog::BatchDialog(const QString &path, const QString &port, QWidget *parent) : QDialog(parent), m_port(port)
{
    // The texts are the tools' own (their context): the batch is one of
    // the 工具 commands.
    setObjectName(QStringLiteral("dlgBatch"));
    setWindowTitle(QCoreApplication::translate("kt::CommissionPanel", "批量写入: ") + path);
    auto *layout = new QVBoxLayout(this);
    labState = new QLabel(this);
    labState->setObjectName(QStringLiteral("labBatchState"));
    layout->addWidget(labState);
    tblBatch = new QTableWidget(0, 5, this);
    tblBatch->setObjectName(QStringLiteral("tblBatch"));
    tblBatch->setHorizontalHeaderLabels({QCoreApplication::translate("kt::CommissionPanel", "时间"),
                                         QCoreApplication::translate("kt::CommissionPanel", "串口"),
                                         QCoreApplication::translate("kt::CommissionPanel", "波特率"),
                                         QCoreApplication::translate("kt::CommissionPanel", "结果"),
                                         QCoreApplication::translate("kt::CommissionPanel", "差异")});
    tblBatch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblBatch->verticalHeader()->hide();
    tblBatch->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(tblBatch);
    auto *buttons = new QDialogButtonBox(this);
    // The action role closes nothing, so the dialog and its rows stay after a save or a report;
    // only the reject role below ends it.
    btnSaveCsv = buttons->addButton(QCoreApplication::translate("kt::CommissionPanel", "保存 CSV…"), QDialogButtonBox::ActionRole);
    btnSaveCsv->setObjectName(QStringLiteral("btnSaveCsv"));
    btnReport = buttons->addButton(QCoreApplication::translate("kt::CommissionPanel", "报告…"), QDialogButtonBox::ActionRole);
    btnReport->setObjectName(QStringLiteral("btnBatchReport"));
    btnEndBatch = buttons->addButton(QCoreApplication::translate("kt::CommissionPanel", "结束"), QDialogButtonBox::RejectRole);
    btnEndBatch->setObjectName(QStringLiteral("btnEndBatch"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnSaveCsv, &QPushButton::clicked, this, &BatchDialog::csvWanted);
    connect(btnReport, &QPushButton::clicked, this, &BatchDialog::reportWanted);
    layout->addWidget(buttons);
    resize(640, 320);
}

void BatchDialog::addRow(const commission::BatchRow &r)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The rows, the stamps and the table grow together, so index i means the same module in all
    // three. The stamp is taken once so that the list and the cell agree.
    m_rows << r;
    m_stamps << stamp;
    const int row = tblBatch->rowCount();
    tblBatch->insertRow(row);
    const QStringList cells{stamp, m_port, QString::number(r.rate), r.result, r.differed.join(QStringLiteral("; "))};
    for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells.at(c));
        if (!r.ok)
            item->setForeground(Qt::red);
        tblBatch->setItem(row, c, item);
    }
}

bool BatchDialog::showPhase(commission::BatchJob::Phase phase)
{
    using P = commission::BatchJob::Phase;
    const bool working = phase == P::Reading || phase == P::Applying;
    const QString text = working ? QCoreApplication::translate("kt::CommissionPanel", "正在写入模块…")
                                 : QCoreApplication::translate("kt::CommissionPanel", "请接上下一个模块");
    // The text doubles as the memory of the last state. Going from Reading to Applying leaves it
    // unchanged and gives false; the next phase outside those two changes it and gives true, and
    // repeating that phase gives false again.
    if (labState->text() == text)
        return false;
    labState->setText(text);
    return !working;
}

} // namespace kt
