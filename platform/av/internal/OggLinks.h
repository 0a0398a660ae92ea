#pragma once

// The links of an Ogg file: whole streams one after another, each with its
// own header pages and its own times starting again, as a stream recorder
// writes a new one at each change of programme and `cat` leaves two files
// put together. Found from the page headers alone, skipping over the pages'
// data, so that an hour of sound costs a few thousand small reads: only a
// page that begins a link, one of a stream no link began, and the last pages
// of each link are read whole, for their checksum.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::av::ogg {

// The sound codecs a link's first page can announce; `other` for anything
// else (pictures, an index, a codec not read from Ogg here).
enum class Codec { other, vorbis, opus, flac, speex };

struct Link {
    // Its first page, and past its last whole page, in bytes from the
    // file's start.
    std::int64_t begin = 0;
    std::int64_t end = 0;
    // Of its sound, as its identification header states it.
    Codec codec = Codec::other;
    int sampleRate = 0;
    int channels = 0;
    // Samples at the start that the decoder drops (Opus's pre-skip), in
    // units of its granule positions.
    std::int64_t preSkip = 0;
    // The granule position of its sound's last whole page, -1 when none
    // states one.
    std::int64_t lastGranule = -1;

    // Granule positions count samples at this rate: 48 kHz for Opus, the
    // sound's own rate for the others.
    int granuleRate() const { return codec == Codec::opus ? 48000 : sampleRate; }
    // Where its sound ends in its own time, in units of its granule
    // positions: its last page's position, less what the decoder drops at
    // its start. Its sound starts near 0 (Speex's a few samples before):
    // where the sound of the link before it ends, the next one's begins.
    std::int64_t length() const { return lastGranule > preSkip ? lastGranule - preSkip : 0; }
};

// Why a link can't be read with the sound of the links before it.
enum class Mismatch { none, codec, sampleRate, channels };

// Bytes of the file: where they begin, and how many.
struct Span {
    std::int64_t at = 0;
    std::int64_t size = 0;
    bool operator==(const Span&) const = default;
};

struct Links {
    std::vector<Link> links;
    // Pages, whole and with a good checksum, foreign to the stream of the
    // link they lie in: damage, which no reader takes for sound. Pages of
    // a stream that no link began (no header page of its own), which
    // FFmpeg refuses ("Cannot identify new stream"), and a stream that
    // began within a link, whose own pages go on after it: FFmpeg reads
    // that one in place of the link's and then refuses every page of the
    // link after it. In order.
    std::vector<Span> foreignPages;
    // How many links, from the first, are read as one sound: those of the
    // first link's codec, rate and channel count, up to the first that
    // differs, and why that one can't be read with them (`none` when every
    // link is read).
    std::size_t readable = 0;
    Mismatch mismatch = Mismatch::none;
    // Where the sound of each readable link begins in the whole, in units
    // of the first link's granule positions (the first at 0), and last
    // where the last one ends: readable + 1 entries.
    std::vector<std::int64_t> starts;

    std::int64_t readableLength() const { return starts.empty() ? 0 : starts.back(); }
    // The readable link whose sound holds `ticks` of the whole (the first
    // before it, the last after it).
    std::size_t linkAt(std::int64_t ticks) const;
    // Whether FFmpeg's one demuxer over the whole file would read it other
    // than as one whole stream: more than one link, or foreign pages.
    bool unusual() const { return links.size() > 1 || !foreignPages.empty(); }
};

// Reads the page headers of the Ogg file at `path`. None when the file
// can't be read, or doesn't begin with a link whose sound is one we know:
// such a file is left to FFmpeg's reading alone. A first page of a new
// stream after data begins a new link only when it opens with a header
// FFmpeg knows (of a sound or not); one that doesn't is damage, a foreign
// page, as FFmpeg takes it. One of a stream the link already began is
// a page of that stream.
std::optional<Links> readLinks(const std::string& path);

} // namespace ravelmoss::av::ogg
