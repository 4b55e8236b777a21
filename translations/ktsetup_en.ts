<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>commission</name>
    <message>
        <source>%1 %2 → %3</source>
        <translation>%1 %2 → %3</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>read failed</translation>
    </message>
    <message>
        <source>相同</source>
        <translation>same</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>done</translation>
    </message>
    <message>
        <source>失败: </source>
        <translation>failed: </translation>
    </message>
    <message>
        <source>失败: 串口未能以新波特率打开</source>
        <translation>failed: the port did not open at the new rate</translation>
    </message>
    <message>
        <source>应答错误</source>
        <translation>bad answer</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>实时数据</source>
        <translation>Live value</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>自动发送</source>
        <translation>Automatic sending</translation>
    </message>
    <message>
        <source>自动发送协议</source>
        <translation>Sending protocol</translation>
    </message>
    <message>
        <source>自动发送间隔</source>
        <translation>Sending interval</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>off</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>on</translation>
    </message>
    <message>
        <source>设置成功: %1 (已回读)</source>
        <translation>Set: %1 (read back)</translation>
    </message>
    <message>
        <source>设置失败: %1 (异常: %2)</source>
        <translation>Setting failed: %1 (exception: %2)</translation>
    </message>
    <message>
        <source>设置未确认: %1 (回应与请求不符)</source>
        <translation>Setting not confirmed: %1 (the answer does not match the request)</translation>
    </message>
    <message>
        <source>校验失败: %1 (回读为 %2)</source>
        <translation>Check failed: %1 (read back as %2)</translation>
    </message>
    <message>
        <source>无应答: %1</source>
        <translation>No answer: %1</translation>
    </message>
    <message>
        <source>无应答: %1 (%2)</source>
        <translation>No answer: %1 (%2)</translation>
    </message>
    <message>
        <source>未回读: %1 (新波特率下无应答)</source>
        <translation>Not read back: %1 (no answer at the new rate)</translation>
    </message>
    <message>
        <source>未回读: %1 (回读无应答)</source>
        <translation>Not read back: %1 (no answer to the read-back)</translation>
    </message>
    <message>
        <source>未发送: %1 (模块已无应答)</source>
        <translation>Not sent: %1 (the module no longer answers)</translation>
    </message>
    <message>
        <source>未发送: %1 (串口错误 %2)</source>
        <translation>Not sent: %1 (port error %2)</translation>
    </message>
    <message>
        <source>未发送: %1</source>
        <translation>Not sent: %1</translation>
    </message>
    <message>
        <source>读取全部: %1 项, %2 次请求, %3 (%4)</source>
        <translation>Read all: %1 values, %2 requests, %3 (%4)</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>; 未读到: </source>
        <translation>; not read: </translation>
    </message>
    <message>
        <source>第 %1 行, 第 %2 列: 不是 JSON 文件 (%3)</source>
        <translation>line %1, column %2: not a JSON file (%3)</translation>
    </message>
    <message>
        <source>%1: 应为对象, 实为 %2</source>
        <translation>%1: should be an object, is %2</translation>
    </message>
    <message>
        <source>%1: 不是模块设置文件 (格式为 %2, 应为 &quot;%3&quot;)</source>
        <translation>%1: not a module settings file (format %2, should be &quot;%3&quot;)</translation>
    </message>
    <message>
        <source>%1: 版本 %2 不是本程序能读的版本 (%3)</source>
        <translation>%1: version %2 is not one this program reads (%3)</translation>
    </message>
    <message>
        <source>%1: 缺少设置</source>
        <translation>%1: no settings</translation>
    </message>
    <message>
        <source>%1: 未知名称 (设置名称为 %2)</source>
        <translation>%1: unknown name (the settings are %2)</translation>
    </message>
    <message>
        <source>%1: 是读数, 不是设置</source>
        <translation>%1: a reading, not a setting</translation>
    </message>
    <message>
        <source>%1: 值超出范围或无效: %2</source>
        <translation>%1: value out of range or not valid: %2</translation>
    </message>
    <message>
        <source>模块的设置与文件相同, 无需写入。</source>
        <translation>The module&apos;s settings are those of the file; nothing to write.</translation>
    </message>
    <message>
        <source>全部 %1 项设置已写入并回读确认。</source>
        <translation>All %1 settings written and confirmed by reading back.</translation>
    </message>
    <message>
        <source>%1 项中 %2 项已确认, 以下未成功:
</source>
        <translation>%2 of %1 settings confirmed; these did not succeed:
</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>差异</source>
        <translation>Differences</translation>
    </message>
    <message>
        <source>%1: 重复出现 (第 %2 行), 文件只能写一次</source>
        <translation>%1: given twice (again on line %2); the file must say it once</translation>
    </message>
    <message>
        <source>%1: %2 不是日期, 已忽略</source>
        <translation>%1: %2 is not a date; left out</translation>
    </message>
    <message>
        <source>回应与请求不符</source>
        <translation>echo differs from the request</translation>
    </message>
    <message>
        <source>校准前</source>
        <translation>As found</translation>
    </message>
    <message>
        <source>校准后</source>
        <translation>As left</translation>
    </message>
    <message>
        <source>偏移值 %1</source>
        <translation>offset %1</translation>
    </message>
    <message>
        <source>, 平均 %1, 离散 %2 (%3 次)</source>
        <translation>, mean %1, spread %2 (%3 readings)</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>Passed</translation>
    </message>
    <message>
        <source>合格 (无需修改)</source>
        <translation>Passed (nothing to change)</translation>
    </message>
    <message>
        <source>待写入</source>
        <translation>Waiting to write</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>, 未写入</source>
        <translation>: nothing written</translation>
    </message>
    <message>
        <source>所需偏移值 %1 超出范围 (%2..%3), 未写入</source>
        <translation>needs an offset of %1, outside %2..%3: nothing written</translation>
    </message>
    <message>
        <source>读数不稳定: 离散 %1 (最大 %2), 漂移 %3 (最大 %4)</source>
        <translation>readings have not settled: spread %1 (at most %2), drift %3 (at most %4)</translation>
    </message>
    <message>
        <source>写入后读数 %1, 与参考值相差 %2 (最大 %3)</source>
        <translation>after the write the module reads %1, %2 from the reference (at most %3)</translation>
    </message>
    <message>
        <source>模块报告读数错误 (传感器故障)</source>
        <translation>the module reports a failed reading (sensor error)</translation>
    </message>
    <message>
        <source>模块拒绝偏移值 %1 (异常: %2)</source>
        <translation>the module refused the offset %1 (exception: %2)</translation>
    </message>
    <message>
        <source>写入偏移值 %1, 回读为 %2</source>
        <translation>the module took the offset %1 but reads back %2</translation>
    </message>
    <message>
        <source>已取消, 未写入</source>
        <translation>cancelled: nothing written</translation>
    </message>
    <message>
        <source>校准合格: </source>
        <translation>Calibration passed: </translation>
    </message>
    <message>
        <source>校准失败: </source>
        <translation>Calibration failed: </translation>
    </message>
    <message>
        <source>参考 %1 %2</source>
        <translation>reference %1 %2</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>模块拒绝: 异常 %1 (%2)</source>
        <translation>the module refused: exception %1 (%2)</translation>
    </message>
    <message>
        <source>异常: %1</source>
        <translation>exception: %1</translation>
    </message>
    <message numerus="yes">
        <source>无应答 (%n 次尝试)</source>
        <translation>
            <numerusform>no answer (%n attempt)</numerusform>
            <numerusform>no answer (%n attempts)</numerusform>
        </translation>
    </message>
    <message>
        <source>应答错误: %1</source>
        <translation>corrupt answer: %1</translation>
    </message>
    <message>
        <source>串口错误: %1</source>
        <translation>port error: %1</translation>
    </message>
    <message>
        <source>模块未接受该值: 回应为 %1</source>
        <translation>the module did not take the value: it echoed %1</translation>
    </message>
    <message>
        <source>模块无应答 (%1)</source>
        <translation>The module does not answer (%1)</translation>
    </message>
</context>
<context>
    <name>kt::BusSurveyDialog</name>
    <message>
        <source>总线巡检</source>
        <translation>Bus survey</translation>
    </message>
    <message>
        <source>站地址:</source>
        <translation>Stations:</translation>
    </message>
    <message>
        <source>要询问的站地址, 如 1-247 或 1-10,20</source>
        <translation>The stations to ask, such as 1-247 or 1-10,20</translation>
    </message>
    <message>
        <source>选为本窗口站地址</source>
        <translation>Address this station</translation>
    </message>
    <message>
        <source>间隔:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>尽快</source>
        <translation>As fast as possible</translation>
    </message>
    <message>
        <source>每轮的间隔; 0: 一轮接一轮, 线路允许多快就多快</source>
        <translation>Time between rounds; 0: one round after another, as fast as the line allows</translation>
    </message>
    <message>
        <source>保存 CSV…</source>
        <translation>Save CSV…</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>总线巡检已停止</source>
        <translation>Bus survey stopped</translation>
    </message>
    <message>
        <source>站地址应为 1~247, 如 1-247 或 1-10,20</source>
        <translation>Stations are 1~247, such as 1-247 or 1-10,20</translation>
    </message>
    <message>
        <source>正在询问站地址 %1 (%2/%3), 已发现 %4 个模块</source>
        <translation>Asking station %1 (%2/%3), %4 module(s) found</translation>
    </message>
    <message>
        <source>总线巡检: 询问 %1 个站地址 (%2)</source>
        <translation>Bus survey: asking %1 station(s) (%2)</translation>
    </message>
    <message>
        <source>总线巡检: 站地址 %1 应答 (%2 波特): 实时值 %3, 设备温度 %4, 输入类型 %5</source>
        <translation>Bus survey: station %1 answers (%2 baud): live value %3, device temperature %4, input type %5</translation>
    </message>
    <message>
        <source>总线巡检已停止: 发现 %1 个模块 (%2, %3 s)</source>
        <translation>Bus survey stopped: %1 module(s) found (%2, %3 s)</translation>
    </message>
    <message>
        <source>总线巡检完成: 发现 %1 个模块 (%2, %3 s)</source>
        <translation>Bus survey done: %1 module(s) found (%2, %3 s)</translation>
    </message>
    <message>
        <source>已停止: 发现 %1 个模块</source>
        <translation>Stopped: %1 module(s) found</translation>
    </message>
    <message>
        <source>完成: 发现 %1 个模块</source>
        <translation>Done: %1 module(s) found</translation>
    </message>
    <message>
        <source>请先巡检总线: 尚未发现模块</source>
        <translation>Survey the line first: no module found yet</translation>
    </message>
    <message>
        <source>总线轮询</source>
        <translation>Bus polling</translation>
    </message>
    <message>
        <source>轮询中: 第 %1 轮</source>
        <translation>Polling: round %1</translation>
    </message>
    <message>
        <source>总线轮询已停止: %1 轮 (%2)</source>
        <translation>Bus polling stopped: %1 round(s) (%2)</translation>
    </message>
    <message>
        <source>轮询已停止: %1 轮</source>
        <translation>Polling stopped: %1 round(s)</translation>
    </message>
    <message>
        <source>总线轮询: %1 个模块, 间隔 %2 ms (%3)</source>
        <translation>Bus polling: %1 module(s), interval %2 ms (%3)</translation>
    </message>
    <message>
        <source>轮询中</source>
        <translation>Polling</translation>
    </message>
    <message>
        <source>现访问站地址 0: 线路上的任一模块应答</source>
        <translation>Now addressing station 0: any module on the line answers</translation>
    </message>
    <message>
        <source>现访问站地址 %1: 按钮与工具的请求只发往此模块</source>
        <translation>Now addressing station %1: the buttons&apos; and tools&apos; requests go to this module only</translation>
    </message>
    <message>
        <source>应答 %1, 未应答 %2, 校验错误 %3, 异常 %4, 迟到 %5</source>
        <translation>answers %1, misses %2, CRC errors %3, exceptions %4, late %5</translation>
    </message>
    <message>
        <source>应答时间:</source>
        <translation>Answer times:</translation>
    </message>
    <message>
        <source>0 (任一模块)</source>
        <translation>0 (any module)</translation>
    </message>
    <message>
        <source>选择此行: 恢复站地址 0</source>
        <translation>Choose this row: back to station 0</translation>
    </message>
    <message>
        <source>站地址 0: 线路上的每个模块都应答; 只接一个模块时使用</source>
        <translation>Station 0: every module on the line answers; for a single module only</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>开始巡检</source>
        <translation>Survey</translation>
    </message>
    <message>
        <source>停止轮询</source>
        <translation>Stop polling</translation>
    </message>
    <message>
        <source>轮询</source>
        <translation>Poll</translation>
    </message>
    <message>
        <source>%1 个模块: 每轮至少 %2 ms</source>
        <translation>%1 module(s): at least %2 ms a round</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>实时值</source>
        <translation>Live value</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>最后应答</source>
        <translation>Last answer</translation>
    </message>
    <message>
        <source>未应答</source>
        <translation>Misses</translation>
    </message>
    <message>
        <source>平均应答 (ms)</source>
        <translation>Mean answer (ms)</translation>
    </message>
    <message>
        <source>最长应答 (ms)</source>
        <translation>Worst answer (ms)</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>CRC errors</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Answers</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>迟到</source>
        <translation>Late</translation>
    </message>
    <message>
        <source>已保存巡检表: %1 (%2 个模块)</source>
        <translation>Survey table saved: %1 (%2 module(s))</translation>
    </message>
    <message>
        <source>已保存: %1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>保存巡检表失败: %1 (%2)</source>
        <translation>Survey table not saved: %1 (%2)</translation>
    </message>
    <message>
        <source>未能保存: %1</source>
        <translation>Not saved: %1</translation>
    </message>
</context>
<context>
    <name>kt::CalibrationDialog</name>
    <message>
        <source>校准</source>
        <translation>Calibrate</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>实时值</source>
        <translation>Live value</translation>
    </message>
    <message>
        <source>参考值</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>请输入参考值</source>
        <translation>Type the reference value</translation>
    </message>
    <message>
        <source>%1/%2 次, 平均 %3, 离散 %4</source>
        <translation>%1/%2, mean %3, spread %4</translation>
    </message>
    <message>
        <source>按 写入 写入新的偏移值, 或 取消</source>
        <translation>Press Write to write the new offset, or Cancel</translation>
    </message>
    <message>
        <source>校准后 平均 %1 %2, 离散 %3</source>
        <translation>as left mean %1 %2, spread %3</translation>
    </message>
</context>
<context>
    <name>kt::CommissionPanel</name>
    <message>
        <source>读取全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>保存配置…</source>
        <translation>Save settings…</translation>
    </message>
    <message>
        <source>载入配置…</source>
        <translation>Load settings…</translation>
    </message>
    <message>
        <source>批量写入…</source>
        <translation>Write to many…</translation>
    </message>
    <message>
        <source>快速查找</source>
        <translation>Fast search</translation>
    </message>
    <message>
        <source>快速读取</source>
        <translation>Quick reads</translation>
    </message>
    <message>
        <source>保存配置</source>
        <translation>Save settings</translation>
    </message>
    <message>
        <source>载入配置</source>
        <translation>Load settings</translation>
    </message>
    <message>
        <source>模块设置 (*.json);;所有文件 (*)</source>
        <translation>Module settings (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>%1: 另一个命令正在运行</source>
        <translation>%1: another command is running</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>串口已切换到 %1 波特</source>
        <translation>The port now runs at %1 baud</translation>
    </message>
    <message>
        <source>串口未能以 %1 波特打开: %2</source>
        <translation>The port did not open at %1 baud: %2</translation>
    </message>
    <message>
        <source>未能读出模块的全部设置, 文件未保存。</source>
        <translation>Not all of the module&apos;s settings could be read; the file was not saved.</translation>
    </message>
    <message>
        <source>已保存配置: %1 (%2 项设置, %3)</source>
        <translation>Settings saved: %1 (%2 settings, %3)</translation>
    </message>
    <message>
        <source>保存配置失败: %1 (%2)</source>
        <translation>Saving the settings failed: %1 (%2)</translation>
    </message>
    <message>
        <source>文件未能写入: %1
%2</source>
        <translation>The file could not be written: %1
%2</translation>
    </message>
    <message>
        <source>文件未能打开: %1
%2</source>
        <translation>The file could not be opened: %1
%2</translation>
    </message>
    <message>
        <source>配置文件无效: %1: %2</source>
        <translation>Settings file not valid: %1: %2</translation>
    </message>
    <message>
        <source>配置文件无效, 未发送任何命令: %1
</source>
        <translation>Settings file not valid, no command was sent: %1
</translation>
    </message>
    <message>
        <source>未能读出模块的设置, 未写入任何设置。</source>
        <translation>The module&apos;s settings could not be read; nothing was written.</translation>
    </message>
    <message>
        <source>载入配置: 模块的设置与文件相同</source>
        <translation>Load settings: the module&apos;s settings are those of the file</translation>
    </message>
    <message>
        <source>模块的设置与文件相同, 无需写入。</source>
        <translation>The module&apos;s settings are those of the file; nothing to write.</translation>
    </message>
    <message>
        <source>载入配置: 不同的设置</source>
        <translation>Load settings: differences</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>模块当前</source>
        <translation>Module now</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>写入配置</source>
        <translation>Write settings</translation>
    </message>
    <message>
        <source>批量写入</source>
        <translation>Write to many</translation>
    </message>
    <message>
        <source>批量写入: </source>
        <translation>Write to many: </translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>差异</source>
        <translation>Differences</translation>
    </message>
    <message>
        <source>保存 CSV…</source>
        <translation>Save CSV…</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>批量写入: 第 %1 个模块 (%2 %3): %4</source>
        <translation>Write to many: module %1 (%2 %3): %4</translation>
    </message>
    <message>
        <source>正在写入模块…</source>
        <translation>Writing to the module…</translation>
    </message>
    <message>
        <source>请接上下一个模块</source>
        <translation>Connect the next module</translation>
    </message>
    <message>
        <source>已保存批量记录: %1</source>
        <translation>Batch record saved: %1</translation>
    </message>
    <message>
        <source>保存批量记录失败: %1 (%2)</source>
        <translation>Saving the batch record failed: %1 (%2)</translation>
    </message>
    <message>
        <source>批量写入结束: %1 个模块</source>
        <translation>Write to many finished: %1 modules</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>保存批量记录</source>
        <translation>Save batch record</translation>
    </message>
    <message>
        <source>CSV (*.csv);;所有文件 (*)</source>
        <translation>CSV (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>配置文件: %1: %2</source>
        <translation>Settings file: %1: %2</translation>
    </message>
    <message>
        <source>校准…</source>
        <translation>Calibrate…</translation>
    </message>
    <message>
        <source>报告…</source>
        <translation>Report…</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>PDF (*.pdf);;所有文件 (*)</source>
        <translation>PDF (*.pdf);;All files (*)</translation>
    </message>
    <message>
        <source>HTML (*.html *.htm);;所有文件 (*)</source>
        <translation>HTML (*.html *.htm);;All files (*)</translation>
    </message>
    <message>
        <source>总线巡检…</source>
        <translation>Bus survey…</translation>
    </message>
    <message>
        <source>保存巡检表</source>
        <translation>Save survey table</translation>
    </message>
    <message>
        <source>模块的站地址已改为 %1, 现访问站地址 %1</source>
        <translation>The module&apos;s station is now %1; now addressing station %1</translation>
    </message>
</context>
<context>
    <name>kt::MonitorView</name>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>保存记录…</source>
        <translation>Save record…</translation>
    </message>
    <message>
        <source>显示时间</source>
        <translation>Show times</translation>
    </message>
    <message>
        <source>显示解码</source>
        <translation>Show decoding</translation>
    </message>
    <message>
        <source>暂停滚动</source>
        <translation>Pause scrolling</translation>
    </message>
</context>
<context>
    <name>kt::ReadFile</name>
    <message>
        <source>文件不存在</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>是一个文件夹</source>
        <translation>is a folder, not a settings file</translation>
    </message>
    <message>
        <source>不是普通文件 (设备、管道或套接字)</source>
        <translation>not a regular file (a device, FIFO or socket), not read</translation>
    </message>
    <message>
        <source>文件过大 (设置文件最多 %1)</source>
        <translation>too large for a settings file (at most %1)</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>cannot be read</translation>
    </message>
</context>
<context>
    <name>kt::ReportDialog</name>
    <message>
        <source>调试报告</source>
        <translation>Commissioning report</translation>
    </message>
    <message>
        <source>保存 PDF…</source>
        <translation>Save PDF…</translation>
    </message>
    <message>
        <source>保存 HTML…</source>
        <translation>Save HTML…</translation>
    </message>
    <message>
        <source>技术员</source>
        <translation>Technician</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Remarks</translation>
    </message>
    <message>
        <source>本次 %1 个模块</source>
        <translation>%1 modules in this session</translation>
    </message>
    <message>
        <source>已保存报告: %1 (%2 个模块)</source>
        <translation>Report saved: %1 (%2 modules)</translation>
    </message>
    <message>
        <source>保存报告失败: %1 (%2)</source>
        <translation>Saving the report failed: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>kt::SaveFile</name>
    <message>
        <source>已保存</source>
        <translation>saved</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>disk full</translation>
    </message>
    <message>
        <source>磁盘只读</source>
        <translation>disk is read-only</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>folder does not exist</translation>
    </message>
    <message>
        <source>是一个文件夹</source>
        <translation>is a folder</translation>
    </message>
    <message>
        <source>不是普通文件 (设备、管道或套接字)</source>
        <translation>not a regular file (a device, FIFO or socket)</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>write failed</translation>
    </message>
</context>
<context>
    <name>kt::SearchController</name>
    <message>
        <source>快速查找已停止</source>
        <translation>Fast search stopped</translation>
    </message>
    <message>
        <source>开始检测: COM%1, 波特率 = %2</source>
        <translation>Trying: COM%1, baud rate = %2</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>无法打开: </source>
        <translation>cannot open: </translation>
    </message>
    <message>
        <source>完成检测: COM%1, 波特率 = %2, %3</source>
        <translation>Tried: COM%1, baud rate = %2, %3</translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    </source>
        <translation>Received: <byte value="xd"/>
    </translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>检测已停止: COM%1, 波特率 = %2</source>
        <translation>Search stopped: COM%1, baud rate = %2</translation>
    </message>
    <message>
        <source>检测已停止</source>
        <translation>Search stopped</translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Search finished!</translation>
    </message>
    <message>
        <source>%1 — %2 查找模块</source>
        <translation>%1 — %2 finds the module</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>快速查找: %1 个串口同时查找</source>
        <translation>Fast search: %1 ports at once</translation>
    </message>
    <message>
        <source>快速查找: COM%1, 波特率 = %2, %3</source>
        <translation>Fast search: COM%1, baud rate = %2, %3</translation>
    </message>
    <message>
        <source>快速查找: COM%1, 波特率 = %2, 无法打开 (%3)</source>
        <translation>Fast search: COM%1, baud rate = %2, cannot open (%3)</translation>
    </message>
    <message>
        <source>快速查找: COM%1 的波特率由串口服务器设定, 不能更改, 只以 %2 查找</source>
        <translation>Fast search: COM%1&apos;s rate is set on the serial server and cannot be changed; searched at %2 only</translation>
    </message>
    <message>
        <source>快速查找完成: COM%1, 波特率 = %2 (%3)</source>
        <translation>Fast search finished: COM%1, baud rate = %2 (%3)</translation>
    </message>
    <message>
        <source>快速查找完成: 未发现模块 (%1)</source>
        <translation>Fast search finished: no module found (%1)</translation>
    </message>
</context>
<context>
    <name>kt::frmMain</name>
    <message>
        <source>KT20-M/KT30-M 调试软件 </source>
        <translation>KT20-M/KT30-M Setup </translation>
    </message>
    <message>
        <source>KT20-M/KT30-M调试软件</source>
        <translation>KT20-M/KT30-M Setup</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 baud is not supported</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>实时数据</source>
        <translation>Live value</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设备温度(℃)</source>
        <translation>Device temperature (℃)</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>偏移值设置</source>
        <translation>Zero offset</translation>
    </message>
    <message>
        <source>(-12.8-12.7)</source>
        <translation>(-12.8 to 12.7)</translation>
    </message>
    <message>
        <source>自动发送功能</source>
        <translation>Automatic sending</translation>
    </message>
    <message>
        <source>自动发送协议</source>
        <translation>Sending protocol</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>自动发送时间间隔（S）</source>
        <translation>Sending interval (s)</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率</source>
        <translation>This program does not support 43000 baud</translation>
    </message>
    <message>
        <source>自动查找功能只能接一个设备</source>
        <translation>Search works with one device on the line only</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>趋势图…</source>
        <translation>Trend…</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>记录已保存: %1 (%2 行)</source>
        <translation>Record saved: %1 (%2 lines)</translation>
    </message>
    <message>
        <source>记录未能保存到 %1:<byte value="xd"/>
%2</source>
        <translation>The record could not be saved to %1:<byte value="xd"/>
%2</translation>
    </message>
    <message>
        <source>保存记录</source>
        <translation>Save record</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>打开串口失败: COM%1 %2</source>
        <translation>Could not open the port: COM%1 %2</translation>
    </message>
    <message>
        <source>串口已断开: %1 (%2)</source>
        <translation>Port lost: %1 (%2)</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>设置无法保存: %1 (无法写入该文件; 端口与波特率的选择下次启动时不会恢复)</source>
        <translation>Settings cannot be saved: %1 (the file cannot be written; the port and rate chosen will not come back at the next start)</translation>
    </message>
    <message>
        <source>波特率已更改: 模块与串口现均为 %1, 模块在新波特率下应答正常</source>
        <translation>Baud rate changed: module and port now both at %1, the module answers at the new rate</translation>
    </message>
    <message>
        <source>模块在新波特率 %1 下无应答; 串口保持以 %1 打开</source>
        <translation>The module does not answer at the new rate %1; the port stays open at %1</translation>
    </message>
    <message>
        <source>未发送: %1 (串口已断开)</source>
        <translation>Not sent: %1 (the port is gone)</translation>
    </message>
    <message>
        <source>未发送: %1 (%2)</source>
        <translation>Not sent: %1 (%2)</translation>
    </message>
    <message>
        <source>只写出 %1 字节</source>
        <translation>only %1 bytes written</translation>
    </message>
    <message>
        <source>无串口</source>
        <translation>no port</translation>
    </message>
    <message>
        <source>已打开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>closed</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>将模块的波特率从 %1 改为 %2?<byte value="xd"/>
确认后串口将以 %2 重新打开。</source>
        <translation>Change the module&apos;s baud rate from %1 to %2?<byte value="xd"/>
The port is then opened again at %2.</translation>
    </message>
    <message>
        <source>模块已改为 %1 波特率, 但串口无法以此波特率打开: %2</source>
        <translation>The module now runs at %1 baud, but the port cannot open at that rate: %2</translation>
    </message>
    <message>
        <source>串口不可用: COM%1 %2</source>
        <translation>Port not usable: COM%1 %2</translation>
    </message>
    <message>
        <source>监视窗口…</source>
        <translation>Monitor window…</translation>
    </message>
    <message>
        <source>发送 %1  应答 %2  丢弃 %3  无应答 %4</source>
        <translation>sent %1  answered %2  dropped %3  no answer %4</translation>
    </message>
    <message>
        <source>发%1 答%2 丢%3 无%4</source>
        <translation>tx %1 rx %2 drop %3 miss %4</translation>
    </message>
    <message>
        <source>%1  %2  |  %3</source>
        <translation>%1  %2  |  %3</translation>
    </message>
    <message>
        <source>%1 %2 | %3</source>
        <translation>%1 %2 | %3</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>把偏移值恢复为上次从模块读到的值</source>
        <translation>Put back the offset last read from the module</translation>
    </message>
    <message>
        <source>站地址范围为 %1</source>
        <translation>Station address %1</translation>
    </message>
    <message>
        <source>设置范围为(%1)</source>
        <translation>Range (%1)</translation>
    </message>
    <message>
        <source>时间间隔范围为 %1 秒</source>
        <translation>Interval %1 s</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>站地址: 0 (任一模块应答)</source>
        <translation>Station: 0 (any module answers)</translation>
    </message>
    <message>
        <source>站地址: %1</source>
        <translation>Station: %1</translation>
    </message>
    <message>
        <source>按钮与工具的请求发往此站地址; 在 工具 → 总线巡检… 中选择</source>
        <translation>The buttons&apos; and tools&apos; requests go to this station; choose it in Tools → Bus survey…</translation>
    </message>
    <message>
        <source>模块的站地址已改为 %1, 现访问站地址 %1</source>
        <translation>The module&apos;s station is now %1; now addressing station %1</translation>
    </message>
    <message>
        <source>迟到的应答, 未采用: %1</source>
        <translation>Late answer, not used: %1</translation>
    </message>
    <message>
        <source>模块自发的帧, 未采用: %1</source>
        <translation>Frame the module sent by itself, not used: %1</translation>
    </message>
    <message>
        <source>正在打开</source>
        <translation>opening</translation>
    </message>
</context>
<context>
    <name>kt::frmMonitor</name>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>丢弃</source>
        <translation>Dropped</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcomes</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>监视窗口</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>查找 (文字或十六进制, 如 00 03)</source>
        <translation>Find (text or hex, e.g. 00 03)</translation>
    </message>
    <message>
        <source>%1 条</source>
        <translation>%1 entries</translation>
    </message>
</context>
<context>
    <name>kt::frmSplash</name>
    <message>
        <source>KT20-M/KT30-M温度变送模块调试软件 Tervana</source>
        <translation>KT20-M/KT30-M Temperature Transmitter Setup Tervana</translation>
    </message>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
</context>
<context>
    <name>kt::frmTrend</name>
    <message>
        <source>(串口未打开)</source>
        <translation>(port not open)</translation>
    </message>
    <message>
        <source>最小 %1 ms (%2)</source>
        <translation>at least %1 ms (%2)</translation>
    </message>
    <message>
        <source>实时数据</source>
        <translation>Live value</translation>
    </message>
    <message>
        <source>实时数据 (%1)</source>
        <translation>Live value (%1)</translation>
    </message>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>设备温度 (℃)</source>
        <translation>Device temperature (℃)</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>最近 1 分钟</source>
        <translation>Last minute</translation>
    </message>
    <message>
        <source>最近 10 分钟</source>
        <translation>Last 10 minutes</translation>
    </message>
    <message>
        <source>最近 1 小时</source>
        <translation>Last hour</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>Port not open</translation>
    </message>
    <message>
        <source>模块报告测量错误</source>
        <translation>The module reports a measuring error</translation>
    </message>
    <message>
        <source>%1%2:  最新 %3   最小 %4   最大 %5   平均 %6   标准差 %7   样本 %8   无应答 %9</source>
        <translation>%1%2:  last %3   min %4   max %5   mean %6   std. dev. %7   samples %8   no answer %9</translation>
    </message>
    <message>
        <source>℃</source>
        <translation>℃</translation>
    </message>
    <message>
        <source>未能导出到 %1:<byte value="xd"/>
%2</source>
        <translation>Could not export to %1:<byte value="xd"/>
%2</translation>
    </message>
    <message>
        <source>已导出 %1 个样本到 %2</source>
        <translation>%1 samples exported to %2</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>实时数据 (%1, %2)</source>
        <translation>Live value (%1, %2)</translation>
    </message>
    <message>
        <source>输入类型为 %1: 单位 %2 (%3 起)</source>
        <translation>Input type %1: unit %2 (from %3)</translation>
    </message>
    <message>
        <source>线路忙: 读数未能按时读取</source>
        <translation>Line busy: a reading could not be taken in time</translation>
    </message>
    <message>
        <source>线路忙: 读数让给了其他命令</source>
        <translation>Line busy: a reading gave way to another command</translation>
    </message>
    <message>
        <source>%1 s 前</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>%1 min 前</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <source>%1 h 前</source>
        <translation>%1 h ago</translation>
    </message>
    <message>
        <source>%1 天前</source>
        <translation>%1 d ago</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No answer</translation>
    </message>
</context>
<context>
    <name>kt::link::ClassicCycle</name>
    <message>
        <source>未发送: %1 (串口已关闭)</source>
        <translation>Not sent: %1 (the port is closed)</translation>
    </message>
    <message>
        <source>未发送: %1 (串口已断开)</source>
        <translation>Not sent: %1 (the port is gone)</translation>
    </message>
    <message>
        <source>未发送: %1 (%2)</source>
        <translation>Not sent: %1 (%2)</translation>
    </message>
    <message>
        <source>只写出 %1 字节</source>
        <translation>only %1 bytes written</translation>
    </message>
    <message>
        <source>应答与模块自发的帧无法区分, 再次发送请求</source>
        <translation>The answer could not be told from a frame the module sent by itself: request sent again</translation>
    </message>
</context>
<context>
    <name>kt::link::Line</name>
    <message>
        <source>串口已关闭</source>
        <translation>the port was closed</translation>
    </message>
</context>
<context>
    <name>kt::report</name>
    <message>
        <source>未读取</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>已读取</source>
        <translation>read</translation>
    </message>
    <message>
        <source>模块 %1, 站地址 %2</source>
        <translation>Module %1, station %2</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>调试时间</source>
        <translation>Commissioned</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>调试前</source>
        <translation>As found</translation>
    </message>
    <message>
        <source>调试后</source>
        <translation>As left</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>最新</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>校准</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>本次未校准</source>
        <translation>Not calibrated in this session</translation>
    </message>
    <message>
        <source>参考值</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>离散</source>
        <translation>Spread</translation>
    </message>
    <message>
        <source>校准前</source>
        <translation>As found</translation>
    </message>
    <message>
        <source>校准后</source>
        <translation>As left</translation>
    </message>
    <message>
        <source>通讯统计</source>
        <translation>Line statistics</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Answers</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>应答错误</source>
        <translation>Bad answers</translation>
    </message>
    <message>
        <source>串口错误</source>
        <translation>Port errors</translation>
    </message>
    <message>
        <source>调试报告</source>
        <translation>Commissioning report</translation>
    </message>
    <message>
        <source>报告时间</source>
        <translation>Report time</translation>
    </message>
    <message>
        <source>程序版本</source>
        <translation>Program version</translation>
    </message>
    <message>
        <source>技术员</source>
        <translation>Technician</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Remarks</translation>
    </message>
    <message>
        <source>本次没有模块的记录</source>
        <translation>No module was recorded in this session</translation>
    </message>
    <message>
        <source>模块一览</source>
        <translation>Modules</translation>
    </message>
    <message>
        <source>%1 (趋势)</source>
        <translation>%1 (trend)</translation>
    </message>
    <message>
        <source>趋势: %1 – %2, 无应答 %3 次</source>
        <translation>Trend: %1 – %2, %3 without an answer</translation>
    </message>
</context>
<context>
    <name>ktsetup</name>
    <message>
        <source>KT20-M/KT30-M 温度变送模块调试软件：通过串口 (Modbus RTU) 读取和设置模块的参数。</source>
        <translation>Setup tool for KT20-M/KT30-M temperature transmitter modules: reads and sets a module&apos;s parameters over a serial line (Modbus RTU).</translation>
    </message>
    <message>
        <source>界面语言：zh（中文，默认）或 en（英语）。</source>
        <translation>Interface language: zh (Chinese, the default) or en (English).</translation>
    </message>
    <message>
        <source>不认识的语言：%1（可用 zh 或 en）</source>
        <translation>unknown language: %1 (zh or en)</translation>
    </message>
    <message>
        <source>多余的参数：%1</source>
        <translation>unexpected argument: %1</translation>
    </message>
</context>
<context>
    <name>protocol</name>
    <message>
        <source>协议1</source>
        <translation>No. 1</translation>
    </message>
    <message>
        <source>协议2</source>
        <translation>No. 2</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Live temperature (℃)</translation>
    </message>
    <message>
        <source>实时电压(MV)</source>
        <translation>Live voltage (mV)</translation>
    </message>
    <message>
        <source>实时电流（MA)</source>
        <translation>Live current (mA)</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>%1为空，未发送。</source>
        <translation>%1 is empty; nothing was sent.</translation>
    </message>
    <message>
        <source>%1 %2 不是数值，未发送。</source>
        <translation>%1 %2 is not a number; nothing was sent.</translation>
    </message>
    <message>
        <source>%1 %2 超出范围，未发送。</source>
        <translation>%1 %2 is out of range; nothing was sent.</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>请先选择</source>
        <translation>Please select first</translation>
    </message>
    <message>
        <source>自动发送时间间隔</source>
        <translation>Sending interval</translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>异常码 %1</source>
        <translation>exception code %1</translation>
    </message>
    <message>
        <source> (异常: %1)</source>
        <translation> (exception: %1)</translation>
    </message>
    <message>
        <source>实时数据</source>
        <translation>Live value</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>自动发送间隔</source>
        <translation>Sending interval</translation>
    </message>
    <message>
        <source>自动发送协议</source>
        <translation>Sending protocol</translation>
    </message>
    <message>
        <source>自动发送</source>
        <translation>Automatic sending</translation>
    </message>
    <message>
        <source>%1 (不支持, 显示为 %2)</source>
        <translation>%1 (not supported, shown as %2)</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>off</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>on</translation>
    </message>
    <message>
        <source>异常: %1</source>
        <translation>exception: %1</translation>
    </message>
    <message>
        <source>寄存器值 %1 (0x%2)</source>
        <translation>register value %1 (0x%2)</translation>
    </message>
    <message>
        <source>%1 = %2 已写入</source>
        <translation>%1 = %2 written</translation>
    </message>
    <message>
        <source>寄存器 0x%1</source>
        <translation>register 0x%1</translation>
    </message>
    <message>
        <source>读取 %1 个寄存器: %2</source>
        <translation>%1 registers read: %2</translation>
    </message>
    <message>
        <source>未知应答 (%1 字节)</source>
        <translation>unknown answer (%1 bytes)</translation>
    </message>
    <message>
        <source>丢弃: 校验错误 (%1 字节) </source>
        <translation>Dropped: CRC error (%1 bytes) </translation>
    </message>
    <message>
        <source>无应答: %1 (%2, %3 s)</source>
        <translation>No answer: %1 (%2, %3 s)</translation>
    </message>
    <message>
        <source>设置失败: </source>
        <translation>Setting failed: </translation>
    </message>
    <message>
        <source>读取失败: </source>
        <translation>Read failed: </translation>
    </message>
    <message>
        <source> (异常: </source>
        <translation> (exception: </translation>
    </message>
    <message>
        <source>设置未确认: 回应与请求不符 (%1)</source>
        <translation>Setting not confirmed: the answer does not match the request (%1)</translation>
    </message>
    <message>
        <source>设置成功: </source>
        <translation>Set: </translation>
    </message>
    <message>
        <source> (回应与请求不符)</source>
        <translation> (the answer does not match the request)</translation>
    </message>
    <message>
        <source>迟到的应答: %1, 未采用</source>
        <translation>Late answer: %1, not used</translation>
    </message>
    <message>
        <source>自动发送功能</source>
        <translation>Automatic sending</translation>
    </message>
    <message>
        <source>站地址应为 %1 之间的整数。</source>
        <translation>The station address is a whole number from %1.</translation>
    </message>
    <message>
        <source>偏移值的设置范围为 %1。</source>
        <translation>The offset is set from %1.</translation>
    </message>
    <message>
        <source>自动发送时间间隔应为 %1 之间的整数（秒）。</source>
        <translation>The sending interval is a whole number of seconds from %1.</translation>
    </message>
    <message>
        <source>%1 %2 不是 %3 的整数倍 (模块只存到这一位)，未发送。</source>
        <translation>%1 %2 is not a whole multiple of %3 (the module keeps no finer digits); not sent.</translation>
    </message>
    <message>
        <source>无效 (%1)</source>
        <translation>not valid (%1)</translation>
    </message>
    <message>
        <source>%1, 显示为 %2</source>
        <translation>%1, shown as %2</translation>
    </message>
    <message>
        <source>多个模块在应答站地址 0: 请选定一个站地址, 或巡检总线 (工具 → 总线巡检…)</source>
        <translation>several modules answer station 0: address one by its station, or survey the line (Tools → Bus survey…)</translation>
    </message>
    <message>
        <source>未采用: 可能是模块自发的帧, 不作为%1的应答</source>
        <translation>Not taken: possibly a frame the module sent by itself, not taken as the answer to %1</translation>
    </message>
</context>
<context>
    <name>serial</name>
    <message>
        <source>不支持波特率 %1</source>
        <translation>baud rate %1 is not supported</translation>
    </message>
    <message>
        <source>设备已移除</source>
        <translation>device removed</translation>
    </message>
    <message>
        <source>COM%1: 没有对应的设备</source>
        <translation>COM%1: no device stands for this number</translation>
    </message>
    <message>
        <source>%1: 端口已打开</source>
        <translation>%1: the port is already open</translation>
    </message>
    <message>
        <source>%1: 不支持的波特率代码 %2</source>
        <translation>%1: unsupported baud rate code %2</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>write failed</translation>
    </message>
    <message>
        <source>无权限</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>被占用</source>
        <translation>in use</translation>
    </message>
    <message>
        <source>不可用</source>
        <translation>not usable</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>没有访问权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>设备已被打开</source>
        <translation>the device is already open</translation>
    </message>
    <message>
        <source>输入/输出错误</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>设备不支持该操作</source>
        <translation>the device does not support this</translation>
    </message>
    <message>
        <source>操作超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>系统拒绝</source>
        <translation>refused by the system</translation>
    </message>
    <message>
        <source>%1: %2 秒内未能连接到服务器</source>
        <translation>%1: no connection to the server within %2 s</translation>
    </message>
    <message>
        <source>%1: 服务器在 %2 秒内未同意 RFC 2217 串口控制</source>
        <translation>%1: the server did not agree to RFC 2217 COM port control within %2 s</translation>
    </message>
    <message>
        <source>%1: 服务器不接收数据</source>
        <translation>%1: the server takes no data</translation>
    </message>
    <message>
        <source>%1: 服务器不支持 RFC 2217 串口控制</source>
        <translation>%1: the server does not offer RFC 2217 COM port control</translation>
    </message>
    <message>
        <source>%1: 服务器拒绝了波特率 %2 (其串口为 %3)</source>
        <translation>%1: the server refused %2 baud (its port is at %3)</translation>
    </message>
    <message>
        <source>%1: 服务器拒绝了串口设置 %2=%3 (实际为 %4)</source>
        <translation>%1: the server refused the port setting %2=%3 (it set %4)</translation>
    </message>
    <message>
        <source>%1: 连接被拒绝 (该端口上没有服务)</source>
        <translation>%1: connection refused (nothing listens on that port)</translation>
    </message>
    <message>
        <source>%1: 找不到主机 %2</source>
        <translation>%1: unknown host %2</translation>
    </message>
    <message>
        <source>%1: 服务器关闭了连接</source>
        <translation>%1: the server closed the connection</translation>
    </message>
    <message>
        <source>%1: 服务器关闭了连接 (服务器: %2)</source>
        <translation>%1: the server closed the connection (it said: %2)</translation>
    </message>
    <message>
        <source>%1: 无法到达服务器 (%2)</source>
        <translation>%1: server unreachable (%2)</translation>
    </message>
    <message>
        <source>%1: 网络错误 (%2)</source>
        <translation>%1: network error (%2)</translation>
    </message>
    <message>
        <source>%1: 不是串口服务器地址 (tcp://主机:端口 或 rfc2217://主机:端口)</source>
        <translation>%1: not a serial server&apos;s address (tcp://HOST:PORT or rfc2217://HOST:PORT)</translation>
    </message>
    <message>
        <source>%1: 流控制由串口服务器设置</source>
        <translation>%1: flow control is the server&apos;s setting</translation>
    </message>
    <message>
        <source>串口服务器 (RFC 2217): 由本程序设置其串口波特率</source>
        <translation>Serial device server (RFC 2217): the program sets its port&apos;s rate</translation>
    </message>
    <message>
        <source>串口服务器 (TCP): 波特率在服务器上设置</source>
        <translation>Serial device server (raw TCP): the rate is set on the server</translation>
    </message>
    <message>
        <source>KTSETUP_PORTS 第 %1 项</source>
        <translation>KTSETUP_PORTS, entry %1</translation>
    </message>
    <message>
        <source>%1 第 %2 行</source>
        <translation>%1, line %2</translation>
    </message>
    <message>
        <source>应为 编号=设备 (缺少 &quot;=&quot;)</source>
        <translation>not NUMBER=DEVICE (no &quot;=&quot;)</translation>
    </message>
    <message>
        <source>串口编号不是数字</source>
        <translation>the port is not a number</translation>
    </message>
    <message>
        <source>串口编号应为 1~%1</source>
        <translation>the number must be 1 to %1</translation>
    </message>
    <message>
        <source>&quot;=&quot; 后没有设备</source>
        <translation>no device after &quot;=&quot;</translation>
    </message>
    <message>
        <source>编号重复 (已在第 %1 处给出), 使用后者</source>
        <translation>the number was given before (at %1); this later one is used</translation>
    </message>
    <message>
        <source>串口表无效: %1: %2: %3</source>
        <translation>Port map line not valid: %1: %2: %3</translation>
    </message>
    <message>
        <source>不是串口</source>
        <translation>not a serial port</translation>
    </message>
    <message>
        <source>不存在</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>不是串口设备</source>
        <translation>not a serial device</translation>
    </message>
    <message>
        <source>没有访问权限; 设备属于用户组 %1, 执行 sudo usermod -aG %1 $USER 后重新登录</source>
        <translation>permission denied (the device belongs to group %1; run sudo usermod -aG %1 $USER and log in again)</translation>
    </message>
    <message>
        <source>设备被其他程序占用</source>
        <translation>in use by another program</translation>
    </message>
    <message>
        <source>设备被其他程序占用; 占用者: %1</source>
        <translation>in use by %1</translation>
    </message>
    <message>
        <source>设备在 %1 秒内没有响应打开请求, 视为不可用</source>
        <translation>the device did not answer the open within %1 s; taken as unavailable</translation>
    </message>
</context>
</TS>
