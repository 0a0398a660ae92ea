#pragma once

#include <string>
#include <vector>

namespace ravelmoss {

struct Project;

// Every rule a project keeps after any committed edit, as one message per
// broken rule; empty when the project is consistent:
// - the main row is laid out without gaps: each clip at least a frame long,
//   the first at frame 0, each next one starting where the transition before
//   it begins, no transition longer than either clip or left after the last;
// - every reference resolves: the media of clips, audio clips and overlays,
//   and the clip each connection names; identifiers are unique in each list;
// - audio rows and layer rows are 0, 1, 2, … with no two items overlapping
//   on one row, every item at least a frame long and starting at 0 or later;
// - fades lie inside their items, and text effects inside their titles;
// - connections match the starts, as the connection pass would set them.
// A project read from a damaged file may break any of them; the check is
// defined on any value.
std::vector<std::string> checkConsistency(const Project& project);

} // namespace ravelmoss
