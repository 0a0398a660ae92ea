#include "platform/av/internal/PacketTimeline.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ravelmoss::av {

namespace {

// However far the times break, the look-ahead holds no more than this: a
// packet is never smaller than a byte, and a stretch of sound of 8,192
// packets or 16 MB takes as long to read as it is worth looking at.
constexpr std::size_t kMostPacketsAhead = 8192;
constexpr std::size_t kMostBytesAhead = std::size_t(16) << 20;
// An Ogg page holds at most 255 packets.
constexpr std::size_t kMostPacketsInPage = 256;
// At the start of a reading, how far a first time is checked against the
// times after it.
constexpr std::size_t kStartCheck = 64;
// The bytes at each end of a packet that tell it from another: with its
// size, enough to tell sound written twice from sound that differs (a FLAC
// frame ends with a checksum of all its bytes).
constexpr int kPrintBytes = 64;

constexpr std::int64_t kNone = AV_NOPTS_VALUE;

// Sums and differences of stamps that may lie anywhere in 64 bits (a page's
// granule of 2^63 - 1), held at the ends rather than wrapping.
std::int64_t clamped(__int128 value)
{
    return std::int64_t(std::clamp<__int128>(value, std::numeric_limits<std::int64_t>::min() + 1,
                                             std::numeric_limits<std::int64_t>::max()));
}
std::int64_t plus(std::int64_t a, std::int64_t b) { return clamped(__int128(a) + b); }
std::int64_t minus(std::int64_t a, std::int64_t b) { return clamped(__int128(a) - b); }
std::int64_t distance(std::int64_t a, std::int64_t b) { return clamped(a > b ? __int128(a) - b : __int128(b) - a); }

std::uint64_t fingerprint(const AVPacket& packet)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (int i = 0; i < 4; ++i)
        mix(std::uint8_t(unsigned(packet.size) >> (8 * i)));
    const int head = std::min(packet.size, kPrintBytes);
    for (int i = 0; i < head; ++i)
        mix(packet.data[i]);
    for (int i = std::max(head, packet.size - kPrintBytes); i < packet.size; ++i)
        mix(packet.data[i]);
    return hash;
}

} // namespace

PacketTimeline::PacketTimeline(Rules rules, Source source) : rules_(rules), source_(std::move(source)) {}

void PacketTimeline::reset(std::int64_t first)
{
    first_ = first;
    ahead_.clear();
    bytesAhead_ = 0;
    ending_ = Status::packet;
    lastReadPos_ = -1;
    started_ = false;
    placedEnd_ = 0;
    placedEndKnown_ = false;
    lastDuration_ = 0;
    offset_ = 0;
    heard_.clear();
}

bool PacketTimeline::readAhead()
{
    if (ending_ != Status::packet)
        return false;
    ffmpeg::Packet packet(av_packet_alloc());
    if (!packet) {
        ending_ = Status::damaged;
        return false;
    }
    const Status status = source_(packet.get());
    if (status != Status::packet) {
        ending_ = status;
        return false;
    }
    Entry entry;
    entry.pts = packet->pts != kNone ? packet->pts : packet->dts;
    entry.duration = std::max<std::int64_t>(0, packet->duration);
    entry.inPage = rules_.pages && packet->pos >= 0 && packet->pos == lastReadPos_;
    lastReadPos_ = packet->pos;
    entry.print = fingerprint(*packet);
    bytesAhead_ += std::size_t(std::max(0, packet->size));
    entry.packet = std::move(packet);
    ahead_.push_back(std::move(entry));
    return true;
}

PacketTimeline::Status PacketTimeline::next(AVPacket* out, Placement& placement)
{
    for (;;) {
        if (ahead_.empty() && !readAhead())
            return ending_;
        if (!ahead_.front().decided)
            decide();
        Entry entry = std::move(ahead_.front());
        ahead_.pop_front();
        bytesAhead_ -= std::size_t(std::max(0, entry.packet->size));
        if (entry.drop)
            continue;
        placement.byTime = entry.byTime;
        placement.followsOn = entry.followsOn;
        placement.forward = entry.byTime && placedEndKnown_ && entry.placed != kNone && entry.placed > placedEnd_;
        entry.packet->pts = entry.placed;
        entry.packet->dts = entry.placed;
        // Where the sound handed on ends: a packet without a time follows
        // on; one without a length (a header between two links of a chained
        // file) holds none.
        const std::int64_t from = entry.placed != kNone ? entry.placed : placedEndKnown_ ? placedEnd_ : kNone;
        placedEndKnown_ = from != kNone;
        if (placedEndKnown_)
            placedEnd_ = plus(from, entry.duration);
        if (entry.duration > 0)
            lastDuration_ = entry.duration;
        if (from != kNone) {
            heard_.push_back({from, entry.print});
            while (!heard_.empty() && (heard_.size() > kMostPacketsAhead ||
                                       minus(heard_.back().at, heard_.front().at) > rules_.reach))
                heard_.pop_front();
        }
        av_packet_move_ref(out, entry.packet.get());
        return Status::packet;
    }
}

std::optional<std::int64_t> PacketTimeline::landing()
{
    for (;;) {
        if (ahead_.empty() && !readAhead())
            return std::nullopt;
        if (!ahead_.front().decided)
            decide();
        if (!ahead_.front().drop)
            return ahead_.front().placed;
        bytesAhead_ -= std::size_t(std::max(0, ahead_.front().packet->size));
        ahead_.pop_front();
    }
}

// How long a packet's sound lasts: as it states, or as long as the last one
// that stated a length.
std::int64_t PacketTimeline::lengthOf(const Entry& entry) const
{
    return entry.duration > 0 ? entry.duration : lastDuration_;
}

// How far a packet's time may lie from where the packet before it (of
// `lengthBefore` ticks) ends and still follow on from it: within a page by
// what FFmpeg's lengths there stray (a quarter of the difference between a
// Vorbis stream's long and short blocks, less than the packet before lasts),
// but never by as much as the packet before, so that two packets stamped
// alike don't follow each other.
std::int64_t PacketTimeline::slackOf(const Entry& entry, std::int64_t lengthBefore) const
{
    if (!entry.inPage)
        return rules_.slack;
    return std::max(rules_.slack, std::min(rules_.pageSlack, lengthBefore - 1));
}

bool PacketTimeline::trusted(std::int64_t time) const
{
    // Sound already heard up to the stated end, with packets still to come,
    // shows that end wrong (FFmpeg states an Ogg stream's end by the last
    // page it could read).
    return time <= statedEnd_ || (placedEndKnown_ && placedEnd_ >= statedEnd_);
}

void PacketTimeline::decide()
{
    if (rules_.pages && !ahead_.front().pageChecked)
        checkPage();
    Entry& head = ahead_.front();
    if (head.pts == kNone) {
        head.decided = true;
        head.placed = placedEndKnown_ ? placedEnd_ : kNone;
        return;
    }
    const std::int64_t time = plus(head.pts, offset_);
    if (!started_) {
        // A first page that can't be placed is dropped, and the reading
        // starts at the packet after it.
        decideAtStart();
        started_ = !ahead_.front().drop;
        return;
    }
    if (!placedEndKnown_ || distance(time, placedEnd_) <= slackOf(head, lastDuration_)) {
        head.decided = true;
        head.placed = time;
        return;
    }
    decideAtBreak(time);
}

// FFmpeg times an Ogg page's packets back from the page's own granule, its
// end, but for the first, which takes the end of the page read before it:
// after a page that was lost, or when the page is one written again after
// later ones, that is not where it belongs. Where the first packet's time
// and the second's disagree by more than the first packet lasts, the first
// takes its place from the second, as the page's granule places it. By
// less, the first packet states a length it doesn't hold (an Opus packet's
// table of contents damaged), and its time stands.
void PacketTimeline::checkPage()
{
    const Entry& head = ahead_.front();
    ahead_.front().pageChecked = true;
    if (head.inPage || head.pts == kNone || (ahead_.size() < 2 && !readAhead()))
        return;
    const Entry& second = ahead_[1];
    const std::int64_t length = ahead_.front().duration;
    if (!second.inPage || second.pts == kNone || length <= 0)
        return;
    if (distance(second.pts, plus(head.pts, length)) > std::max(slackOf(second, length), length))
        ahead_.front().pts = minus(second.pts, length);
}

// The first time of a reading is taken when the two packets after it follow
// on from it. Where they don't, the first three further on that follow on
// from each other may place the packets before them, back from their time. In
// an Ogg stream the page a reading starts in is first moved to end where
// the next page's first packet says, its own granule: after a seek FFmpeg
// may stamp that page from the time it sought rather than from the page.
void PacketTimeline::decideAtStart()
{
    if (rules_.pages) {
        placeFirstPage();
        if (ahead_.front().drop)
            return;
    }
    Entry& head = ahead_.front();
    const std::int64_t time = plus(head.pts, offset_);
    const auto follows = [this](std::size_t i) {
        const Entry& a = ahead_[i];
        const Entry& b = ahead_[i + 1];
        return a.pts != kNone && a.duration > 0 && b.pts != kNone &&
               distance(b.pts, plus(a.pts, a.duration)) <= slackOf(b, a.duration);
    };
    std::size_t first = 0;
    for (; first < kStartCheck; ++first) {
        while (ahead_.size() <= first + 2 && readAhead()) {
        }
        if (ahead_.size() <= first + 2 || (follows(first) && follows(first + 1)))
            break;
    }
    if (first == 0 || first >= kStartCheck || first + 2 >= ahead_.size()) {
        head.decided = true;
        head.placed = time;
        return;
    }
    // Read from the stream's first packet, a first time that is the
    // stream's first is right, and the packet's length the wrong one (a
    // FLAC frame's block size restated); after a seek, the times after it
    // place the first packets (a seek landing on a frame stamped wrong).
    const std::int64_t start = minus(plus(ahead_[first].pts, offset_), lengthOfRun(first));
    if (first_ != kNone && distance(time, first_) <= distance(start, first_)) {
        head.decided = true;
        head.placed = time;
        return;
    }
    followOn(0, first, start);
}

void PacketTimeline::placeFirstPage()
{
    std::size_t count = 1;
    bool last = false;
    for (;; ++count) {
        if (count >= ahead_.size() && !readAhead()) {
            last = true;
            break;
        }
        if (!ahead_[count].inPage)
            break;
        if (count > kMostPacketsInPage)
            return;
    }
    if (first_ == kNone && rules_.longestPacket > 0 &&
        std::any_of(ahead_.begin(), ahead_.begin() + std::ptrdiff_t(count),
                    [this](const Entry& entry) { return entry.duration > rules_.longestPacket; })) {
        for (std::size_t i = 0; i < count; ++i)
            ahead_[i].decided = ahead_[i].drop = true;
        return;
    }
    const Entry& end = ahead_[count - 1];
    if (end.pts == kNone || end.duration <= 0)
        return;
    // After a seek, the stream's last page ends where the stream states;
    // stamped to end elsewhere by more than half its length, its times say
    // nothing of where its packets lie, and the reading can't start there.
    // Nor can it where pages are counted back from their ends: no page after
    // the last tells where it ends.
    if (last) {
        const std::int64_t length = ahead_.front().pts != kNone ? minus(end.pts, ahead_.front().pts) : 0;
        if (first_ == kNone &&
            (rules_.countBack || (statedEnd_ != INT64_MAX && distance(plus(end.pts, end.duration), statedEnd_) >
                                                                   std::max(rules_.slack, length / 2))))
            for (std::size_t i = 0; i < count; ++i)
                ahead_[i].decided = ahead_[i].drop = true;
        return;
    }
    const Entry& following = ahead_[count];
    if (following.pts == kNone || !trusted(plus(following.pts, offset_)))
        return;
    // The page ends where the next page's first packet begins, at its
    // granule: each of its packets lies back from there by the lengths of
    // those after it.
    if (rules_.countBack && std::all_of(ahead_.begin(), ahead_.begin() + std::ptrdiff_t(count),
                                        [](const Entry& entry) { return entry.duration > 0; })) {
        std::int64_t at = following.pts;
        for (std::size_t i = count; i-- > 0;) {
            at = minus(at, ahead_[i].duration);
            ahead_[i].pts = at;
        }
        return;
    }
    const std::int64_t shift = minus(following.pts, plus(end.pts, end.duration));
    if (distance(shift, 0) <= rules_.slack)
        return;
    for (std::size_t i = 0; i < count; ++i)
        if (ahead_[i].pts != kNone)
            ahead_[i].pts = plus(ahead_[i].pts, shift);
}

// How long packets [0, count) last, those without a length of their own as
// long as the last before them that had one.
std::int64_t PacketTimeline::lengthOfRun(std::size_t count) const
{
    std::int64_t length = 0;
    std::int64_t last = lastDuration_;
    for (std::size_t i = 0; i < count; ++i) {
        if (ahead_[i].duration > 0)
            last = ahead_[i].duration;
        length = plus(length, last);
    }
    return length;
}

// Packets [from, to) placed one after another from `start`, their own times
// set aside.
void PacketTimeline::followOn(std::size_t from, std::size_t to, std::int64_t start)
{
    std::int64_t at = start;
    std::int64_t last = lastDuration_;
    for (std::size_t i = from; i < to; ++i) {
        Entry& entry = ahead_[i];
        entry.decided = entry.followsOn = true;
        entry.placed = at;
        if (entry.duration > 0)
            last = entry.duration;
        at = plus(at, entry.duration > 0 ? entry.duration : last);
    }
}

// The packets heard at about `time` that hold what `entry` holds: where a
// run that repeats what was heard may begin (packets of silence are alike,
// so there may be a few).
std::vector<std::size_t> PacketTimeline::findHeard(std::int64_t time, const Entry& entry) const
{
    const std::int64_t near = std::max({rules_.slack, rules_.pageSlack, lengthOf(entry)});
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < heard_.size(); ++i)
        if (heard_[i].print == entry.print && distance(heard_[i].at, time) <= near)
            found.push_back(i);
    return found;
}

void PacketTimeline::decideAtBreak(std::int64_t time)
{
    Entry& head = ahead_.front();
    const std::int64_t end = placedEnd_;
    const bool back = time < end;
    // Where the run may repeat the packets heard: packet `heard` of those
    // heard as packet `run` of the run. A run that goes back to before the
    // first packet this reading heard (a seek landed within the stretch
    // written twice) repeats them from where it reaches that packet.
    struct Copy {
        std::size_t heard = 0, run = 0;
    };
    std::vector<Copy> copies;
    if (back)
        for (std::size_t h : findHeard(time, head))
            copies.push_back({h, 0});
    const bool beforeHeard = back && !heard_.empty() &&
                             time < minus(heard_.front().at, std::max(rules_.pageSlack, lengthOf(head)));
    std::int64_t run = 0; // the length of the run so far
    std::int64_t last = lastDuration_;
    std::int64_t chain = head.duration > 0 ? plus(time, head.duration) : kNone;
    for (std::size_t i = 1;; ++i) {
        const Entry& previous = ahead_[i - 1];
        if (previous.duration > 0)
            last = previous.duration;
        run = plus(run, previous.duration > 0 ? previous.duration : last);
        if (beforeHeard && previous.pts != kNone && previous.print == heard_.front().print &&
            std::none_of(copies.begin(), copies.end(), [](const Copy& c) { return c.heard == 0; }) &&
            distance(plus(previous.pts, offset_), heard_.front().at) <= std::max(rules_.pageSlack, lengthOf(previous)))
            copies.push_back({0, i - 1});
        if (!copies.empty()) {
            std::erase_if(copies, [&](const Copy& c) { return heard_[c.heard + i - 1 - c.run].print != previous.print; });
            // Every packet heard since one of them is here again, in order.
            if (std::any_of(copies.begin(), copies.end(),
                            [&](const Copy& c) { return c.heard + i - c.run == heard_.size(); })) {
                for (std::size_t k = 0; k < i; ++k)
                    ahead_[k].decided = ahead_[k].drop = true;
                return;
            }
        }
        if (run > rules_.reach || i >= kMostPacketsAhead || bytesAhead_ > kMostBytesAhead)
            break;
        if (i >= ahead_.size() && !readAhead())
            break;
        const Entry& entry = ahead_[i];
        if (entry.pts == kNone) {
            chain = entry.duration > 0 && chain != kNone ? plus(chain, entry.duration) : kNone;
            continue;
        }
        const std::int64_t at = plus(entry.pts, offset_);
        const std::int64_t slack = slackOf(entry, lengthOf(previous));
        const bool continuing = chain != kNone && distance(at, chain) <= slack;
        // A run that goes forward may jump further forward, data lost
        // twice; one that goes back returns wherever it jumps past where
        // reading was (FFmpeg's lengths of Vorbis packets stamped wrong
        // fall short of what they hold).
        if (!continuing && at >= minus(end, slack) && (back || at <= plus(plus(end, run), slack))) {
            // Back where reading was: the run is a copy of what was heard, put
            // in again, or sound whose times were wrong.
            if (!copies.empty()) {
                for (std::size_t k = 0; k < i; ++k)
                    ahead_[k].decided = ahead_[k].drop = true;
                return;
            }
            followOn(0, i, end);
            Entry& returned = ahead_[i];
            returned.decided = returned.byTime = true;
            returned.placed = at;
            return;
        }
        // A run going back whose own times pass where reading was goes on
        // from there.
        if (back && continuing && plus(at, lengthOf(entry)) > plus(end, slack))
            break;
        chain = entry.duration > 0 ? plus(at, entry.duration) : kNone;
    }
    head.decided = true;
    if (back ? minus(end, time) <= plus(lastDuration_, rules_.slack) : trusted(time)) {
        head.byTime = true;
        head.placed = time;
        return;
    }
    // Times that start again, or a time past the stated end: the sound
    // follows on.
    offset_ = plus(offset_, minus(end, time));
    head.placed = end;
}

} // namespace ravelmoss::av
