#pragma once
// The commissioning report as a PDF: the report's HTML (commission/report.h)
// laid out on A4 and painted with Qt's text layout, its fonts embedded. It
// takes Qt GUI and a QGuiApplication, so it lives apart from the report's
// record: the window links it, and ktctl reaches it through the small
// renderer program of tools/ktctl, which keeps Qt GUI out of ktctl's start.
#include <QString>

#include "log/savefile.h"

class QIODevice;

namespace kt::commission {

// Draws the PDF of `html` onto `out`. The document's title is the HTML's
// <title>. Returns false when nothing could be drawn.
bool RenderReportPdf(const QString &html, QIODevice &out);

// The report saved under `path`: a PDF for a name ending in .pdf, else the
// HTML itself.
SaveResult WriteReport(const QString &path, const QString &html);

} // namespace kt::commission
