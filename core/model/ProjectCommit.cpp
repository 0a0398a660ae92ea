/*
 * Applies the change to a copy, lets connected items follow, and only then compares, so follow-up
 * moves count too.
 */
#include "core/model/ProjectCommit.h"

#include "core/model/Project.h"

namespace ravelmoss {

std::optional<Project> commit(const Project& current, const std::function<void(Project&)>& change)
{
    Project edited = current;
    change(edited);
    edited.followConnections(current);
    if (edited == current)
        return std::nullopt;
    return edited;
}

} // namespace ravelmoss
