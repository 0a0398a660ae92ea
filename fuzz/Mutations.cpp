/*
 * Makes one damaged copy of a clean media file for a given seed and index, with a record of what
 * was done to it. mutate() picks a weighted mutator that suits the container and hands it a
 * Context, which carries the clean file's layout, the random generator and the mutant being built.
 * A mutator edits the mutant's bytes and fills in its recipe and timing, or returns false, and
 * mutate() then starts again from clean bytes. Layout offsets describe the clean file, so they
 * hold only for bytes ahead of any insertion or removal. Several mutators recompute the checksums
 * they upset, so that a checksum test alone doesn't turn the damage away.
 */
#include "Mutations.h"

#include "Checksums.h"

#include "base/SplitMix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace ravelmoss::mediafuzz {

namespace {

// Folds the bytes in one by one, xor first and multiply after, wrapping at 64 bits. mutate() mixes
// the result into the seed, so changing either constant would change the mutants a given seed
// produces.
std::uint64_t nameHash(const std::string& name)
{
    std::uint64_t h = 1469598103934665603ull;
    // Read as unsigned char so that bytes above 127 are not sign-extended, which would make the
    // hash depend on the platform's char.
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Formats printf-style into a fixed buffer. Arguments go through C varargs, so a std::string must
// be passed as c_str(), and each type must match its conversion.
std::string text(const char* pattern, auto... values)
{
    // snprintf cuts the result at 255 characters and still terminates it. Callers append parts of
    // variable length with + outside this call, where the limit doesn't apply.
    char out[256];
    std::snprintf(out, sizeof out, pattern, values...);
    return out;
}

// The state of one mutate() call. The first three members are references, so what they name must
// outlive the Context; the generator runs on from one attempt to the next while the mutant is
// replaced.
struct Context {
    const Format& format;
    const Layout& layout;
    const std::vector<Link>& links;
    std::mt19937_64 random;
    Mutant mutant;

    // Gives 0 to n - 1, and 0 for n == 0 without drawing from the generator. A zero result is
    // therefore no proof that index 0 exists: callers check for emptiness themselves where it
    // matters.
    std::size_t below(std::size_t n) { return n ? std::size_t(random() % n) : 0; }
    bool chance(int percent) { return int(random() % 100) < percent; }
    // Picks evenly among the entries, so a value listed three times is three times as likely. The
    // whole list is built before the pick, so random draws inside it happen whether or not their
    // entry is chosen.
    template <typename T>
    T oneOf(std::initializer_list<T> list) { return *(list.begin() + below(list.size())); }
    // A span of sound from the middle half of the source.
    std::size_t middleSound(std::size_t count = 1)
    {
        const std::size_t n = layout.sound.size();
        // Too few spans to leave a margin, so the run starts at 0. With a large count the run may
        // not fit at all, which is why callers with count above 1 test first + count against the
        // number of spans.
        if (n <= count + 1)
            return 0;
        // With 100 spans and count 1 the result lies in 25 to 74; with count 60 the run must end
        // by 100, so it lies in 25 to 39. The max keeps the range at least one wide: 120 spans and
        // count 100 give 30, a run that doesn't fit and that the caller turns down.
        const std::size_t from = n / 4, to = std::max(from + 1, std::min(n - count, n * 3 / 4));
        return from + below(to - from);
    }
    // Records the time interval the damage covers, from the start of span `first` to the end of
    // the last of `count` spans, cut off at the final span. The count must be at least 1. It looks
    // only at the clean layout, so it may be called after the bytes have moved.
    void damage(Timing timing, std::size_t first, std::size_t count)
    {
        mutant.timing = timing;
        mutant.damageStart = layout.sound[first].start;
        mutant.damageEnd = layout.sound[std::min(layout.sound.size() - 1, first + count - 1)].end;
    }
    Bytes& bytes() { return mutant.bytes; }
};

// ADTS and MP3 frames carry no timestamps, so a reader has to add up frame durations. Once a frame
// is lost or its header is unreadable, the times after it are no longer given by the file.
bool statesNoTimes(Container c)
{
    return c == Container::adts || c == Container::mp3;
}

// Bytes a packet of the container keeps when its sound is zeroed: the
// framing the demuxer finds it by.
std::size_t keptHeader(const Context& x, std::size_t span)
{
    switch (x.format.container) {
    // The low bit of the second ADTS byte says that no CRC is present: 7 bytes of header if set, 9
    // with the CRC if clear.
    case Container::adts: return (x.mutant.bytes[x.layout.sound[span].offset + 1] & 1) ? 7 : 9;
    case Container::mp3: return 4;
    // An Ogg page header is 27 fixed bytes plus a table of segment lengths, whose entry count is
    // byte 26. It is read from the mutant, so this must be called before that byte is overwritten.
    case Container::ogg: return x.layout.pages.empty() ? 0 : 27 + x.mutant.bytes[x.layout.sound[span].offset + 26];
    case Container::flac:
    case Container::riff:
    case Container::isoMedia: return 0;
    }
    return 0;
}

// --- Every format ---

bool flipBits(Context& x)
{
    // 1 to 16 flips over the whole file, headers included. The same bit may be drawn twice and
    // flip back; mutate() discards the attempt if nothing differs in the end.
    const int flips = 1 + int(x.below(16));
    std::string where;
    for (int i = 0; i < flips; ++i) {
        const std::size_t at = x.below(x.bytes().size());
        const int bit = int(x.below(8));
        x.bytes()[at] ^= std::uint8_t(1 << bit);
        // Just the first four positions are listed, to keep the recipe short; the ellipsis added
        // below marks the rest.
        if (i < 4)
            where += text(" %zu.%d", at, bit);
    }
    x.mutant.recipe = text("%d bits flipped at byte.bit", flips) + where + (flips > 4 ? " …" : "");
    // A flip can land in any header, so nothing is promised about the times of what is decoded.
    x.mutant.timing = Timing::none;
    return true;
}

// Flips 1 to 4 bits in one packet from the middle while leaving its framing alone, so that the
// packet is still found. Checksums are not recomputed here, unlike in oggPage() and flacFrame().
bool flipBitsInSound(Context& x)
{
    const std::size_t span = x.middleSound();
    const Span& s = x.layout.sound[span];
    // Capping at size - 1 leaves at least one byte to flip, so the draw below stays inside the
    // span even when the packet is hardly longer than its header. A span must hold at least one
    // byte.
    const std::size_t header = std::min(s.size - 1, keptHeader(x, span));
    const int flips = 1 + int(x.below(4));
    for (int i = 0; i < flips; ++i)
        x.bytes()[s.offset + header + x.below(s.size - header)] ^= std::uint8_t(1 << x.below(8));
    x.mutant.kind = "flip bits in a packet";
    x.mutant.recipe = text("%d bits flipped in the sound of packet %zu (bytes %zu+%zu, %.3f-%.3f s)", flips, span,
                             s.offset, s.size, s.start, s.end);
    x.damage(Timing::stated, span, 1);
    x.mutant.soundOnly = true;
    return true;
}

// Overwrites a run of packets with zeros in place, so the file's length and the offsets in its
// tables stay valid. With `headers` set the framing goes too, and a demuxer has to find its way
// past the gap.
bool zeroSound(Context& x, bool headers)
{
    // The repeated 1 makes a single packet come up in 3 of 11 draws; the long runs reach past one
    // second in formats with short packets.
    const std::size_t count = x.oneOf<std::size_t>({1, 1, 1, 2, 3, 5, 10, 25, 52, 60, 100});
    const std::size_t first = x.middleSound(count);
    if (first + count > x.layout.sound.size())
        return false;
    for (std::size_t i = first; i < first + count; ++i) {
        const Span& s = x.layout.sound[i];
        // keptHeader() reads the packet's own header bytes, so it has to run before this packet is
        // filled.
        const std::size_t keep = headers ? 0 : std::min(s.size, keptHeader(x, i));
        std::fill(x.bytes().begin() + std::ptrdiff_t(s.offset + keep), x.bytes().begin() + std::ptrdiff_t(s.offset + s.size), 0);
    }
    x.mutant.recipe = text("%zu packets of sound zeroed%s from packet %zu (byte %zu, %.3f-%.3f s)", count,
                             headers ? ", headers and all," : ", headers kept,", first, x.layout.sound[first].offset,
                             x.layout.sound[first].start, x.layout.sound[first + count - 1].end);
    // With its headers zeroed, an ADTS or MP3 run can't even be counted in frames, so the times
    // after it are unstated. With headers kept, the frames still add up.
    x.damage(headers && statesNoTimes(x.format.container) ? Timing::unstated : Timing::stated, first, count);
    // Uses the interval damage() has just stored, so it must come after that call. A run of
    // exactly one second counts as "1 s or less".
    x.mutant.kind = std::string(headers ? "zero packets and headers" : "zero packets") +
                    (x.mutant.damageEnd - x.mutant.damageStart > 1 ? ", over 1 s" : ", 1 s or less");
    x.mutant.soundOnly = true;
    return true;
}

// Removes or repeats packets of a stream that is a plain sequence of them.
bool dropOrRepeatSound(Context& x, bool repeat)
{
    // In these containers sound is located by tables or by its position in the file, so taking
    // bytes out would shift everything behind it instead of losing a packet.
    if (x.format.container == Container::isoMedia || x.format.container == Container::riff)
        return false;
    const std::size_t count = repeat ? 1 : x.oneOf<std::size_t>({1, 1, 2, 3, 10});
    const std::size_t first = x.middleSound(count);
    if (first + count > x.layout.sound.size())
        return false;
    // These refer to the layout and not to the bytes, so they stay valid for the recipe after the
    // insert or erase.
    const Span& a = x.layout.sound[first];
    const Span& b = x.layout.sound[first + count - 1];
    const std::size_t end = b.offset + b.size;
    if (repeat) {
        // Copied out first, because a vector can't insert a range of itself: growing may move the
        // storage the source iterators point into.
        const Bytes copy(x.bytes().begin() + std::ptrdiff_t(a.offset), x.bytes().begin() + std::ptrdiff_t(end));
        x.bytes().insert(x.bytes().begin() + std::ptrdiff_t(end), copy.begin(), copy.end());
    } else {
        x.bytes().erase(x.bytes().begin() + std::ptrdiff_t(a.offset), x.bytes().begin() + std::ptrdiff_t(end));
    }
    x.mutant.recipe = text("%zu packets of sound %s from packet %zu (byte %zu, %.3f-%.3f s)", count,
                             repeat ? "repeated" : "removed", first, a.offset, a.start, b.end);
    // Where the container states times, the sound after the change can still be placed by them. In
    // ADTS and MP3 it slides earlier or later by the length of the run.
    x.damage(statesNoTimes(x.format.container) ? Timing::unstated : Timing::stated, first, count);
    x.mutant.kind = repeat ? "repeat a packet" : "remove packets";
    return true;
}

// Keeps between 5 % and just under 99 % of the file: the largest draw, 9999, gives 0.05 + 0.94 *
// 0.9999 = 0.9899. A file of 1000 bytes ends up with 50 to 989, so a file that isn't empty always
// gets shorter.
bool truncate(Context& x)
{
    const double fraction = 0.05 + 0.94 * double(x.below(10000)) / 10000;
    const std::size_t size = std::size_t(double(x.bytes().size()) * fraction);
    x.bytes().resize(size);
    x.mutant.recipe = text("cut short to %zu bytes (%.1f %%)", size, fraction * 100);
    x.mutant.timing = Timing::none;
    return true;
}

// --- Ogg pages, their CRC made good ---

std::size_t middlePage(Context& x)
{
    // A page of sound from the middle: pages are listed in file order, and
    // the first two or three hold the headers.
    const std::size_t span = x.middleSound();
    // Pages and sound spans are separate lists that are matched by offset: a span of Ogg sound
    // begins where its page begins. Page 0 is the answer if no page matches.
    const std::size_t offset = x.layout.sound[span].offset;
    for (std::size_t p = 0; p < x.layout.pages.size(); ++p)
        if (x.layout.pages[p].offset == offset)
            return p;
    return 0;
}

// The inverse of the lookup in middlePage(): from a page to the span of sound that starts at the
// same byte, which supplies the times for the recipe and the damage. Falls back to span 0.
std::size_t soundOfPage(Context& x, std::size_t page)
{
    for (std::size_t i = 0; i < x.layout.sound.size(); ++i)
        if (x.layout.sound[i].offset == x.layout.pages[page].offset)
            return i;
    return 0;
}

// Recomputes the checksum of the page at `at` from the bytes as they now stand, so it must be the
// last edit made to that page. It does nothing if the header or its segment table would run past
// the end of the data.
void fixOggCrc(Bytes& bytes, std::size_t at)
{
    if (at + 27 > bytes.size())
        return;
    std::size_t size = 27 + bytes[at + 26];
    if (at + size > bytes.size())
        return;
    // The body's length is the sum of the segment table. Two entries of 255 and 45 give 27 + 2 +
    // 300 = 329 bytes in all.
    for (int s = 0; s < bytes[at + 26]; ++s)
        size += bytes[at + 27 + std::size_t(s)];
    // A changed segment length may claim more than the file holds; the checksum then covers what
    // there is.
    size = std::min(size, bytes.size() - at);
    // Ogg defines the CRC over the page with its own four CRC bytes set to zero, so they are
    // cleared before the sum is taken and then written low byte first.
    for (int i = 0; i < 4; ++i)
        bytes[at + 22 + std::size_t(i)] = 0;
    const std::uint32_t crc = oggCrc(&bytes[at], size);
    for (int i = 0; i < 4; ++i)
        bytes[at + 22 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
}

// Changes one thing in a page from the middle of the sound. Most cases fall out of the switch to
// the shared ending, which repairs the CRC and records the damage; the granule case does both for
// itself and returns early. No case changes the file's length, so the layout's offsets hold
// throughout.
bool oggPage(Context& x)
{
    if (x.layout.pages.size() < 4)
        return false;
    const std::size_t p = middlePage(x);
    const OggPage& page = x.layout.pages[p];
    const std::size_t body = page.offset + page.headerSize;
    const std::size_t span = soundOfPage(x, p);
    const char* done = "";
    Timing timing = Timing::stated;
    switch (x.below(8)) {
    case 0: {
        const int n = 1 + int(x.below(4));
        // An empty body is left alone, and the unchanged result is then turned down by mutate().
        for (int i = 0; i < n && page.bodySize; ++i)
            x.bytes()[body + x.below(page.bodySize)] = std::uint8_t(x.random());
        done = "bytes of its body changed"; x.mutant.kind = "ogg page: body bytes";
        break;
    }
    case 1:
        std::fill(x.bytes().begin() + std::ptrdiff_t(body), x.bytes().begin() + std::ptrdiff_t(body + page.bodySize), 0);
        done = "body zeroed"; x.mutant.kind = "ogg page: body zeroed";
        break;
    case 2: {
        const std::uint64_t granule = page.granule;
        // Besides the fixed extremes, the granule may be halved, moved on by 1 to 48000 or moved
        // back by 1 to 960. The arithmetic is unsigned, so going back from 0 wraps to the top of
        // the range.
        const std::uint64_t value = x.oneOf<std::uint64_t>({(std::uint64_t(1) << 63) - 1, 0, ~std::uint64_t(0),
                                                            std::uint64_t(1) << 40, granule / 2,
                                                            granule + 1 + x.below(48000), granule - 1 - x.below(960)});
        writeLE64(x.bytes(), page.offset + 6, value);
        // The fixed values are tested before the comparisons with the old granule, so that 2^40,
        // for one, is named as such and not merely as "later".
        x.mutant.kind = value == (std::uint64_t(1) << 63) - 1 ? "ogg page: granule 2^63-1"
                        : value == ~std::uint64_t(0)          ? "ogg page: granule -1"
                        : value == 0                          ? "ogg page: granule 0"
                        : value == std::uint64_t(1) << 40     ? "ogg page: granule 2^40"
                        : value > granule                     ? "ogg page: granule later"
                                                              : "ogg page: granule earlier";
        x.mutant.recipe = text("Ogg page %zu (byte %zu): granule %llu restated as %llu, CRC made good", p,
                                 page.offset, (unsigned long long)granule, (unsigned long long)value);
        fixOggCrc(x.bytes(), page.offset);
        // The granule is what gives a page its time, so with a false one no times are expected and
        // no damage interval is recorded.
        x.mutant.timing = Timing::none;
        return true;
    }
    case 3: {
        const int segments = x.bytes()[page.offset + 26];
        if (!segments)
            return false;
        // Alters how the body is split into packets and, with it, where the page appears to end.
        // fixOggCrc() then sums the page at its new stated length.
        x.bytes()[page.offset + 27 + x.below(std::size_t(segments))] = std::uint8_t(x.random());
        done = "a lacing value changed"; x.mutant.kind = "ogg page: lacing value";
        timing = Timing::none;
        break;
    }
    case 4:
        // Each choice is a single bit, so the xor always changes exactly one of the three flags.
        x.bytes()[page.offset + 5] ^= x.oneOf<std::uint8_t>({1, 2, 4});
        done = "a header flag (continued, first or last) turned over"; x.mutant.kind = "ogg page: header flag";
        timing = Timing::none;
        break;
    case 5:
        // Xor with 1 to 255 can't leave the byte as it was. The page now belongs to a stream that
        // no header page introduced.
        x.bytes()[page.offset + 14] ^= std::uint8_t(1 + x.below(255));
        done = "stream serial changed"; x.mutant.kind = "ogg page: serial";
        break;
    case 6:
        x.bytes()[page.offset + 18] ^= std::uint8_t(1 + x.below(255));
        done = "sequence number changed"; x.mutant.kind = "ogg page: sequence number";
        break;
    case 7:
        // The first byte of a packet: an Opus packet's table of contents (its
        // frames' length), a Vorbis packet's type and mode.
        if (!page.bodySize || (x.bytes()[page.offset + 5] & 1))
            return false;
        x.bytes()[body] = std::uint8_t(x.random());
        done = "first packet's first byte (Opus: its table of contents) changed"; x.mutant.kind = "ogg page: first packet byte";
        break;
    }
    fixOggCrc(x.bytes(), page.offset);
    x.mutant.recipe = text("Ogg page %zu (byte %zu, %.3f-%.3f s): %s, CRC made good", p, page.offset,
                             x.layout.sound[span].start, x.layout.sound[span].end, done);
    x.damage(timing, span, 1);
    return true;
}

// --- Runs of Ogg pages written twice, pages of another stream ---

std::uint32_t readLE32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Overwrites four bytes in place, low byte first; `at` + 3 must lie within the data.
void writeLE32(Bytes& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// The offsets of the whole pages in bytes [from, to).
std::vector<std::size_t> pagesIn(const Bytes& b, std::size_t from, std::size_t to)
{
    std::vector<std::size_t> pages;
    std::size_t at = from;
    // Walks from page to page by their stated sizes and doesn't search for the next capture
    // pattern, so it stops at the first byte that doesn't begin a page. `from` must therefore be a
    // page's start.
    while (at + 27 <= to && b[at] == 'O' && b[at + 1] == 'g' && b[at + 2] == 'g' && b[at + 3] == 'S') {
        std::size_t size = 27 + b[at + 26];
        // The segment table must fit before it is read below; the second test then covers the
        // body. A page cut off by `to` is left out.
        if (at + size > to)
            break;
        for (int s = 0; s < b[at + 26]; ++s)
            size += b[at + 27 + std::size_t(s)];
        if (at + size > to)
            break;
        pages.push_back(at);
        at += size;
    }
    return pages;
}

// Gives pages [from, to) `serial` (or, when it is set, their sequence numbers
// counting on from `sequence`) and makes their CRCs good.
void restamp(Bytes& b, std::size_t from, std::size_t to, std::optional<std::uint32_t> serial,
             std::optional<std::uint32_t> sequence)
{
    // The list is complete before anything is written, and the fields written never change a
    // page's size, so the offsets stay true. The CRC covers serial and sequence number, hence it
    // comes last.
    for (std::size_t page : pagesIn(b, from, to)) {
        if (serial)
            writeLE32(b, page + 14, *serial);
        if (sequence)
            writeLE32(b, page + 18, (*sequence)++);
        fixOggCrc(b, page);
    }
}

// The xor value runs from 1 to 0xFFFFFFFE and is never 0, so the result always differs from the
// serial of the first page.
std::uint32_t otherSerial(Context& x)
{
    const std::uint32_t serial = readLE32(x.bytes(), x.layout.pages.front().offset + 14);
    return serial ^ std::uint32_t(1 + x.below(0xFFFFFFFEu));
}

// A run of pages lasting 1 to 2 s, or more than 2 s, written again after
// itself: its times go back by the run's length and return. Half the time
// the sequence numbers count on through the copy, as a muxer that wrote
// the run twice would number them; their CRCs are made good either way.
bool oggPagesTwice(Context& x)
{
    const auto& sound = x.layout.sound;
    if (sound.size() < 4)
        return false;
    const bool over = x.chance(60);
    const double shortest = over ? 2.05 : 1.0, longest = over ? 3.6 : 2.0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // From the second page of sound, leaving one after the copy whose
        // beeps must come on time.
        const std::size_t first = 1 + x.below(sound.size() - 2);
        // For a run over 2 s, a draw of 500 asks for 2.05 + 1.55 * 0.5 = 2.825 s. With pages of 1
        // s the loop below stops after three, at 3.0 s, which is within the limit of 3.6.
        const double wanted = shortest + (longest - shortest) * double(x.below(1001)) / 1000;
        std::size_t last = first;
        // Stops at the second to last span at the latest, so that one span always remains behind
        // the copy.
        while (last + 2 < sound.size() && sound[last].end - sound[first].start < wanted)
            ++last;
        const double length = sound[last].end - sound[first].start;
        // The beeps repeat their pattern every 2.5 s: a copy of that length
        // would shift them onto one another and show nothing.
        const double pattern = std::fmod(length, 2.5);
        // Whole pages may over- or undershoot the wanted length, so the real one is tested. 2.51 s
        // leaves 0.01 and is refused, 2.55 s leaves 0.05 and passes. Nothing has been edited yet,
        // so trying again is free.
        if (length < shortest || length > longest || pattern < 0.02 || pattern > 2.48)
            continue;
        const std::size_t from = sound[first].offset, to = sound[last].offset + sound[last].size;
        const Bytes run(x.bytes().begin() + std::ptrdiff_t(from), x.bytes().begin() + std::ptrdiff_t(to));
        x.bytes().insert(x.bytes().begin() + std::ptrdiff_t(to), run.begin(), run.end());
        const bool renumbered = x.chance(50);
        // Starts at `to`, where the copy now begins, and runs to the end of the file. If the run
        // was pages 10 to 12, the copy becomes 13 to 15 and the page once numbered 13 becomes 16.
        // The last original page lies ahead of the insertion, so its clean offset still finds its
        // number.
        if (renumbered)
            restamp(x.bytes(), to, x.bytes().size(), std::nullopt,
                    readLE32(x.bytes(), sound[last].offset + 18) + 1);
        x.mutant.kind = over ? "ogg pages written twice: over 2 s" : "ogg pages written twice: 1-2 s";
        x.mutant.recipe = text("Ogg pages of sound %zu-%zu (bytes %zu+%zu, %.3f-%.3f s, %.3f s) written twice, %s, CRCs good",
                               first, last, from, to - from, sound[first].start, sound[last].end, length,
                               renumbered ? "the sequence numbers counting on" : "verbatim");
        // The sound after the copy stays where it was; the decoders may
        // stumble where the copy joins.
        x.damage(Timing::stated, last, 1);
        return true;
    }
    return false;
}

// A page of the middle given another serial, alone (a stream no header
// names) or after copies of the source's header pages in that serial (a
// stream that begins there); or a second stream chained after the end: the
// source again in another serial, or the same beeps in another rate or
// channel count. CRCs made good.
bool anotherSerial(Context& x)
{
    if (x.layout.pages.size() < 4)
        return false;
    const std::uint32_t serial = otherSerial(x);
    // 0 and 1 restamp a page within the stream, 2 chains the source to itself, and 3 upward chain
    // links[variant - 3]. Without links the draw is simply among the first three.
    const std::size_t variant = x.below(3 + x.links.size());
    if (variant < 2) {
        const std::size_t p = middlePage(x);
        const OggPage& page = x.layout.pages[p];
        const std::size_t span = soundOfPage(x, p);
        std::size_t headers = 0;
        // Header pages carry granule 0, so the leading run of such pages, ending before page p at
        // the latest, is taken as the headers.
        if (variant == 1)
            while (headers < p && x.layout.pages[headers].granule == 0)
                ++headers;
        if (variant == 1 && headers == 0)
            return false;
        writeLE32(x.bytes(), page.offset + 14, serial);
        if (variant == 1) {
            // The copied headers are numbered from 0, so the page follows them in sequence: after
            // two headers, numbered 0 and 1, it becomes 2.
            writeLE32(x.bytes(), page.offset + 18, std::uint32_t(headers));
            fixOggCrc(x.bytes(), page.offset);
            const std::size_t end = x.layout.pages[headers - 1].offset + x.layout.pages[headers - 1].headerSize +
                                    x.layout.pages[headers - 1].bodySize;
            // Takes everything from the start of the file to the end of the last header page. Page
            // p lies beyond that, so its new serial isn't in the copy.
            Bytes copy(x.bytes().begin(), x.bytes().begin() + std::ptrdiff_t(end));
            restamp(copy, 0, copy.size(), serial, 0u);
            // Comes after the page itself is restamped and its CRC repaired, because the insertion
            // moves the page away from the offset the layout gives.
            x.bytes().insert(x.bytes().begin() + std::ptrdiff_t(page.offset), copy.begin(), copy.end());
        } else {
            fixOggCrc(x.bytes(), page.offset);
        }
        x.mutant.kind = variant == 1 ? "ogg serial: a page with headers" : "ogg serial: a page, no headers";
        // The temporary string behind c_str() lives until the whole statement ends, so the pointer
        // is good for the outer call.
        x.mutant.recipe = text("Ogg page %zu (byte %zu, %.3f-%.3f s): serial changed%s, CRCs made good", p,
                               page.offset, x.layout.sound[span].start, x.layout.sound[span].end,
                               variant == 1 ? text(", after copies of the %zu header pages in that serial", headers).c_str()
                                            : ", no headers in that serial");
        x.damage(Timing::stated, span, 1);
        return true;
    }
    // A chained link: the source again, or another rate or channel count.
    const Link* link = variant == 2 ? nullptr : &x.links[variant - 3];
    // A copy of its own, so that the new serial goes on the appended stream alone and the first
    // stream keeps its bytes. Its sequence numbers stay as they are.
    Bytes chained = link ? link->bytes : x.bytes();
    restamp(chained, 0, chained.size(), serial, std::nullopt);
    const std::size_t at = x.bytes().size();
    x.bytes().insert(x.bytes().end(), chained.begin(), chained.end());
    x.mutant.kind = "ogg chained link: " + (link ? link->what : std::string("same rate and channels"));
    x.mutant.recipe = text("a second stream, of another serial, chained at byte %zu (%.3f s): %s", at,
                           x.layout.sound.back().end,
                           link ? ("the beeps in " + link->what).c_str() : "the source again");
    x.mutant.timing = Timing::stated;
    // An interval before time zero covers none of the sound: the first stream is intact and all of
    // it is expected.
    x.mutant.damageStart = x.mutant.damageEnd = -10;
    x.mutant.linkStart = x.layout.sound.back().end;
    // The source chained to itself lasts as long as the first stream; another link brings its own
    // length.
    x.mutant.linkSeconds = link ? link->seconds : x.layout.sound.back().end;
    x.mutant.linkMayBeLeftOut = link != nullptr;
    return true;
}

// --- FLAC frames, their CRCs made good ---

// Replaces frame `index`'s header and makes its CRC-16 good.
void rewriteFlacFrame(Context& x, std::size_t index, const Bytes& header, std::size_t oldHeaderSize,
                      const std::function<void(Bytes&)>& body = {})
{
    // The frame is taken apart into header, subframes and the two CRC-16 bytes, and put together
    // again. `oldHeaderSize` is the length of the header in the file, which can differ from that
    // of the new one, since FLAC headers vary in length.
    const FlacFrame& f = x.layout.frames[index];
    Bytes frame(x.bytes().begin() + std::ptrdiff_t(f.offset + oldHeaderSize),
                x.bytes().begin() + std::ptrdiff_t(f.offset + f.size - 2));
    // Runs before the header is put on and the CRC is taken, so the callback sees the subframes
    // alone and its changes are covered by the checksum.
    if (body)
        body(frame);
    frame.insert(frame.begin(), header.begin(), header.end());
    // The CRC-16 covers the new header as well as the subframes and is stored high byte first.
    const std::uint16_t crc = flacCrc16(frame.data(), frame.size());
    frame.push_back(std::uint8_t(crc >> 8));
    frame.push_back(std::uint8_t(crc));
    // Erase and insert, because the new frame may be longer or shorter. Afterwards the layout's
    // offsets for later frames may be off, so this has to be a mutator's last edit.
    x.bytes().erase(x.bytes().begin() + std::ptrdiff_t(f.offset), x.bytes().begin() + std::ptrdiff_t(f.offset + f.size));
    x.bytes().insert(x.bytes().begin() + std::ptrdiff_t(f.offset), frame.begin(), frame.end());
}

// Restates one header field, or flips bits in the subframes, of a frame from the middle. The
// parsed header `h` is altered and written out anew; `size` receives the old header's length,
// which rewriteFlacFrame() needs to cut it off.
bool flacFrame(Context& x)
{
    if (x.layout.frames.size() < 4)
        return false;
    // One index serves both lists: sound[index] and frames[index] have to describe the same frame.
    const std::size_t index = x.middleSound();
    const FlacFrame& f = x.layout.frames[index];
    FlacHeader h;
    std::size_t size = 0;
    if (!parseFlacHeader(&x.bytes()[f.offset], f.size, h, size))
        return false;
    std::string done;
    Timing timing = Timing::stated;
    std::function<void(Bytes&)> body;
    switch (x.below(6)) {
    case 0: {
        const int samples = x.oneOf<int>({1, 16, 192, 576, 1024, 1152, 2304, 4096, 4608 * 2, 16384, 65535});
        // Code 7 puts the block size in 16 bits at the end of the header, so each value in the
        // list can be stated whatever code the frame used before.
        h.blockSizeCode = 7;
        h.explicitBlockSize = samples;
        done = text("block size restated as %d", samples); x.mutant.kind = "flac frame: block size";
        break;
    }
    case 1:
        h.channels = int(x.below(16));
        done = text("channel assignment restated as %d", h.channels); x.mutant.kind = "flac frame: channel assignment";
        break;
    case 2:
        h.sampleSizeCode = int(x.below(8));
        done = text("sample size code restated as %d", h.sampleSizeCode); x.mutant.kind = "flac frame: sample size";
        break;
    case 3:
        // 0 to 14: FLAC forbids 15 so that a header can't resemble a sync code.
        h.sampleRateCode = int(x.below(15));
        // Code 12 stores the rate in a single byte, hence the limit of 255; the other explicit
        // codes have 16 bits.
        h.explicitRate = h.sampleRateCode == 12 ? 1 + int(x.below(255)) : 1 + int(x.below(65535));
        done = text("sample rate code restated as %d", h.sampleRateCode); x.mutant.kind = "flac frame: sample rate";
        break;
    case 4:
        // Half the time a number near those in use, up to twice the frame count; otherwise
        // anything below 2^31, the range of a FLAC frame number.
        h.number = x.chance(50) ? x.below(x.layout.frames.size() * 2) : x.below(std::size_t(1) << 31);
        done = text("frame number restated as %llu", (unsigned long long)h.number); x.mutant.kind = "flac frame: frame number";
        timing = Timing::none;
        break;
    case 5: {
        const int n = 1 + int(x.below(4));
        // Called later, from rewriteFlacFrame(), after this case's scope has ended. That is why n
        // is captured by value, while x outlives the call and can be a reference.
        body = [&x, n](Bytes& b) {
            for (int i = 0; i < n && !b.empty(); ++i)
                b[x.below(b.size())] ^= std::uint8_t(1 << x.below(8));
        };
        done = text("%d bits of its subframes flipped", n); x.mutant.kind = "flac frame: subframe bits";
        break;
    }
    }
    rewriteFlacFrame(x, index, writeFlacHeader(h), size, body);
    x.mutant.recipe = text("FLAC frame %zu (byte %zu, %.3f-%.3f s): ", index, f.offset, x.layout.sound[index].start,
                             x.layout.sound[index].end) + done + ", CRCs made good";
    x.damage(timing, index, 1);
    return true;
}

// A frame's number changed, as a stale or misnumbered frame holds it: to a
// time far back (the start, or more than 3 s back), 1 to 3 s back, or ahead.
// Its CRCs made good; the frames after it keep their numbers.
bool renumberFlacFrame(Context& x)
{
    if (x.layout.frames.size() < 8)
        return false;
    const std::size_t index = x.middleSound();
    const FlacFrame& f = x.layout.frames[index];
    FlacHeader h;
    std::size_t size = 0;
    // A block size of zero or less is refused because it is a divisor below.
    if (!parseFlacHeader(&x.bytes()[f.offset], f.size, h, size) || f.blockSize <= 0)
        return false;
    // Fixed-size blocks are numbered by frame, variable ones by sample.
    const std::int64_t block = f.blockSize, rate = x.format.sampleRate;
    const std::int64_t start = h.variableBlocks ? std::int64_t(h.number) : std::int64_t(h.number) * block;
    std::int64_t to = 0;
    switch (x.below(3)) {
    // Either the first or second block's position, or one more than 3 s back. At 48000 Hz and a
    // start of 480000, the latter lies in 0 to 335999. The test on `start` keeps the range of that
    // draw above zero for early frames.
    case 0:
        to = x.chance(50) || start <= 3 * rate + block ? std::int64_t(x.below(2)) * block
                                                       : std::int64_t(x.below(std::size_t(start - 3 * rate)));
        x.mutant.kind = "flac frame renumbered: far back";
        break;
    case 1: {
        const double seconds = 1 + 2 * double(x.below(1001)) / 1000;
        // Goes back by at least one block, so that a fixed-size frame's number does change, and
        // never below zero.
        to = std::max<std::int64_t>(0, start - std::max<std::int64_t>(block, std::llround(seconds * double(rate))));
        x.mutant.kind = "flac frame renumbered: 1-3 s back";
        break;
    }
    case 2:
        // Usually 1 block to about 3 s ahead: at 48000 Hz with blocks of 4096 that is 1 to 35
        // blocks. Otherwise at least a minute ahead, up to about an hour.
        to = x.chance(70) ? start + block * std::int64_t(1 + x.below(std::size_t(3 * rate / block)))
                          : start + rate * std::int64_t(60 + x.below(3600));
        x.mutant.kind = "flac frame renumbered: ahead";
        break;
    }
    h.number = std::uint64_t(h.variableBlocks ? to : to / block);
    // Worked out again from the number, since the division drops a remainder: a target of 10000
    // with blocks of 4096 becomes frame 2, at sample 8192. The recipe reports this time, and a
    // frame that lands where it was is declined.
    const std::int64_t now = h.variableBlocks ? std::int64_t(h.number) : std::int64_t(h.number) * block;
    if (now == start)
        return false;
    rewriteFlacFrame(x, index, writeFlacHeader(h), size);
    x.mutant.recipe = text("FLAC frame %zu (byte %zu, %.3f-%.3f s): numbered as if at %.3f s (%+.3f s), CRCs made good",
                           index, f.offset, x.layout.sound[index].start, x.layout.sound[index].end,
                           double(now) / double(rate), double(now - start) / double(rate));
    x.damage(Timing::stated, index, 1);
    return true;
}

bool flacStreamInfo(Context& x)
{
    // An offset of 0 stands for no STREAMINFO block.
    if (!x.layout.streamInfo)
        return false;
    Bytes& b = x.bytes();
    const std::size_t at = x.layout.streamInfo;
    std::string done;
    switch (x.below(5)) {
    case 0: // 36 bits of total samples, from the low nibble of byte 13
        for (std::size_t i = 14; i < 18; ++i)
            b[at + i] = std::uint8_t(x.random());
        // The high nibble belongs to the sample size and is kept.
        b[at + 13] = std::uint8_t((b[at + 13] & 0xF0) | (x.random() & 0xF));
        done = "total samples restated"; x.mutant.kind = "flac streaminfo: total samples";
        break;
    case 1:
        b[at + x.below(4)] = std::uint8_t(x.random()); // smallest and largest block sizes
        done = "a block size bound restated"; x.mutant.kind = "flac streaminfo: block size bounds";
        break;
    case 2:
        b[at + 10] = std::uint8_t(x.random()); // the top of the 20-bit sample rate
        done = "sample rate restated"; x.mutant.kind = "flac streaminfo: sample rate";
        break;
    case 3:
        b[at + 12] = std::uint8_t(x.random()); // rate's low bits, channels, sample size
        done = "channels or sample size restated"; x.mutant.kind = "flac streaminfo: channels or sample size";
        break;
    case 4:
        // FLAC takes zero here as "unknown". If they were zero already, nothing changes and
        // mutate() tries again.
        std::fill(b.begin() + std::ptrdiff_t(at + 4), b.begin() + std::ptrdiff_t(at + 10), 0); // frame size bounds
        done = "frame size bounds zeroed"; x.mutant.kind = "flac streaminfo: frame size bounds";
        break;
    }
    x.mutant.recipe = "FLAC STREAMINFO: " + done;
    x.mutant.timing = Timing::none;
    return true;
}

// --- MP4, MOV and M4A sample tables ---

// The name of field `index` (of 32 bits; elst version 1 counts its 64-bit
// fields' low halves) of a table's entry.
std::string fieldName(const std::string& box, std::size_t index)
{
    if (box == "stsc")
        return index == 0 ? "first chunk" : index == 1 ? "samples per chunk" : "description index";
    if (box == "stts")
        return index == 0 ? "sample count" : "sample duration";
    if (box == "ctts")
        return index == 0 ? "sample count" : "composition offset";
    if (box == "elst")
        return index == 0 || index == 1 ? "edit duration" : "media time";
    if (box == "stco" || box == "co64")
        return "chunk offset";
    if (box == "stsz")
        return "sample size";
    if (box == "stss")
        return "key frame";
    return "field " + std::to_string(index);
}

// Picks one of the file's boxes and restates a field in it without changing any box's size. A
// branch per kind of box decides which field; the ending they share writes the kind and recipe.
// Timing stays none except for a sound chunk sent past the end of the file, where the packets lost
// can be worked out.
bool sampleTable(Context& x)
{
    std::vector<const Box*> boxes;
    for (const Box& box : x.layout.boxes)
        if (box.type != "hdlr" && box.payload + 8 <= x.bytes().size())
            boxes.push_back(&box);
    if (boxes.empty())
        return false;
    const Box& box = *boxes[x.below(boxes.size())];
    Bytes& b = x.bytes();
    const std::size_t end = box.offset + box.size;
    // Proposes a replacement: an extreme, a neighbour, the double or a random value. For 0 the
    // "one less" choice is 2, as 0 - 1 would only repeat 0xFFFFFFFF.
    auto value = [&](std::uint32_t old) {
        return x.oneOf<std::uint32_t>({0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, old + 1, old ? old - 1 : 2, old * 2,
                                       std::uint32_t(x.random())});
    };
    std::string done, what;
    Timing timing = Timing::none;
    // Where the entries begin, how many the box states, and each one's size.
    const bool sizes = box.type == "stsz";
    // In stsz the size shared by all samples comes before the entry count, so the count sits four
    // bytes further on.
    const std::size_t countAt = box.payload + (sizes ? 4 : 0);
    const std::size_t first = countAt + 4;
    const std::size_t entrySize = box.type == "stsc"                        ? 12
                                  : box.type == "stts" || box.type == "ctts" ? 8
                                  : box.type == "co64"                       ? 8
                                  : box.type == "elst"                       ? (box.version == 1 ? 20 : 12)
                                                                             : 4;
    const std::size_t stated = countAt + 4 <= end ? readBE32(b, countAt) : 0;
    // The stated count is held to what the box has room for: 20 bytes of 8-byte entries give 2,
    // even if 5 are stated. An stsz with a shared size has no entries, so its count is 0 here
    // although it states its samples.
    const std::size_t count = first < end ? std::min(stated, (end - first) / entrySize) : 0;
    if (box.type == "stsd" || box.type == "tkhd" || box.type == "mvhd") {
        const int n = 1 + int(x.below(4));
        for (int i = 0; i < n; ++i)
            b[box.payload + x.below(end - box.payload)] = std::uint8_t(x.random());
        done = text("%d bytes changed", n);
        what = "bytes";
    } else if (box.type == "mdhd") {
        const bool timescale = x.chance(60);
        // Version 1 has 64-bit creation and modification times, so the timescale comes after 16
        // bytes instead of 8. The duration follows it directly.
        const std::size_t at = box.payload + (box.version == 1 ? 16 : 8) + (timescale ? 0 : 4);
        const std::uint32_t old = readBE32(b, at), now = value(old);
        writeBE32(b, at, now);
        done = text("%s restated from %u as %u", timescale ? "timescale" : "duration", old, now);
        what = timescale ? "timescale" : "duration";
    } else if (sizes && readBE32(b, box.payload) != 0 && x.chance(60)) {
        const std::uint32_t old = readBE32(b, box.payload), now = value(old);
        writeBE32(b, box.payload, now);
        done = text("the size every sample shares restated from %u as %u", old, now);
        // Also the way out for a box without entries, where there is nothing else to restate.
        what = "shared size";
    } else if (x.chance(15) || count == 0) {
        const std::uint32_t old = readBE32(b, countAt), now = value(old);
        writeBE32(b, countAt, now);
        done = text("entry count restated from %u as %u", old, now);
        what = "entry count";
    } else {
        const std::size_t entry = x.below(count);
        std::size_t field = 0;
        if (box.type == "stsc")
            field = x.below(3) * 4;
        else if (box.type == "stts" || box.type == "ctts")
            field = x.below(2) * 4;
        else if (box.type == "elst")
            field = box.version == 1 ? x.oneOf<std::size_t>({4, 12}) : x.below(2) * 4; // the low halves in version 1
        else if (box.type == "co64")
            field = 4;
        const std::size_t at = first + entry * entrySize + field;
        const std::uint32_t old = readBE32(b, at);
        std::uint32_t now = value(old);
        if ((box.type == "stco" || box.type == "co64") && x.chance(40)) {
            // A chunk that points past the end of the file: its samples
            // can't be read, the samples around them can.
            now = std::uint32_t(x.layout.fileSize + 1000 + x.below(100000));
            if (box.handler == "soun") {
                // Its sound packets: from its offset to the next chunk's.
                std::size_t next = x.layout.fileSize;
                for (const Span& s : x.layout.pictures)
                    if (s.offset > old && s.offset < next)
                        next = s.offset;
                for (std::size_t e = 0; e < count; ++e) {
                    const std::size_t o = readBE32(b, first + e * entrySize + field);
                    if (o > old && o < next)
                        next = o;
                }
                // Starts as an empty range, with `from` past the end; it stays empty if no span
                // begins in the chunk, and the timing is then left at none.
                std::size_t from = x.layout.sound.size(), to = 0;
                for (std::size_t i = 0; i < x.layout.sound.size(); ++i)
                    if (x.layout.sound[i].offset >= old && x.layout.sound[i].offset < next) {
                        from = std::min(from, i);
                        to = i + 1;
                    }
                if (from < to) {
                    timing = Timing::stated;
                    x.damage(timing, from, to - from);
                }
            }
            done = text("chunk %zu's offset %u points past the end: %u", entry, old, now);
            what = "chunk past the end";
        } else {
            what = fieldName(box.type, field / 4);
            done = text("entry %zu's %s restated from %u as %u", entry, what.c_str(), old, now);
        }
        writeBE32(b, at, now);
    }
    x.mutant.soundOnly = box.handler == "soun";
    x.mutant.kind = box.type + " (" + (box.handler.empty() ? "movie" : box.handler) + "): " + what;
    x.mutant.recipe = text("%s of track %d (%s) at byte %zu: ", box.type.c_str(), box.track,
                             box.handler.empty() ? "movie" : box.handler.c_str(), box.offset) + done;
    // If timing is stated, damage() has already stored it along with its interval.
    if (timing == Timing::none)
        x.mutant.timing = Timing::none;
    return true;
}

// --- Frame headers of MP3 and ADTS, header fields of plain sample files ---

bool frameHeader(Context& x)
{
    const std::size_t span = x.middleSound();
    const Span& s = x.layout.sound[span];
    // 7 bytes is the shorter ADTS header, and more than an MP3 header needs, so the edits below
    // stay within the frame.
    if (s.size < 7)
        return false;
    Bytes& b = x.bytes();
    const std::size_t at = s.offset;
    std::string done;
    if (x.format.container == Container::mp3) {
        switch (x.below(4)) {
        case 0: b[at + 2] = std::uint8_t((b[at + 2] & 0x0F) | 0xF0); done = "bit rate index set to 15 (invalid)"; x.mutant.kind = "mp3 header: bit rate 15"; break;
        case 1: b[at + 2] = std::uint8_t(b[at + 2] & 0x0F); done = "bit rate index set to 0 (free format)"; x.mutant.kind = "mp3 header: bit rate 0"; break;
        // 0 to 14 in the high nibble: 15, the invalid index, has its own case above.
        case 2: b[at + 2] = std::uint8_t((b[at + 2] & 0x0F) | std::uint8_t(x.below(15) << 4)); done = "bit rate index restated"; x.mutant.kind = "mp3 header: bit rate"; break;
        case 3: b[at + 1] ^= 0x10; done = "sync broken"; x.mutant.kind = "mp3 header: sync"; break;
        }
    } else {
        switch (x.below(4)) {
        case 0: {
            // The length is 13 bits spread over three bytes: 2 bits, 8 bits, 3 bits. 2500 is
            // stored as 1, 56 and 4, since 1 * 2048 + 56 * 8 + 4 = 2500. The masks keep the
            // neighbouring fields.
            const int length = int(x.below(8192));
            b[at + 3] = std::uint8_t((b[at + 3] & 0xFC) | (length >> 11));
            b[at + 4] = std::uint8_t(length >> 3);
            b[at + 5] = std::uint8_t((b[at + 5] & 0x1F) | ((length & 7) << 5));
            done = text("frame length restated as %d", length);
            x.mutant.kind = "adts header: frame length";
            break;
        }
        case 1: b[at + 2] = std::uint8_t((b[at + 2] & 0xC3) | std::uint8_t(x.below(16) << 2)); done = "sampling index restated"; x.mutant.kind = "adts header: sampling index"; break;
        // The channel configuration straddles two bytes: its top bit is the lowest of byte 2, the
        // other two are the highest of byte 3.
        case 2: b[at + 3] = std::uint8_t((b[at + 3] & 0x3F) | std::uint8_t(x.below(4) << 6)); b[at + 2] ^= std::uint8_t(x.below(2)); done = "channel configuration restated"; x.mutant.kind = "adts header: channels"; break;
        case 3: b[at + 2] ^= 0xC0; done = "profile restated"; x.mutant.kind = "adts header: profile"; break;
        }
    }
    x.mutant.recipe = text("frame header %zu (byte %zu, %.3f-%.3f s): ", span, at, s.start, s.end) + done;
    x.damage(Timing::unstated, span, 1);
    return true;
}

bool fileHeader(Context& x)
{
    // Stays ahead of the first sound sample and within the first 256 bytes, so the samples
    // themselves are untouched.
    const std::size_t headerEnd = std::min<std::size_t>(x.layout.sound.front().offset, 256);
    if (headerEnd < 8)
        return false;
    // The position is even, and four bytes from it always fit: with a header of 44 bytes it is 38
    // at most, so the last byte written is 41. The kind isn't set here and stays the mutator's
    // name.
    const std::size_t at = x.below(headerEnd - 4) & ~std::size_t(1);
    const std::uint32_t value = x.oneOf<std::uint32_t>({0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, std::uint32_t(x.random())});
    const int width = x.chance(50) ? 2 : 4;
    for (int i = 0; i < width; ++i)
        x.bytes()[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    x.mutant.recipe = text("header bytes %zu-%zu set to %08x", at, at + std::size_t(width) - 1, value);
    x.mutant.timing = Timing::none;
    return true;
}

// One entry of the table mutate() draws from. A weight counts relative to the sum over the
// mutators usable for the format. `apply` may leave the mutant half edited when it returns false,
// since mutate() throws that mutant away.
struct Mutator {
    const char* name;
    int weight;
    std::vector<Container> containers; // empty: every one
    std::function<bool(Context&)> apply;
};

const std::vector<Mutator>& mutators()
{
    using C = Container;
    // Built once and shared by later calls. The draw walks the list in order, so adding, moving or
    // reweighting an entry changes which mutants a given seed and index lead to.
    static const std::vector<Mutator> list{
        {"flip bits", 12, {}, flipBits},
        {"flip bits in sound", 14, {}, flipBitsInSound},
        {"zero sound", 14, {}, [](Context& x) { return zeroSound(x, false); }},
        {"zero sound and headers", 6, {C::adts, C::mp3}, [](Context& x) { return zeroSound(x, true); }},
        {"drop sound", 10, {C::flac, C::ogg, C::adts, C::mp3}, [](Context& x) { return dropOrRepeatSound(x, false); }},
        {"repeat sound", 4, {C::flac, C::ogg, C::adts, C::mp3}, [](Context& x) { return dropOrRepeatSound(x, true); }},
        {"truncate", 8, {}, truncate},
        {"ogg page", 24, {C::ogg}, oggPage},
        {"ogg pages written twice", 10, {C::ogg}, oggPagesTwice},
        {"ogg serial", 12, {C::ogg}, anotherSerial},
        {"flac frame", 24, {C::flac}, flacFrame},
        {"flac frame renumbered", 12, {C::flac}, renumberFlacFrame},
        {"flac streaminfo", 6, {C::flac}, flacStreamInfo},
        {"sample table", 30, {C::isoMedia}, sampleTable},
        {"frame header", 12, {C::adts, C::mp3}, frameHeader},
        {"file header", 8, {C::riff}, fileHeader},
    };
    return list;
}

} // namespace

Mutant mutate(const Format& format, const Bytes& clean, const Layout& layout, const std::vector<Link>& links,
              std::uint64_t seed, int index)
{
    // The system's seeded source picks the generator's seed, so a mutant
    // depends on the run's seed, its format and its number alone.
    const double draw = seededRandoms(seed ^ nameHash(format.name), std::uint64_t(index));
    // 53 bits is the precision of a double, so the scaled draw converts to an integer without
    // rounding. The initialisers follow the order of Context's members.
    Context x{format, layout, links, std::mt19937_64(std::uint64_t(draw * 0x1p53)), {}};
    std::vector<const Mutator*> usable;
    int total = 0;
    for (const Mutator& m : mutators())
        if (m.containers.empty() ||
            std::find(m.containers.begin(), m.containers.end(), format.container) != m.containers.end()) {
            usable.push_back(&m);
            total += m.weight;
        }
    // The generator isn't reset between attempts, so each one draws something new, yet the whole
    // series still follows from the seed.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int pick = int(x.below(std::size_t(total)));
        const Mutator* chosen = usable.front();
        // For riff the usable weights are 12, 14, 14, 8 and 8, 56 in all. A pick of 30 passes the
        // first two, leaving 18 and then 4, and falls in the third, "zero sound".
        for (const Mutator* m : usable) {
            if (pick < m->weight) {
                chosen = m;
                break;
            }
            pick -= m->weight;
        }
        // A fresh mutant each time, so nothing from a failed attempt carries over. The kind is
        // preset to the mutator's name and stands unless the mutator sets a finer one.
        x.mutant = Mutant{};
        x.mutant.bytes = clean;
        x.mutant.kind = chosen->name;
        // Comparing with the clean bytes catches mutators that succeeded without effect, such as
        // one that restated a field with its old value.
        if (chosen->apply(x) && x.mutant.bytes != clean)
            return std::move(x.mutant);
    }
    // After eight fruitless attempts, plain bit flips take over, as they need no structure in the
    // file.
    x.mutant = Mutant{};
    x.mutant.bytes = clean;
    x.mutant.kind = "flip bits";
    flipBits(x);
    return std::move(x.mutant);
}

} // namespace ravelmoss::mediafuzz
