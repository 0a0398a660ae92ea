#include "base/UTF8.h"

namespace ravelmoss {
namespace {

// The shape of the sequence a lead byte begins: its length and the range its
// second byte must fall in (narrower than 0x80…0xBF where that excludes
// overlong forms, surrogates and code points beyond U+10FFFF); length 0 for
// a byte that begins no sequence.
struct Lead {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Lead leadOf(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return {2};
    if (c == 0xE0)
        return {3, 0xA0, 0xBF};
    if (c == 0xED)
        return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {3};
    if (c == 0xF0)
        return {4, 0x90, 0xBF};
    if (c == 0xF4)
        return {4, 0x80, 0x8F};
    if (c >= 0xF1 && c <= 0xF3)
        return {4};
    return {};
}

// The sequence that starts at `i`: how many bytes belong to it and the
// scalar they make, U+FFFD when they stop short of a whole sequence.
struct Sequence {
    std::size_t length = 1;
    char32_t scalar = 0xFFFD;
    bool whole = false;
};

Sequence sequenceAt(const unsigned char* bytes, std::size_t size, std::size_t i)
{
    const unsigned char c = bytes[i];
    if (c < 0x80)
        return {1, c, true};
    const Lead lead = leadOf(c);
    if (lead.length == 0)
        return {};
    char32_t value = c & (0xFF >> (lead.length + 1));
    std::size_t k = 1;
    for (; k < lead.length && i + k < size; ++k) {
        const unsigned char next = bytes[i + k];
        const unsigned char low = k == 1 ? lead.low : 0x80;
        const unsigned char high = k == 1 ? lead.high : 0xBF;
        if (next < low || next > high)
            break;
        value = value << 6 | (next & 0x3F);
    }
    if (k < lead.length)
        return {k, 0xFFFD, false};
    return {k, value, true};
}

} // namespace

std::size_t wellFormedUTF8Prefix(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const Sequence sequence = sequenceAt(bytes, text.size(), i);
        if (!sequence.whole)
            return i;
        i += sequence.length;
    }
    return text.size();
}

bool isWellFormedUTF8(std::string_view text)
{
    return wellFormedUTF8Prefix(text) == text.size();
}

void forEachScalar(std::string_view text, const std::function<void(char32_t)>& visit)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const Sequence sequence = sequenceAt(bytes, text.size(), i);
        visit(sequence.scalar);
        i += sequence.length;
    }
}

void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string readableText(std::string_view text)
{
    if (isWellFormedUTF8(text))
        return std::string(text);
    std::string readable;
    readable.reserve(text.size() + 8);
    forEachScalar(text, [&](char32_t c) { appendUTF8(readable, c); });
    return readable;
}

} // namespace ravelmoss
