#pragma once

// The sound every clean source carries, and finding it again: short beeps of
// 1 kHz at irregular times (about two a second), so that each beep's onset
// can be found to a fraction of a millisecond in anything read from a source,
// and a stretch lost or shifted by a whole number of beeps still shows.

#include <vector>

namespace ravelmoss::mediafuzz {

// The onsets, in seconds of the source's own time, of the beeps of a source
// `seconds` long.
std::vector<double> beepOnsets(double seconds);
// The pattern's sample at `t` seconds, -0.5…0.5.
double beepSample(double t);

// Onsets found in mono sound at `rate` whose first sample lies at `start`
// seconds: the first sample above 0.1 of a stretch that stays loud, after at
// least 50 ms of quiet. A click on its own (a flipped bit in silence) is no
// onset and doesn't end the quiet.
std::vector<double> findOnsets(const std::vector<float>& mono, int rate, double start);

} // namespace ravelmoss::mediafuzz
