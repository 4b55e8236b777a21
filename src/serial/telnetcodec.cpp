/*
 * Splits a server's telnet stream into line data, negotiation replies and COM port answers, and
 * builds the bytes for the other direction. feed passes each byte through a state machine whose
 * state, pending verb and partial subnegotiation are members, so a sequence may be cut anywhere
 * between two calls. Option verbs go to negotiate and finished subnegotiations to
 * endSubnegotiation, which add to the result of the same feed. start comes before the first feed,
 * since negotiate treats the server's consent differently once an option was asked for. The
 * command builders are static and leave that state alone.
 */
#include "serial/telnetcodec.h"

namespace kt::telnet {

namespace {
// No COM port control message is longer than a few bytes; a server that
// never ends its subnegotiation must not grow the buffer without bound.
constexpr int kMaxSubnegotiation = 256;

char byte(quint8 b) { return static_cast<char>(b); }
} // namespace

quint32 ComPortAnswer::number() const
{
    // Bytes 00 00 25 80 give 0x2580, so 9600. The cast keeps a byte from 0x80 up from being
    // sign-extended over the higher bits. An empty value gives 0, and of more than four bytes the
    // last four count.
    quint32 n = 0;
    for (const char c : value)
        n = (n << 8) | static_cast<quint8>(c);
    return n;
}

QByteArray TelnetCodec::negotiation(quint8 verb, quint8 option)
{
    QByteArray b;
    b.append(byte(kIac)).append(byte(verb)).append(byte(option));
    return b;
}

QByteArray TelnetCodec::start()
{
    // Asked makes negotiate take the server's DO or WILL as a confirmation and stay silent; from
    // Unasked it would send the same request a second time.
    m_comPort = m_usBinary = m_himBinary = m_usSga = m_himSga = State::Asked;
    return negotiation(kWill, kOptComPort) + negotiation(kWill, kOptBinary) + negotiation(kDo, kOptBinary)
         + negotiation(kWill, kOptSga) + negotiation(kDo, kOptSga);
}

QByteArray TelnetCodec::escape(const QByteArray &data)
{
    if (!data.contains(byte(kIac)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out.append(c);
        if (static_cast<quint8>(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray TelnetCodec::comPortCommand(quint8 command, const QByteArray &value)
{
    QByteArray b;
    b.append(byte(kIac)).append(byte(kSb)).append(byte(kOptComPort)).append(byte(command));
    // Only the value is escaped: the IACs that frame the message must stay single, or the server
    // would read them as data.
    b.append(escape(value));
    b.append(byte(kIac)).append(byte(kSe));
    return b;
}

QByteArray TelnetCodec::setBaudRate(quint32 rate)
{
    QByteArray v;
    // Most significant byte first, as number() reads it back.
    v.append(byte(quint8(rate >> 24))).append(byte(quint8(rate >> 16))).append(byte(quint8(rate >> 8))).append(byte(quint8(rate)));
    return comPortCommand(cpc::kSetBaudRate, v);
}

QByteArray TelnetCodec::setDataSize(quint8 bits) { return comPortCommand(cpc::kSetDataSize, QByteArray(1, byte(bits))); }
QByteArray TelnetCodec::setParity(quint8 parity) { return comPortCommand(cpc::kSetParity, QByteArray(1, byte(parity))); }
QByteArray TelnetCodec::setStopSize(quint8 stop) { return comPortCommand(cpc::kSetStopSize, QByteArray(1, byte(stop))); }
QByteArray TelnetCodec::purgeData(quint8 which) { return comPortCommand(cpc::kPurgeData, QByteArray(1, byte(which))); }

// A small form of the "Q method" (RFC 1143): an answer is sent only when a
// side's state changes, never to the confirmation of what we asked, so two
// ends cannot answer each other forever.
void TelnetCodec::negotiate(quint8 verb, quint8 option, QByteArray &reply)
{
    // A null pointer means the option is not supported on that side and gets refused. COM port
    // control has only our side, so a server's WILL 44 is answered with DONT.
    State *us = option == kOptComPort ? &m_comPort
              : option == kOptBinary  ? &m_usBinary
              : option == kOptSga     ? &m_usSga
                                      : nullptr;
    State *him = option == kOptBinary ? &m_himBinary : option == kOptSga ? &m_himSga : nullptr;
    switch (verb) {
    case kDo:
        if (!us) {
            reply += negotiation(kWont, option);
        } else if (*us != State::Yes) {
            if (*us != State::Asked)
                reply += negotiation(kWill, option);
            *us = State::Yes;
        }
        break;
    case kDont:
        if (us) {
            // A DONT that meets Asked is the refusal of our offer and needs no answer; only
            // leaving Yes is acknowledged.
            if (*us == State::Yes)
                reply += negotiation(kWont, option);
            *us = State::No;
        }
        break;
    case kWill:
        if (!him) {
            reply += negotiation(kDont, option);
        } else if (*him != State::Yes) {
            if (*him != State::Asked)
                reply += negotiation(kDo, option);
            *him = State::Yes;
        }
        break;
    case kWont:
        if (him) {
            if (*him == State::Yes)
                reply += negotiation(kDont, option);
            *him = State::No;
        }
        break;
    default:
        break;
    }
}

void TelnetCodec::endSubnegotiation(Decoded &out)
{
    // IAC SB 44 <command> <value...> IAC SE; the server's own commands are
    // the client's plus 100. Other options' subnegotiations are dropped.
    if (m_sb.size() >= 2 && static_cast<quint8>(m_sb.at(0)) == kOptComPort) {
        const auto command = static_cast<quint8>(m_sb.at(1));
        // 101 becomes 1, the answer to SET-BAUDRATE. Codes up to 100 are dropped, which also keeps
        // the subtraction from wrapping.
        if (command > cpc::kServerOffset)
            out.answers.append({static_cast<quint8>(command - cpc::kServerOffset), m_sb.mid(2)});
    }
    m_sb.clear();
}

TelnetCodec::Decoded TelnetCodec::feed(const QByteArray &in)
{
    Decoded out;
    out.data.reserve(in.size());
    for (const char c : in) {
        const auto b = static_cast<quint8>(c);
        switch (m_parse) {
        case Parse::Data:
            if (b == kIac)
                m_parse = Parse::Iac;
            else
                out.data.append(c);
            break;
        case Parse::Iac:
            if (b == kIac) {
                out.data.append(c);
                m_parse = Parse::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                m_verb = b;
                m_parse = Parse::Verb;
            } else if (b == kSb) {
                m_sb.clear();
                m_parse = Parse::Sb;
            } else {
                m_parse = Parse::Data;   // NOP, GA and the like: nothing to do
            }
            break;
        case Parse::Verb:
            negotiate(m_verb, b, out.reply);
            m_parse = Parse::Data;
            break;
        case Parse::Sb:
            if (b == kIac)
                m_parse = Parse::SbIac;
            else if (m_sb.size() < kMaxSubnegotiation)
                m_sb.append(c);
            break;
        case Parse::SbIac:
            if (b == kIac) {
                if (m_sb.size() < kMaxSubnegotiation)
                    m_sb.append(c);
                m_parse = Parse::Sb;
            } else {
                // IAC SE, or a malformed end: either way the subnegotiation is over.
                endSubnegotiation(out);
                m_parse = Parse::Data;
            }
            break;
        }
    }
    return out;
}

} // namespace kt::telnet
