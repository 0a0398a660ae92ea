/*
 * Keeps the list of known findings and judges a run against it. The file has one tab-separated
 * line per seed, format and verdict; readBaseline gathers those lines into one entry per seed and
 * format, and writeBaseline turns the entries back into lines of the same form. addToBaseline
 * makes entries out of a run, while compare sets a run beside the entries and returns pass or fail
 * with a report. Mutant lists have to be in ascending order, since compare takes set differences
 * of them.
 */
#include "Baseline.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ravelmoss::mediafuzz {

namespace {

// Splits at each tab and keeps empty fields, so a column's position stays fixed: "a\t\tb" gives
// "a", "" and "b", a trailing tab gives a last empty field, and an empty line gives one empty
// field.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return out;
        at = tab + 1;
    }
}

// Takes plain decimal digits alone. A sign, a blank or a trailing letter makes it return false and
// leaves value untouched, where strtoll by itself would skip the blank or stop at the letter.
bool number(const std::string& text, long long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Keeps the mutants in the half-open span [first, last) and their order, so a sorted list stays
// sorted for without().
std::vector<int> within(const std::vector<int>& mutants, int first, int last)
{
    std::vector<int> out;
    for (int i : mutants)
        if (i >= first && i < last)
            out.push_back(i);
    return out;
}

// What a holds and b doesn't. Both lists must be in ascending order, or set_difference gives a
// wrong result.
std::vector<int> without(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<int> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Joins replayable-looking names such as "wav-3, wav-7". With 12 mutants and the default limit it
// writes ten names and then "(2 more)", so a long list can't flood the report.
std::string names(const std::string& format, const std::vector<int>& mutants, std::size_t most = 10)
{
    std::string out;
    for (std::size_t k = 0; k < mutants.size() && k < most; ++k)
        out += (k ? ", " : "") + format + "-" + std::to_string(mutants[k]);
    if (mutants.size() > most)
        out += ", … (" + std::to_string(mutants.size() - most) + " more)";
    return out;
}

// Turns a half-open span into inclusive words: 0 and 200 give "mutants 0-199", 4 and 5 give
// "mutant 4".
std::string range(int first, int last)
{
    return last - first == 1 ? "mutant " + std::to_string(first)
                             : "mutants " + std::to_string(first) + "-" + std::to_string(last - 1);
}

} // namespace

// Adds to whatever baseline already holds, and stops at the first bad line with its number.
// Entries read before that line stay in baseline, so a caller has to go by the returned string
// before using it.
std::string readBaseline(const std::string& path, Baseline& baseline)
{
    std::ifstream in(path);
    if (!in)
        return std::filesystem::exists(path) ? "it can't be read" : "there is no file";
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = fields(line);
        long long seed = 0, count = 0, mutants = 0;
        if (f.size() < 6 || f.size() > 7 || !number(f[0], seed) || !number(f[1], count) || !number(f[5], mutants) ||
            f[3].empty() || f[4].empty())
            return "line " + std::to_string(n) + " isn't seed, count, recipes, format, verdict, mutants and which";
        BaselineEntry& entry = baseline.seeds[std::uint64_t(seed)][f[3]];
        // A count of 0 marks an entry that operator[] has just made. Later lines of the same seed
        // and format must repeat its count and recipes, because one entry holds a single pair for
        // all its verdicts.
        if (entry.count && (entry.count != count || entry.recipes != f[2]))
            return "line " + std::to_string(n) + " gives " + f[3] + " another count or recipes";
        entry.count = int(count);
        entry.recipes = f[2];
        entry.counts[f[4]] = int(mutants);
        // The seventh field may be missing or empty, as it is for a verdict that is stored by
        // number alone; no list is made then.
        if (f.size() == 7 && !f[6].empty()) {
            std::istringstream which(f[6]);
            std::vector<int>& list = entry.which[f[4]];
            for (long long i; which >> i;)
                list.push_back(int(i));
            std::sort(list.begin(), list.end());
            // The list must be as long as the mutants column says. A second line for the same
            // verdict appends to the same list, so three mutants given twice make six and are
            // refused here.
            if (list.size() != std::size_t(mutants))
                return "line " + std::to_string(n) + " lists " + std::to_string(list.size()) + " mutants, not " +
                       std::to_string(mutants);
        }
    }
    return {};
}

// Builds the whole text in memory first, then puts it in place of the old file. Returns an empty
// string, or the reason it failed. The heading lines start with '#', which readBaseline skips.
std::string writeBaseline(const std::string& path, const Baseline& baseline, const VerdictRules& rules,
                          const std::vector<std::string>& formatOrder)
{
    std::ostringstream out;
    out << "# The media fuzzer's baseline: what scripts/fuzz-media found on the code as it\n"
           "# stood when this was written, per seed, format and verdict, among the format's\n"
           "# mutants 0 to count - 1 (recipes: a fingerprint of those mutants, which a change\n"
           "# of the mutators or of the clean sources changes). A run fails only on a crash\n"
           "# or hang, on a failing verdict a format has under no seed here, or on more\n"
           "# mutants of a failing verdict than listed (which) for the same seed and\n"
           "# mutants. Rewritten from a run by scripts/fuzz-media --write-baseline.\n"
           "# seed\tcount\trecipes\tformat\tverdict\tmutants\twhich\n";
    for (const auto& [seed, formats] : baseline.seeds) {
        // Formats the caller listed come first, in that order and only if this seed has them; the
        // rest follow in the map's order by name, so no entry is dropped.
        std::vector<std::string> order;
        for (const std::string& name : formatOrder)
            if (formats.count(name))
                order.push_back(name);
        for (const auto& [name, entry] : formats)
            if (std::find(order.begin(), order.end(), name) == order.end())
                order.push_back(name);
        for (const std::string& name : order) {
            const BaselineEntry& entry = formats.at(name);
            // The same scheme for verdicts: the rules' order first, then those the entry has but
            // the rules don't name.
            std::vector<std::string> verdicts = rules.order;
            for (const auto& [verdict, n] : entry.counts)
                if (std::find(verdicts.begin(), verdicts.end(), verdict) == verdicts.end())
                    verdicts.push_back(verdict);
            for (const std::string& verdict : verdicts) {
                // Zero counts get no line. compare reads a missing verdict as 0, so nothing is
                // lost by it.
                const auto n = entry.counts.find(verdict);
                if (n == entry.counts.end() || n->second == 0)
                    continue;
                out << seed << "\t" << entry.count << "\t" << entry.recipes << "\t" << name << "\t" << verdict << "\t"
                    << n->second << "\t";
                if (const auto which = entry.which.find(verdict); which != entry.which.end())
                    for (std::size_t k = 0; k < which->second.size(); ++k)
                        out << (k ? " " : "") << which->second[k];
                out << "\n";
            }
        }
    }
    // Writing to a second file and renaming it keeps the old baseline whole if the write fails.
    // The inner block closes the stream before the rename.
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << out.str();
        if (!file.flush())
            return "it can't be written";
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return error ? "it can't be written: " + error.message() : "";
}

// The run has to start at mutant 0, because run.last is stored as the count of mutants covered. An
// entry already there for the same seed and format is replaced whole; other seeds and formats stay
// as they are.
void addToBaseline(Baseline& baseline, const RunResults& run, const VerdictRules& rules,
                   const std::function<std::string(const std::string& format, int count)>& recipes)
{
    for (const auto& [format, verdicts] : run.formats) {
        BaselineEntry entry;
        entry.count = run.last;
        entry.recipes = recipes(format, run.last);
        for (const auto& [verdict, mutants] : verdicts) {
            if (mutants.empty())
                continue;
            entry.counts[verdict] = int(mutants.size());
            // Only these verdicts are compared mutant by mutant, so the others keep just their
            // number.
            if (rules.failing.count(verdict) || rules.always.count(verdict))
                entry.which[verdict] = mutants;
        }
        baseline.seeds[run.seed][format] = entry;
    }
}

// Walks each format of the run and each verdict in rules.order; a verdict missing from that order
// isn't looked at. Findings go to separate streams as they turn up, so the report can group them
// by weight at the end.
Comparison compare(const Baseline& baseline, const RunResults& run, const VerdictRules& rules,
                   const std::function<std::string(const std::string& format, int count)>& recipes,
                   const std::function<std::string(const std::string& format, int index)>& describe)
{
    // Every class of find the baseline holds, under any seed.
    std::map<std::string, std::set<std::string>> known;
    for (const auto& [seed, formats] : baseline.seeds)
        for (const auto& [format, entry] : formats)
            for (const auto& [verdict, n] : entry.counts)
                if (n > 0)
                    known[format].insert(verdict);
    const auto ofSeed = baseline.seeds.find(run.seed);

    std::ostringstream notes, fails, better, moved;
    std::string fine;
    int failures = 0;
    // Describes the first five mutants in full and names the rest. With 18 mutants that is five
    // descriptions, then "13 more" with ten names and "(3 more)" from names().
    auto show = [&](std::ostringstream& to, const std::string& format, const std::vector<int>& mutants) {
        for (std::size_t k = 0; k < mutants.size() && k < 5; ++k)
            to << describe(format, mutants[k]);
        if (mutants.size() > 5)
            to << "    … and " << mutants.size() - 5 << " more: " << names(format, std::vector<int>(mutants.begin() + 5, mutants.end()))
               << "\n";
    };
    for (const auto& [format, verdicts] : run.formats) {
        const BaselineEntry* entry = nullptr;
        if (ofSeed != baseline.seeds.end())
            if (const auto found = ofSeed->second.find(format); found != ofSeed->second.end())
                entry = &found->second;
        // Mutants [run.first, coveredEnd) are set beside the baseline's own.
        int coveredEnd = run.first;
        if (!entry) {
            notes << "  " << format << ": the baseline holds nothing of seed " << run.seed
                  << "; held to the classes it holds under any seed\n";
        } else if (recipes(format, entry->count) != entry->recipes) {
            notes << "  " << format << ": its mutants aren't those the baseline was written from (the mutators or "
                  << "the clean source changed since); held to the classes alone\n";
        } else {
            // For a run of 50-299 and a count of 200 this gives 200, so 50-199 are compared and
            // 200-299 are noted as past the baseline. A run starting at 250 gets 250, an empty
            // span, rather than an end before its start.
            coveredEnd = std::max(run.first, std::min(run.last, entry->count));
            if (run.last > entry->count)
                notes << "  " << format << ": " << range(std::max(run.first, entry->count), run.last)
                      << " lie past the baseline's " << entry->count << "; held to the classes alone\n";
        }
        // Verdicts that don't fail have a number but no list to cut to a span, so they can be
        // compared only if the run covers exactly the baseline's mutants.
        const bool whole = entry && run.first == 0 && coveredEnd == entry->count && run.last == entry->count;
        for (const std::string& verdict : rules.order) {
            const auto found = verdicts.find(verdict);
            const std::vector<int> now = found == verdicts.end() ? std::vector<int>{} : found->second;
            const std::string cls = verdict + " | " + format;
            // Tested before the baseline is consulted, so having been recorded earlier doesn't
            // excuse such a verdict.
            if (rules.always.count(verdict)) {
                if (!now.empty()) {
                    ++failures;
                    fails << "  " << cls << ": " << now.size() << (now.size() == 1 ? " mutant" : " mutants")
                          << " (these fail however often the baseline holds them)\n";
                    show(fails, format, now);
                }
                continue;
            }
            if (!rules.failing.count(verdict)) {
                const int before = entry && entry->counts.count(verdict) ? entry->counts.at(verdict) : 0;
                if (whole && before != int(now.size()))
                    fine += (fine.empty() ? "" : ", ") + cls + " " + std::to_string(before) + " -> " +
                            std::to_string(now.size());
                continue;
            }
            // This looks at all the run's mutants, also those past the baseline's count, and at
            // every seed's entries. A format the baseline lacks has an empty set here, so its
            // first failing verdict is a new class.
            if (!now.empty() && !known[format].count(verdict)) {
                ++failures;
                fails << "  new class " << cls << ": " << now.size() << (now.size() == 1 ? " mutant" : " mutants")
                      << ", under no seed in the baseline\n";
                show(fails, format, now);
                continue;
            }
            if (!entry || coveredEnd <= run.first)
                continue;
            const auto listed = entry->which.find(verdict);
            // Both lists are cut to the same span before they are counted. A baseline list of 3,
            // 40 and 90 against a run of 0-49 leaves 3 and 40. A class known only from another
            // seed has an empty list here, so one mutant is already a rise.
            const std::vector<int> before =
                within(listed == entry->which.end() ? std::vector<int>{} : listed->second, run.first, coveredEnd);
            const std::vector<int> covered = within(now, run.first, coveredEnd);
            const std::vector<int> newly = without(covered, before), gone = without(before, covered);
            const std::string counts = std::to_string(before.size()) + " -> " + std::to_string(covered.size()) +
                                       " of " + range(run.first, coveredEnd);
            // The number decides, not which mutants they are: 3 and 40 becoming 3, 41 and 50 is a
            // rise from 2 to 3 that names 41 and 50 as new.
            if (covered.size() > before.size()) {
                ++failures;
                fails << "  more " << cls << ": " << counts << "; new: " << names(format, newly) << "\n";
                show(fails, format, newly);
            } else if (covered.size() < before.size()) {
                better << "  fewer " << cls << ": " << counts << "; no longer: " << names(format, gone) << "\n";
                if (!newly.empty())
                    better << "    and new: " << names(format, newly) << "\n";
            } else if (!newly.empty()) {
                // Equal numbers with other members, such as 3 and 40 becoming 3 and 41, are
                // reported but don't fail the run.
                moved << "  " << cls << ": " << counts << "; new: " << names(format, newly)
                      << "; no longer: " << names(format, gone) << "\n";
            }
        }
    }

    std::ostringstream out;
    out << "\nAgainst the baseline, seed " << run.seed << ", " << range(run.first, run.last) << " of each format:\n"
        << notes.str();
    if (failures)
        out << "New since the baseline (the run fails):\n" << fails.str();
    if (!better.str().empty())
        out << "Fewer than the baseline (improvements; not a failure):\n" << better.str();
    if (!moved.str().empty())
        out << "As many as the baseline, other mutants (not a failure):\n" << moved.str();
    if (!fine.empty())
        out << "Verdicts that don't fail, changed: " << fine << "\n";
    // failures counts pairs of verdict and format, not mutants, so forty mutants of one new class
    // add 1.
    out << (failures ? std::to_string(failures) + (failures == 1 ? " new class or rise.\n" : " new classes or rises.\n")
                     : std::string("Nothing new against the baseline.\n"));
    return {failures > 0, out.str()};
}

} // namespace ravelmoss::mediafuzz
