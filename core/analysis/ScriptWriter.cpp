/*
 * Writes the text of transitions and gathers the levels and words heard over a span, storing both
 * as files in one cache folder. write() and hear() go the same way: they build a key from the
 * media and the numbers of the request, return the stored result if it can be read, and otherwise
 * compute it and store it when it is lasting. For scripts, compose() has frame() grab a still from
 * each shot and describe() reduce it to people, things and scene, from which a template or the
 * language model's answer gives the lines. The model's free text passes through tidy() before it
 * is shown.
 */
#include "core/analysis/ScriptWriter.h"

#include "core/analysis/AnalysisJSON.h"
#include "core/analysis/Transcription.h"
#include "core/analysis/Voiceprinter.h"
#include "core/analysis/internal/CacheFile.h"
#include "core/media/DerivedMediaCache.h"
#include "platform/av/ImageGenerator.h"
#include "platform/image/ImageContext.h"
#include "platform/vision/RegionName.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <future>
#include <map>
#include <set>
#include <system_error>

namespace ravelmoss::ScriptWriter {
namespace {

std::string mediaKey(const LoadedMedia& media, const std::filesystem::path& folder)
{
    return ReversedMedia::cacheURL(media.url, false, folder).stem().string();
}

// Null both for an id that isn't in the table and for an entry that holds nothing, so callers need
// one test.
const LoadedMedia* lookUp(const MediaTable& media, const UUID& id)
{
    const LoadedMediaRef* found = media.find(id);
    return found && *found ? found->get() : nullptr;
}

icu::UnicodeString unicode(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(text);
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Steps by code point, one or two UTF-16 units each, so that no surrogate pair is split. Runs of
// white space, also at either end, give no empty words.
std::vector<icu::UnicodeString> splitWords(const icu::UnicodeString& text)
{
    std::vector<icu::UnicodeString> words;
    icu::UnicodeString current;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            if (!current.isEmpty())
                words.push_back(current);
            current.remove();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        words.push_back(current);
    return words;
}

std::string joinedSentence(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? ", " : "") + items[i];
    return text;
}

} // namespace

// ---- Cache ----

std::filesystem::path cacheDirectory()
{
    return ReversedMedia::cacheDirectory().parent_path() / "Transition Scripts";
}

// The prefix is digested along with the key, for scripts and heard sounds alike. Changing it
// leaves the files stored so far unfound, which is the way to retire them when their content
// changes.
std::filesystem::path cacheURL(const std::string& key, const std::filesystem::path& folder)
{
    return folder / (analysis::shortDigest("3|" + key) + ".json");
}

std::string scriptKey(const TransitionScript::Request& request, const std::string& fromMediaKey,
                      const std::string& toMediaKey)
{
    return std::string(request.kind.rawValue()) + "|" + fromMediaKey + "|" + cacheKeyNumber(request.from.seconds) +
           "|" + toMediaKey + "|" + cacheKeyNumber(request.to.seconds);
}

std::string heardKey(const HeardSound::Request& request, const std::vector<std::string>& mediaKeys,
                     const std::string& locale)
{
    // Marks these keys among the script keys that share the folder. The locale counts only when
    // words are wanted, so a request for levels alone finds the same file in every language.
    std::string key = "voiceprint|";
    for (std::size_t i = 0; i < request.parts.size(); ++i) {
        const auto& part = request.parts[i];
        if (i)
            key += ",";
        // Media missing from the table goes in as "-", so a sound made without it isn't taken for
        // the one made with it.
        key += (i < mediaKeys.size() ? mediaKeys[i] : std::string("-")) + "|" + cacheKeyNumber(part.source.lower) +
               "..." + cacheKeyNumber(part.source.upper) + "|" + cacheKeyNumber(part.at) + "|" +
               cacheKeyNumber(part.rate);
    }
    // Words come from the media's transcripts: their format is part of the
    // key, so that a heard sound holding words stored before is never read.
    key += "|" + cacheKeyNumber(request.seconds) + "|" +
           (request.wantsWords ? locale + "|words v" + std::to_string(Transcription::wordsFormat)
                               : std::string("no words"));
    return key;
}

// ---- Transition scripts ----

Written<TransitionScript> write(const TransitionScript::Request& request, const MediaTable& media,
                                const Folder& folder)
{
    const LoadedMedia* from = lookUp(media, request.from.mediaID);
    const LoadedMedia* to = lookUp(media, request.to.mediaID);
    // A time that is not a number would name a file no request finds again.
    if (!from || !to || !std::isfinite(request.from.seconds) || !std::isfinite(request.to.seconds))
        return {TransitionScript::placeholder(request.kind), false};
    const auto directory = folder.value_or(cacheDirectory());
    const auto file = cacheURL(scriptKey(request, mediaKey(*from, directory), mediaKey(*to, directory)), directory);
    if (auto text = analysis::readCacheFile(file))
        if (auto cached = decodeScript(*text))
            return {*cached, true};
    auto written = compose(request, *from, *to);
    // Results that may come out better another time are returned but not stored, so the next
    // request tries again.
    if (written.lasting)
        if (auto encoded = encodeScript(written.value))
            analysis::writeCacheFile(file, *encoded); // a failure only costs a later rewrite
    return written;
}

namespace {

double area(const Rect& r)
{
    return r.isEmpty() ? 0 : r.width * r.height;
}

Rect asRect(const Box& box)
{
    return {box.x, box.y, box.width, box.height};
}

std::string lowered(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Labels that say a person is there: the people count says it better.
const std::set<std::string>& personLabels()
{
    static const std::set<std::string> labels{"people", "adult", "child"};
    return labels;
}

// Compares exactly with `things`, which must therefore be in lower case with spaces. For the
// precise, non-generic labels beach 0.9, blue_sky 0.8, dog 0.7, sand 0.6 and sea 0.5, with dog
// among the things, it gives beach, blue sky and sand.
std::vector<std::string> sceneWords(std::vector<vision::ImageLabel> labels, const std::vector<std::string>& things)
{
    std::erase_if(labels, [](const vision::ImageLabel& label) {
        return !label.precise || !(label.confidence > 0.25) || vision::genericLabels().contains(label.identifier) ||
               personLabels().contains(label.identifier);
    });
    std::stable_sort(labels.begin(), labels.end(), [](const vision::ImageLabel& a, const vision::ImageLabel& b) {
        return a.confidence > b.confidence;
    });
    std::vector<std::string> words;
    for (const auto& label : labels) {
        std::string word = label.identifier;
        std::replace(word.begin(), word.end(), '_', ' ');
        if (std::find(things.begin(), things.end(), word) != things.end())
            continue;
        words.push_back(std::move(word));
        if (words.size() == 3)
            break;
    }
    return words;
}

// A shared context for stills, rendered in the background lane.
const image::ImageContext& stillContext()
{
    static const image::ImageContext context(image::ImageContext::Options{gpu::Lane::background});
    return context;
}

} // namespace

// A still for the analysis, its longer side held to about 1024 pixels. For an image the time plays
// no part; for a video it picks the frame. Media with neither, or a failed read, gives nothing.
std::optional<image::PixelBuffer> frame(const LoadedMedia& media, double seconds)
{
    constexpr double longest = 1024;
    if (media.kind == MediaKind::image && media.image) {
        const Rect extent = media.image->extent().rect();
        if (media.image->extent().isInfinite() || extent.isEmpty())
            return std::nullopt;
        // Only ever shrinks: 4000 by 3000 gives 0.256 and so 1024 by 768, while 800 by 600 stays
        // at 1.
        const double s = std::min(longest / std::max(extent.width, extent.height), 1.0);
        const auto scale = AffineTransform::scale(s, s);
        const Rect bounds = Rect{extent.x * s, extent.y * s, extent.width * s, extent.height * s}.integral();
        // A photo is read no larger than the analysis looks at it.
        const image::Image still = media.image->readForSize(int(bounds.width), int(bounds.height));
        auto rendered = stillContext().render(still.transformed(scale), bounds, image::PixelFormat::bgra8,
                                              image::OutputColorSpace::sRGB);
        if (!rendered.ok())
            return std::nullopt;
        return std::move(rendered).value();
    }
    if (media.asset && media.videoTrack) {
        if (!std::isfinite(seconds))
            return std::nullopt;
        av::ImageGenerator generator(media.asset);
        generator.appliesPreferredTrackTransform = true;
        generator.maximumSize = {longest, longest};
        // A frame up to a tenth of a second to either side will do: asked for 3.0 s, the picture
        // may come from 2.9 to 3.1 s.
        generator.requestedTimeToleranceBefore = Time(1, 10);
        generator.requestedTimeToleranceAfter = Time(1, 10);
        auto generated = generator.copyImage(Time::fromSeconds(seconds, 600));
        if (!generated.ok() || generated.value().image.isNull())
            return std::nullopt;
        return std::move(generated).value().image;
    }
    return std::nullopt;
}

// Sums up a picture as a count of people, up to two things in front and up to three scene words.
// Without an analysis the sight stays empty. The things come before the scene, which leaves out
// what they already name.
TransitionScript::Sight describe(const image::PixelBuffer& picture, const ShotVision& vision)
{
    TransitionScript::Sight sight;
    const auto analysis = vision.analyse(picture);
    if (!analysis)
        return sight;

    std::vector<Rect> people;
    for (const auto& human : analysis->humans)
        if (human.confidence > 0.5)
            people.push_back(human.box);
    sight.people = static_cast<int>(people.size());

    std::vector<Box> boxes;
    if (const auto& mask = analysis->foreground; mask && mask->labels.format() == image::PixelFormat::grey8)
        boxes = instanceBoxes(mask->labels.isNull() ? nullptr : mask->labels.row(0, 0), mask->labels.width(),
                              mask->labels.height(), mask->labels.stride(0));
    // Only the two largest instances are looked at, and one that turns out to be a person still
    // uses up its place.
    for (std::size_t i = 0; i < std::min<std::size_t>(boxes.size(), 2); ++i) {
        const Rect box = asRect(boxes[i]);
        // An instance that is mostly a person's box is that person.
        const bool isPerson = std::any_of(people.begin(), people.end(), [&](const Rect& person) {
            // Measured against the smaller of the two, so that a box around part of a person still
            // matches. A person of area 0.10 and an instance of 0.15 that share 0.06 pass, since
            // 0.06 is more than 0.05.
            return area(person.intersection(box)) > 0.5 * std::min(area(person), area(box));
        });
        if (isPerson)
            continue;
        if (const auto name = vision.name(picture, box)) {
            const std::string thing = lowered(*name);
            if (std::find(sight.things.begin(), sight.things.end(), thing) == sight.things.end())
                sight.things.push_back(thing);
        }
    }
    sight.scene = sceneWords(analysis->labels, sight.things);
    return sight;
}

Written<TransitionScript> compose(const TransitionScript::Request& request, const LoadedMedia& from,
                                  const LoadedMedia& to, const ShotVision& vision)
{
    // The two pictures are grabbed at once; both grabs end before this does.
    std::optional<image::PixelBuffer> outgoing, incoming;
    try {
        // This thread takes the first shot while the other takes the second. Should frame() throw
        // here, the future's destructor waits for the other thread, so what it captured by
        // reference stays alive.
        auto grab = std::async(std::launch::async, [&] { return frame(to, request.to.seconds); });
        outgoing = frame(from, request.from.seconds);
        incoming = grab.get();
    } catch (const std::system_error&) { // no thread to be had: one after the other
        outgoing = frame(from, request.from.seconds);
        incoming = frame(to, request.to.seconds);
    }
    // A shot that gave no picture may give one later: not kept.
    if (!outgoing)
        return {TransitionScript::placeholder(request.kind), false};
    const auto first = describe(*outgoing, vision);
    const auto second = incoming ? describe(*incoming, vision) : TransitionScript::Sight{};
    const auto subject = first.subjectLabel();
    // No model, or no subject to name, means the template, and that outcome is lasting. Further
    // down, a model that fails to answer also leads to the template, but not to a lasting one, so
    // that it is asked again next time.
    if (!LanguageModelWriting::isAvailable() || !subject)
        return {TransitionScript::fromTemplate(request.kind, first, second), true};
    if (request.kind == TransitionKind::trailerCard) {
        const auto answer = LanguageModelWriting::trailer(trailerInstructions(), trailerPrompt(first, second));
        if (!answer)
            return {TransitionScript::fromTemplate(request.kind, first, second), false};
        return {TransitionScript{trailerCards(*answer)}, true};
    }
    const auto answer = LanguageModelWriting::remark(terminalInstructions(), terminalPrompt(*subject, first));
    if (!answer)
        return {TransitionScript::fromTemplate(request.kind, first, second), false};
    return {TransitionScript{remarkLines(*answer, *subject, request.kind, first, second)}, true};
}

// Two people with a dog on a beach read "In front: 2 people, dog. The scene: beach." An empty
// sight reads "No one thing stands out."
std::string sceneText(const TransitionScript::Sight& sight)
{
    std::vector<std::string> front;
    if (sight.people == 1)
        front.push_back("a person");
    else if (sight.people >= 2)
        front.push_back(std::to_string(sight.people) + " people");
    front.insert(front.end(), sight.things.begin(), sight.things.end());
    const std::string tail = sight.scene.empty() ? "" : " The scene: " + joinedSentence(sight.scene) + ".";
    const std::string head = front.empty() ? "No one thing stands out." : "In front: " + joinedSentence(front) + ".";
    return head + tail;
}

// One pass gathers the pixel count and the extent of each label, with 0 as background. The boxes
// come back with the largest count first, as fractions of the mask's size with y running upwards.
std::vector<Box> instanceBoxes(const std::uint8_t* mask, int width, int height, std::ptrdiff_t bytesPerRow)
{
    if (!mask || width <= 0 || height <= 0)
        return {};
    struct Stats {
        std::int64_t count = 0;
        int minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    std::map<std::uint8_t, Stats> stats;
    for (int y = 0; y < height; ++y) {
        // Rows may be padded, so the step is bytesPerRow rather than width.
        const std::uint8_t* row = mask + y * bytesPerRow;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = row[x];
            if (!v)
                continue;
            auto [it, added] = stats.try_emplace(v, Stats{1, x, y, x, y});
            if (!added) {
                Stats& s = it->second;
                ++s.count;
                s.minX = std::min(s.minX, x);
                s.maxX = std::max(s.maxX, x);
                s.minY = std::min(s.minY, y);
                s.maxY = std::max(s.maxY, y);
            }
        }
    }
    std::vector<Stats> ordered;
    for (const auto& [label, s] : stats)
        ordered.push_back(s);
    // The map hands the labels over in rising order and the sort is stable, so equal counts come
    // out in label order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Stats& a, const Stats& b) { return a.count > b.count; });
    std::vector<Box> boxes;
    // maxX and maxY lie inside the instance, hence the + 1, and mask rows run down from the top,
    // hence the 1.0 minus. In a mask of 100 by 50, columns 10 to 29 and rows 5 to 14 give x 0.1, y
    // 0.7, width 0.2 and height 0.2.
    for (const auto& s : ordered)
        boxes.push_back({double(s.minX) / width, 1.0 - double(s.maxY + 1) / height,
                         double(s.maxX + 1 - s.minX) / width, double(s.maxY + 1 - s.minY) / height});
    return boxes;
}

namespace {
const std::string sharedRule = "Use plain words only, and never name real films, people or brands.";
}

std::string trailerInstructions()
{
    return "You write the three title cards of a 1990s Hollywood film trailer, in the booming style of the "
           "voice-over that begins \"In a world\u2026\". The film is about two shots of a video: you're told what an "
           "image classifier saw in each, the main thing first. Make it epic and a little funny. " +
           sharedRule;
}

std::string terminalInstructions()
{
    return "You are a cold, terse 1980s military supercomputer. You're told what your camera sees and pass one "
           "deadpan judgement on it. " +
           sharedRule;
}

std::string trailerPrompt(const TransitionScript::Sight& first, const TransitionScript::Sight& second)
{
    return "First shot. " + sceneText(first) + "\nSecond shot. " + sceneText(second);
}

std::string terminalPrompt(const std::string& subject, const TransitionScript::Sight& first)
{
    std::string lowered;
    // The root locale's rules keep the prompt the same whatever the user's language; Turkish
    // rules, for one, would change the letter I.
    unicode(subject).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    std::string prompt = "Subject: " + lowered + ".";
    if (const auto location = first.locationLabel()) {
        std::string place;
        unicode(*location).toLower(icu::Locale::getRoot()).toUTF8String(place);
        prompt += " Location: " + place + ".";
    }
    return prompt;
}

// Puts free text into card style: upper case, first sentence, at most `maximumWords` words, no
// loose punctuation at either end, then `ending` unless it closes on ! or ?. The text "A dog...
// waits, alone." with 3 words and "." becomes A DOG WAITS. with the comma gone. Text with nothing
// left in it gives `ending` alone.
std::string tidy(const std::string& text, std::size_t maximumWords, const std::string& ending)
{
    icu::UnicodeString s = unicode(text);
    s.toUpper(icu::Locale::getRoot());
    // Ellipses go before the search for the sentence's end, where their dots would count as one. A
    // space takes their place so that the words around them stay apart.
    s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2026)), " ");
    s.findAndReplace("...", " ");
    s.findAndReplace("\"", "");
    s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x201C)), "");
    s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x201D)), "");

    // First sentence only, when a letter follows its end.
    for (int32_t i = 0; i < s.length(); ++i) {
        const UChar c = s.charAt(i);
        if (c != '.' && c != '!' && c != '?')
            continue;
        // Only the first mark is looked at: "IT SITS. IT WAITS." is cut after SITS, while a mark
        // with no letter behind it leaves the text whole.
        bool letterAfter = false;
        for (int32_t j = i + 1; j < s.length();) {
            const UChar32 d = s.char32At(j);
            j += U16_LENGTH(d);
            if (u_isalpha(d)) {
                letterAfter = true;
                break;
            }
        }
        if (letterAfter)
            s.truncate(i + 1);
        break;
    }

    auto words = splitWords(s);
    if (words.size() > maximumWords)
        words.resize(maximumWords);
    icu::UnicodeString joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i)
            joined.append(static_cast<UChar>(' '));
        joined.append(words[i]);
    }

    auto trimmable = [](UChar32 c) { return c != '!' && c != '?' && (u_ispunct(c) || c == ' ' || c == '\t'); };
    int32_t begin = 0, end = joined.length();
    while (begin < end) {
        const UChar32 c = joined.char32At(begin);
        if (!trimmable(c))
            break;
        begin += U16_LENGTH(c);
    }
    while (end > begin) {
        // At the second half of a surrogate pair char32At gives the whole character, so stepping
        // back by that character's length lands on its start.
        const UChar32 c = joined.char32At(end - 1);
        if (!trimmable(c))
            break;
        end -= U16_LENGTH(c);
    }
    std::string result = utf8(joined.tempSubStringBetween(begin, end));
    if (result.ends_with("!") || result.ends_with("?"))
        return result;
    return result + ending;
}

// The first card opens with a fixed phrase, so the same phrase in the answer is cut off first,
// lest it appear twice: "In a world where dogs rule" gives IN A WORLD WHERE DOGS RULE with an
// ellipsis. The seven words allowed don't count the phrase.
std::vector<std::string> trailerCards(const LanguageModelWriting::Trailer& answer)
{
    std::string world = answer.world;
    // Blanks in front would hide the phrase from startsWith below.
    const auto first = world.find_first_not_of(" \t");
    world = first == std::string::npos ? "" : world.substr(first, world.find_last_not_of(" \t") - first + 1);
    icu::UnicodeString w = unicode(world);
    icu::UnicodeString lowered = w;
    lowered.toLower(icu::Locale::getRoot());
    if (lowered.startsWith("in a world"))
        world = utf8(w.tempSubString(10));
    return {"IN A WORLD " + tidy(world, 7, "\u2026"), tidy(answer.hero, 5, "."), tidy(answer.tagline, 7, ".")};
}

std::vector<std::string> remarkLines(const LanguageModelWriting::Remark& answer, const std::string& subject,
                                     TransitionKind kind, const TransitionScript::Sight& first,
                                     const TransitionScript::Sight& second)
{
    // An answer of one or two words is too short for a judgement, so the built-in lines for this
    // kind take over.
    if (splitWords(unicode(answer.remark)).size() < 3)
        return TransitionScript::fallbackLines(kind, first, second);
    return {"SUBJECT: " + subject, "LOCATION: " + first.locationLabel().value_or("UNKNOWN"),
            tidy(answer.remark, 8, ".")};
}

// ---- Heard sounds ----

bool isAcceptable(const HeardSound::Request& request)
{
    // seconds decides how many level frames hear() allocates, so its range is checked before
    // anything is computed. A span of 0 and a list without parts both pass, giving no frames or
    // silent ones.
    if (!request.isFinite() || request.seconds < 0 || request.seconds > longestSpan)
        return false;
    // hear() divides by the rate when it places words, so 0 must not get through.
    return std::all_of(request.parts.begin(), request.parts.end(), [](const HeardSound::Request::Part& part) {
        return part.rate > 0 && part.source.lower <= part.source.upper;
    });
}

Written<HeardSound> hear(const HeardSound::Request& request, const MediaTable& media, const std::string& locale,
                         const Folder& folder)
{
    // A request with a number that is not finite never equals itself: its
    // result could never be found again, in the catalog or on disk.
    if (!isAcceptable(request))
        return {HeardSound{}, false};
    const auto directory = folder.value_or(cacheDirectory());
    std::vector<std::string> keys;
    for (const auto& part : request.parts) {
        const LoadedMedia* loaded = lookUp(media, part.mediaID);
        keys.push_back(loaded ? mediaKey(*loaded, directory) : "-");
    }
    const auto file = cacheURL(heardKey(request, keys, locale), directory);
    if (auto text = analysis::readCacheFile(file))
        if (auto cached = decodeHeardSound(*text))
            return {*cached, true};

    // Rounded up so that a last partial frame counts: 2.03 s at 20 a second is 40.6 and gives 41
    // frames.
    const auto frameCount = static_cast<std::size_t>(std::ceil(request.seconds * HeardSound::levelsPerSecond));
    HeardSound heard;
    heard.levels.assign(frameCount, std::vector<float>(Voiceprinter::bands, 0.0f));
    bool lasting = true;
    for (const auto& part : request.parts) {
        const LoadedMedia* loaded = lookUp(media, part.mediaID);
        if (!loaded)
            continue;
        const auto scan = Voiceprinter::scan(*loaded, part.source.lower, part.source.upper);
        const std::vector<Voiceprinter::Frame> frames = scan ? *scan : std::vector<Voiceprinter::Frame>{};
        for (std::size_t i = 0; i < heard.levels.size(); ++i) {
            // u is the time since the part began, and j the matching frame of its scan, further on
            // when the rate is higher. For a part at 1.0 s with rate 2, frame 30 lies at 1.5 s, so
            // u is 0.5 and j is 20.
            const double u = double(i) / HeardSound::levelsPerSecond - part.at;
            if (u < 0)
                continue;
            const double j = std::floor(part.rate * u * HeardSound::levelsPerSecond);
            if (j < 0 || j >= double(frames.size()))
                continue;
            const auto& other = frames[static_cast<std::size_t>(j)];
            auto& mine = heard.levels[i];
            const std::size_t count = std::min(mine.size(), other.size());
            std::vector<float> merged(count);
            // Where parts overlap, the louder level of each band wins, not the sum.
            for (std::size_t b = 0; b < count; ++b)
                merged[b] = std::max(mine[b], other[b]);
            mine = std::move(merged);
        }
        if (request.wantsWords && Transcription::isAvailable()) {
            const auto transcript = Transcription::transcript(*loaded, locale);
            if (!transcript) {
                // The transcript may be there another time, so this result isn't stored; the other
                // parts still add their words.
                lasting = false;
                continue;
            }
            for (const auto& word : transcript->transcript.words) {
                // A word belongs to a part by its start alone, so one that the end of the range
                // cuts through is kept whole and may run past it.
                if (!part.source.contains(word.start))
                    continue;
                auto placed = word;
                // With a source of 4 to 8, at 1 and rate 2, a word from 5.0 to 5.6 lands on 1.5 to
                // 1.8.
                placed.start = part.at + (word.start - part.source.lower) / part.rate;
                placed.end = part.at + (word.end - part.source.lower) / part.rate;
                heard.words.push_back(placed);
            }
        }
    }
    // Parts may overlap or come in any order, so their words are merged by time; words that start
    // together keep the order of the parts.
    std::stable_sort(heard.words.begin(), heard.words.end(),
                     [](const Transcript::Word& a, const Transcript::Word& b) { return a.start < b.start; });
    if (lasting)
        if (auto encoded = encodeHeardSound(heard))
            analysis::writeCacheFile(file, *encoded);
    return {std::move(heard), lasting};
}

} // namespace ravelmoss::ScriptWriter
