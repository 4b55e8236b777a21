// ktctl report: the commissioning report of the module on the line, as the
// window writes it: everything read once, then the report as PDF or HTML.
#include <QCoreApplication>
#include <QTranslator>

#include "buildinfo.h"
#include "commission/readall.h"
#include "commission/report.h"
#include "session.h"

using namespace kt;
using namespace kt::commission;

namespace ktctl {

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
    // The report's language: English unless asked for Chinese, the
    // language its texts are written in.
    QTranslator english;
    if (!o.chinese && english.load(QString::fromLatin1(kCatalog)))
        QCoreApplication::installTranslator(&english);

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
    const SaveResult saved = WriteReport(o.output, ReportHtml(record.modules(), info));
    if (!saved) {
        Say(QStringLiteral("ktctl: %1: not written: %2").arg(o.output, saved.text));
        return kPortFailed;
    }
    if (!job.complete()) {
        Say(QStringLiteral("ktctl: %1 written, but not everything was read").arg(o.output));
        return kNoAnswer;
    }
    if (o.verbose)
        Say(QStringLiteral("ktctl: %1 written (%2 bytes)").arg(o.output).arg(saved.bytes));
    return kDone;
}

} // namespace ktctl
