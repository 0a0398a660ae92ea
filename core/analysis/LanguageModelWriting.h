#pragma once

// The on-device language model that writes the lines of the trailer-card and
// computer-terminal transitions. No such model exists on this system, so it
// reports itself unavailable and the built-in lines serve.

#include <optional>
#include <string>

namespace ravelmoss::LanguageModelWriting {

// The answers the model is asked for, field by field.
struct Trailer {
    std::string world;
    std::string hero;
    std::string tagline;
};

struct Remark {
    std::string remark;
};

bool isAvailable();

// One structured answer to one prompt, or none when the model can't answer.
std::optional<Trailer> trailer(const std::string& instructions, const std::string& prompt);
std::optional<Remark> remark(const std::string& instructions, const std::string& prompt);

} // namespace ravelmoss::LanguageModelWriting
