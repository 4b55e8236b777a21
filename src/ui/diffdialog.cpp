/*
 * Lays out a list of setting changes as a read-only table, one row per change, above two buttons
 * that end the dialog as accepted or rejected. The constructor does all the work; the list is kept
 * as a member, so changes() still returns what was shown after the dialog closes.
 */
#include "ui/diffdialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commission/texts.h"

namespace kt {

DiffDialog::DiffDialog(const QVector<SettingChange> &changes, QWidget *parent) : QDialog(parent), m_changes(changes)
{
    // The texts are the tools' own (their context): the dialog is one of
    // their steps.
    setObjectName(QStringLiteral("dlgDiff"));
    setWindowTitle(QCoreApplication::translate("kt::CommissionPanel", "载入配置: 不同的设置"));
    auto *layout = new QVBoxLayout(this);
    auto *table = new QTableWidget(int(changes.size()), 3, this);
    table->setObjectName(QStringLiteral("tblDiff"));
    table->setHorizontalHeaderLabels({QCoreApplication::translate("kt::CommissionPanel", "设置"), QCoreApplication::translate("kt::CommissionPanel", "模块当前"), QCoreApplication::translate("kt::CommissionPanel", "文件")});
    // An edit in a cell would not reach m_changes, so the table would show values that changes()
    // does not return.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < changes.size(); ++i) {
        // Each change must carry a register: reg is dereferenced for the name and for both values.
        const SettingChange &c = changes.at(i);
        table->setItem(i, 0, new QTableWidgetItem(commission::GroupName(*c.reg)));
        table->setItem(i, 1, new QTableWidgetItem(commission::ShownValue(*c.reg, c.now)));
        table->setItem(i, 2, new QTableWidgetItem(commission::ShownValue(*c.reg, c.wanted)));
    }
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(this);
    // The role, not the text or object name, makes a click emit accepted() or rejected().
    QPushButton *write = buttons->addButton(QCoreApplication::translate("kt::CommissionPanel", "写入"), QDialogButtonBox::AcceptRole);
    write->setObjectName(QStringLiteral("btnWrite"));
    QPushButton *cancel = buttons->addButton(QCoreApplication::translate("kt::CommissionPanel", "取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The height grows with the rows: three changes give 80 + 90 = 170 pixels.
    resize(420, 80 + 30 * int(changes.size()));
}

} // namespace kt
