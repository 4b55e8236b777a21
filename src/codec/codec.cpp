/*
 * Turns request text into a frame closed with its CRC, and frames back into text. CloseRequest
 * parses first and hands the bytes to GetCRC, whose two result bytes it appends. CheckCRC
 * recomputes the same sum over a received frame and compares it with the frame's tail. The
 * functions share no state, so they may be called in any order.
 */
#include "codec/codec.h"

#include <QStringList>
#include <algorithm>
#include <cctype>

namespace kt {

QByteArray GetByteArrForHexString(const QString &inHexString, const QString &Delimiter)
{
    // Only spaces are trimmed, as the text's own delimiter may be another
    // whitespace character.
    QString text = inHexString;
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text = text.mid(start, end - start);
    if (text.isEmpty() || Delimiter.isEmpty())
        return {};

    const QStringList pieces = text.split(Delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
    QByteArray frame;
    frame.reserve(pieces.size());
    // One bad piece drops the bytes gathered so far: "00 03 1FF" gives an empty frame, not two
    // bytes.
    for (const QString &piece : pieces) {
        bool ok = false;
        const uint value = piece.toUInt(&ok, 16);
        // toUInt accepts a "0x" prefix and surrounding blanks; a byte piece is
        // hex digits only.
        const bool digitsOnly = !piece.isEmpty() && std::all_of(piece.cbegin(), piece.cend(), [](QChar c) {
            // The range test comes first because isxdigit is defined only for unsigned char values
            // and EOF.
            return c.unicode() < 0x80 && std::isxdigit(c.unicode());
        });
        if (!ok || !digitsOnly || value > 0xFF)
            return {};
        frame.append(static_cast<char>(value));
    }
    return frame;
}

QString GetHEXString(const QByteArray &bData)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    if (bData.isEmpty())
        return out;
    // Five bytes take 14 characters: ten digits and four spaces. The early return keeps an empty
    // frame from asking for -1.
    out.reserve(bData.size() * 3 - 1);
    for (qsizetype i = 0; i < bData.size(); ++i) {
        const auto b = static_cast<quint8>(bData.at(i));
        if (i)
            out.append(QLatin1Char(' '));
        out.append(QLatin1Char(digits[b >> 4]));
        out.append(QLatin1Char(digits[b & 0x0F]));
    }
    return out;
}

void GetCRC(const QByteArray &Data, quint16 Nums, quint8 &crcL, quint8 &crcH)
{
    quint32 crc = 0xFFFF;
    const qsizetype n = qMin<qsizetype>(Nums, Data.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The byte enters at the low end and is shifted out lowest bit first, as the reflected
        // polynomial requires.
        crc ^= static_cast<quint8>(Data.at(i));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : (crc >> 1);
    }
    // crc stays within 16 bits, so remainder and quotient are its low and high bytes: 0x4B37 gives
    // 0x37 and 0x4B.
    crcL = static_cast<quint8>(crc % 256);
    crcH = static_cast<quint8>(crc / 256);
}

bool CheckCRC(const QByteArray &Data, quint16 Nums)
{
    // These bounds also keep both at() calls below inside the frame.
    if (Nums < 3 || Nums > Data.size())
        return false;
    quint8 lo = 0, hi = 0;
    GetCRC(Data, static_cast<quint16>(Nums - 2), lo, hi);
    return lo == static_cast<quint8>(Data.at(Nums - 2))
        && hi == static_cast<quint8>(Data.at(Nums - 1));
}

QByteArray CloseRequest(const QString &requestText)
{
    QByteArray frame = GetByteArrForHexString(requestText, QStringLiteral(" "));
    if (frame.isEmpty())
        return frame;
    quint8 lo = 0, hi = 0;
    GetCRC(frame, static_cast<quint16>(frame.size()), lo, hi);
    frame.append(static_cast<char>(lo));
    frame.append(static_cast<char>(hi));
    return frame;
}

} // namespace kt
