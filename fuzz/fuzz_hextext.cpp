// Fuzzes the request text parser and the hex formatter.
//
// Input: one byte choosing the delimiter, then the text as UTF-8 (invalid
// sequences become replacement characters, as QString::fromUtf8 makes them).
// The whole input is also taken as a frame for the formatter.
//
// Properties:
//  - the parser accepts exactly the texts a plain reference reading accepts
//    (spaces trimmed, split at every delimiter, each piece ASCII hex digits
//    worth at most FF) and refuses everything else as an empty frame;
//  - whatever it parsed formats to two upper-case digits a byte, single
//    spaces, and that text (or the same bytes joined by the delimiter)
//    parses back to the same bytes;
//  - any frame formats to a text that parses back to it;
//  - CloseRequest is the parsed frame with its CRC, and passes CheckCRC.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

#include "codec/codec.h"
#include "fuzzinput.h"

namespace {

using kt::fuzz::Hex;

std::string Text(const QString &s) { return s.toUtf8().toStdString(); }

bool IsHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

int HexValue(char16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return u - 'A' + 10;
}

// One piece read as a byte: -1 unless it is all ASCII hex digits and worth
// at most FF (leading zeros allowed).
int ReferencePiece(const QString &piece)
{
    if (piece.isEmpty())
        return -1;
    int value = 0;
    for (QChar c : piece) {
        if (!IsHexDigit(c))
            return -1;
        value = value * 16 + HexValue(c.unicode());
        if (value > 0xFF)
            return -1;
    }
    return value;
}

// The parser's contract, written out plainly and independently of it.
QByteArray ReferenceParse(const QString &text, const QString &delimiter)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char(' '))
        --end;
    if (start == end || delimiter.isEmpty())
        return {};

    QByteArray out;
    qsizetype pieceStart = start;
    qsizetype i = start;
    const qsizetype d = delimiter.size();
    auto takePiece = [&](qsizetype pieceEnd) {
        const int v = ReferencePiece(text.mid(pieceStart, pieceEnd - pieceStart));
        if (v < 0)
            return false;
        out.append(static_cast<char>(v));
        return true;
    };
    while (i + d <= end) {
        bool match = true;
        for (qsizetype k = 0; k < d && match; ++k)
            match = text.at(i + k) == delimiter.at(k);
        if (match) {
            if (!takePiece(i))
                return {};
            i += d;
            pieceStart = i;
        } else {
            ++i;
        }
    }
    if (!takePiece(end))
        return {};
    return out;
}

// Two upper-case digits a byte, one space between bytes.
bool WellFormatted(const QString &hex, const QByteArray &frame)
{
    if (frame.isEmpty())
        return hex.isEmpty();
    if (hex.size() != frame.size() * 3 - 1)
        return false;
    static const char digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const auto b = static_cast<uint8_t>(frame.at(i));
        if (hex.at(3 * i) != QLatin1Char(digits[b >> 4])
            || hex.at(3 * i + 1) != QLatin1Char(digits[b & 0x0F]))
            return false;
        if (i + 1 < frame.size() && hex.at(3 * i + 2) != QLatin1Char(' '))
            return false;
    }
    return true;
}

// Delimiters worth trying: the program's own, other plausible ones, ones that
// clash with hex digits or with the trimmed spaces, and none at all.
const std::array<QString, 12> kDelimiters = {
    QStringLiteral(" "),  QStringLiteral(","),  QStringLiteral(", "), QStringLiteral("  "),
    QStringLiteral("-"),  QStringLiteral(":"),  QStringLiteral("\t"), QStringLiteral("0"),
    QStringLiteral("A"),  QStringLiteral(" 0"), QStringLiteral("空"), QString(),
};

bool HasHexDigit(const QString &s)
{
    for (QChar c : s)
        if (IsHexDigit(c))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kt::fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    QString delimiter;
    if (choice < kDelimiters.size())
        delimiter = kDelimiters[choice];
    else   // one to three bytes of the input itself
        delimiter = QString::fromUtf8(in.bytes(choice % 3 + 1));
    const QByteArray raw = in.rest();
    const QString text = QString::fromUtf8(raw);

    // Parsing accepts exactly what the reference accepts.
    const QByteArray parsed = kt::GetByteArrForHexString(text, delimiter);
    const QByteArray expected = ReferenceParse(text, delimiter);
    KT_FUZZ_CHECK(parsed == expected,
                  "text \"" + Text(text) + "\" delimiter \"" + Text(delimiter) + "\": parsed ["
                      + Hex(parsed) + "], expected [" + Hex(expected) + "]");

    if (!parsed.isEmpty()) {
        // What was parsed formats and parses back.
        const QString hex = kt::GetHEXString(parsed);
        KT_FUZZ_CHECK(WellFormatted(hex, parsed), "formatted \"" + Text(hex) + "\"");
        KT_FUZZ_CHECK(kt::GetByteArrForHexString(hex) == parsed,
                      "\"" + Text(hex) + "\" does not parse back to [" + Hex(parsed) + "]");
        // Joined by the same delimiter it parses back too, unless the
        // delimiter itself holds hex digits (then the pieces run together).
        if (!delimiter.isEmpty() && !HasHexDigit(delimiter)) {
            const QString joined = hex.split(QLatin1Char(' ')).join(delimiter);
            KT_FUZZ_CHECK(kt::GetByteArrForHexString(joined, delimiter) == parsed,
                          "\"" + Text(joined) + "\" with delimiter \"" + Text(delimiter) + "\"");
        }
    }

    // Any frame formats to a text that parses back to it.
    const QString rawHex = kt::GetHEXString(raw);
    KT_FUZZ_CHECK(WellFormatted(rawHex, raw), "formatted [" + Hex(raw) + "]");
    if (!raw.isEmpty())
        KT_FUZZ_CHECK(kt::GetByteArrForHexString(rawHex) == raw,
                      "frame [" + Hex(raw) + "] does not survive its text");

    // Closing a request: the space-delimited parse plus its CRC, or nothing.
    const QByteArray closed = kt::CloseRequest(text);
    const QByteArray request = kt::GetByteArrForHexString(text, QStringLiteral(" "));
    if (request.isEmpty()) {
        KT_FUZZ_CHECK(closed.isEmpty(), "closed [" + Hex(closed) + "] from a refused text");
    } else {
        KT_FUZZ_CHECK(closed.size() == request.size() + 2 && closed.startsWith(request),
                      "closed [" + Hex(closed) + "] from [" + Hex(request) + "]");
        // A 16-bit count covers every frame of the module, and every text
        // within the fuzzer's input length.
        if (closed.size() <= 0xFFFF)
            KT_FUZZ_CHECK(kt::CheckCRC(closed, static_cast<quint16>(closed.size())),
                          "closed [" + Hex(closed) + "] fails its own check");
    }
    return 0;
}
