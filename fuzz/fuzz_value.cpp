// Fuzzes the parser of values as a user writes them (ktctl write, files).
//
// Input: one byte choosing the register, then the text as UTF-8.
//
// Properties:
//  - a value it accepts is one the module defines (in range, a position of
//    its lists, never 43000, a whole number of tenths for the offset);
//  - the accepted value written as a user writes it parses back to the
//    same register value;
//  - a value it refuses says why, naming the register;
//  - a reading is never accepted.
#include <QByteArray>
#include <QString>

#include "fuzzinput.h"
#include "protocol/registers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kt::fuzz::Input in(data, size);
    const kt::RegisterInfo &r = kt::kRegisters[in.byte() % kt::kRegisters.size()];
    const QByteArray raw = in.rest();
    const QString text = QString::fromUtf8(raw);
    const kt::ParsedValue v = kt::ParseValue(r, text);
    const std::string what = std::string(r.name) + " \"" + raw.toStdString() + "\"";
    if (!v.raw) {
        KT_FUZZ_CHECK(v.error.startsWith(QString::fromUtf8(r.name) + QLatin1Char(':')), what + ": " + v.error.toStdString());
        return 0;
    }
    KT_FUZZ_CHECK(r.writable, what + " accepted for a reading");
    KT_FUZZ_CHECK(kt::IsDefinedValue(r, *v.raw), what + " -> " + std::to_string(*v.raw));
    const QString written = kt::SettingText(r, *v.raw);
    const kt::ParsedValue back = kt::ParseValue(r, written);
    KT_FUZZ_CHECK(back.raw && *back.raw == *v.raw,
                  what + " -> " + std::to_string(*v.raw) + " -> \"" + written.toStdString() + "\"");
    return 0;
}
