// Fuzzes the Telnet decoder a serial server's bytes go through.
//
// Input: one byte choosing where the stream is cut, then the server's bytes.
//
// Properties:
//  - cut anywhere (or fed byte by byte) the stream decodes to the same data,
//    replies and COM port answers as in one piece;
//  - no answer's value grows past the subnegotiation bound;
//  - the replies are whole negotiations only (IAC, a verb, an option);
//  - any data escaped for the server decodes back to itself, with nothing
//    to reply and no answer.
#include <QByteArray>
#include <QList>

#include "fuzzinput.h"
#include "serial/telnetcodec.h"

namespace {

using kt::fuzz::Hex;
using namespace kt::telnet;

TelnetCodec::Decoded FeedPieces(const QList<QByteArray> &pieces)
{
    TelnetCodec codec;
    codec.start();
    TelnetCodec::Decoded all;
    for (const QByteArray &p : pieces) {
        const TelnetCodec::Decoded d = codec.feed(p);
        all.data += d.data;
        all.reply += d.reply;
        all.answers += d.answers;
    }
    return all;
}

void Same(const TelnetCodec::Decoded &a, const TelnetCodec::Decoded &b, const char *how)
{
    KT_FUZZ_CHECK(a.data == b.data, std::string(how) + ": data " + Hex(a.data) + " vs " + Hex(b.data));
    KT_FUZZ_CHECK(a.reply == b.reply, std::string(how) + ": reply " + Hex(a.reply) + " vs " + Hex(b.reply));
    KT_FUZZ_CHECK(a.answers == b.answers, std::string(how) + ": answers differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kt::fuzz::Input in(data, size);
    const uint8_t cut = in.byte();
    const QByteArray stream = in.bytes(in.remaining());

    const TelnetCodec::Decoded whole = FeedPieces({stream});
    const qsizetype at = stream.isEmpty() ? 0 : cut % (stream.size() + 1);
    Same(whole, FeedPieces({stream.left(at), stream.mid(at)}), "cut in two");
    QList<QByteArray> bytes;
    for (const char c : stream)
        bytes.append(QByteArray(1, c));
    Same(whole, FeedPieces(bytes), "byte by byte");

    for (const ComPortAnswer &a : whole.answers)
        KT_FUZZ_CHECK(a.value.size() <= 256, "answer of " + std::to_string(a.value.size()) + " bytes");
    KT_FUZZ_CHECK(whole.reply.size() % 3 == 0, "reply " + Hex(whole.reply));
    for (qsizetype i = 0; i < whole.reply.size(); i += 3) {
        const auto verb = static_cast<quint8>(whole.reply.at(i + 1));
        KT_FUZZ_CHECK(static_cast<quint8>(whole.reply.at(i)) == kIac && verb >= kWill && verb <= kDont,
                      "reply " + Hex(whole.reply));
    }

    const TelnetCodec::Decoded back = FeedPieces({TelnetCodec::escape(stream)});
    KT_FUZZ_CHECK(back.data == stream, "escaped data came back as " + Hex(back.data));
    KT_FUZZ_CHECK(back.reply.isEmpty() && back.answers.isEmpty(), "escaped data made replies or answers");
    return 0;
}
