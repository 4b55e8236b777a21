#pragma once
// The text of a PDF the program wrote, as a reader gets it: poppler's
// pdftotext with the page layout kept, then made comparable. The text layer
// spells some CJK characters as their radicals and "ff" as a ligature;
// compatibility normalisation undoes both, and runs of blanks (the layout's
// columns) become one space. Empty when pdftotext fails.
#include <QProcess>
#include <QString>
#include <QStringList>

inline QString PdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).simplified();
}
