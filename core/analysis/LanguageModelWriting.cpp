/*
 * Ignores its prompts and never answers; since isAvailable is false, compose in ScriptWriter goes
 * straight to the templates.
 */
#include "core/analysis/LanguageModelWriting.h"

namespace ravelmoss::LanguageModelWriting {

bool isAvailable()
{
    return false;
}

std::optional<Trailer> trailer(const std::string&, const std::string&)
{
    return std::nullopt;
}

std::optional<Remark> remark(const std::string&, const std::string&)
{
    return std::nullopt;
}

} // namespace ravelmoss::LanguageModelWriting
