#pragma once
// The serial rate table: each rate the connection accepts, with the rate code
// that the serial routines take. 56000 and 43000 are deliberately absent.
#include <QString>
#include <QVector>

namespace kt {

struct RateRow {
    QString text;   // decimal rate, as the lists show it
    qint16 code;    // code passed to sio_ioctl
};

// Filled once per run by InitSerialTables(); empty before.
const QVector<RateRow> &RateTable();
void InitSerialTables();
bool SerialTablesReady();

// Code of the first row whose text reads as `rate`; -1 when none matches.
qint32 LookupBaudCode(qint32 rate);

// Bits per second for a rate code of the table; 0 for an unknown code.
qint32 RateForCode(qint32 code);

} // namespace kt
