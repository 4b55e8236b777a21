#pragma once
// Saves the report of a report dialog as a PDF at `path` (the tools' file
// chooser answering with it) and gives its text as a reader gets it; empty
// when the save or the reading failed.
#include <QPushButton>
#include <QSignalSpy>

#include "pdftext.h"
#include "ui/commissionpanel.h"
#include "ui/reportdialog.h"

inline QString SavedReportText(kt::ReportDialog *report, kt::CommissionPanel *tools, const QString &path)
{
    tools->setChooseFile([path](bool, const QString &, std::function<void(const QString &)> done) { done(path); });
    QSignalSpy saved(report, &kt::ReportDialog::saved);
    report->cmdPdf->click();
    if (saved.isEmpty() || !saved.first().at(1).toBool())
        return {};
    return PdfText(path);
}
