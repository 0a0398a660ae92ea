/*
 * Turns what was seen in two shots into the text lines of a trailer or terminal transition,
 * without a language model. A sight is first reduced to a subject and a location label, which
 * `fallbackLines` then puts into fixed sentences; when the first shot has no subject, the
 * placeholder lines are used whole. Nothing here is random, so equal sights give equal lines. The
 * rest reads and writes the results as JSON and hashes the requests for use as table keys.
 */
#include "core/model/TransitionScript.h"

#include "base/Hash.h"
#include "core/model/JSON.h"
#include "core/model/UnicodeText.h"

#include <array>

namespace ravelmoss {
namespace {

const std::vector<std::string>& trailerPlaceholder()
{
    static const std::vector<std::string> lines = {"IN A WORLD…", "ONE STORY…", "COMING SOON."};
    return lines;
}

const std::vector<std::string>& terminalPlaceholder()
{
    static const std::vector<std::string> lines = {"SUBJECT: UNKNOWN", "LOCATION: UNKNOWN", "SCANNING…"};
    return lines;
}

// `fallbackLines` picks one by a remainder of 4, so a change in the number of entries must be made
// there too.
constexpr std::array<std::string_view, 4> verdicts = {
    "CURIOUS.",
    "IT DOES NOT BLINK.",
    "THREAT LEVEL: LOW.",
    "FILED FOR LATER.",
};

} // namespace

// People win over things, and things over the scene: 3 people and a dog give "3 HUMANS". A count
// of zero or less falls through to the words.
std::optional<std::string> TransitionScript::Sight::subjectLabel() const
{
    if (people >= 2)
        return std::to_string(people) + " HUMANS";
    if (people == 1)
        return "HUMAN";
    if (!things.empty())
        return uppercased(things.front());
    if (!scene.empty())
        return uppercased(scene.front());
    return std::nullopt;
}

std::optional<std::string> TransitionScript::Sight::locationLabel() const
{
    // Without people or things the subject is itself the first scene word, so that word is passed
    // over. A scene of "beach" and "sea" gives the subject "BEACH" and the location "SEA"; "beach"
    // alone gives no location. Comparing capitals also catches a thing and a place that differ
    // only in case.
    std::optional<std::string> subject = subjectLabel();
    for (const std::string& word : scene) {
        std::string capitals = uppercased(word);
        if (!subject || capitals != *subject)
            return capitals;
    }
    return std::nullopt;
}

std::vector<std::string> TransitionScript::placeholderLines(TransitionKind kind)
{
    // Every kind but `trailerCard` gets the terminal lines, also those that show no script.
    return kind == TransitionKind::trailerCard ? trailerPlaceholder() : terminalPlaceholder();
}

TransitionScript TransitionScript::placeholder(TransitionKind kind)
{
    return {placeholderLines(kind)};
}

std::vector<std::string> TransitionScript::fallbackLines(TransitionKind kind, const Sight& first,
                                                         const Sight& second)
{
    if (kind == TransitionKind::computerTerminal) {
        std::optional<std::string> subject = first.subjectLabel();
        if (!subject)
            return terminalPlaceholder();
        std::int64_t sum = unicodeScalarSum(0, *subject);
        // The second remainder keeps the index in 0 to 3 even for a negative sum: −1 gives −1,
        // then 3. "DOG" is 68 + 79 + 71 = 218, remainder 2, so its verdict is "THREAT LEVEL: LOW."
        std::size_t verdict = static_cast<std::size_t>(((sum % 4) + 4) % 4);
        return {"SUBJECT: " + *subject, "LOCATION: " + first.locationLabel().value_or("UNKNOWN"),
                std::string(verdicts[verdict])};
    }
    if (kind == TransitionKind::trailerCard) {
        std::optional<std::string> subject = first.subjectLabel();
        if (!subject)
            return trailerPlaceholder();
        std::optional<std::string> other = second.subjectLabel();
        // Two shots of the same subject would show the same sentence twice. With the second one
        // dropped, the last line becomes "NO WAY BACK.", as it does when the second shot has no
        // subject.
        if (other == subject)
            other.reset();
        return {"IN A WORLD…", "ONE " + *subject + ".", other ? "ONE " + *other + "." : "NO WAY BACK."};
    }
    return terminalPlaceholder();
}

TransitionScript TransitionScript::fromTemplate(TransitionKind kind, const Sight& first, const Sight& second)
{
    return {fallbackLines(kind, first, second)};
}

// Sums can be chained: passing one text's sum as the next `start` gives the sum of both. The order
// of the letters doesn't matter.
std::int64_t unicodeScalarSum(std::int64_t start, std::string_view text)
{
    // Unsigned arithmetic: a sum past the integer range wraps instead of
    // being undefined. Labels are a few words and never come near it.
    std::uint64_t sum = static_cast<std::uint64_t>(start);
    forEachScalar(text, [&](char32_t c) { sum += c; });
    return static_cast<std::int64_t>(sum);
}

void toJSON(JSONObjectWriter& out, const TransitionScript& script)
{
    out.write("lines", script.lines);
}

void fromJSON(const JSONObjectReader& in, TransitionScript& script)
{
    in.read("lines", script.lines);
}

void toJSON(JSONObjectWriter& out, const TransitionScript::Sight& sight)
{
    out.write("things", sight.things);
    out.write("scene", sight.scene);
    out.write("people", sight.people);
}

void fromJSON(const JSONObjectReader& in, TransitionScript::Sight& sight)
{
    in.read("things", sight.things);
    in.read("scene", sight.scene);
    in.read("people", sight.people);
}

} // namespace ravelmoss

std::size_t std::hash<ravelmoss::TransitionScript::Request::Shot>::operator()(
    const ravelmoss::TransitionScript::Request::Shot& shot) const noexcept
{
    std::size_t seed = std::hash<ravelmoss::UUID>()(shot.mediaID);
    ravelmoss::hashCombine(seed, ravelmoss::hashDouble(shot.seconds));
    return seed;
}

// Mixes in the fields of both shots directly instead of calling the hash of `Shot`. A field added
// to `Shot` should go into both functions; leaving it out keeps lookups right but makes unequal
// keys collide more often.
std::size_t std::hash<ravelmoss::TransitionScript::Request>::operator()(
    const ravelmoss::TransitionScript::Request& request) const noexcept
{
    std::size_t seed = std::hash<std::string_view>()(request.kind.rawValue());
    ravelmoss::hashCombine(seed, std::hash<ravelmoss::UUID>()(request.from.mediaID));
    ravelmoss::hashCombine(seed, ravelmoss::hashDouble(request.from.seconds));
    ravelmoss::hashCombine(seed, std::hash<ravelmoss::UUID>()(request.to.mediaID));
    ravelmoss::hashCombine(seed, ravelmoss::hashDouble(request.to.seconds));
    return seed;
}
