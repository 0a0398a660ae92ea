/*
 * Splits UTF-8 text into user-perceived characters by turning it into UTF-16, finding where each
 * character starts, and rebuilding the scalars between one start and the next.
 */
#include "core/render/internal/TextCharacters.h"

#include "platform/draw/TextSegmentation.h"

namespace ravelmoss::render {

std::vector<std::u32string> userCharacters(std::string_view text)
{
    const std::u16string utf16 = draw::toUTF16(text);
    const draw::TextSegments segments = draw::segmentText(utf16);
    std::vector<std::u32string> out;
    out.reserve(std::size_t(segments.characterCount()));
    for (int i = 0; i < segments.characterCount(); ++i) {
        std::u32string scalars;
        const auto begin = std::size_t(segments.characterStarts[std::size_t(i)]);
        const auto end = std::size_t(segments.characterStarts[std::size_t(i) + 1]);
        for (std::size_t j = begin; j < end; ++j) {
            char32_t c = utf16[j];
            if (c >= 0xD800 && c < 0xDC00 && j + 1 < end) {
                // A surrogate pair becomes one scalar: D83D DE00 gives 10000 + F400 + 200 = 1F600,
                // and the extra step skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(utf16[j + 1]) - 0xDC00);
                ++j;
            }
            scalars.push_back(c);
        }
        out.push_back(std::move(scalars));
    }
    return out;
}

} // namespace ravelmoss::render
