#pragma once

#include "physics/Float3.h"
#include "physics/Pose.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace CubePhysics {

// A field of dominoes whose columns topple in chains from the back row to the
// front. Each column is a one-dimensional chain: the falling domino swings
// about its front bottom edge like a pendulum, hands its speed to the next on
// contact, and the fallen ones lean on each other as the geometry allows.
// Tilt lists hold rows × columns angles, domino (c, r) at index r × columns + c;
// a tilt is 0 upright and π/2 flat on the ground.
namespace DominoField {

// Width (x), height (y) and thickness (z) of every domino.
inline constexpr Float3 dominoSize = {1.0f, 2.0f, 0.32f};
inline constexpr float columnSpacing = 1.04f;
inline constexpr float rowSpacing = 1.25f;
inline constexpr float startSpread = 0.35f;
// A field of more dominoes than this is refused: its tilt list is empty.
inline constexpr long long largestDominoCount = 16384;

Float3 restingPosition(int column, int row);
// When the back domino of a column is pushed, in seconds.
float startTime(int column, int columns);
std::vector<float> tilts(int columns, int rows, float time);
// Seconds until the last column has completely fallen, on a 0.02-second grid.
float fallTime(int columns, int rows);
Pose pose(int column, int row, float tilt);

struct Fallen {
    float span = 0;
    std::vector<float> tilts;
    bool operator==(const Fallen&) const = default;
};

// The last few finished fields, so that frames after the fall need not
// repeat it.
class Cache {
public:
    static constexpr std::size_t capacity = 4;

    static Cache& shared();
    // The field's fall time and its tilts at that time. Any thread.
    Fallen fallen(int columns, int rows);
    bool holds(int columns, int rows);

private:
    struct Entry {
        int columns = 0;
        int rows = 0;
        Fallen fallen;
    };
    std::mutex lock_;
    std::vector<Entry> fields_;
};

} // namespace DominoField

} // namespace CubePhysics
