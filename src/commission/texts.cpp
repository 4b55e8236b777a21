/*
 * Turns the results of requests, register writes, full reads and settings file checks into
 * translated text, without sending or storing anything. The functions build on one another: Named
 * joins GroupName and ShownValue, ChangeLine starts from Named, ReadAllLine takes its reasons from
 * DescribeAnswer, and ApplySummary stacks ChangeLine results. A change to a group's name or to how
 * a value is shown therefore reaches the monitor lines and the summaries too. Every string is
 * looked up in the "commission" translation context.
 */
#include "commission/texts.h"

#include <QCoreApplication>

#include "codec/codec.h"
#include "protocol/replies.h"

namespace kt::commission {

namespace {

// Microseconds to seconds with two decimals: 123456 gives "0.12 s", and anything under 5000 shows
// as "0.00 s".
QString Seconds(qint64 us) { return QString::number(double(us) / 1e6, 'f', 2) + QStringLiteral(" s"); }

QString Named(const RegisterInfo &r, quint16 raw)
{
    return GroupName(r) + QStringLiteral(" = ") + ShownValue(r, raw);
}

} // namespace

// `said` picks the wording only; the outcome alone picks the case. A port error reads the same in
// both forms, since its text is the only clue to the cause.
QString DescribeAnswer(const link::Answer &a, Said said)
{
    const bool full = said == Said::Full;
    switch (a.outcome) {
    case link::Outcome::Done:
        return full ? QCoreApplication::translate("commission", "完成") : QCoreApplication::translate("commission", "通讯正常");
    case link::Outcome::Exception:
        // The code is written in hexadecimal, padded to two digits, so 2 shows as "02"; the brief
        // form gives the name alone.
        return full ? QCoreApplication::translate("commission", "模块拒绝: 异常 %1 (%2)")
                          .arg(a.exceptionCode, 2, 16, QLatin1Char('0'))
                          .arg(ExceptionName(a.exceptionCode))
                    : QCoreApplication::translate("commission", "异常: %1").arg(ExceptionName(a.exceptionCode));
    case link::Outcome::NoAnswer:
        // %n is filled from the attempts argument of translate(), which also lets a translation
        // choose its plural form.
        return full ? QCoreApplication::translate("commission", "无应答 (%n 次尝试)", nullptr, a.attempts)
                    : QCoreApplication::translate("commission", "无应答");
    case link::Outcome::Corrupt:
        return full ? QCoreApplication::translate("commission", "应答错误: %1").arg(GetHEXString(a.frame))
                    : QCoreApplication::translate("commission", "应答错误");
    case link::Outcome::PortError:
        return QCoreApplication::translate("commission", "串口错误: %1").arg(a.error);
    case link::Outcome::Differs:
        return full ? QCoreApplication::translate("commission", "模块未接受该值: 回应为 %1").arg(GetHEXString(a.frame))
                    : QCoreApplication::translate("commission", "回应与请求不符");
    }
    // Reached only by an outcome that matches no case above; the caller then gets a null string.
    return {};
}

QString GroupName(const RegisterInfo &r)
{
    switch (r.address) {
    case reg::kLive: return QCoreApplication::translate("commission", "实时数据");
    case reg::kTemperature: return QCoreApplication::translate("commission", "设备温度");
    case reg::kStation: return QCoreApplication::translate("commission", "站地址");
    case reg::kBaud: return QCoreApplication::translate("commission", "波特率");
    case reg::kInput: return QCoreApplication::translate("commission", "输入类型");
    case reg::kOffset: return QCoreApplication::translate("commission", "偏移值");
    case reg::kAutoSend: return QCoreApplication::translate("commission", "自动发送");
    case reg::kProtocol: return QCoreApplication::translate("commission", "自动发送协议");
    case reg::kInterval: return QCoreApplication::translate("commission", "自动发送间隔");
    // A register without a group of its own here falls back to the name in its RegisterInfo, which
    // is not translated.
    default: return QString::fromUtf8(r.name);
    }
}

QString ShownValue(const RegisterInfo &r, quint16 raw)
{
    // Only the low byte decides: 0x0100 reads as off and 0x0001 as on. This test goes by kind and
    // comes before the one by address.
    if (r.kind == RegisterKind::OnOff)
        return (raw & 0xFF) == 0 ? QCoreApplication::translate("commission", "关闭") : QCoreApplication::translate("commission", "打开");
    if (r.address == reg::kInterval)
        return QString::number(raw);   // the whole register, as written
    return ValueText(r, raw);
}

QString ChangeLine(const ChangeResult &r, const QString &where)
{
    // The register pointer is followed unchecked, so a ChangeResult must carry one whatever its
    // status, Pending included.
    const RegisterInfo &reg = *r.change.reg;
    // This is the value that was asked for, not what the module holds; only the Mismatch line adds
    // the value read back.
    const QString what = Named(reg, r.change.wanted);
    switch (r.status) {
    case ChangeResult::Verified: return QCoreApplication::translate("commission", "设置成功: %1 (已回读)").arg(what);
    case ChangeResult::Refused:
        return QCoreApplication::translate("commission", "设置失败: %1 (异常: %2)").arg(what, ExceptionName(r.exceptionCode));
    case ChangeResult::Unconfirmed: return QCoreApplication::translate("commission", "设置未确认: %1 (回应与请求不符)").arg(what);
    case ChangeResult::Mismatch:
        // The value read back goes through ShownValue like the wanted one, so both sides of the
        // line are in the same notation.
        return QCoreApplication::translate("commission", "校验失败: %1 (回读为 %2)").arg(what, ShownValue(reg, r.readBack));
    case ChangeResult::NoAnswer:
        // `where` is used in this case alone; when it is empty, the shorter text avoids an empty
        // pair of brackets.
        return where.isEmpty() ? QCoreApplication::translate("commission", "无应答: %1").arg(what) : QCoreApplication::translate("commission", "无应答: %1 (%2)").arg(what, where);
    case ChangeResult::NoReadBack:
        // After a baud rate change the read-back takes place at the new rate, so silence there
        // gets its own wording.
        return reg.address == reg::kBaud ? QCoreApplication::translate("commission", "未回读: %1 (新波特率下无应答)").arg(what)
                                         : QCoreApplication::translate("commission", "未回读: %1 (回读无应答)").arg(what);
    case ChangeResult::NotSent: return QCoreApplication::translate("commission", "未发送: %1 (模块已无应答)").arg(what);
    case ChangeResult::PortFailed: return QCoreApplication::translate("commission", "未发送: %1 (串口错误 %2)").arg(what, r.error);
    // Pending leaves the switch and shares the line below, which says the setting was not sent and
    // gives no reason.
    case ChangeResult::Pending: break;
    }
    return QCoreApplication::translate("commission", "未发送: %1").arg(what);
}

QString ReadAllLine(const ReadJob &job, const QString &where, qint64 elapsedUs)
{
    // One line for a module that is not there, not one "(无应答)" per group.
    if (job.unanswered())
        return QCoreApplication::translate("commission", "模块无应答 (%1)").arg(where);
    // Item and request counts are separate because one request can cover several registers. The
    // last arg() call fills both %3 and %4.
    QString line = QCoreApplication::translate("commission", "读取全部: %1 项, %2 次请求, %3 (%4)")
                       .arg(job.values().size())
                       .arg(job.requests())
                       .arg(Seconds(elapsedUs), where);
    QStringList missing;
    // Each failure stands for one request: its groups are joined first and the reason follows
    // once. Two registers lost together give "站地址、波特率 (无应答)" rather than two entries.
    for (const ReadFailure &f : job.failures()) {
        QStringList names;
        for (const RegisterInfo *r : f.regs)
            names << GroupName(*r);
        missing << names.join(QCoreApplication::translate("commission", "、")) + QStringLiteral(" (") + DescribeAnswer(f.answer, Said::Brief) + QLatin1Char(')');
    }
    if (!missing.isEmpty())
        line += QCoreApplication::translate("commission", "; 未读到: ") + missing.join(QStringLiteral(", "));
    return line;
}

// Which fields of the problem count depends on its kind: a syntax error is placed by line and
// column, a duplicate key by `where` and line, and the rest by `where`.
QString ProblemText(const ConfigProblem &p)
{
    switch (p.kind) {
    case ConfigProblem::NotJson:
        // The detail is inserted last, so a percent sign followed by a digit inside it cannot be
        // taken for a placeholder.
        return QCoreApplication::translate("commission", "第 %1 行, 第 %2 列: 不是 JSON 文件 (%3)").arg(p.line).arg(p.column).arg(p.detail);
    case ConfigProblem::NotAnObject: return QCoreApplication::translate("commission", "%1: 应为对象, 实为 %2").arg(p.where, p.detail);
    case ConfigProblem::WrongFormat:
        return QCoreApplication::translate("commission", "%1: 不是模块设置文件 (格式为 %2, 应为 \"%3\")")
            .arg(p.where, p.detail, QString::fromLatin1(kModuleConfigFormat));
    case ConfigProblem::WrongVersion:
        return QCoreApplication::translate("commission", "%1: 版本 %2 不是本程序能读的版本 (%3)").arg(p.where, p.detail).arg(kModuleConfigVersion);
    case ConfigProblem::NoSettings: return QCoreApplication::translate("commission", "%1: 缺少设置").arg(p.where);
    case ConfigProblem::UnknownName:
        // The valid names are listed from SettingNames(), so the message follows that list without
        // an edit here.
        return QCoreApplication::translate("commission", "%1: 未知名称 (设置名称为 %2)").arg(p.where, SettingNames().join(QStringLiteral(", ")));
    case ConfigProblem::NotASetting: return QCoreApplication::translate("commission", "%1: 是读数, 不是设置").arg(p.where);
    case ConfigProblem::BadValue: return QCoreApplication::translate("commission", "%1: 值超出范围或无效: %2").arg(p.where, p.detail);
    case ConfigProblem::DuplicateKey:
        return QCoreApplication::translate("commission", "%1: 重复出现 (第 %2 行), 文件只能写一次").arg(p.where).arg(p.line);
    case ConfigProblem::NotADate:
        return QCoreApplication::translate("commission", "%1: %2 不是日期, 已忽略").arg(p.where, p.detail);
    }
    // A kind that matches no case still tells the user the place.
    return p.where;
}

QString ApplySummary(const ApplyJob &job)
{
    // Tested first, so an apply with nothing to write gets its own sentence and never a count of
    // 0.
    if (job.results().isEmpty())
        return QCoreApplication::translate("commission", "模块的设置与文件相同, 无需写入。");
    if (job.allVerified())
        return QCoreApplication::translate("commission", "全部 %1 项设置已写入并回读确认。").arg(job.results().size());
    QStringList lines;
    int ok = 0;
    // Each result is either counted or given a line, so the count and the lines add up to the
    // total: three results with one refused give "3 项中 2 项已确认" and one line below it.
    for (const ChangeResult &r : job.results()) {
        if (r.ok())
            ++ok;
        else
            lines << ChangeLine(r, QString());
    }
    return QCoreApplication::translate("commission", "%1 项中 %2 项已确认, 以下未成功:\n").arg(job.results().size()).arg(ok) + lines.join(QLatin1Char('\n'));
}

} // namespace kt::commission
