#pragma once
// Helpers shared by the fuzz targets: reading a fuzzer input piece by piece,
// and failing loudly when a property does not hold.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kt::fuzz {

// Reads bytes off the front of the input; past its end every read gives 0,
// so any input, even an empty one, decodes to something.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    size_t remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }

    // Up to n bytes (fewer at the end of the input).
    QByteArray bytes(size_t n)
    {
        const size_t k = n < remaining() ? n : remaining();
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), static_cast<qsizetype>(k));
        m_pos += k;
        return out;
    }

    QByteArray rest() { return bytes(remaining()); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Spaced hex of at most the first 64 bytes, for failure messages.
inline std::string Hex(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const qsizetype n = bytes.size() < 64 ? bytes.size() : 64;
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(bytes.at(i));
        if (i)
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    if (bytes.size() > n)
        out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

[[noreturn]] inline void Fail(const char *file, int line, const char *what, const std::string &detail)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", file, line, what, detail.c_str());
    std::fflush(stderr);
    std::abort();   // libFuzzer reports the abort as a crash and saves the input
}

} // namespace kt::fuzz

// KT_FUZZ_CHECK(condition, detail): detail is a std::string built only when
// the condition fails.
#define KT_FUZZ_CHECK(cond, detail)                                                        \
    do {                                                                                   \
        if (!(cond))                                                                       \
            ::kt::fuzz::Fail(__FILE__, __LINE__, #cond, (detail));                         \
    } while (0)
