/*
 * Splits a network port name into kind, host and port number with one anchored pattern, next to a
 * looser prefix test that malformed names pass too.
 */
#include "serial/netport.h"

#include <QRegularExpression>

namespace kt {

bool LooksLikeNetPort(const QString &name)
{
    const QString n = name.trimmed();
    return n.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)
        || n.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive);
}

NetPort ParseNetPort(const QString &name)
{
    static const QRegularExpression form(
        QStringLiteral("^(tcp|rfc2217)://(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+)):(\\d{1,5})/?$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(name.trimmed());
    NetPort p;
    if (!m.hasMatch())
        return p;
    const int port = m.captured(4).toInt();
    if (port < 1 || port > 65535)
        return p;
    p.kind = m.captured(1).compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0 ? NetPort::RawTcp : NetPort::Rfc2217;
    p.host = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
    p.port = static_cast<quint16>(port);
    return p;
}

} // namespace kt
