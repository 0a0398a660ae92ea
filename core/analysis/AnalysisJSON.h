#pragma once

// The JSON forms of the analyses' results, as their cache files hold them:
// compact UTF-8 objects named after the fields, every member required on
// reading, other members ignored. A number that is not finite can't be
// written: encoding then gives nothing, and nothing is stored.

#include "core/media/HeardSound.h"
#include "core/media/Transcript.h"
#include "core/model/TransitionScript.h"

#include <optional>
#include <string>
#include <string_view>

namespace ravelmoss {

std::optional<std::string> encodeTranscript(const Transcript& transcript);
std::optional<Transcript> decodeTranscript(std::string_view text);

std::optional<std::string> encodeHeardSound(const HeardSound& heard);
std::optional<HeardSound> decodeHeardSound(std::string_view text);

std::optional<std::string> encodeScript(const TransitionScript& script);
std::optional<TransitionScript> decodeScript(std::string_view text);

} // namespace ravelmoss
