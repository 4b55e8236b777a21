/*
 * Turns an answer carrying several registers into updates for the window's fields.
 * ReadAnswerValues checks the frame and pairs each data word with its address, DecodeRegisters
 * maps an address to a reply kind and decodes the word through RegisterFields, and MergeFields
 * gathers the partial results into one set. No state is kept between calls.
 */
#include "protocol/registerfields.h"

#include "codec/codec.h"
#include "codec/modbus.h"
#include "protocol/registers.h"
#include "protocol/replykind.h"

namespace kt {

qint32 ReadKindOfRegister(quint16 address)
{
    switch (address) {
    case reg::kLive: return kReplyLiveValue;
    case reg::kStation: return kReplyStationAddress;
    case reg::kBaud: return kReplyModuleBaud;
    case reg::kOffset: return kReplyZeroOffset;
    case reg::kTemperature: return kReplyDeviceTemp;
    case reg::kInput: return kReplyInputType;
    case reg::kAutoSend: return kReplyAutoSendState;
    case reg::kInterval: return kReplyAutoSendInterval;
    case reg::kProtocol: return kReplyAutoSendProtocol;
    default: return kReplyWriteEcho;
    }
}

void MergeFields(FieldUpdates &base, const FieldUpdates &later)
{
    if (later.CH1) base.CH1 = later.CH1;
    if (later.device) base.device = later.device;
    if (later.fhGPRSaddr) base.fhGPRSaddr = later.fhGPRSaddr;
    if (later.just1) base.just1 = later.just1;
    if (later.SNEDTIME) base.SNEDTIME = later.SNEDTIME;
    if (later.bt) base.bt = later.bt;
    if (later.sensor) base.sensor = later.sensor;
    if (later.Frame3) base.Frame3 = later.Frame3;
    if (later.protocol) base.protocol = later.protocol;
    if (later.autosenden) base.autosenden = later.autosenden;
}

DecodedFields DecodeRegisters(const QVector<RegisterValue16> &values, const ReplyContext &context)
{
    DecodedFields out;
    out.LastValue = context.LastValue;
    ReplyContext ctx = context;
    auto decode = [&](const RegisterValue16 &v) {
        const qint32 kind = ReadKindOfRegister(v.address);
        if (kind == kReplyWriteEcho)
            return;
        // LastValue is handed on by reference, so when an answer holds both live value and offset,
        // the one decoded later remains in it.
        const FieldUpdates f = RegisterFields(kind, quint8(v.value >> 8), quint8(v.value & 0xFF), ctx, out.LastValue);
        MergeFields(out.fields, f);
        if (f.sensor)
            ctx.sensor = *f.sensor;
    };
    // The type must reach ctx first: a live value of 250 reads "2.50" under type 8 but "25.0"
    // under a stale type 0.
    for (const RegisterValue16 &v : values)
        if (v.address == reg::kInput)
            decode(v);
    for (const RegisterValue16 &v : values)
        if (v.address != reg::kInput)
            decode(v);
    return out;
}

QVector<RegisterValue16> ReadAnswerValues(const QByteArray &answer, quint16 first, quint16 count)
{
    const int length = modbus::readAnswerBytes(count);
    // The size test precedes the at() calls, so a short frame is rejected before its bytes are
    // indexed.
    if (count == 0 || answer.size() != length || quint8(answer.at(1)) != modbus::kReadHolding
        || quint8(answer.at(2)) != 2 * count || !CheckCRC(answer, quint16(length)))
        return {};
    QVector<RegisterValue16> values;
    // Words are high byte first after three header bytes: with first 0, register 3 comes from
    // bytes 9 and 10.
    for (int i = 0; i < count; ++i)
        values.append({quint16(first + i),
                       quint16(quint8(answer.at(3 + 2 * i)) << 8 | quint8(answer.at(4 + 2 * i)))});
    return values;
}

} // namespace kt
