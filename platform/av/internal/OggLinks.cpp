#include "platform/av/internal/OggLinks.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace ravelmoss::av::ogg {
namespace {

constexpr std::int64_t kHeaderBytes = 27;
constexpr int kBeginsStream = 0x02;
// The furthest apart two pages' granule positions lie in any stream we
// read: 255 packets of Vorbis's longest block. A last page stating more
// than this beyond the page before it (2^63 - 1, a damaged field) states
// nothing of where the link ends.
constexpr std::int64_t kLongestPageSpan = 255 * 8192;
// How many of a link's last pages stating a granule position are kept, to
// find the last with a good checksum.
constexpr std::size_t kLastPagesKept = 64;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::int64_t littleEndian64(const unsigned char* bytes)
{
    return std::int64_t(std::uint64_t(littleEndian32(bytes)) | std::uint64_t(littleEndian32(bytes + 4)) << 32);
}

// Reads at any place in the file through a window of its bytes: pages of a
// few hundred bytes (Opus a page a packet, as live streams write it) are
// read a window at a time rather than a read each, and a large page's data
// is skipped by reading the next window where the next page begins.
class Reader {
public:
    explicit Reader(std::FILE* file, std::int64_t size) : file_(file), size_(size) {}

    std::int64_t size() const { return size_; }

    bool read(std::int64_t at, void* into, std::size_t count)
    {
        if (at < 0 || at + std::int64_t(count) > size_)
            return false;
        auto* out = static_cast<unsigned char*>(into);
        while (count > 0) {
            if (at < windowAt_ || at >= windowAt_ + std::int64_t(window_.size())) {
                if (!fill(at))
                    return false;
            }
            const std::size_t offset = std::size_t(at - windowAt_);
            const std::size_t taken = std::min(count, window_.size() - offset);
            std::memcpy(out, window_.data() + offset, taken);
            out += taken;
            at += std::int64_t(taken);
            count -= taken;
        }
        return true;
    }

    // The next capture pattern at or after `from`, or -1.
    std::int64_t nextCapture(std::int64_t from)
    {
        static constexpr char kPattern[] = "OggS";
        unsigned char c = 0;
        int matched = 0;
        for (std::int64_t at = std::max<std::int64_t>(from, 0); at < size_; ++at) {
            if (!read(at, &c, 1))
                return -1;
            matched = c == kPattern[matched] ? matched + 1 : (c == 'O' ? 1 : 0);
            if (matched == 4)
                return at - 3;
        }
        return -1;
    }

private:
    static constexpr std::size_t kWindowBytes = 8192;

    bool fill(std::int64_t at)
    {
        window_.resize(std::size_t(std::min<std::int64_t>(kWindowBytes, size_ - at)));
        windowAt_ = at;
        if (fseeko(file_, off_t(at), SEEK_SET) != 0 || std::fread(window_.data(), 1, window_.size(), file_) != window_.size()) {
            window_.clear();
            return false;
        }
        return true;
    }

    std::FILE* file_;
    std::int64_t size_;
    std::vector<unsigned char> window_;
    std::int64_t windowAt_ = 0;
};

// A page's header, its segment table read for its size.
struct Page {
    std::int64_t at = 0;
    std::int64_t size = 0; // header, segment table and data
    std::int64_t dataAt = 0;
    int flags = 0;
    std::int64_t granule = -1;
    std::uint32_t serial = 0;
};

// Reads the page at `at`; none where no whole page begins there.
std::optional<Page> readPage(Reader& reader, std::int64_t at)
{
    unsigned char header[kHeaderBytes];
    if (!reader.read(at, header, sizeof header) || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
        return std::nullopt;
    const int segments = header[26];
    unsigned char table[255];
    if (!reader.read(at + kHeaderBytes, table, std::size_t(segments)))
        return std::nullopt;
    std::int64_t data = 0;
    for (int i = 0; i < segments; ++i)
        data += table[i];
    Page page;
    page.at = at;
    page.dataAt = at + kHeaderBytes + segments;
    page.size = kHeaderBytes + segments + data;
    if (at + page.size > reader.size())
        return std::nullopt;
    page.flags = header[5];
    page.granule = littleEndian64(header + 6);
    page.serial = littleEndian32(header + 14);
    return page;
}

// Whether the page's checksum holds: a CRC-32 over the whole page with its
// checksum field zeroed, which FFmpeg checks before reading a page.
bool checksumHolds(Reader& reader, const Page& page, std::vector<unsigned char>& bytes)
{
    bytes.resize(std::size_t(page.size));
    if (!reader.read(page.at, bytes.data(), bytes.size()))
        return false;
    // FFmpeg's table gives this CRC with its bytes swapped: the field, least
    // significant byte first, is read the other way round to match, as
    // FFmpeg's own Ogg reader reads it.
    const std::uint32_t stated = std::uint32_t(bytes[22]) << 24 | std::uint32_t(bytes[23]) << 16 |
                                 std::uint32_t(bytes[24]) << 8 | std::uint32_t(bytes[25]);
    std::memset(&bytes[22], 0, 4);
    const std::uint32_t computed = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, bytes.data(), bytes.size());
    return stated == computed;
}

// The identification headers FFmpeg's Ogg reader knows, of sound or not,
// besides those read below: a first page that opens with none of them is
// no stream FFmpeg can read ("Cannot identify new stream").
constexpr std::string_view kOtherHeaders[] = {
    {"\x80theora", 7}, {"fishead\0", 8}, {"\x80" "daala", 6}, {"BBCD\0", 5}, {"KW-DIRAC", 8},
    {"CELT    ", 8},   {"OVP80", 5},     {"fLaC", 4},          {"\x01video", 6}, {"\x01" "audio", 6},
    {"\x01text", 5},
};

// The codec, rate and channels a stream's first packet announces (it is
// alone on the stream's first page), from the page read whole; whether it
// is a header FFmpeg knows at all.
bool readIdentification(const std::vector<unsigned char>& bytes, std::int64_t dataOffset, Link& link)
{
    const unsigned char* p = bytes.data() + dataOffset;
    const std::size_t n = bytes.size() - std::size_t(dataOffset);
    const auto starts = [&](std::string_view magic) {
        return n >= magic.size() && std::memcmp(p, magic.data(), magic.size()) == 0;
    };
    if (starts({"\x01vorbis", 7}) && n >= 16) {
        link.codec = Codec::vorbis;
        link.channels = p[11];
        link.sampleRate = int(littleEndian32(p + 12));
    } else if (starts("OpusHead") && n >= 19) {
        link.codec = Codec::opus;
        link.channels = p[9];
        link.sampleRate = 48000;
        link.preSkip = std::int64_t(p[10]) | std::int64_t(p[11]) << 8;
    } else if (starts({"\x7f" "FLAC", 5}) && n >= 30 && std::memcmp(p + 9, "fLaC", 4) == 0) {
        // STREAMINFO follows its block header: 20 bits of rate, then 3 of
        // channels less one, from its eleventh byte.
        const unsigned char* info = p + 17;
        link.codec = Codec::flac;
        link.sampleRate = int(info[10]) << 12 | int(info[11]) << 4 | int(info[12]) >> 4;
        link.channels = ((info[12] >> 1) & 7) + 1;
    } else if (starts("Speex   ") && n >= 52) {
        link.codec = Codec::speex;
        link.sampleRate = int(littleEndian32(p + 36));
        link.channels = int(littleEndian32(p + 48));
    } else {
        return std::any_of(std::begin(kOtherHeaders), std::end(kOtherHeaders), starts);
    }
    return true;
}

Mismatch mismatchOf(const Link& first, const Link& later)
{
    if (later.codec != first.codec || later.codec == Codec::other)
        return Mismatch::codec;
    if (later.sampleRate != first.sampleRate)
        return Mismatch::sampleRate;
    if (later.channels != first.channels)
        return Mismatch::channels;
    return Mismatch::none;
}

} // namespace

std::size_t Links::linkAt(std::int64_t ticks) const
{
    if (readable == 0)
        return 0;
    const auto after = std::upper_bound(starts.begin(), starts.begin() + std::ptrdiff_t(readable), ticks);
    return after == starts.begin() ? 0 : std::size_t(after - starts.begin()) - 1;
}

namespace {

// Reads the pages in order, keeping the link being read and what was read
// of the link before it, while the new one may yet turn out to be a stream
// begun within that link: a page of the link before, after the new one
// began, shows it.
class Scanner {
public:
    explicit Scanner(Reader& reader) : reader_(reader) {}

    // False when the file starts within a stream.
    bool page(const Page& page)
    {
        if ((page.flags & kBeginsStream) && firstPage(page))
            return true;
        if (found_.links.empty())
            return false;
        if (current_.serials.count(page.serial) > 0) {
            current_.hasData = true;
            current_.note({page.at, page.size});
            if (current_.soundSerial && page.serial == *current_.soundSerial && page.granule != -1) {
                current_.lastPages.push_back(page);
                if (current_.lastPages.size() > kLastPagesKept)
                    current_.lastPages.pop_front();
            }
            return true;
        }
        if (!checksumHolds(reader_, page, bytes_))
            return true;
        // A page of the link before, its sound's, after a link began: that
        // "link" lay within the link before, whose pages go on; its pages
        // are foreign to the stream, as a page of no link is.
        if (previous_ && previous_->soundSerial == page.serial && previous_->resumable()) {
            for (const Span& inserted : current_.pages)
                found_.foreignPages.push_back(inserted);
            found_.links.pop_back();
            found_.links.back().end = 0;
            current_ = std::move(*previous_);
            previous_.reset();
            return this->page(page);
        }
        found_.foreignPages.push_back({page.at, page.size});
        current_.note({page.at, page.size});
        return true;
    }

    std::optional<Links> finish(std::int64_t end)
    {
        finishLink(end);
        if (found_.links.empty() || found_.links.front().codec == Codec::other)
            return std::nullopt;
        std::vector<Span>& foreign = found_.foreignPages;
        std::sort(foreign.begin(), foreign.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
        foreign.erase(std::unique(foreign.begin(), foreign.end()), foreign.end());
        return std::move(found_);
    }

private:
    // A link's pages of its data so far, up to where a link that lay within
    // the one before it would have shown itself.
    static constexpr std::size_t kPagesOfAnInsertedLink = 256;

    struct LinkState {
        // The streams the link began, its sound's among them, and whether
        // a page of its data has come yet (a first page after that begins
        // the next link).
        std::unordered_set<std::uint32_t> serials;
        std::optional<std::uint32_t> soundSerial;
        bool hasData = false;
        // The link's last pages of sound that state a granule position.
        std::deque<Page> lastPages;
        // Its pages so far, while it may yet turn out to lie within the
        // link before.
        std::vector<Span> pages;
        bool resumable() const { return pages.size() <= kPagesOfAnInsertedLink; }
        void note(const Span& span)
        {
            if (resumable())
                pages.push_back(span);
        }
    };

    // Reads a page marked as the first of its stream; false when it is a
    // page of a stream the link already began, to be read as such.
    bool firstPage(const Page& page)
    {
        // A first page whose checksum fails begins nothing: FFmpeg drops
        // it, and what follows is read as the pages after.
        if (!checksumHolds(reader_, page, bytes_))
            return true;
        Link announced;
        const bool header = readIdentification(bytes_, page.dataAt - page.at, announced);
        // A header after data begins the next link, whatever its serial:
        // files written with a fixed serial, or the same file twice, chain
        // links of one serial.
        if (found_.links.empty() || (current_.hasData && header)) {
            finishLink(page.at);
            if (!found_.links.empty())
                previous_ = std::move(current_);
            current_ = {};
            found_.links.push_back({});
            found_.links.back().begin = page.at;
        } else if (current_.serials.count(page.serial) > 0) {
            return false;
        }
        current_.note({page.at, page.size});
        if (current_.hasData) {
            found_.foreignPages.push_back({page.at, page.size});
            return true;
        }
        current_.serials.insert(page.serial);
        if (!current_.soundSerial && announced.codec != Codec::other) {
            announced.begin = found_.links.back().begin;
            found_.links.back() = announced;
            current_.soundSerial = page.serial;
        }
        return true;
    }

    void finishLink(std::int64_t end)
    {
        if (found_.links.empty())
            return;
        Link& link = found_.links.back();
        link.end = end;
        link.lastGranule = -1;
        // The last page whose checksum holds, unless it states a position
        // no page can reach from the one before it.
        const std::deque<Page>& last = current_.lastPages;
        for (std::size_t i = last.size(); i-- > 0;) {
            const Page& page = last[i];
            if (page.granule < 0 || !checksumHolds(reader_, page, lastBytes_))
                continue;
            if (i > 0 && last[i - 1].granule >= 0 && page.granule - last[i - 1].granule > kLongestPageSpan)
                continue;
            link.lastGranule = page.granule;
            break;
        }
    }

    Reader& reader_;
    std::vector<unsigned char> bytes_, lastBytes_;
    Links found_;
    LinkState current_;
    std::optional<LinkState> previous_;
};

} // namespace

std::optional<Links> readLinks(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0)
        return std::nullopt;
    const std::int64_t size = ftello(file.get());
    if (size < kHeaderBytes)
        return std::nullopt;
    Reader reader(file.get(), size);
    Scanner scanner(reader);
    std::int64_t at = 0;
    std::int64_t wholeEnd = 0;
    while (at + kHeaderBytes <= size) {
        const std::optional<Page> page = readPage(reader, at);
        if (!page) {
            // Bytes that begin no whole page: damage to pass over, as
            // FFmpeg does, or the end of a file cut short.
            at = reader.nextCapture(at + 1);
            if (at < 0)
                break;
            continue;
        }
        if (!scanner.page(*page))
            return std::nullopt; // a file that starts within a stream: FFmpeg's reading alone
        at += page->size;
        wholeEnd = at;
    }
    std::optional<Links> found = scanner.finish(wholeEnd);
    if (!found)
        return std::nullopt;
    found->readable = 1;
    while (found->readable < found->links.size() &&
           mismatchOf(found->links.front(), found->links[found->readable]) == Mismatch::none)
        ++found->readable;
    if (found->readable < found->links.size())
        found->mismatch = mismatchOf(found->links.front(), found->links[found->readable]);
    found->starts.push_back(0);
    for (std::size_t i = 0; i < found->readable; ++i)
        found->starts.push_back(found->starts.back() + found->links[i].length());
    return found;
}

} // namespace ravelmoss::av::ogg
