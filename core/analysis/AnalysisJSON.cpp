/*
 * Turns transcripts, heard sound and transition scripts into JSON text and back. Each encoder
 * builds a json tree and dumps it; each decoder parses the text, then tests the type of a value
 * before taking it over. One bad element rejects the whole text, so a caller gets a complete
 * result or nothing. No state is shared, and the two forms that hold words go through the same
 * pair of helpers.
 */
#include "core/analysis/AnalysisJSON.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ravelmoss {
namespace {

using nlohmann::json;

// On false, out is left partly filled and the caller must drop it. Left to itself the library
// would write NaN or infinity as null, which wordsFrom refuses as not a number, so the text could
// not be read back.
bool wordsJSON(const std::vector<Transcript::Word>& words, json& out)
{
    out = json::array();
    for (const auto& word : words) {
        if (!std::isfinite(word.start) || !std::isfinite(word.end))
            return false;
        out.push_back(json{{"text", word.text}, {"start", word.start}, {"end", word.end}});
    }
    return true;
}

std::optional<std::vector<Transcript::Word>> wordsFrom(const json& array)
{
    if (!array.is_array())
        return std::nullopt;
    std::vector<Transcript::Word> words;
    for (const auto& item : array) {
        if (!item.is_object())
            return std::nullopt;
        const auto text = item.find("text");
        const auto start = item.find("start");
        const auto end = item.find("end");
        // The iterators are compared with end() before they are dereferenced, and the types are
        // tested first because get() throws on a mismatch.
        if (text == item.end() || start == item.end() || end == item.end() || !text->is_string() ||
            !start->is_number() || !end->is_number())
            return std::nullopt;
        words.push_back({text->get<std::string>(), start->get<double>(), end->get<double>()});
    }
    return words;
}

std::optional<json> parsed(std::string_view text)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested below.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> encodeTranscript(const Transcript& transcript)
{
    json words;
    if (!wordsJSON(transcript.words, words))
        return std::nullopt;
    return json{{"words", std::move(words)}}.dump();
}

std::optional<Transcript> decodeTranscript(std::string_view text)
{
    const auto value = parsed(text);
    if (!value || !value->contains("words"))
        return std::nullopt;
    auto words = wordsFrom(value->at("words"));
    if (!words)
        return std::nullopt;
    return Transcript{std::move(*words)};
}

std::optional<std::string> encodeHeardSound(const HeardSound& heard)
{
    json words;
    if (!wordsJSON(heard.words, words))
        return std::nullopt;
    json levels = json::array();
    for (const auto& frame : heard.levels) {
        json row = json::array();
        for (float v : frame) {
            if (!std::isfinite(v))
                return std::nullopt;
            // The float widens to double without loss, so get<float>() in decodeHeardSound yields
            // the same value again.
            row.push_back(v);
        }
        levels.push_back(std::move(row));
    }
    return json{{"words", std::move(words)}, {"levels", std::move(levels)}}.dump();
}

std::optional<HeardSound> decodeHeardSound(std::string_view text)
{
    const auto value = parsed(text);
    if (!value || !value->contains("words") || !value->contains("levels"))
        return std::nullopt;
    auto words = wordsFrom(value->at("words"));
    const json& levels = value->at("levels");
    if (!words || !levels.is_array())
        return std::nullopt;
    HeardSound heard;
    heard.words = std::move(*words);
    for (const auto& row : levels) {
        if (!row.is_array())
            return std::nullopt;
        std::vector<float> frame;
        // Rows may be empty or differ in length; only the type of each value is checked.
        for (const auto& v : row) {
            if (!v.is_number())
                return std::nullopt;
            frame.push_back(v.get<float>());
        }
        heard.levels.push_back(std::move(frame));
    }
    return heard;
}

std::optional<std::string> encodeScript(const TransitionScript& script)
{
    // The lines are strings, with no number to refuse, so this encoder never returns nullopt.
    return json{{"lines", script.lines}}.dump();
}

std::optional<TransitionScript> decodeScript(std::string_view text)
{
    const auto value = parsed(text);
    if (!value || !value->contains("lines"))
        return std::nullopt;
    const json& lines = value->at("lines");
    if (!lines.is_array())
        return std::nullopt;
    TransitionScript script;
    for (const auto& line : lines) {
        if (!line.is_string())
            return std::nullopt;
        script.lines.push_back(line.get<std::string>());
    }
    return script;
}

} // namespace ravelmoss
