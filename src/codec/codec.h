#pragma once
// Modbus RTU frame codec: request text <-> bytes, CRC-16/MODBUS.
//
// CRC-16/MODBUS parameters: width 16, reflected polynomial 0xA001 (0x8005
// unreflected), initial value 0xFFFF, input and output reflected, no final
// XOR. Check value of "123456789" is 0x4B37. On the wire the low byte goes
// first, then the high byte.
#include <QByteArray>
#include <QString>

namespace kt {

// Parses text such as "00 03 00 00 00 01" into bytes. Leading and trailing
// spaces are trimmed, then the text is split at every exact occurrence of
// Delimiter and each piece is read as a hexadecimal byte (upper or lower case).
//
// Malformed input gives an empty frame as a whole: an empty text, an empty
// piece (two delimiters in a row, or a delimiter at either end), a piece that
// is not hexadecimal, or one whose value exceeds FF. The program only ever
// parses texts it built itself from two-digit values; refusing the whole
// text keeps a half-parsed frame from ever reaching the line.
QByteArray GetByteArrForHexString(const QString &inHexString,
                                  const QString &Delimiter = QStringLiteral(" "));

// Two upper-case hex digits per byte, joined by single spaces: "00 03 02 01 2C".
// An empty frame gives the empty text.
QString GetHEXString(const QByteArray &bData);

// CRC over the first Nums bytes of Data (never beyond its end).
void GetCRC(const QByteArray &Data, quint16 Nums, quint8 &crcL, quint8 &crcH);

// True when the last two of the first Nums bytes are the CRC of the bytes
// before them. False for Nums < 3 or Nums beyond the frame's length.
bool CheckCRC(const QByteArray &Data, quint16 Nums);

// Parses a request text and appends its CRC (low byte, then high byte).
// A text that does not parse gives an empty frame: there is nothing to send.
QByteArray CloseRequest(const QString &requestText);

} // namespace kt
