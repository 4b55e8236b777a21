#pragma once
// Register values shown in the window's fields exactly as the classic read
// buttons show them, for answers that carry more than one register (the
// search's five-register probe, the read of everything) or that come
// through the request/answer layer instead of the classic reply cycle.
//
// Each value is decoded by the classic reply decoder's own step
// (RegisterFields of the read kind of its register), so a field never shows
// a value differently depending on how it was read.
#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include "protocol/fields.h"
#include "protocol/replies.h"

namespace kt {

// The read kind the classic read button of `address` sets; kReplyWriteEcho
// for an address no button reads (0x0002 and the gaps).
qint32 ReadKindOfRegister(quint16 address);

struct RegisterValue16
{
    quint16 address = 0;
    quint16 value = 0;
};

struct DecodedFields
{
    FieldUpdates fields;
    float LastValue = 0.0f;  // the window's new LastValue
};

// The fields `values` set, in the order given, each decoded as the reply to
// its register's classic read would be. The input type is applied before
// the live value whatever the order, so the live value is scaled by the
// type the same answer reports (as a read of the type followed by a read of
// the live value would). `context` is the window as it is now.
DecodedFields DecodeRegisters(const QVector<RegisterValue16> &values, const ReplyContext &context);

// The values an answer to a function 03 read of `count` registers from
// `first` carries (station, 03, byte count 2n, data, CRC; CRC-checked);
// empty when the frame is not such an answer.
QVector<RegisterValue16> ReadAnswerValues(const QByteArray &answer, quint16 first, quint16 count);

// Merges `later` into `base`: every field `later` sets wins.
void MergeFields(FieldUpdates &base, const FieldUpdates &later);

} // namespace kt
