/*
 * Finds the hands in the pictures of a media range and keeps the result on disk as JSON. cached()
 * ties the steps together: it names the file with cacheURL(), tries readWhole() and decoded(), and
 * when that gives nothing runs scan() and stores encoded() through writeAtomically(). scan() maps
 * pictures of whatever frame rate onto a fixed grid of slots, sized by frameCount(). encoded() and
 * decoded() must agree on keys and layout, since a file that lacks a key is refused.
 */
#include "core/media/HandScan.h"

#include "core/media/DerivedMediaCache.h"
#include "platform/av/AssetReader.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/FileMoves.h"
#include "platform/foundation/SHA256.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace ravelmoss {
namespace {

using nlohmann::json;

json encodePoint(const Point& p)
{
    return json::array({p.x, p.y});
}

bool decodePoint(const json& value, Point& point)
{
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        return false;
    point = {value[0].get<double>(), value[1].get<double>()};
    return true;
}

bool decodeHand(const json& value, HandScan::Hand& hand)
{
    if (!value.is_object())
        return false;
    // On a const json value, operator[] with a missing key is undefined behaviour, so the keys are
    // checked before they are read.
    for (const char* key : {"tip", "knuckle", "thumb", "palm", "reach", "pointing"})
        if (!value.contains(key))
            return false;
    if (!decodePoint(value["tip"], hand.tip) || !decodePoint(value["knuckle"], hand.knuckle) ||
        !decodePoint(value["thumb"], hand.thumb) || !decodePoint(value["palm"], hand.palm))
        return false;
    if (!value["reach"].is_number() || !value["pointing"].is_boolean())
        return false;
    hand.reach = value["reach"].get<double>();
    hand.pointing = value["pointing"].get<bool>();
    return true;
}

std::optional<std::string> readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof())
        return std::nullopt;
    // An empty file gives an empty text, not none; decoded() refuses it, and cached() then treats
    // the file as damaged.
    return text.str();
}

// Writes the whole text under a temporary name and moves it into place, so
// that a reader never sees half a file. Failures are left unreported: the
// scan is found again next time.
void writeAtomically(const std::filesystem::path& target, const std::string& text)
{
    // The same folder keeps the move within one file system, and the random name keeps writers
    // running side by side out of each other's file.
    const auto temporary = target.parent_path() / ("writing-" + UUID::random().string() + ".json");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the check, because buffered bytes may fail to be written only now.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return;
        }
    }
    if (foundation::moveWithoutReplacing(temporary, target)) {
        // Another scan of the same range got there first.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

} // namespace

std::size_t HandScan::frameCount(const ClosedRange& range)
{
    // Rounded up so that a part of a slot at the end counts: 1.01 s gives 30.3 and so 31 slots.
    // The negated test below turns NaN into 0 as well.
    const double count = std::ceil((range.upper - range.lower) * framesPerSecond);
    if (!(count > 0))
        return 0;
    // Far beyond any media's length at 30 per second; keeps a damaged range
    // from asking for an absurd allocation.
    return std::size_t(std::min(count, 1e8));
}

std::filesystem::path HandScan::cacheDirectory()
{
    return foundation::cacheFolder("Hand Paths");
}

std::filesystem::path HandScan::cacheURL(const std::string& mediaPath, const ClosedRange& range,
                                         const std::filesystem::path& folder)
{
    const std::string key =
        "1|" + sourceDigest(mediaPath, false) + "|" + cacheKeyNumber(range.lower) + "..." + cacheKeyNumber(range.upper);
    // The hash gives a file name of fixed length in plain hex digits, whatever characters the key
    // holds.
    return folder / (foundation::sha256Hex(key) + ".json");
}

std::string HandScan::encoded() const
{
    // Made an array from the start: a default json is null, and a scan without frames would then
    // be refused by decoded().
    json framesJSON = json::array();
    for (const auto& hands : frames) {
        json handsJSON = json::array();
        for (const Hand& hand : hands)
            handsJSON.push_back(json{{"tip", encodePoint(hand.tip)},
                                     {"knuckle", encodePoint(hand.knuckle)},
                                     {"thumb", encodePoint(hand.thumb)},
                                     {"palm", encodePoint(hand.palm)},
                                     {"reach", hand.reach},
                                     {"pointing", hand.pointing}});
        framesJSON.push_back(std::move(handsJSON));
    }
    return json{{"source", json::array({source.lower, source.upper})}, {"frames", std::move(framesJSON)}}.dump();
}

std::optional<HandScan> HandScan::decoded(const std::string& text)
{
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object() || !value.contains("source") || !value.contains("frames"))
        return std::nullopt;
    const json& source = value["source"];
    const json& frames = value["frames"];
    if (!source.is_array() || source.size() != 2 || !source[0].is_number() || !source[1].is_number() ||
        !frames.is_array())
        return std::nullopt;
    HandScan scan;
    scan.source = {source[0].get<double>(), source[1].get<double>()};
    scan.frames.reserve(frames.size());
    for (const json& entry : frames) {
        if (!entry.is_array())
            return std::nullopt;
        std::vector<Hand> hands;
        for (const json& handJSON : entry) {
            Hand hand;
            // One bad hand rejects the whole scan, so cached() scans again rather than use part of
            // it.
            if (!decodeHand(handJSON, hand))
                return std::nullopt;
            hands.push_back(hand);
        }
        scan.frames.push_back(std::move(hands));
    }
    return scan;
}

HandScan HandScan::cached(const LoadedMedia& media, const ClosedRange& range,
                          const std::optional<std::filesystem::path>& folder, const vision::Fingertip& detector)
{
    const std::filesystem::path directory = folder ? *folder : cacheDirectory();
    // An empty directory leaves the file path empty as well, and the scan then runs without
    // reading or writing a cache.
    const std::filesystem::path file = directory.empty() ? directory : cacheURL(media.url, range, directory);
    bool damaged = false;
    if (!file.empty())
        if (auto text = readWhole(file)) {
            if (auto found = decoded(*text))
                return *found;
            damaged = true;
        }
    auto scanned = scan(media, range, detector);
    if (!scanned)
        return HandScan{range, {}};
    if (!file.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(directory, ignored);
        // A file that didn't decode (cut short, overwritten) would keep its
        // name for good and be scanned again every time: it gives way.
        if (damaged)
            std::filesystem::remove(file, ignored);
        writeAtomically(file, scanned->encoded());
    }
    return *scanned;
}

std::optional<HandScan> HandScan::scan(const LoadedMedia& media, const ClosedRange& range,
                                       const vision::Fingertip& detector)
{
    if (!media.asset || !media.videoTrack)
        return std::nullopt;
    auto reader = av::AssetReader::make(media.asset);
    const auto format = media.isHDR ? image::PixelFormat::p010 : image::PixelFormat::nv12;
    auto added = reader->addOutput(av::AssetReaderOutput::track(media.asset, media.videoTrack->trackID, format));
    if (!added)
        return std::nullopt;
    reader->setTimeRange(TimeRange::fromStartEnd(Time::fromSeconds(range.lower, 600), Time::fromSeconds(range.upper, 600)));
    if (!reader->startReading())
        return std::nullopt;

    const std::size_t count = frameCount(range);
    HandScan scan{range, std::vector<std::vector<Hand>>(count)};
    std::int64_t next = 0;
    while (auto frame = (*added)->copyNextVideoFrame()) {
        const double slot = std::round((frame->presentation.start.seconds() - range.lower) * framesPerSecond);
        // With no slots, count - 1 would wrap round to a huge number.
        if (!std::isfinite(slot) || count == 0)
            continue;
        // A picture that rounds past the end goes to the last slot: with 31 slots, slot 31 becomes
        // 30. One well before the range keeps its negative slot and is dropped by the next test.
        const std::int64_t target = std::int64_t(std::min(slot, double(count - 1)));
        // Tested before detection, so pictures of a faster film whose slot is already filled cost
        // no hand search.
        if (target < next || !frame->buffer)
            continue;
        // Each slot takes the hands of the first picture at or after it.
        const auto hands = detector.scanHands(image::Image::fromPixelBuffer(frame->buffer).oriented(media.orientation));
        // At 15 pictures per second they land on slots 0, 2, 4: the second finds next at 1 and
        // fills slots 1 and 2. Slots after the last picture stay empty.
        for (std::int64_t k = next; k <= target; ++k)
            scan.frames[std::size_t(k)] = hands;
        next = target + 1;
    }
    // The loop ends alike at the end of the range and on an error. Without this check cached()
    // would store a scan cut short as a whole one.
    const auto status = reader->status();
    if (status == av::AssetReaderStatus::failed || status == av::AssetReaderStatus::cancelled)
        return std::nullopt;
    return scan;
}

} // namespace ravelmoss
