#include "core/model/Timecode.h"

#include "core/model/FrameMath.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace ravelmoss {

namespace {

std::int64_t sanitizedFPS(std::int64_t fps)
{
    return std::max<std::int64_t>(fps, 1);
}

// Tabs and the Unicode space separators; line breaks are not trimmed.
bool isTrimmedSpace(UChar32 c)
{
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

std::string_view trimmed(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTrimmedSpace(c))
            break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isTrimmedSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isSeparator(char c)
{
    return c == ':' || c == '.' || c == ';' || c == ',' || c == ' ';
}

// A field of ASCII digits as a number, or absent when it does not fit 64 bits.
std::optional<std::int64_t> fieldValue(std::string_view digits)
{
    std::int64_t value = 0;
    for (char c : digits) {
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    return value;
}

std::string padded(std::int64_t value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

} // namespace

Time Timecode::time(std::int64_t frame, std::int64_t fps)
{
    if (fps < 1 || fps > std::numeric_limits<std::int32_t>::max())
        return Time::invalid();
    return Time(frame, static_cast<std::int32_t>(fps));
}

std::int64_t Timecode::frameIndex(const Time& time, std::int64_t fps)
{
    if (!time.isNumeric())
        return 0;
    return flooredFrames(time.seconds() * static_cast<double>(sanitizedFPS(fps)) + 1e-6);
}

std::int64_t Timecode::roundedFrame(const Time& time, std::int64_t fps)
{
    if (!time.isNumeric())
        return 0;
    return roundedFrames(time.seconds() * static_cast<double>(sanitizedFPS(fps)));
}

int Timecode::frameDigits(std::int64_t fps)
{
    std::int64_t largest = std::max<std::int64_t>(fps - 1, 0);
    int digits = 1;
    while (largest >= 10) {
        largest /= 10;
        ++digits;
    }
    return std::max(digits, 2);
}

std::string Timecode::string(std::int64_t frame, std::int64_t fps)
{
    fps = sanitizedFPS(fps);
    const std::int64_t f = std::max<std::int64_t>(frame, 0);
    const std::int64_t totalSeconds = f / fps;
    const std::int64_t frames = f - totalSeconds * fps;
    const std::int64_t seconds = totalSeconds % 60;
    const std::int64_t minutes = (totalSeconds / 60) % 60;
    const std::int64_t hours = totalSeconds / 3600;
    std::string text;
    if (totalSeconds >= 3600)
        text = std::to_string(hours) + ":";
    text += padded(minutes, 2) + ":" + padded(seconds, 2) + ":" + padded(frames, frameDigits(fps));
    return text;
}

std::optional<std::int64_t> Timecode::parse(std::string_view text, std::int64_t fps)
{
    fps = sanitizedFPS(fps);
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const std::string_view rest = trimmed(text);
    if (rest.empty())
        return std::nullopt;

    std::vector<std::string_view> fields;
    std::size_t fieldStart = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || isSeparator(rest[i])) {
            fields.push_back(rest.substr(fieldStart, i - fieldStart));
            fieldStart = i + 1;
        }
    }
    for (std::string_view field : fields) {
        if (field.empty())
            return std::nullopt;
        for (char c : field)
            if (c < '0' || c > '9')
                return std::nullopt;
    }

    // A lone number is cut from the right: the frames, then two digits each.
    if (fields.size() == 1) {
        const std::string_view number = fields.front();
        fields.clear();
        std::size_t end = number.size();
        std::size_t groupSize = static_cast<std::size_t>(frameDigits(fps));
        while (end > 0) {
            const std::size_t begin = end > groupSize ? end - groupSize : 0;
            fields.insert(fields.begin(), number.substr(begin, end - begin));
            end = begin;
            groupSize = 2;
            if (fields.size() > 4)
                return std::nullopt;
        }
    }
    if (fields.size() > 4)
        return std::nullopt;

    std::int64_t parts[4] = {0, 0, 0, 0}; // hours, minutes, seconds, frames
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto value = fieldValue(fields[fields.size() - 1 - i]);
        if (!value)
            return std::nullopt;
        parts[3 - i] = *value;
    }
    std::int64_t total = parts[0];
    if (__builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, parts[1], &total)
        || __builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, parts[2], &total)
        || __builtin_mul_overflow(total, fps, &total) || __builtin_add_overflow(total, parts[3], &total))
        return std::nullopt;
    return total;
}

std::string Timecode::secondsLabel(std::int64_t frames, std::int64_t fps)
{
    const double x = static_cast<double>(frames) / static_cast<double>(sanitizedFPS(fps));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, x == std::floor(x) ? "%.0fs" : "%.1fs", x);
    return buffer;
}

} // namespace ravelmoss
