/*
 * Each cell is guarded against formulas first and quoted second, so the apostrophe lands inside
 * the quotes; a line joins the finished fields.
 */
#include "log/csv.h"

namespace kt::csv {

namespace {

bool LooksLikeFormula(const QString &s)
{
    if (s.isEmpty())
        return false;
    switch (s.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

bool NeedsQuotes(const QString &s)
{
    // A tab alone needs no quotes, only the apostrophe when it leads.
    for (const QChar c : s)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return true;
    return false;
}

} // namespace

QString Field(const Cell &cell)
{
    QString s = cell.text;
    if (!cell.number && LooksLikeFormula(s))
        s.prepend(QLatin1Char('\''));
    if (!NeedsQuotes(s))
        return s;
    // Inner quotes are doubled before the outer pair goes on, or that pair would double too:
    // =A,"b" ends as "'=A,""b""".
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QByteArray Line(const QVector<Cell> &cells)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Empty cells keep their comma, so columns stay aligned.
        if (i > 0)
            line += QLatin1Char(',');
        line += Field(cells.at(i));
    }
    line += QLatin1Char('\n');
    return line.toUtf8();
}

} // namespace kt::csv
