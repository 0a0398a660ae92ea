#pragma once

#include <array>
#include <cstddef>

// How a renderer joins its dispatcher.
//
// The effect, transition and title renderers each draw their kinds through
// one table indexed by kind: a row per kind of the catalogue, in the kinds'
// declaration order, each row naming its kind and what draws it. A renderer
// joins by filling its kinds' rows in its folder's table; nothing registers
// itself when the library loads, because a renderer in a static library that
// nothing references would silently vanish from the application. (GPU
// kernels do register themselves, for the kernel check only: the renderer
// that uses a kernel references it.)
//
// The table is checked when it is compiled: it must hold every kind exactly
// once and in order, so that a kind added to the catalogue fails the build
// until its row is written, and a row can never answer for the wrong kind.
namespace ravelmoss {

template <typename Kind, typename Entry>
struct DispatchRow {
    typename Kind::Value kind;
    Entry entry;
};

template <typename Kind, typename Entry>
class DispatchTable {
public:
    using Rows = std::array<DispatchRow<Kind, Entry>, Kind::count>;

    // Compile-time only: a table whose rows do not cover every kind in order
    // is not a constant expression, so it fails the build.
    consteval explicit DispatchTable(const Rows& rows) : rows_(rows)
    {
        for (std::size_t i = 0; i < Kind::count; ++i) {
            if (static_cast<std::size_t>(rows[i].kind) != i)
                throw "dispatch table: row out of order or missing";
        }
    }

    constexpr const Entry& operator[](Kind kind) const
    {
        return rows_[static_cast<std::size_t>(static_cast<typename Kind::Value>(kind))].entry;
    }

private:
    Rows rows_;
};

} // namespace ravelmoss
