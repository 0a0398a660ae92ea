#pragma once

// Where the sound of each packet of one stream belongs, decided from the
// times its container states for it and for the packets after it. Reading
// thread only.
//
// A container that states times (MP4 sample tables, Ogg granules, FLAC frame
// numbers) can state a wrong one, write data twice, or start its times again
// (a file written after another). One time read alone can't tell which; the
// times after it can, so where the times break the packets are read ahead,
// as far as `reach` at most, before the packet is handed on:
// - a run of packets whose times break away and then come back, with a
//   jump, to where reading was or past it had wrong times: its sound follows
//   on, and the packet it came back at is placed by its time;
// - a run that goes back and holds, packet for packet, what was read there,
//   up to where reading was or up to a jump back there, is data written
//   twice: it is dropped. Packets read are known that far back;
// - a run that goes back by no more than the packet before it stated is that
//   packet claiming more than it held: the overlap is dropped where decoded;
// - a run that goes back further and goes on from there starts the times
//   again: its sound follows on;
// - a run that goes forward is data lost: silence up to its time, but past
//   the end the stream states, where the time says nothing and the sound
//   follows on.
// The first time of a reading (after a seek) is checked against the times
// after it the same way. In an Ogg stream FFmpeg times a page's packets back
// from the page's own granule, but for the first, which takes the end of the
// page read before: where the two disagree (the page after one that was
// lost, a page written again after later ones), the first packet is placed
// as its page says.

#include "platform/av/internal/FFmpegSupport.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace ravelmoss::av {

class PacketTimeline {
public:
    struct Rules {
        // Differences between a time and where the packets before it end, in
        // ticks of the stream's time base, that are no break: `slack`, or
        // `pageSlack` between two packets of the same Ogg page (FFmpeg times
        // them from the lengths it works out for them, which can stray).
        std::int64_t slack = 1;
        std::int64_t pageSlack = 1;
        // Packets that share their place in the file are one Ogg page.
        bool pages = false;
        // The packets of the page a reading starts in after a seek lie back
        // from where the page ends, the next page's first time, by their
        // lengths, whatever their own times say: FFmpeg times a page of FLAC
        // or Speex, whose lengths its Ogg reader doesn't work out, onwards
        // from the time its search or its index found for the page, which
        // may be that of a packet further on in it, and the page's last
        // packet by its granule. The last page, with no page after it to
        // tell where it ends, is no place to start.
        bool countBack = false;
        // The longest a packet of the stream can last, in ticks (0: no bound
        // known). After a seek FFmpeg times the packets of the page a reading
        // starts in back from the page's granule by the lengths they state;
        // one stating more than a packet holds (an Opus packet whose table
        // of contents is damaged) puts those before it, itself included,
        // that much early, though its sound begins where the page before
        // ends: the reading can't start in that page.
        std::int64_t longestPacket = 0;
        // How far ahead the times are read where they break, and how far back
        // data heard may be found written again, in ticks.
        std::int64_t reach = 0;
    };
    enum class Status { packet, end, damaged };
    // Reads the stream's next packet into the one given; `end` at the end of
    // the stream, `damaged` where reading can't go on.
    using Source = std::function<Status(AVPacket*)>;

    PacketTimeline(Rules rules, Source source);

    // The stream's stated end in ticks (INT64_MAX: none): a time past it,
    // while the sound hasn't reached it, says nothing of a packet's place.
    void setStatedEnd(std::int64_t ticks) { statedEnd_ = ticks; }

    // What the next packet's sound needs: to follow on from the sound before
    // it, or to be placed at its time (silence up to it, or what overlaps
    // the sound before it dropped).
    struct Placement {
        bool byTime = false;
        bool forward = false;   // its time lies past where the packets before it end
        bool followsOn = false; // its time was set aside, and made up from the packets before
    };
    // Moves the next packet to decode into `out`, its times rewritten to
    // where its sound belongs; once the stream has ended (or can't be read
    // on), what stopped it.
    Status next(AVPacket* out, Placement& placement);

    // Where the next packet's sound is placed (AV_NOPTS_VALUE: it has no
    // time), or nothing when no packet is left: where a seek has landed.
    std::optional<std::int64_t> landing();

    // Forgets where reading was and what was read ahead: a seek. Reading
    // from the stream's first packet, `first` is the stream's first time
    // (ticks); after a seek elsewhere, AV_NOPTS_VALUE.
    void reset(std::int64_t first);

private:
    struct Entry {
        ffmpeg::Packet packet;
        std::int64_t pts = 0;      // as stated (a page moved included), or AV_NOPTS_VALUE
        std::int64_t duration = 0; // as stated, 0 when none
        bool inPage = false;       // shares its Ogg page with the packet before it
        bool pageChecked = false;
        std::uint64_t print = 0;   // what the packet holds, in short
        bool decided = false;
        bool drop = false;
        bool byTime = false;
        bool followsOn = false;
        std::int64_t placed = 0;
    };
    struct Heard {
        std::int64_t at = 0;
        std::uint64_t print = 0;
    };

    bool readAhead();
    void decide();
    void decideAtStart();
    void decideAtBreak(std::int64_t time);
    void checkPage();
    void placeFirstPage();
    std::vector<std::size_t> findHeard(std::int64_t time, const Entry& entry) const;
    void followOn(std::size_t from, std::size_t to, std::int64_t start);
    std::int64_t lengthOf(const Entry& entry) const;
    std::int64_t lengthOfRun(std::size_t count) const;
    std::int64_t slackOf(const Entry& entry, std::int64_t lengthBefore) const;
    bool trusted(std::int64_t time) const;

    Rules rules_;
    Source source_;
    std::int64_t statedEnd_ = INT64_MAX;
    std::int64_t first_ = AV_NOPTS_VALUE;
    std::deque<Entry> ahead_;
    std::size_t bytesAhead_ = 0;
    Status ending_ = Status::packet;
    std::int64_t lastReadPos_ = -1;
    // Since the last reset: whether a packet was handed on, where the sound
    // of those handed on ends (unknown without lengths), the length the last
    // one stated, what is added to the stated times after times that started
    // again, and the packets handed on over the last `reach`.
    bool started_ = false;
    std::int64_t placedEnd_ = 0;
    bool placedEndKnown_ = false;
    std::int64_t lastDuration_ = 0;
    std::int64_t offset_ = 0;
    std::deque<Heard> heard_;
};

} // namespace ravelmoss::av
