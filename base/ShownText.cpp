/*
 * Builds the shown text one scalar at a time, escaping what acts on text and counting shown
 * characters until the limit is reached.
 */
#include "base/ShownText.h"

#include "base/UTF8.h"

namespace ravelmoss {
namespace {

bool actsOnText(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escaped(char32_t c)
{
    switch (c) {
    case U'\n': return "\\n";
    case U'\r': return "\\r";
    case U'\t': return "\\t";
    default: break;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    // Four digits are enough, as nothing actsOnText accepts lies above U+2069.
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[c >> shift & 0xF];
    return out;
}

} // namespace

std::string showable(std::string_view text, std::size_t longest)
{
    std::string shown;
    std::size_t characters = 0;
    bool cut = false;
    forEachScalar(text, [&](char32_t c) {
        // Once cut, the rest is skipped, or a narrower character after a too wide escape would
        // still be added.
        if (cut)
            return;
        std::string form;
        if (actsOnText(c))
            form = escaped(c);
        else
            appendUTF8(form, c);
        // U+202E counts 6, an unescaped character 1 however many bytes it takes.
        const std::size_t width = actsOnText(c) ? form.size() : 1;
        if (characters + width > longest) {
            cut = true;
            return;
        }
        characters += width;
        shown += form;
    });
    if (cut)
        shown += "\u2026";
    return shown;
}

} // namespace ravelmoss
