#pragma once
// 工具 → 报告…: the commissioning report of this session's modules. The
// technician's name and remarks, then 保存 PDF… or 保存 HTML…; the report is
// made by the core in the window's language and saved through the one save
// function, and the monitor says where it went.
#include <QDialog>
#include <QVector>
#include <functional>

#include "commission/report.h"
#include "ui/textbook.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace kt {

class frmMain;
class CommissionPanel;

class ReportDialog : public QDialog
{
    Q_OBJECT
public:
    // `modules`: what the report covers, asked when it is saved (the
    // session's modules, or a batch's).
    using Modules = std::function<QVector<commission::ModuleRecord>()>;
    ReportDialog(frmMain *window, CommissionPanel *tools, Modules modules);

    QLineEdit *editTechnician = nullptr;
    QPlainTextEdit *editRemarks = nullptr;
    QLabel *labModules = nullptr;
    QPushButton *cmdPdf = nullptr;
    QPushButton *cmdHtml = nullptr;

signals:
    // A report was saved (or not); for tests.
    void saved(const QString &path, bool ok);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void save(bool pdf);
    void showCount();

    frmMain *w;
    CommissionPanel *m_tools;
    Modules m_modules;
    TextBook m_texts{"kt::ReportDialog"};
};

} // namespace kt
