/*
 * Fills a list of rates once at run time and searches it both ways, rate to code and code to rate.
 * Until InitSerialTables has run the list is empty, so LookupBaudCode gives -1 and RateForCode 0
 * for any input.
 */
#include "serial/ratetable.h"

namespace kt {

namespace {
QVector<RateRow> &table()
{
    static QVector<RateRow> rows;
    return rows;
}
bool g_filled = false;
} // namespace

const QVector<RateRow> &RateTable() { return table(); }

bool SerialTablesReady() { return g_filled; }

void InitSerialTables()
{
    if (g_filled)
        return;
    static const char *const rates[] = {"50",    "75",    "110",   "134",    "150",
                                        "300",   "600",   "1200",  "1800",   "2400",
                                        "4800",  "7200",  "9600",  "19200",  "38400",
                                        "57600", "115200", "230400", "460800", "921600"};
    QVector<RateRow> &rows = table();
    rows.clear();
    qint16 code = 0;
    // A row's code is its position, so the order of the list is the mapping: "9600" comes
    // thirteenth and gets 12.
    for (const char *r : rates)
        rows.append({QString::fromLatin1(r), code++});
    g_filled = true;
}

qint32 LookupBaudCode(qint32 rate)
{
    for (const RateRow &row : RateTable()) {
        bool ok = false;
        if (row.text.toInt(&ok) == rate && ok)
            return row.code;
    }
    return -1;
}

qint32 RateForCode(qint32 code)
{
    for (const RateRow &row : RateTable())
        if (row.code == code)
            return row.text.toInt();
    return 0;
}

} // namespace kt
