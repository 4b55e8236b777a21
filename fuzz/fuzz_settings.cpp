// Fuzzes the module settings file reader.
//
// Input: the file's bytes.
//
// Properties:
//  - the reader never crashes, whatever the bytes;
//  - a file it takes holds only settings (no readings), each once, in
//    table order, each a value the module defines;
//  - such a file written again and read back gives the same settings with
//    no problem (the writer and the reader agree);
//  - a file it refuses names at least one problem, and each problem can be
//    described.
#include <QByteArray>
#include <QString>

#include "fuzzinput.h"
#include "protocol/moduleconfig.h"

namespace {

std::string Names(const QVector<kt::Setting> &settings)
{
    std::string out;
    for (const kt::Setting &s : settings)
        out += std::string(s.reg->name) + "=" + std::to_string(s.raw) + " ";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const kt::ConfigRead read = kt::ReadModuleConfig(bytes);
    for (const kt::ConfigProblem &p : read.problems + read.notes)
        KT_FUZZ_CHECK(!kt::DescribeProblem(p).isEmpty(), kt::fuzz::Hex(bytes));
    if (!read.ok())
        return 0;
    const QVector<kt::Setting> &settings = read.config.settings;
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const kt::Setting &s = settings.at(i);
        KT_FUZZ_CHECK(s.reg && s.reg->writable, Names(settings));
        KT_FUZZ_CHECK(kt::IsDefinedValue(*s.reg, s.raw), Names(settings));
        KT_FUZZ_CHECK(i == 0 || settings.at(i - 1).reg < s.reg, "not in table order, or twice: " + Names(settings));
    }
    const QByteArray again = kt::WriteModuleConfig(read.config);
    const kt::ConfigRead back = kt::ReadModuleConfig(again);
    KT_FUZZ_CHECK(back.ok(), again.toStdString());
    KT_FUZZ_CHECK(back.config.settings.size() == settings.size(), Names(back.config.settings) + "/ " + Names(settings));
    for (qsizetype i = 0; i < settings.size(); ++i)
        KT_FUZZ_CHECK(back.config.settings.at(i).reg == settings.at(i).reg && back.config.settings.at(i).raw == settings.at(i).raw,
                      Names(back.config.settings) + "/ " + Names(settings));
    return 0;
}
