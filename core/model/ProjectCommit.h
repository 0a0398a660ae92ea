#pragma once

#include <functional>
#include <optional>

namespace ravelmoss {

struct Project;

// How every change reaches the document, from a live control or an editor
// command alike: `change` runs once on a copy of `current`, the items
// connected to clips the change moved follow them (Project::followConnections
// against `current`), and the result is compared with `current`. It is the new
// project, or absent when nothing changed, so that an edit that ends where it
// began makes no undo step and no notification.
std::optional<Project> commit(const Project& current, const std::function<void(Project&)>& change);

} // namespace ravelmoss
