#include "commission/reportpdf.h"

#include <QFont>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "commission/report.h"

namespace kt::commission {

bool RenderReportPdf(const QString &html, QIODevice &out)
{
    QTextDocument doc;
    // Latin letters and digits from a Latin font, Chinese from a CJK one:
    // the CJK fonts carry several glyphs for one digit, and the PDF's text
    // (what a reader copies or searches) then loses some of them. The PDF
    // embeds what is used.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    doc.setHtml(html);

    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("ktsetup"));
    // The title as the report names itself, in the report's language.
    writer.setTitle(doc.metaInformation(QTextDocument::DocumentTitle));
    doc.print(&writer);
    return true;
}

SaveResult WriteReport(const QString &path, const QString &html)
{
    if (!IsPdfName(path))
        return WriteReportHtml(path, html);
    return SaveFile(path, [&html](QIODevice &out) { return RenderReportPdf(html, out); });
}

} // namespace kt::commission
