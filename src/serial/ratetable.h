#pragma once
// The serial rate table: each rate the connection accepts, with the rate code
// that the serial routines take (its position). 56000 and 43000 are
// deliberately absent. A constant: usable before any connection exists.
#include <QString>
#include <array>

namespace kt {

struct RateRow {
    qint32 rate;       // bits per second
    const char *text;  // decimal rate, as the lists show it
    qint16 code;       // code passed to sio_ioctl
};

inline constexpr std::array<RateRow, 20> kRateTable{{
    {50, "50", 0},         {75, "75", 1},         {110, "110", 2},       {134, "134", 3},
    {150, "150", 4},       {300, "300", 5},       {600, "600", 6},       {1200, "1200", 7},
    {1800, "1800", 8},     {2400, "2400", 9},     {4800, "4800", 10},    {7200, "7200", 11},
    {9600, "9600", 12},    {19200, "19200", 13},  {38400, "38400", 14},  {57600, "57600", 15},
    {115200, "115200", 16}, {230400, "230400", 17}, {460800, "460800", 18}, {921600, "921600", 19},
}};

// Code of the row for `rate`; -1 when none matches.
constexpr qint32 LookupBaudCode(qint32 rate)
{
    for (const RateRow &row : kRateTable)
        if (row.rate == rate)
            return row.code;
    return -1;
}

// Bits per second for a rate code of the table; 0 for an unknown code.
constexpr qint32 RateForCode(qint32 code)
{
    for (const RateRow &row : kRateTable)
        if (row.code == code)
            return row.rate;
    return 0;
}

static_assert(LookupBaudCode(9600) == 12 && RateForCode(16) == 115200);
static_assert(LookupBaudCode(56000) == -1 && LookupBaudCode(43000) == -1);

} // namespace kt
