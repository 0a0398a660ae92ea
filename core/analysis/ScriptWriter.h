#pragma once

// The writing and listening operations of the speech subsystem: the lines of
// scripted transitions (from the shots they join) and the sound heard under
// sound-driven effects, each cached as JSON in the "Transition Scripts"
// folder. No instances, no state; the media catalog runs them on its worker
// pool. None of them fails: what can't be made gives built-in lines or
// silence, and says whether the result may be kept.

#include "core/analysis/LanguageModelWriting.h"
#include "core/analysis/ShotVision.h"
#include "core/media/CowMap.h"
#include "core/media/HeardSound.h"
#include "core/media/LoadedMedia.h"
#include "core/media/Written.h"
#include "core/model/TransitionScript.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravelmoss::ScriptWriter {

using MediaTable = CowMap<UUID, LoadedMediaRef>;
using Folder = std::optional<std::filesystem::path>;

using ravelmoss::Written;

// ---- Cache ----

std::filesystem::path cacheDirectory();
// folder / (the first 16 bytes of SHA-256("3|" + key), hexadecimal) + ".json".
std::filesystem::path cacheURL(const std::string& key, const std::filesystem::path& folder);
std::string scriptKey(const TransitionScript::Request& request, const std::string& fromMediaKey,
                      const std::string& toMediaKey);
std::string heardKey(const HeardSound::Request& request, const std::vector<std::string>& mediaKeys,
                     const std::string& locale);

// ---- Transition scripts ----

Written<TransitionScript> write(const TransitionScript::Request& request, const MediaTable& media,
                                const Folder& folder = {});

// The picture of a shot at `seconds` of the media's own time line, its
// longer side at most 1024 pixels (8-bit BGRA, sRGB): a still scaled down,
// never up (the time unused); a movie's frame within a tenth of a second of
// the time, upright. None for sound, a still without its picture and no
// movie, a failed render or a frame that can't be read. Any thread.
std::optional<image::PixelBuffer> frame(const LoadedMedia& media, double seconds);

// What a picture shows: its people, at most two foreground things (people's
// shapes left out) and at most three words for the scene. The empty sight
// when the analysis fails. Synchronous; never fails.
TransitionScript::Sight describe(const image::PixelBuffer& picture,
                                 const ShotVision& vision = *ShotVision::standard());

// The lines of a request from the two shots' pictures, and whether they may
// be kept: placeholder lines, not kept, when the outgoing shot gives no
// picture; else the language model's lines or the built-in ones.
Written<TransitionScript> compose(const TransitionScript::Request& request, const LoadedMedia& from,
                                  const LoadedMedia& to, const ShotVision& vision = *ShotVision::standard());

// A sight as one or two English sentences for a prompt.
std::string sceneText(const TransitionScript::Sight& sight);

struct Box {
    double x = 0, y = 0, width = 0, height = 0; // normalised, origin at the lower left
    bool operator==(const Box&) const = default;
};
// Boxes of the nonzero labels of an 8-bit instance mask (rows from the top),
// largest instance first.
std::vector<Box> instanceBoxes(const std::uint8_t* mask, int width, int height, std::ptrdiff_t bytesPerRow);

// The instructions and prompt of a request to the language model.
std::string trailerInstructions();
std::string terminalInstructions();
std::string trailerPrompt(const TransitionScript::Sight& first, const TransitionScript::Sight& second);
std::string terminalPrompt(const std::string& subject, const TransitionScript::Sight& first);

// Cleans a model's answers into short upper-case lines.
std::string tidy(const std::string& text, std::size_t maximumWords, const std::string& ending);
std::vector<std::string> trailerCards(const LanguageModelWriting::Trailer& answer);
std::vector<std::string> remarkLines(const LanguageModelWriting::Remark& answer, const std::string& subject,
                                     TransitionKind kind, const TransitionScript::Sight& first,
                                     const TransitionScript::Sight& second);

// ---- Heard sounds ----

// The longest span a heard sound is made for; longer requests are refused
// like those holding numbers that are not finite.
constexpr double longestSpan = 24 * 3600.0;
bool isAcceptable(const HeardSound::Request& request);

Written<HeardSound> hear(const HeardSound::Request& request, const MediaTable& media, const std::string& locale,
                         const Folder& folder = {});

} // namespace ravelmoss::ScriptWriter
