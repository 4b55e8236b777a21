#pragma once
// One Modbus RTU request of the module's two functions, addressed to a
// station: 0 (the module answers it whatever its address) or 1..247 (only
// the module holding that address answers, so many modules can share one
// RS-485 line).
#include <QByteArray>
#include <QMetaType>

#include "codec/modbus.h"

namespace kt::link {

struct Request
{
    quint8 station = 0x00;
    quint8 function = modbus::kReadHolding;
    quint16 address = 0;
    quint16 word = 1;                      // register count (03) or value (06)

    static Request read(quint16 address, quint16 count = 1, quint8 station = 0x00);
    static Request write(quint16 address, quint16 value, quint8 station = 0x00);

    QByteArray frame() const;              // the eight bytes with their CRC
    int answerBytes() const;               // length of the answer it expects
    bool isRead() const { return function == modbus::kReadHolding; }
    // Whether the answers to both look alike: same station, function and
    // register count (reads) or register (writes).
    bool answeredAlike(const Request &other) const;
    bool operator==(const Request &o) const
    {
        return station == o.station && function == o.function && address == o.address && word == o.word;
    }
};

} // namespace kt::link

Q_DECLARE_METATYPE(kt::link::Request)
