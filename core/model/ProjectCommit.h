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

// The change that made `changed` from `from`, made on `onto` instead: every
// value `changed` still holds as `from` held it takes what `onto` holds
// there, and every value the change set keeps what it set. Values are
// matched member by member, the members of a list by identifier, so that a
// change made from a project holding a value set on top of `onto` (a
// number being dragged) leaves that value as `onto` has it wherever the
// change did not set it itself. A list keeps the members `changed` has, in
// its order: a member `onto` has and `from` lacks is not brought in.
Project rebased(const Project& changed, const Project& from, const Project& onto);

} // namespace ravelmoss
