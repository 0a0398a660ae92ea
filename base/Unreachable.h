#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace ravelmoss {

// Stands after a switch that returns from every case of an enumeration. Such
// a switch has no default, so that the compiler names a case added to the
// enumeration and forgotten there; the value it cannot cover is one outside
// the enumeration, which only a fault of our own makes. That stops the program
// here, saying where, instead of returning whatever was left in a register.
[[noreturn]] inline void unreachable(std::source_location where = std::source_location::current())
{
    std::fprintf(stderr, "%s:%u: %s: a value outside its enumeration\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    std::abort();
}

} // namespace ravelmoss
