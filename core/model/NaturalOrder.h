#pragma once

#include <string_view>

namespace ravelmoss {

// Orders names the way a file browser does: letters without regard to case,
// runs of digits by their value ("Item 9" before "Item 10"). The order is the
// same on every machine whatever the process locale, so the library's lists
// never change with the user's settings. Texts are UTF-8.
//
// Returns a negative number, 0 or a positive number. Texts that differ only in
// case still compare unequal (the case decides last), so sorting by it gives
// one order.
int naturalCompare(std::string_view a, std::string_view b);

inline bool naturalLess(std::string_view a, std::string_view b)
{
    return naturalCompare(a, b) < 0;
}

} // namespace ravelmoss
