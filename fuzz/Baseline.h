#pragma once

// The findings a run of the fuzzer is held to. The code as it stands has
// known faults that some mutants meet every run; the baseline lists them, per
// seed, format and verdict (how many of the format's first mutants had the
// verdict, and, for a verdict that fails, which), so that a run fails on a
// new class of find, or more of one than the baseline holds, and its exit
// status can show a new fault.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ravelmoss::mediafuzz {

// Mutants by verdict (its short label), their numbers in ascending order.
using VerdictMutants = std::map<std::string, std::vector<int>>;

// What the baseline holds for one format of one seed.
struct BaselineEntry {
    int count = 0;       // of the mutants 0 … count - 1
    std::string recipes; // a fingerprint of those mutants' recipes
    std::map<std::string, int> counts; // verdict → mutants
    VerdictMutants which;              // the verdicts that fail → which mutants
};

struct Baseline {
    std::map<std::uint64_t, std::map<std::string, BaselineEntry>> seeds; // seed → format → entry
};

// What decides a verdict's weight, and the order they are written in.
struct VerdictRules {
    std::vector<std::string> order;   // every verdict
    std::set<std::string> failing;    // findings: a new class or a rise of one fails
    std::set<std::string> always;     // failing however often the baseline holds them
};

// Reads a baseline; an empty string, or why it can't be used ("there is no
// file" for a missing one).
std::string readBaseline(const std::string& path, Baseline& baseline);

// Writes `baseline`, formats in `formatOrder` (others after, by name).
std::string writeBaseline(const std::string& path, const Baseline& baseline, const VerdictRules& rules,
                          const std::vector<std::string>& formatOrder);

// A run of one seed: mutants first … last - 1 of each format it covered.
struct RunResults {
    std::uint64_t seed = 1;
    int first = 0, last = 0;
    std::map<std::string, VerdictMutants> formats;
};

struct Comparison {
    bool failed = false;
    std::string text;
};

// Sets the run beside the baseline. Fails on a crash or hang anywhere, on a
// failing verdict the baseline holds for the format under no seed (a new
// class), and on more mutants of a failing verdict than the baseline's list
// of the same mutants holds (a rise); a fall is said as an improvement.
// Mutants the baseline didn't cover (another seed, numbers past its count,
// mutators or sources that changed since, which `recipes(format, count)`
// tells) are held to the classes alone, and the text says so. `describe`
// gives a mutant's lines: what it is and how to replay it.
Comparison compare(const Baseline& baseline, const RunResults& run, const VerdictRules& rules,
                   const std::function<std::string(const std::string& format, int count)>& recipes,
                   const std::function<std::string(const std::string& format, int index)>& describe);

// The entries of a run for the baseline, each covering mutants 0 … count - 1.
void addToBaseline(Baseline& baseline, const RunResults& run, const VerdictRules& rules,
                   const std::function<std::string(const std::string& format, int count)>& recipes);

} // namespace ravelmoss::mediafuzz
