/*
 * Turns timed words into caption titles and adds them to a project. Both addCaptions overloads
 * look up a clip and hand its timing to captionTitles, which keeps the words that start inside the
 * clip and passes them to captions. There fillers are dropped, the rest is grouped by sentence and
 * pause, chunks splits each group, and lines breaks each chunk into at most two lines. Times stay
 * in seconds until captionTitles maps them to project frames; place then gives each title its row
 * and appends it.
 */
#include "core/analysis/Captions.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace ravelmoss::Captions {
namespace {

constexpr double longestCaption = 6.0;  // seconds of speech in one caption
constexpr double pauseThatSplits = 0.7; // seconds between words
constexpr double linger = 0.6;          // seconds a caption stays after its last word
constexpr double shortest = 1.0;        // seconds a caption stays in all

// Ill-formed UTF-8 does not fail: U8_NEXT reports it as a negative value, stored as U+FFFD. The
// result therefore holds only valid code points, which utf8 relies on, since its append macro
// checks nothing.
std::vector<UChar32> codePoints(std::string_view text)
{
    std::vector<UChar32> points;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
        points.push_back(c < 0 ? 0xFFFD : c);
    }
    return points;
}

std::string utf8(const std::vector<UChar32>& points)
{
    std::string out;
    for (UChar32 c : points) {
        std::uint8_t bytes[4];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(bytes, n, c);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    }
    return out;
}

// Lower case with punctuation trimmed from both ends.
std::string key(const std::string& text)
{
    auto points = codePoints(text);
    std::size_t begin = 0, end = points.size();
    // Only the ends are trimmed, so "Um," becomes "um" while an apostrophe inside a word stays. A
    // text of nothing but punctuation gives an empty key.
    while (begin < end && u_ispunct(points[begin]))
        ++begin;
    while (end > begin && u_ispunct(points[end - 1]))
        --end;
    std::vector<UChar32> lowered;
    for (std::size_t i = begin; i < end; ++i)
        lowered.push_back(u_tolower(points[i]));
    return utf8(lowered);
}

// The first character in its upper-case form, which may be several.
std::string capitalised(const std::string& text)
{
    if (text.empty())
        return text;
    auto points = codePoints(text);
    // A code point takes one or two UTF-16 units. The full mapping may give more characters than
    // it was given, as "ß" becomes "SS", which the one-to-one u_toupper in the fallback can't do.
    UChar source[2];
    std::int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, points.front());
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t upperLength = u_strToUpper(upper, 8, source, length, "", &status);
    std::vector<UChar32> replaced;
    if (U_SUCCESS(status)) {
        for (std::int32_t i = 0; i < upperLength;) {
            UChar32 c;
            U16_NEXT(upper, i, upperLength, c);
            replaced.push_back(c);
        }
    } else {
        replaced.push_back(u_toupper(points.front()));
    }
    replaced.insert(replaced.end(), points.begin() + 1, points.end());
    return utf8(replaced);
}

// Takes the words in [from, to), with single spaces between them; an empty range gives an empty
// string.
std::string joined(const Words& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from)
            text += ' ';
        text += words[i].text;
    }
    return text;
}

bool endsWithAny(const std::string& text, std::initializer_list<std::string_view> endings)
{
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return text.ends_with(e); });
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t roundHalfAway(double value)
{
    return static_cast<std::int64_t>(std::round(value));
}

} // namespace

// The comparison is exact, so the word must already have gone through key(): "um" matches, "Um,"
// does not.
bool isFillerWord(const std::string& word)
{
    static constexpr std::array<std::string_view, 7> fillers = {"uh", "um", "er", "erm", "ah", "hmm", "mm"};
    return std::find(fillers.begin(), fillers.end(), word) != fillers.end();
}

std::size_t characterCount(const std::string& text)
{
    // Grapheme clusters: a letter with its marks, a flag, an emoji joined
    // with zero-width joiners each count once. The chunking asks for many
    // lengths: one iterator per thread, and the text it reads beside it
    // (made first, so that it outlives the iterator that refers to it).
    thread_local icu::UnicodeString unicode;
    thread_local const std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    // The iterator refers to this string rather than holding its own copy, so setText must follow
    // each new assignment.
    unicode = icu::UnicodeString::fromUTF8(text);
    // Without an iterator the count falls back to code points, where a letter and its combining
    // mark count as two.
    if (!characters)
        return std::size_t(unicode.countChar32());
    characters->setText(unicode);
    std::size_t count = 0;
    // The iterator starts at boundary 0, so each next() that succeeds closes one character: "ab"
    // stops at 1 and 2, then DONE. Empty text gives 0.
    for (std::int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next())
        ++count;
    return count;
}

// One line if everything fits or there is just one word, however long that word is; otherwise the
// best split into two lines, or nullopt if no split keeps both within lineLength. chunks uses the
// nullopt to test whether words can share a caption.
std::optional<std::vector<std::string>> lines(const Words& words, std::int64_t lineLength)
{
    const std::string all = joined(words, 0, words.size());
    if (words.size() <= 1 || static_cast<std::int64_t>(characterCount(all)) <= lineLength)
        return std::vector<std::string>{all};
    std::optional<std::vector<std::string>> best;
    std::int64_t bestCost = 0;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const std::string first = joined(words, 0, k);
        const std::string second = joined(words, k, words.size());
        const auto a = static_cast<std::int64_t>(characterCount(first));
        const auto b = static_cast<std::int64_t>(characterCount(second));
        if (a > lineLength || b > lineLength)
            continue;
        std::int64_t cost = std::llabs(a - b);
        const std::string& last = words[k - 1].text;
        // Looking at the last byte is enough: the marks are ASCII, and no byte of a longer UTF-8
        // sequence can equal one.
        if (!last.empty() && std::string_view(",.;:?!").find(last.back()) != std::string_view::npos)
            cost -= 6;
        if (!best || cost < bestCost) {
            best = std::vector<std::string>{first, second};
            bestCost = cost;
        }
    }
    return best;
}

// Splits the words into the fewest chunks and, among equal counts, the lowest cost. best[i]
// describes the best split of the first i words, and its start is where the last chunk of that
// split begins. Every chunk of several words lasts at most longestCaption and fits lines().
std::vector<Words> chunks(const Words& words, std::int64_t lineLength)
{
    const std::size_t n = words.size();
    if (n == 0)
        return {};
    struct Entry {
        std::int64_t chunks = 0;
        std::int64_t cost = 0;
        std::size_t start = 0;
    };
    std::vector<std::optional<Entry>> best(n + 1);
    best[0] = Entry{};
    const std::int64_t bonusForComma = lineLength * lineLength / 2;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (!best[j])
                continue;
            const std::size_t k = i - j;
            // A single word is exempt from both limits. That makes every best[i] reachable, so the
            // walk back below can dereference its entries even when a word is too long for a line.
            if (k > 1) {
                if (words[i - 1].end - words[j].start > longestCaption)
                    continue;
                if (!lines(Words(words.begin() + j, words.begin() + i), lineLength))
                    continue;
            }
            // Begins with the spaces between the k words, so that c is the length of the joined
            // text.
            std::int64_t c = static_cast<std::int64_t>(k) - 1;
            for (std::size_t w = j; w < i; ++w)
                c += static_cast<std::int64_t>(characterCount(words[w].text));
            const std::int64_t bonus = (i < n && words[i - 1].text.ends_with(",")) ? bonusForComma : 0;
            // Squaring favours even chunks: lengths 20 and 20 cost 800, while 10 and 30 cost 1000.
            // The comma bonus is on the same scale, 512 for a line length of 32, and can make a
            // cost negative. It never outweighs a smaller number of chunks, which is compared
            // first.
            const Entry candidate{best[j]->chunks + 1, best[j]->cost + c * c - bonus, j};
            if (!best[i] || best[i]->chunks > candidate.chunks ||
                (best[i]->chunks == candidate.chunks && best[i]->cost > candidate.cost))
                best[i] = candidate;
        }
    }
    std::vector<Words> result;
    // The starts are followed from the last chunk to the first, so each chunk goes in at the front
    // to restore spoken order.
    for (std::size_t i = n; i > 0;) {
        const std::size_t j = best[i]->start;
        result.insert(result.begin(), Words(words.begin() + j, words.begin() + i));
        i = j;
    }
    return result;
}

// Expects the words in spoken order with times in seconds, and returns captions in that order.
// wordStarts gets one entry for each word kept, so dropped fillers have none.
std::vector<Caption> captions(const Words& words, std::int64_t lineLength)
{
    // 1. Clean: fillers go, a capital they carried passes to the next word.
    Words cleaned;
    bool capitaliseNext = false;
    for (const auto& word : words) {
        if (isFillerWord(key(word.text))) {
            // A capital from an earlier filler survives a lower-case one: "Um, uh, so" ends up as
            // "So".
            if (!capitaliseNext) {
                const auto points = codePoints(word.text);
                capitaliseNext = !points.empty() && u_isupper(points.front());
            }
            continue;
        }
        Transcript::Word kept = word;
        if (capitaliseNext)
            kept.text = capitalised(kept.text);
        capitaliseNext = false;
        cleaned.push_back(std::move(kept));
    }

    // 2. Group at sentence ends and pauses.
    std::vector<Words> groups;
    Words current;
    for (const auto& word : cleaned) {
        // The fillers are already gone, so the time they took counts as pause. With a word ending
        // at 1.0, an "um", and the next word at 1.8, the gap is 0.8 and the group splits.
        if (!current.empty() && word.start - current.back().end > pauseThatSplits) {
            groups.push_back(std::move(current));
            // A moved-from vector has unspecified contents; clear() makes it empty for the next
            // group.
            current.clear();
        }
        current.push_back(word);
        if (endsWithAny(word.text, {".", "?", "!", "…"})) {
            groups.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        groups.push_back(std::move(current));
    // The recogniser writes lower case without punctuation: a caption that
    // starts a sentence, or follows a pause, starts with a capital.
    for (auto& group : groups) {
        // Groups are stored only when they hold a word, so front() is valid. Later chunks of a
        // group continue its sentence and keep their case.
        const auto points = codePoints(group.front().text);
        if (!points.empty() && u_islower(points.front()))
            group.front().text = capitalised(group.front().text);
    }

    // 3, 4. Chunk every group and make one caption per chunk.
    std::vector<Caption> result;
    for (const auto& group : groups) {
        for (const auto& chunk : chunks(group, lineLength)) {
            Caption caption;
            // chunks tested its chunks with the same line length, so lines() succeeds here; one
            // long word comes back as a single overlong line.
            caption.lines = lines(chunk, lineLength).value_or(std::vector<std::string>{joined(chunk, 0, chunk.size())});
            caption.start = chunk.front().start;
            caption.end = chunk.back().end;
            for (const auto& word : chunk)
                caption.wordStarts.push_back(word.start);
            result.push_back(std::move(caption));
        }
    }

    // 5. Lengthen, never past the next caption's start.
    for (std::size_t i = 0; i < result.size(); ++i) {
        // A word from 2.0 to 2.2 gets max(3.0, 2.8) = 3.0 as its end, but 2.7 if the next caption
        // starts there. The minimum time thus gives way to the next caption.
        double end = std::max(result[i].start + shortest, result[i].end + linger);
        if (i + 1 < result.size())
            end = std::min(end, result[i + 1].start);
        result[i].end = end;
    }
    return result;
}

std::vector<TextOverlay> captionTitles(const Project& project, const Words& words, double origin,
                                       std::int64_t sourceStart, double rate, std::int64_t start,
                                       std::int64_t duration)
{
    const double frameRate = static_cast<double>(project.frameRate);
    // Maps a time of the words to a project frame: origin is the time at source frame 0, and
    // sourceStart is the first source frame used. At 30 fps with origin 0, sourceStart 60, rate 2
    // and start 100, t = 4 gives 100 + (120 - 60) / 2 = 130. The rate must not be zero; both
    // callers pass it through clampedSpeed.
    auto frame = [&](double t) {
        return start + roundHalfAway(((t - origin) * frameRate - static_cast<double>(sourceStart)) / rate);
    };
    Words kept;
    for (const auto& word : words) {
        const std::int64_t f = frame(word.start);
        // A word counts by its start alone: one begun before the clip is dropped, one that runs
        // past its end stays.
        if (f >= start && f < start + duration)
            kept.push_back(word);
    }
    const double width = static_cast<double>(project.width);
    const double height = static_cast<double>(project.height);
    const auto made = captions(kept, TextOverlay::captionLineLength(width, height));
    // Five hundredths of the shorter side, as a fraction of the height: 0.05 for 1920 by 1080,
    // about 0.028 for 1080 by 1920. The max avoids dividing by a zero height.
    const double fontSize = 0.05 * std::min(width, height) / std::max(height, 1.0);

    std::vector<TextOverlay> titles;
    for (const auto& caption : made) {
        const std::int64_t a = std::max(frame(caption.start), start);
        const std::int64_t b = std::min(frame(caption.end), start + duration);
        // Rounding can put both ends of a very short caption on the same frame; a title without
        // duration is left out.
        if (a >= b)
            continue;
        TextOverlay title;
        title.id = UUID::random();
        title.start = a;
        title.duration = b - a;
        for (std::size_t i = 0; i < caption.lines.size(); ++i)
            title.string += (i ? "\n" : "") + caption.lines[i];
        title.fontFamily = "Menlo";
        title.bold = false;
        title.italic = false;
        title.fontFace.reset();
        title.fontSize = fontSize;
        title.color = RGBAColor::white();
        title.tracking.reset();
        title.lineSpacing.reset();
        title.gradient.reset();
        title.backgroundColor = RGBAColor::black();
        title.lineBoxes = true;
        title.backgroundPadding.reset();
        title.backgroundCornerRadius.reset();
        title.backgroundOutlineWidth.reset();
        title.backgroundOutlineColor.reset();
        title.shadow = false;
        title.shadowRadius.reset();
        title.shadowColor.reset();
        title.shadowOffsetX.reset();
        title.shadowOffsetY.reset();
        title.outlineWidth.reset();
        title.outlineColor.reset();
        title.alignment = TextAlignment::left;
        std::vector<std::int64_t> times;
        // Word times count in frames from the title's own start, not from the timeline's.
        for (double s : caption.wordStarts)
            times.push_back(std::max<std::int64_t>(frame(s) - a, 0));
        title.wordTimes = std::move(times);
        title.penWidth.reset();
        title.grain.reset();
        title.shardSize.reset();
        title.hasField.reset();
        title.evenDigits.reset();
        title.rotation.reset();
        title.opacity.reset();
        title.centerX = 0.5;
        title.centerY = 0.84;
        title.maxWidth = 0.95;
        title.fadeIn = 0;
        title.fadeOut = 0;
        title.animationIn.reset();
        title.animationOut.reset();
        title.effects.reset();
        // A placeholder: place() picks the row once the title is about to enter the project.
        title.row = 0;
        titles.push_back(std::move(title));
    }
    return titles;
}

namespace {

double clampedSpeed(const std::optional<double>& speed)
{
    const double v = speed.value_or(1.0);
    // std::clamp would let NaN through, since its comparisons are all false. The lower bound of
    // 0.1 keeps the division in captionTitles away from zero.
    if (std::isnan(v))
        return 1.0;
    return std::clamp(v, 0.1, 20.0);
}

std::vector<TextOverlay> place(Project& project, std::vector<TextOverlay> titles)
{
    for (auto& title : titles) {
        // Each title is appended before the next one asks for a row, so the project it asks
        // already holds the earlier captions. The returned titles carry the rows assigned here.
        title.row = project.rowForNewTitle(title.start, title.start + title.duration);
        project.texts.append(title);
    }
    return titles;
}

} // namespace

std::vector<TextOverlay> addCaptions(Project& project, const Words& words, double videoStart, std::size_t clipIndex)
{
    const auto placements = project.clipPlacements();
    const auto placement =
        std::find_if(placements.begin(), placements.end(), [&](const ClipPlacement& p) { return p.index == clipIndex; });
    if (placement == placements.end() || clipIndex >= project.clips.size())
        return {};
    const Clip& clip = project.clips[clipIndex];
    // captionTitles maps source time forwards at a constant rate, which fits neither a frozen nor
    // a reversed clip, so these get no captions.
    if (clip.freezeFrame.value_or(false) || clip.reversed.value_or(false))
        return {};
    return place(project, captionTitles(project, words, videoStart, clip.sourceStart, clampedSpeed(clip.speed),
                                        placement->start, clip.duration));
}

// An audio clip carries its own start on the timeline, so no placement is looked up. An unknown id
// adds nothing.
std::vector<TextOverlay> addCaptions(Project& project, const Words& words, double audioStart, const UUID& audioClip)
{
    const auto clip = project.audioClip(audioClip);
    if (!clip)
        return {};
    return place(project, captionTitles(project, words, audioStart, clip->sourceStart, clampedSpeed(clip->speed),
                                        clip->start, clip->duration));
}

} // namespace ravelmoss::Captions
