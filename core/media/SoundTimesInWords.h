#pragma once

// Times of a file's sound as the messages that tell of it write them.

#include <string>

namespace ravelmoss {

// A length to the tenth of a second, as "1.1 s".
std::string secondsInWords(double seconds);

// A time in the file to the tenth of a second, as "0:04.5" or "1:02:03.4".
std::string clockTimeInWords(double seconds);

} // namespace ravelmoss
