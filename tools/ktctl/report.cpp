// ktctl report: the commissioning report of the module on the line, as the
// window writes it: everything read once, then the report as PDF or HTML.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include "buildinfo.h"
#include "companions.h"
#include "commission/readall.h"
#include "commission/report.h"
#include "session.h"

using namespace kt;
using namespace kt::commission;

namespace ktctl {

namespace {

// A PDF is drawn by the renderer program (it takes Qt GUI, which ktctl does
// without). Two minutes is far beyond any report's drawing (well under a
// second): a renderer still at work then is stuck.
constexpr int kRendererLimitMs = 120000;

// The renderer's places, relative to ktctl itself: the program's libexec
// folder of an installed Unix layout, and beside ktctl (the build tree,
// Windows).
QStringList RendererPlaces()
{
    return CompanionPlaces(QStringLiteral(KT_PDF_RENDERER), QStringLiteral(KT_PDF_RENDERER_FROM_BIN));
}

QString FindRenderer()
{
    for (const QString &place : RendererPlaces()) {
        const QFileInfo f(place);
        if (f.isFile() && f.isExecutable())
            return f.absoluteFilePath();
    }
    return {};
}

// The PDF of `html` saved under `path` by `renderer`; empty when written,
// else why not.
QString RenderPdf(const QString &renderer, const QString &path, const QString &html)
{
    QTemporaryFile source(QDir::tempPath() + QStringLiteral("/ktctl-report-XXXXXX.html"));
    if (!source.open())
        return QStringLiteral("the report could not be handed to the PDF renderer: %1").arg(source.errorString());
    const QByteArray bytes = html.toUtf8();
    if (source.write(bytes) != bytes.size() || !source.flush())
        return QStringLiteral("the report could not be handed to the PDF renderer: %1").arg(source.errorString());
    source.close();

    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(renderer, {source.fileName(), path});
    if (!p.waitForStarted())
        return QStringLiteral("the PDF renderer %1 could not be started: %2").arg(renderer, p.errorString());
    if (!p.waitForFinished(kRendererLimitMs)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("the PDF renderer %1 did not finish within %2 s").arg(renderer).arg(kRendererLimitMs / 1000);
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("the PDF renderer %1 crashed").arg(renderer);
    if (p.exitCode() == 0)
        return {};
    // Its reason is its last line; whatever Qt said before it is not.
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QStringLiteral("the PDF renderer %1 failed (exit %2)").arg(renderer).arg(p.exitCode())
                           : lines.last().trimmed();
}

} // namespace

int CmdReport(Session &s)
{
    const Options &o = s.options();
    if (o.output.isEmpty()) {
        Say(QStringLiteral("ktctl: report wants --output FILE.pdf or FILE.html"));
        return kUsage;
    }
    if (!o.args.isEmpty()) {
        Say(QStringLiteral("ktctl: report takes no arguments"));
        return kUsage;
    }
    if (SaveTargetProblem(o.output) != SaveResult::None) {
        Say(QStringLiteral("ktctl: %1: %2").arg(o.output, SaveReasonText(SaveTargetProblem(o.output))));
        return kUsage;
    }
    // Without its renderer a PDF cannot be made: said before the module is
    // asked anything.
    QString renderer;
    if (IsPdfName(o.output)) {
        renderer = FindRenderer();
        if (renderer.isEmpty()) {
            Say(QStringLiteral("ktctl: %1: not written: the PDF renderer is missing (looked for %2); "
                               "an HTML report (--output FILE.html) needs none")
                    .arg(o.output, RendererPlaces().join(QStringLiteral(" and "))));
            return kPortFailed;
        }
    }
    // The report's language: English unless asked for Chinese, the
    // language its texts are written in (without the catalogue, which the
    // start took out for --lang zh).
    if (!o.chinese)
        UseEnglish();

    if (Failure f = s.connect()) {
        if (!f.message.isEmpty())
            Say(QStringLiteral("ktctl: ") + f.message);
        return f.code;
    }
    SessionRecord record;
    ModuleRecord *module = &record.at(s.port().name(), s.port().device, s.rate());
    ReadJob job(AllRegisters());
    // On the session, as every job: to the station addressed.
    s.run(job, [&](const link::Request &, const link::Answer &a) {
        record.noteAnswer(*module, a);
        return true;
    });
    if (job.silent()) {
        Say(QStringLiteral("ktctl: %1: the module did not answer; no report written").arg(s.port().name()));
        return kNoAnswer;
    }
    record.noteValues(*module, job.values(), QDateTime::currentDateTimeUtc());

    ReportInfo info;
    info.time = QDateTime::currentDateTimeUtc();
    info.version = QString::fromLatin1(kt::kVersion);
    info.technician = o.technician;
    info.remarks = o.remarks;
    const QString html = ReportHtml(record.modules(), info);
    QString notWritten;
    if (renderer.isEmpty()) {
        const SaveResult saved = WriteReportHtml(o.output, html);
        if (!saved)
            notWritten = saved.text;
    } else {
        notWritten = RenderPdf(renderer, o.output, html);
    }
    if (!notWritten.isEmpty()) {
        Say(QStringLiteral("ktctl: %1: not written: %2").arg(o.output, notWritten));
        return kPortFailed;
    }
    if (!job.complete()) {
        Say(QStringLiteral("ktctl: %1 written, but not everything was read").arg(o.output));
        return kNoAnswer;
    }
    if (o.verbose)
        Say(QStringLiteral("ktctl: %1 written (%2 bytes)").arg(o.output).arg(QFileInfo(o.output).size()));
    return kDone;
}

} // namespace ktctl
