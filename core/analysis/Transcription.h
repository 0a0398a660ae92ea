#pragma once

// Transcription of a media file's speech into timed words, cached per file
// and locale in the "Transcripts" cache folder, and the locales speech can be
// transcribed in. No state in memory; every call may run on any worker
// thread, never the main thread (a transcription takes a while).

#include "base/Result.h"
#include "core/analysis/TranscriptionError.h"
#include "core/media/LoadedMedia.h"
#include "core/media/Transcript.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::Transcription {

// Whether the recogniser and its model are installed.
bool isAvailable();
// BCP-47 identifiers, in the engine's order; empty when unavailable.
std::vector<std::string> supportedLocales();
// The supported locale equivalent to the user's own, else "en-US".
std::string defaultLocale();
// The supported locale equivalent to `locale`, or `locale` itself.
std::string resolvedLocale(const std::string& locale);

// The format of stored words, marked in the names of the files that keep
// them. It changes whenever words stored before would now be wrong, so that
// those are never read back. 2: every word is timed where it is spoken.
// Before, the words after a pause came out seconds late, and those of a sound
// that starts late (after an empty edit) late by its lead-in.
inline constexpr int wordsFormat = 2;

// The "Transcripts" folder; not created.
std::filesystem::path cacheDirectory();
// The transcript file of a media file in a locale: its key, "v" and the
// words' format, the locale, ".json".
std::filesystem::path cacheURL(const std::string& mediaPath, const std::string& resolvedLocale,
                               const std::filesystem::path& folder);

// The words of `media` in `locale`: from the cache, else transcribed and
// stored. Words that couldn't be stored are given all the same, with why
// they weren't. `threads` decoders share the work (0: as many as suit the
// machine).
Result<TranscriptOutcome, TranscriptionError> transcript(const LoadedMedia& media, const std::string& locale,
                                                         const std::optional<std::filesystem::path>& cacheFolder = {},
                                                         int threads = 0);

// Transcribes one audio stream of a file from `offset`, the stream's time
// of its first sample (what comes before is not heard); word times are the
// stream's. streamIndex -1 takes the best audio stream. The error is the
// engine's or the file's, in words.
Result<std::vector<Transcript::Word>, std::string> transcribeFile(const std::string& path, int streamIndex,
                                                                  const std::string& resolvedLocale, double offset,
                                                                  int threads = 0);

} // namespace ravelmoss::Transcription
