/*
 * Words the error for the user, passing the media's name through showable wherever a sentence
 * quotes it.
 */
#include "core/analysis/TranscriptionError.h"

#include "base/ShownText.h"

namespace ravelmoss {

std::string TranscriptionError::message() const
{
    switch (kind) {
    case Case::unreadable:
        return "The sound of \u201C" + showable(name) + "\u201D couldn't be read.";
    case Case::failed:
        return "The speech in \u201C" + showable(name) + "\u201D couldn't be transcribed: " + detail;
    case Case::unavailable:
        return "Speech transcription isn't available on this computer.";
    // `detail` brings its own leading space, as in " because the disk is full", so none is added
    // here.
    case Case::storage:
        return "The transcript of \u201C" + showable(name) + "\u201D couldn't be kept for next time" + detail + ".";
    }
    return {};
}

} // namespace ravelmoss
