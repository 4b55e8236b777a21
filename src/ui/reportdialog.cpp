/*
 * Builds a dialog that takes a technician's name and remarks and writes them, with the current
 * module records, to a report file. Both buttons run the same save path, which asks for a file
 * through the tools panel and does the rest in the callback that receives the chosen path. The
 * module list is fetched through a callable each time it is needed, so the count label and the
 * report follow the source. The outcome goes to the main window's monitor and out through a
 * signal.
 */
#include "ui/reportdialog.h"

#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "buildinfo.h"
#include "commission/report.h"
#include "commission/reportpdf.h"
#include "serial/usersettings.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"

namespace kt {

namespace {
// The technician's name is the same report after report.
constexpr char kTechnicianKey[] = "Report/Technician";
} // namespace

ReportDialog::ReportDialog(frmMain *window, CommissionPanel *tools, Modules modules)
    : QDialog(window), w(window), m_tools(tools), m_modules(std::move(modules))
{
    setObjectName(QStringLiteral("reportDialog"));
    m_texts.add(this, QT_TR_NOOP("调试报告"), [this](const QString &t) { setWindowTitle(t); });
    editTechnician = new QLineEdit(this);
    editTechnician->setObjectName(QStringLiteral("editTechnician"));
    // Read only here: showing the dialog again keeps whatever the field holds.
    editTechnician->setText(UserSettings().value(QString::fromLatin1(kTechnicianKey)).toString());
    editRemarks = new QPlainTextEdit(this);
    editRemarks->setObjectName(QStringLiteral("editRemarks"));
    labModules = new QLabel(this);
    labModules->setObjectName(QStringLiteral("labModules"));
    cmdPdf = new QPushButton(this);
    cmdPdf->setObjectName(QStringLiteral("cmdPdf"));
    cmdHtml = new QPushButton(this);
    cmdHtml->setObjectName(QStringLiteral("cmdHtml"));
    m_texts.add(cmdPdf, QT_TR_NOOP("保存 PDF…"), [this](const QString &t) { cmdPdf->setText(t); });
    m_texts.add(cmdHtml, QT_TR_NOOP("保存 HTML…"), [this](const QString &t) { cmdHtml->setText(t); });
    auto *labTech = new QLabel(this);
    auto *labRem = new QLabel(this);
    m_texts.add(labTech, QT_TR_NOOP("技术员"), [labTech](const QString &t) { labTech->setText(t); });
    m_texts.add(labRem, QT_TR_NOOP("备注"), [labRem](const QString &t) { labRem->setText(t); });
    auto *form = new QFormLayout;
    form->addRow(labTech, editTechnician);
    form->addRow(labRem, editRemarks);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(labModules);
    buttons->addStretch();
    buttons->addWidget(cmdPdf);
    buttons->addWidget(cmdHtml);
    auto *all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    // The label holds a number, so a language change has to rebuild the whole line through
    // showCount.
    m_texts.add(labModules, [this] { showCount(); });
    connect(cmdPdf, &QPushButton::clicked, this, [this] { save(true); });
    connect(cmdHtml, &QPushButton::clicked, this, [this] { save(false); });
}

void ReportDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        m_texts.retranslate();
    QDialog::changeEvent(event);
}

void ReportDialog::showEvent(QShowEvent *event)
{
    // The list may have changed while the dialog was hidden.
    showCount();
    QDialog::showEvent(event);
}

void ReportDialog::showCount()
{
    labModules->setText(m_texts.text(QT_TR_NOOP("本次 %1 个模块")).arg(m_modules().size()));
}

// `pdf` picks only the suggested extension; the writer gets the chosen path and the same HTML
// either way. Saving at 09:05:07 local time suggests a name ending in "-090507.pdf" or
// "-090507.html".
void ReportDialog::save(bool pdf)
{
    const QString suggested = QStringLiteral("report-%1.%2")
                                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                       pdf ? QStringLiteral("pdf") : QStringLiteral("html"));
    m_tools->chooseFile()(true, suggested, [this](const QString &path) {
        // An empty path ends the save with nothing stored, written or signalled.
        if (path.isEmpty())
            return;
        QSettings s = UserSettings();
        // Stored before the write, so the name is remembered even when the report fails.
        s.setValue(QString::fromLatin1(kTechnicianKey), editTechnician->text());
        commission::ReportInfo info;
        // UTC, unlike the local time in the suggested name.
        info.time = QDateTime::currentDateTimeUtc();
        info.version = QString::fromLatin1(kVersion);
        info.technician = editTechnician->text();
        info.remarks = editRemarks->toPlainText();
        // One copy serves both the report and the count in the message, so the two agree.
        const QVector<commission::ModuleRecord> modules = m_modules();
        const SaveResult r = commission::WriteReport(path, commission::ReportHtml(modules, info));
        if (r)
            w->AppendMonitor(m_texts.text(QT_TR_NOOP("已保存报告: %1 (%2 个模块)")).arg(path).arg(modules.size()));
        else
            w->AppendMonitor(m_texts.text(QT_TR_NOOP("保存报告失败: %1 (%2)")).arg(path, r.text));
        // Sent after a failed write too, with `r.ok` telling the outcomes apart.
        emit saved(path, r.ok);
    });
}

} // namespace kt
