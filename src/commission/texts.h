#pragma once
// What the window says about the commands, in its language: the groups'
// names, values as the groups' fields show them, one monitor line per
// setting written, the read-all line, and a settings file's problems.
#include <QString>
#include <QStringList>

#include "commission/apply.h"
#include "commission/readall.h"
#include "protocol/moduleconfig.h"

namespace kt::commission {

// What became of a request, in the user's language (ktctl's is English).
// In full, as a message says it: "无应答 (2 次尝试)", "模块拒绝: 异常 02
// (非法数据地址)", "应答错误: 00 03 02 ...", "模块未接受该值: 回应为 ...".
// Brief, as a list or a field says it: "无应答", "异常: 非法数据地址",
// "应答错误", "回应与请求不符".
enum class Said { Full, Brief };
QString DescribeAnswer(const link::Answer &a, Said said = Said::Full);

// The register's group on the window: "站地址", "偏移值", "自动发送间隔".
QString GroupName(const RegisterInfo &r);
// The value as its group's field shows it: "9600", "K", "-1.5", "打开", "协议2".
QString ShownValue(const RegisterInfo &r, quint16 raw);

// One monitor line for a setting written:
//   "设置成功: 站地址 = 12 (已回读)"
//   "设置失败: 偏移值 = 12.7 (异常: 非法数据值)"
//   "设置未确认: 输入类型 = K (回应与请求不符)"
//   "校验失败: 站地址 = 12 (回读为 5)"
//   "无应答: 站地址 = 12 (COM3 9600)"
//   "未回读: 波特率 = 19200 (新波特率下无应答)"
//   "未发送: 自动发送 = 关闭 (模块已无应答)"
QString ChangeLine(const ChangeResult &r, const QString &where);

// "读取全部: 9 项, 6 次请求, 0.12 s (COM3 9600)", then "; 未读到: 设备温度
// (无应答)" (or the exception) for what did not come. `elapsedUs`: from the
// command's start to its end. A module that answered nothing at all is
// "模块无应答 (COM3 9600)".
QString ReadAllLine(const ReadJob &job, const QString &where, qint64 elapsedUs);

// A file's problem, naming where it is: "settings.offset: 值 20 超出范围
// (-12.8..12.7)", "第 3 行, 第 7 列: 不是 JSON (...)".
QString ProblemText(const ConfigProblem &p);

// The summary of an apply: "全部 3 项设置已写入并回读确认。" or the failed ones, one a line.
QString ApplySummary(const ApplyJob &job);

} // namespace kt::commission
