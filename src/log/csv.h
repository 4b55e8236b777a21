#pragma once
// Tables as CSV, the one way the program writes them (the batch table, the
// trend's export, ktctl watch --csv): UTF-8, fields quoted as RFC 4180 asks
// (a field holding a comma, a quote, CR or LF is put in quotes, its quotes
// doubled), lines ended by LF.
//
// A text cell that a spreadsheet would take as a formula (one beginning
// with =, +, -, @, a tab or a carriage return: "+4~+20MA", "-150MV~+150MV")
// is written with a leading apostrophe, which spreadsheets read as "this is
// text". Numbers are cells of their own kind and are written as they are,
// so -1.5 stays a number.
#include <QByteArray>
#include <QString>
#include <QVector>

namespace kt::csv {

// The byte order mark that spreadsheet programs need to read a file as
// UTF-8 (without it they show Chinese garbled).
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

struct Cell
{
    QString text;
    bool number = false;

    Cell() = default;
    Cell(const QString &t) : text(t) {}            // NOLINT: text is the usual cell
    Cell(const char *t) : text(QString::fromUtf8(t)) {}   // NOLINT
    static Cell Number(const QString &formatted) { Cell c(formatted); c.number = true; return c; }
    static Cell Number(qint64 n) { return Number(QString::number(n)); }
};

// One field as it goes into the file: guarded if it looks like a formula,
// quoted if it must be.
QString Field(const Cell &cell);

// One line, LF included.
QByteArray Line(const QVector<Cell> &cells);

} // namespace kt::csv
