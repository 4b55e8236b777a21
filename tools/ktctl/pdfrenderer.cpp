// ktreport-pdf: the commissioning report's PDF drawn from its HTML, for
// ktctl. Drawing takes Qt GUI and a QGuiApplication, which ktctl does
// without so that every other command starts on Qt Core alone.
//
//   ktreport-pdf REPORT.html OUTPUT.pdf
//
// The HTML is read as UTF-8; the PDF is saved whole or not at all (an
// existing OUTPUT stays as it was on a failure). Exit 0 written; 2 bad
// usage; 3 the HTML could not be read or the PDF not written, with the
// reason, in English, as the only line on stderr.
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "commission/report.h"
#include "commission/reportpdf.h"

namespace {

int Fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    return 3;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && *KT_PDF_PLATFORM)
        qputenv("QT_QPA_PLATFORM", KT_PDF_PLATFORM);
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("Usage: ktreport-pdf REPORT.html OUTPUT.pdf\n", stderr);
        return 2;
    }
    // The reasons a save fails, in the English that ktctl passes on.
    kt::commission::UseEnglish();

    QFile in(args.at(1));
    if (!in.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("the report's HTML could not be read: %1").arg(in.errorString()));
    const QString html = QString::fromUtf8(in.readAll());
    if (in.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("the report's HTML could not be read: %1").arg(in.errorString()));

    const kt::SaveResult saved =
        kt::SaveFile(args.at(2), [&html](QIODevice &out) { return kt::commission::RenderReportPdf(html, out); });
    return saved ? 0 : Fail(saved.text);
}
