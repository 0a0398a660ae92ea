/*
 * Gives the user's wording for a failed export; an unsupported one returns its underlying text as
 * it is, even when that is empty.
 */
#include "core/pipeline/ExportError.h"

namespace ravelmoss {

std::string ExportError::errorDescription() const
{
    switch (kind) {
    case Kind::failed: return underlying.empty() ? "Export failed." : underlying;
    case Kind::cancelled: return "Export was cancelled.";
    case Kind::nothingToExport: return "There is nothing to export: the project has no clips, titles, effects or sound.";
    case Kind::unsupported: return underlying;
    }
    return "Export failed.";
}

} // namespace ravelmoss
