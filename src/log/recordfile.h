#pragma once
// The monitor's record as a text file: UTF-8, a header naming the program
// and the line it watched, then every line of the record with its time.
//
//   # ktsetup 1.0.0 监视记录
//   # 保存时间: 2026-12-31 14:05:00
//   # 串口: COM1 (/dev/ttyUSB0), 波特率: 9600
//   # 行数: 3 (自 2026-12-31 14:03:27.512)
//   14:03:27.512 发送:
//   14:03:27.512 00 03 00 00 00 01 85 DB
//   ...
// A line "# 日期 2027-01-01" goes before the first line of each new day, so
// the times stay readable across midnight.
#include <QDateTime>
#include <QString>

#include "log/monitorrecord.h"

class QIODevice;

namespace kt {

struct RecordHeader
{
    QString program;    // "ktsetup"
    QString version;    // "1.0.0"
    QString port;       // "COM1", or empty when no port is open
    QString device;     // what the port stands for, "/dev/ttyUSB0"
    qint32 rate = 0;    // the PC port's rate; 0 when unknown
    QDateTime saved;    // when the file was written
};

struct RecordSaveResult
{
    bool ok = false;
    qsizetype lines = 0;   // lines of the record written
    QString reason;        // why it failed, for the user: "没有写入权限 (Permission denied)"
};

// Writes the header and the record (decoding lines only when asked) to an
// open device; stops at the first failed write.
RecordSaveResult WriteRecord(QIODevice &out, const MonitorRecord &record,
                             const RecordHeader &header, bool withDecoding);

// Writes the file at `path` whole or not at all (SaveFile): a failure (no
// permission, disk full, a device in the way) leaves an existing file as it
// was.
RecordSaveResult SaveRecord(const QString &path, const MonitorRecord &record,
                            const RecordHeader &header, bool withDecoding);


} // namespace kt
