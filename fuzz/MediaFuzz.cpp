// The media fuzzer: writes a clean source of every format the importer
// takes, mutates each many times from a seed, and runs every reader over each
// mutant in a child process of its own (bounded in time and memory), then
// says what became of each: refused at import, taken and read everywhere,
// taken with its sound or part of it left out and said, taken but refused
// by a reader, timing off after the damage, a crash or a hang. Then sets the
// counts beside a baseline of the faults known, failing only on what is new.
// Run by hand through scripts/fuzz-media.

#include "Baseline.h"
#include "Formats.h"
#include "Layout.h"
#include "Mutations.h"
#include "Onsets.h"
#include "Readers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ravelmoss::mediafuzz;

namespace {

// What the command line chose. main and the functions below take it as const, so a run's settings
// stand once parse has returned.
struct Options {
    std::uint64_t seed = 1;
    int count = 100; // mutants of each format
    std::vector<std::string> formats;
    std::string out = "fuzz-media";
    int jobs = 3;
    int timeout = 120;      // seconds of one mutant's readers
    long memoryMB = 6144;   // address space of one mutant's process
    // Optional rather than a marked number because 0 is a mutant like the others.
    std::optional<int> only;
    std::string replay;
    int keep = 0; // saved mutants of each class of find (0: every one)
    std::string baseline = RAVELMOSS_FUZZ_BASELINE;
    bool writeBaseline = false;
};

// Ends the process with status 2 and so doesn't return; parse relies on that after a bad argument.
void usage()
{
    std::fputs("usage: media [--seed N] [--count N] [--formats a,b,…] [--out DIR] [--jobs N]\n"
               "             [--timeout S] [--memory MB] [--only INDEX] [--keep N] [--replay FILE]\n"
               "             [--baseline FILE] [--write-baseline]\n"
               "formats:",
               stderr);
    for (const Format& f : allFormats())
        std::fprintf(stderr, " %s", f.name.c_str());
    std::fputs("\n", stderr);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the value after an option and moves `i` past it, so that the loop doesn't read the
        // value as an option; a missing value ends in usage().
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--seed")
            o.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--count")
            o.count = std::atoi(next().c_str());
        else if (a == "--formats") {
            std::stringstream list(next());
            for (std::string name; std::getline(list, name, ',');)
                if (!name.empty()) {
                    // Names are checked here because main dereferences formatNamed's result
                    // without a test.
                    if (!formatNamed(name)) {
                        std::fprintf(stderr, "no format %s\n", name.c_str());
                        usage();
                    }
                    o.formats.push_back(name);
                }
        } else if (a == "--out")
            o.out = next();
        else if (a == "--jobs")
            o.jobs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--timeout")
            o.timeout = std::max(5, std::atoi(next().c_str()));
        else if (a == "--memory")
            o.memoryMB = std::max(256L, std::atol(next().c_str()));
        else if (a == "--only")
            o.only = std::atoi(next().c_str());
        else if (a == "--keep")
            o.keep = std::atoi(next().c_str());
        else if (a == "--replay")
            o.replay = next();
        else if (a == "--baseline")
            o.baseline = next();
        else if (a == "--write-baseline")
            o.writeBaseline = true;
        else
            usage();
    }
    if (o.writeBaseline && (o.only || !o.replay.empty())) {
        std::fputs("a baseline is written from a whole run, not from one mutant\n", stderr);
        usage();
    }
    // No choice means every format, in the order of allFormats(), which is also the order of the
    // summary's rows.
    if (o.formats.empty())
        for (const Format& f : allFormats())
            o.formats.push_back(f.name);
    return o;
}

// A file that can't be opened gives an empty vector and no error; the callers learn of trouble
// from what they do with the bytes.
Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a child is started to read it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// --- Children ---

struct Child {
    // A negative pid marks a slot with no child, which main's loop passes over.
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
    // Set when the parent sent SIGKILL. It stops a second kill and lets endOf report a hang
    // instead of a signal.
    bool killed = false;
};

// Runs `work` in a child process with the time and memory limits; the
// child ends at once when it returns, without running the destructors of a
// process whose threads may still be busy.
template <typename Work>
Child spawn(const Options& o, Work work)
{
    // fork copies the stdio buffers too; text still waiting in them would be written once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The shift by 20 turns megabytes into bytes. Past the limit the child's own allocations
        // fail, so that one mutant asking for huge buffers doesn't starve the machine and the
        // other jobs.
        rlimit memory{rlim_t(o.memoryMB) << 20, rlim_t(o.memoryMB) << 20};
        setrlimit(RLIMIT_AS, &memory);
        // Crashes are expected here, and a core file for each would fill the disk.
        rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        // Unless the child handles SIGALRM, it ends the process when the time is up, and endOf
        // reads that signal as a hang.
        alarm(unsigned(o.timeout));
        work();
        // _Exit doesn't flush stdio, so what `work` printed would be lost without this.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return Child{pid, std::chrono::steady_clock::now()};
}

// The child's end: "" when it exited cleanly, else why it didn't.
std::string endOf(int status, bool killed)
{
    // Must come before the general signal test, which would otherwise report the parent's SIGKILL
    // or the alarm as a crash by signal.
    if (killed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM))
        return "hang";
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "";
}

// Runs one piece of work to its end and returns endOf's text, empty for success. It polls instead
// of blocking so that it can enforce the time limit from outside as well.
std::string runAndWait(const Options& o, const std::function<void()>& work)
{
    Child child = spawn(o, work);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid)
            return endOf(status, child.killed);
        // The child's own alarm should end it at `timeout`; the parent steps in 15 seconds later,
        // at 135 s by default, in case it didn't. The loop then goes on until waitpid has
        // collected the killed child.
        if (!child.killed && std::chrono::steady_clock::now() - child.started > std::chrono::seconds(o.timeout + 15)) {
            kill(child.pid, SIGKILL);
            child.killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// --- Verdicts ---

enum class Verdict {
    crash,
    hang,
    // The import took the file, yet a reader failed that managed the clean source.
    readerRefused,
    // The damage touched the sound alone, yet the whole movie was refused instead of coming in
    // without its sound.
    refusedForSound,
    timingOff,
    // Onsets moved or went missing in a mutant whose timing is marked unstated. It is listed among
    // the classes but isn't a finding.
    closedUp,
    soundLeftOut,
    refused,
    readEverywhere,
};
// The order of the summary's columns and of the verdicts handed to the baseline code. Hang must
// stay last, since summary() ends the legend with a full stop there, and a new verdict must be
// added here to be counted in the table.
constexpr Verdict kVerdicts[] = {Verdict::refused,         Verdict::readEverywhere, Verdict::soundLeftOut,
                                 Verdict::readerRefused,   Verdict::refusedForSound, Verdict::timingOff,
                                 Verdict::closedUp,        Verdict::crash,          Verdict::hang};

const char* label(Verdict v)
{
    switch (v) {
    case Verdict::refused: return "refused at import";
    case Verdict::readEverywhere: return "taken, read everywhere";
    case Verdict::soundLeftOut: return "taken, sound or part of it left out and said";
    case Verdict::readerRefused: return "taken, a reader refused";
    case Verdict::refusedForSound: return "a movie refused for its sound alone";
    case Verdict::timingOff: return "timing off";
    case Verdict::closedUp: return "closed up (no stated times)";
    case Verdict::crash: return "crash";
    case Verdict::hang: return "hang";
    }
    return "?";
}

// Besides heading the summary's columns, these words are the keys of Tally::mutants, the verdict
// column of verdicts.tsv and the names in the baseline's rules. They must stay distinct, and no
// longer than 8 characters to fit the columns.
const char* shortLabel(Verdict v)
{
    switch (v) {
    case Verdict::refused: return "refused";
    case Verdict::readEverywhere: return "read";
    case Verdict::soundLeftOut: return "no-sound";
    case Verdict::readerRefused: return "reader";
    case Verdict::refusedForSound: return "movie";
    case Verdict::timingOff: return "timing";
    case Verdict::closedUp: return "closed";
    case Verdict::crash: return "crash";
    case Verdict::hang: return "hang";
    }
    return "?";
}

// Decides which verdicts are saved for replay and which can fail a run. A refusal at import, or
// sound left out and said, is a proper answer to a damaged file and so isn't among them.
bool isFinding(Verdict v)
{
    return v == Verdict::crash || v == Verdict::hang || v == Verdict::readerRefused ||
           v == Verdict::refusedForSound || v == Verdict::timingOff;
}

struct Judgement {
    Verdict verdict = Verdict::readEverywhere;
    std::vector<std::string> readers; // the readers that refused, or whose timing is off
    std::vector<std::string> details;
};

std::string readerClass(const std::string& reader)
{
    // "seek 3.60", "picture 2.50" and "thumbnail 0.00" count as one reader each.
    const std::size_t space = reader.find(' ');
    // The other names stay whole, so that "export whole" isn't merged with other exports. A name
    // without a space stays whole too, since substr then runs to its end.
    if (reader.rfind("seek", 0) == 0 || reader.rfind("picture", 0) == 0 || reader.rfind("thumbnail", 0) == 0)
        return reader.substr(0, space);
    return reader;
}

constexpr double kTolerance = 0.003;        // seconds an onset may move
// The waveform tells an onset no finer than its bin, so a whole bin is allowed, and half a
// millisecond on top.
constexpr double kBinTolerance = 0.0105;    // the waveform's, a bin of 10 ms
constexpr double kAfterDamage = 0.35;       // decoders find their feet again within this
// Within this distance an onset counts as the same beep, moved; with nothing so near, the beep is
// missing.
constexpr double kMatchWithin = 0.3;

// The readers that read a file to its end.
bool readsToEnd(const std::string& reader)
{
    return reader == "decode" || reader == "waveform" || reader == "captions" || reader == "isolation" ||
           reader == "export whole";
}

// Compares the onsets of every reader both runs completed, outside the
// damage, with the clean source's; and where a second stream was chained
// after the source and must be read, the readers that read to the end with
// the clean source's onsets again after the first stream's end.
void compareTiming(const Report& clean, const Report& mutant, const Mutant& m, Judgement& j, bool& off)
{
    // A chained stream is expected when it must be read, or when it may be left out but the
    // mutant's duration reaches more than half a second past its start, which shows that it was
    // read after all.
    const bool linkRead = m.linkStart >= 0 && (!m.linkMayBeLeftOut || mutant.duration > m.linkStart + 0.5);
    for (const auto& [name, r] : mutant.readers) {
        const auto c = clean.readers.find(name);
        // Without an onset list from both runs there is nothing to compare; a reader that fails on
        // the clean source too ends up here.
        if (!r.ok || c == clean.readers.end() || !c->second.ok)
            continue;
        // A movie that came in without its sound exports none.
        if (!mutant.hasSound && name.rfind("export", 0) == 0)
            continue;
        const double tolerance = name == "waveform" ? kBinTolerance : kTolerance;
        std::vector<double> expected;
        // Leaves out the beeps that the damage may have touched. For damage from 2.000 to 2.100 s,
        // those between 1.940 and 2.450 s aren't expected.
        for (double at : c->second.onsets)
            if (!(at > m.damageStart - 0.06 && at < m.damageEnd + kAfterDamage))
                expected.push_back(at);
        // The chained streams carry the same beeps, so the clean onsets serve again, moved by the
        // link's start: with a link at 8 s, the beep at 1.5 s is expected at 9.5 s. Beeps in the
        // link's last 60 ms or beyond its end are left out.
        if (linkRead && readsToEnd(name))
            for (double at : c->second.onsets)
                if (at + 0.06 < m.linkSeconds)
                    expected.push_back(m.linkStart + at);
        std::string worst;
        double worstBy = 0;
        int missing = 0, moved = 0;
        // Looks up the expected beeps one by one; onsets that the mutant has beyond these don't
        // count against it.
        for (double at : expected) {
            // Starting from infinity, a reader that found no onsets at all leaves every expected
            // beep missing, without a case of its own.
            double nearest = INFINITY;
            for (double t : r.onsets)
                if (std::abs(t - at) < std::abs(nearest - at))
                    nearest = t;
            if (std::abs(nearest - at) > kMatchWithin) {
                ++missing;
                // Keeps the first missing beep as the example. A moved beep replaces it, since
                // worstBy is still 0 then, so the message names the largest move where there is
                // one.
                if (worst.empty())
                    worst = "the beep at " + std::to_string(at).substr(0, 6) + " s" +
                            (m.linkStart >= 0 && at >= m.linkStart ? ", in the chained stream," : "") + " is missing";
                continue;
            }
            // A beep expected at 2.500 s and found at 2.507 s is 7 ms late: moved for the decoder
            // at 3 ms, but within the waveform's 10.5 ms.
            if (std::abs(nearest - at) > tolerance) {
                ++moved;
                if (std::abs(nearest - at) > std::abs(worstBy)) {
                    worstBy = nearest - at;
                    char text[160];
                    std::snprintf(text, sizeof text, "the beep at %.3f s comes %.1f ms %s", at,
                                  std::abs(worstBy) * 1000, worstBy < 0 ? "early" : "late");
                    worst = text;
                }
            }
        }
        if (missing || moved) {
            off = true;
            j.readers.push_back(name);
            char text[96];
            std::snprintf(text, sizeof text, " (%d beeps moved, %d missing)", moved, missing);
            j.details.push_back(name + ": " + worst + text);
        }
    }
    // Pictures are compared for stated timing alone; with unstated timing the picture at a given
    // time may rightly be another.
    if (m.timing != Timing::stated)
        return;
    // Pictures: a sound's damage leaves them as they were.
    for (const auto& [name, r] : mutant.readers) {
        const auto c = clean.readers.find(name);
        if (name.rfind("picture", 0) != 0 || !r.ok || c == clean.readers.end() || !c->second.ok)
            continue;
        // A negative luma counts as not measured. Coding shifts greys slightly, so a difference of
        // up to 6 passes.
        if (r.luma >= 0 && c->second.luma >= 0 && std::abs(r.luma - c->second.luma) > 6) {
            off = true;
            j.readers.push_back(name);
            j.details.push_back(name + ": a different picture (grey " + std::to_string(r.luma) + ", clean " +
                                std::to_string(c->second.luma) + ")");
        }
    }
}

// Sorts one mutant's run into a single verdict. The checks go from the gravest to the mildest and
// the first that applies decides: how the process ended, whether the import took the file, whether
// a reader failed, whether the timing holds, and last whether sound was left out. The later ones
// rest on the earlier: onsets mean little from a run that broke off.
Judgement judge(const Format& format, const Report& clean, const Report& mutant, const Mutant& m,
                const std::string& end)
{
    Judgement j;
    // The report must have reached "end" as well. A child that exits with status 0 before that has
    // stopped partway and counts as a crash.
    if (!end.empty() || mutant.lastBegun != "end") {
        j.verdict = end == "hang" ? Verdict::hang : Verdict::crash;
        // lastBegun names the reader at work when the process ended, which is where to look first.
        const std::string where = mutant.lastBegun.empty() || mutant.lastBegun == "end" ? "between readers" : mutant.lastBegun;
        j.readers.push_back(where);
        j.details.push_back((end.empty() ? std::string("ended without finishing") : end) + " in " + where);
        return j;
    }
    if (!mutant.imported) {
        // A movie whose pictures are whole comes in without the sound it
        // can't read.
        j.verdict = format.video && m.soundOnly ? Verdict::refusedForSound : Verdict::refused;
        j.details.push_back(mutant.refusal);
        return j;
    }
    // Collects every refusing reader before judging, so that the details name them together.
    for (const auto& [name, r] : mutant.readers)
        if (!r.ok) {
            const auto c = clean.readers.find(name);
            if (c != clean.readers.end() && !c->second.ok)
                continue; // the clean source fails there too: said once, at the start
            j.readers.push_back(name);
            j.details.push_back(name + ": " + r.failure);
        }
    if (!j.readers.empty()) {
        j.verdict = Verdict::readerRefused;
        return j;
    }
    bool off = false;
    // Timing::none marks damage after which no onset can be foretold, so the mutant isn't
    // compared.
    if (m.timing != Timing::none)
        compareTiming(clean, mutant, m, j, off);
    if (off) {
        // Without stated times a decoder can't know how much was lost, and the sound after a gap
        // moves up. That is expected of such mutants, so it gets a verdict apart from timingOff.
        j.verdict = m.timing == Timing::unstated ? Verdict::closedUp : Verdict::timingOff;
        return j;
    }
    j.verdict = mutant.soundLeftOut.empty() ? Verdict::readEverywhere : Verdict::soundLeftOut;
    if (!mutant.soundLeftOut.empty())
        j.details.push_back(mutant.soundLeftOut);
    return j;
}

// --- The run ---

struct Source {
    // Not owned; it must outlive the Source, as the formats found by formatNamed do.
    const Format* format = nullptr;
    std::string path;
    Bytes bytes;
    Layout layout;
    std::vector<Link> links; // Ogg: the streams chained after it
    Report report;
    // Stays false until prepare has been through all its steps. main queues no mutants for such a
    // source, and holdToBaseline fails the run for it.
    bool usable = false;
};

// What the run has found so far. record is the one place that adds to it; summary and
// holdToBaseline read it.
struct Tally {
    std::map<std::string, std::map<Verdict, int>> byFormat;
    std::map<std::string, std::map<std::string, int>> refusingReaders; // reader → format → count
    // A class of find: verdict, format and mutation → how many, the readers
    // it showed in, and the first example.
    struct Class {
        int count = 0;
        std::map<std::string, int> readers;
        std::string example, recipe, details;
    };
    std::map<std::string, Class> classes;
    // How many mutants of a class were kept, to hold to --keep; it isn't counted when everything
    // is kept.
    std::map<std::string, int> saved;
    int done = 0;
    std::map<std::string, VerdictMutants> mutants; // format → verdict → which mutants
    // A failing mutant's lines for the end: what it is and how to replay it.
    std::map<std::pair<std::string, int>, std::string> described;
};

// Writes the timing as the note stores it, a word and then the damage's start and end in seconds.
// replay reads it back by position, so the two must change together.
std::string timingText(const Mutant& m)
{
    char text[96];
    switch (m.timing) {
    case Timing::none: return "none";
    case Timing::stated: std::snprintf(text, sizeof text, "stated %.3f %.3f", m.damageStart, m.damageEnd); return text;
    case Timing::unstated: std::snprintf(text, sizeof text, "unstated %.3f %.3f", m.damageStart, m.damageEnd); return text;
    }
    return "none";
}

// Enters one judged mutant everywhere it counts: the tally, the line in verdicts.tsv and, for a
// finding, the saved file with its note. Mutants arrive in the order their children end, not by
// index.
void record(const Options& o, Tally& tally, const Source& source, int index, const Mutant& m, const Judgement& j)
{
    const std::string& name = source.format->name;
    ++tally.byFormat[name][j.verdict];
    ++tally.done;
    tally.mutants[name][shortLabel(j.verdict)].push_back(index);
    // A set of reader classes, so that a mutant failing at three seek positions counts once for
    // "seek".
    std::set<std::string> readers;
    for (const std::string& r : j.readers)
        readers.insert(readerClass(r));
    // Every mutant's verdict, one a line, so that two runs of one seed (before
    // and after a change) can be set side by side mutant by mutant.
    std::string readerList;
    for (const std::string& r : readers)
        readerList += (readerList.empty() ? "" : ",") + r;
    // Opened to append and closed again for each line, so that a run cut short leaves the verdicts
    // reached so far.
    std::ofstream(fs::path(o.out) / "verdicts.tsv", std::ios::app)
        << name << "\t" << index << "\t" << shortLabel(j.verdict) << "\t" << m.kind << "\t" << readerList << "\t"
        << m.recipe << "\n";
    if (j.verdict == Verdict::readerRefused)
        for (const std::string& r : readers)
            ++tally.refusingReaders[r][name];
    // closedUp goes on to be listed among the classes, but the next such test ends its way before
    // anything is saved.
    if (!isFinding(j.verdict) && j.verdict != Verdict::closedUp)
        return;
    const std::string key = std::string(shortLabel(j.verdict)) + " | " + name + " | " + m.kind;
    const std::string stem = name + "-" + std::to_string(index);
    auto& cls = tally.classes[key];
    for (const std::string& r : readers)
        ++cls.readers[r];
    // The first mutant of a class to finish becomes its example. With several jobs that needn't be
    // the one with the lowest index.
    if (cls.count++ == 0) {
        cls.example = stem;
        cls.recipe = m.recipe;
        for (const std::string& d : j.details)
            cls.details += (cls.details.empty() ? "" : "; ") + d;
    }
    if (!isFinding(j.verdict))
        return;
    // Seed, format and index are enough to make the mutant again from a freshly written clean
    // source, so one that wasn't kept can be replayed too.
    const std::string replayOne =
        "scripts/fuzz-media --seed " + std::to_string(o.seed) + " --formats " + name + " --only " + std::to_string(index);
    const fs::path folder = fs::path(o.out) / "findings";
    const fs::path kept = folder / (stem + "." + source.format->extension);
    // With --keep 2 the counter reads 0 and 1 for the first two mutants of a class, which are
    // kept, and 2 for the third, which isn't.
    const bool keeping = o.keep <= 0 || tally.saved[key]++ < o.keep;
    // Filled for kept and unkept findings alike, since holdToBaseline's describe looks them up by
    // format and index.
    tally.described[{name, index}] =
        "    " + stem + " (" + m.kind + "): " + (j.details.empty() ? label(j.verdict) : j.details.front()) + "\n" +
        (keeping ? "      kept as " + kept.string() + "; replay: scripts/fuzz-media --replay " + kept.string() + "\n"
                 : "      not kept; replay: " + replayOne + "\n");
    if (!keeping)
        return;
    fs::create_directories(folder);
    writeBytes(kept.string(), m.bytes);
    std::ofstream note(folder / (stem + ".txt"));
    // replay finds these lines by the words they begin with, so a label changed here must be
    // changed there too.
    note << "format: " << name << "\nseed: " << o.seed << "\nmutant: " << index << "\nmutation: " << m.kind
         << "\nrecipe: " << m.recipe << "\ntiming: " << timingText(m) << "\nsound only: " << (m.soundOnly ? "yes" : "no")
         << "\n";
    if (m.linkStart >= 0)
        note << "link: " << m.linkStart << " " << m.linkSeconds << " " << (m.linkMayBeLeftOut ? "may be left out" : "read")
             << "\n";
    note << "verdict: " << label(j.verdict) << "\n";
    for (const std::string& d : j.details)
        note << "  " << d << "\n";
    note << "replay: " << replayOne << "\n    or: scripts/fuzz-media --replay findings/" << stem << "."
         << source.format->extension << "\n";
}

// Builds the report from the tally alone and changes nothing, so main can call it for progress as
// well as at the end.
std::string summary(const Options& o, const Tally& tally, double seconds)
{
    std::ostringstream out;
    out << "Media fuzzing: seed " << o.seed << ", " << tally.done << " mutants in " << int(seconds) << " s\n\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-13s", "format");
    out << line;
    for (Verdict v : kVerdicts) {
        std::snprintf(line, sizeof line, " %8s", shortLabel(v));
        out << line;
    }
    out << "\n";
    std::map<Verdict, int> totals;
    for (const std::string& name : o.formats) {
        const auto found = tally.byFormat.find(name);
        // A format whose clean source was left out has no mutants and gets no row.
        if (found == tally.byFormat.end())
            continue;
        std::snprintf(line, sizeof line, "%-13s", name.c_str());
        out << line;
        for (Verdict v : kVerdicts) {
            const auto n = found->second.find(v);
            // The map holds just the verdicts that occurred; the others show as 0.
            const int count = n == found->second.end() ? 0 : n->second;
            totals[v] += count;
            std::snprintf(line, sizeof line, " %8d", count);
            out << line;
        }
        out << "\n";
    }
    std::snprintf(line, sizeof line, "%-13s", "all");
    out << line;
    for (Verdict v : kVerdicts) {
        std::snprintf(line, sizeof line, " %8d", totals[v]);
        out << line;
    }
    out << "\n\nColumns: ";
    for (Verdict v : kVerdicts)
        out << shortLabel(v) << " = " << label(v) << (v == Verdict::hang ? ".\n" : "; ");
    if (!tally.refusingReaders.empty()) {
        out << "\nReaders that refused what the import took (mutants):\n";
        for (const auto& [reader, formats] : tally.refusingReaders) {
            int all = 0;
            std::string each;
            for (const auto& [name, n] : formats) {
                all += n;
                each += " " + name + " " + std::to_string(n);
            }
            // Each entry was added with a space before it, and substr(1) drops the first. The text
            // can't be empty, since a reader is listed here only once a format was counted for it.
            out << "  " << reader << ": " << all << " (" << each.substr(1) << ")\n";
        }
    }
    if (!tally.classes.empty()) {
        out << "\nClasses of finds (verdict | format | mutation: mutants [readers], the first example):\n";
        for (const auto& [key, cls] : tally.classes) {
            std::string readers;
            for (const auto& [reader, n] : cls.readers)
                readers += (readers.empty() ? "" : ", ") + reader + " " + std::to_string(n);
            out << "  " << key << ": " << cls.count << " [" << readers << "]\n      e.g. " << cls.example << ": "
                << cls.recipe << "\n      " << cls.details << "\n";
        }
    }
    return out.str();
}

// Streams to chain after an Ogg source: the same beeps in another rate
// (not for Opus, which decodes at one rate) and in another channel count.
void prepareLinks(const Options& o, const Format& format, const fs::path& clean, Source& source)
{
    std::vector<std::pair<std::string, Format>> others;
    if (format.audioEncoder != "libopus") {
        Format other = format;
        // The rate must differ from the source's own, or the link would test nothing new: 22050
        // Hz, or 32000 where the source already has 22050.
        other.sampleRate = format.sampleRate == 22050 ? 32000 : 22050;
        others.emplace_back("another rate", other);
    }
    Format mono = format;
    mono.channels = 1;
    others.emplace_back("another channel count", mono);
    for (const auto& [what, other] : others) {
        // Rate and channel count are part of the name, so the two links don't overwrite each other
        // or the clean source.
        const std::string path =
            (clean / (format.name + "-link-" + std::to_string(other.sampleRate) + "-" + std::to_string(other.channels) +
                      "." + format.extension))
                .string();
        // The encoder runs in a child, so that a crash or hang there costs this one link and not
        // the run. The exit status carries the failure back, since the child's memory is gone by
        // then.
        const std::string failure = runAndWait(o, [&] {
            if (!writeCleanSource(other, path).empty())
                std::_Exit(1);
        });
        Link link{what, failure.empty() ? readBytes(path) : Bytes{}, 0};
        Layout layout;
        // readLayout serves as the check that the stream was written whole, and is skipped when
        // writing already failed. A link left out doesn't make the source unusable.
        if (!failure.empty() || !readLayout(other, path, link.bytes, layout).empty()) {
            std::printf("%s: a stream in %s to chain after it couldn't be written; left out\n", format.name.c_str(),
                        what.c_str());
            continue;
        }
        // The length is what the last page with a stated time says; readLayout has made sure that
        // there is such a page.
        link.seconds = layout.sound.back().end;
        source.links.push_back(std::move(link));
    }
}

// Writes the clean source, maps it, and measures it to get the report that mutants are judged
// against. The order is fixed, since each step reads what the one before wrote. On failure it says
// why, returns false and leaves `usable` false.
bool prepare(const Options& o, const Format& format, Source& source)
{
    source.format = &format;
    const fs::path clean = fs::path(o.out) / "clean";
    fs::create_directories(clean);
    source.path = (clean / (format.name + "." + format.extension)).string();
    std::string written;
    const std::string failure = runAndWait(o, [&] {
        const std::string error = writeCleanSource(format, source.path);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", format.name.c_str(), error.c_str());
            std::_Exit(1);
        }
    });
    if (!failure.empty()) {
        std::printf("%s: the clean source couldn't be written (%s); left out\n", format.name.c_str(), failure.c_str());
        return false;
    }
    source.bytes = readBytes(source.path);
    if (const std::string error = readLayout(format, source.path, source.bytes, source.layout); !error.empty()) {
        std::printf("%s: %s; left out\n", format.name.c_str(), error.c_str());
        return false;
    }
    // The links are made for Ogg alone, where whole streams can follow one another in a file.
    if (format.container == Container::ogg)
        prepareLinks(o, format, clean, source);
    const fs::path folder = clean / (format.name + "-readers");
    fs::create_directories(folder);
    const std::string reportPath = (clean / (format.name + ".report")).string();
    // The child can hand back its findings through the report file alone; readReport then loads
    // them here.
    const std::string end =
        runAndWait(o, [&] { measure(source.path, folder.string(), reportPath, format.seconds); });
    source.report = readReport(reportPath);
    if (!end.empty() || !source.report.imported) {
        std::printf("%s: the clean source %s; left out\n", format.name.c_str(),
                    !end.empty() ? ("ended: " + end).c_str() : ("was refused: " + source.report.refusal).c_str());
        return false;
    }
    // A reader that fails on the clean source doesn't rule the format out: judge passes over the
    // same failure in the mutants.
    for (const auto& [name, r] : source.report.readers)
        if (!r.ok)
            std::printf("%s: the clean source fails in %s: %s\n", format.name.c_str(), name.c_str(), r.failure.c_str());
    // Read a second time, the clean source must agree with itself to the
    // tolerance, or the timing verdicts would be noise.
    const std::string againPath = (clean / (format.name + ".again")).string();
    const std::string againEnd =
        runAndWait(o, [&] { measure(source.path, folder.string(), againPath, format.seconds); });
    // Stands for a mutant without damage. Stated timing turns on both the onset and the picture
    // comparison, and damage at -10 s excludes no beep, so the whole file is compared.
    Mutant same;
    same.timing = Timing::stated;
    same.damageStart = same.damageEnd = -10;
    const Judgement again = judge(format, source.report, readReport(againPath), same, againEnd);
    // A disagreement is printed as a warning and the source is still used; timing verdicts of this
    // format then need a second look.
    if (again.verdict != Verdict::readEverywhere)
        std::printf("%s: the clean source read twice disagrees: %s\n", format.name.c_str(),
                    again.details.empty() ? label(again.verdict) : again.details.front().c_str());
    const auto decoded = source.report.readers.find("decode");
    const std::size_t beeps = beepOnsets(format.seconds).size();
    std::printf("%s: clean, %zu packets, %.2f s, %zu of %zu beeps decoded\n", format.name.c_str(),
                source.layout.sound.size(), source.report.duration,
                decoded == source.report.readers.end() ? 0 : decoded->second.onsets.size(), beeps);
    source.usable = true;
    return true;
}

// One of the places where mutants run side by side. It keeps the mutant until its child has been
// judged, since judge and record need its damage and bytes, and it has its own folder so that the
// children don't overwrite each other's files.
struct Slot {
    Child child;
    Source* source = nullptr;
    int index = 0;
    Mutant mutant;
    fs::path folder;
};

// Judges one saved file again. Returns 0 when it is no longer a finding, 1 when it is or when the
// clean source can't be prepared, and 2 when the format can't be told.
int replay(const Options& o, std::vector<Source>& sources)
{
    // The saved mutant's note, beside it, tells its format and damage.
    const fs::path file = o.replay;
    std::ifstream note(fs::path(file).replace_extension(".txt"));
    // The fallback for a file without a note: the name up to the last dash, as record builds it,
    // so that x-y-12 gives x-y.
    std::string formatName = file.stem().string().substr(0, file.stem().string().rfind('-'));
    Mutant m;
    m.bytes = readBytes(file.string());
    for (std::string line; std::getline(note, line);) {
        if (line.rfind("format: ", 0) == 0)
            formatName = line.substr(8);
        if (line.rfind("recipe: ", 0) == 0)
            m.recipe = line.substr(8);
        if (line.rfind("sound only: ", 0) == 0)
            m.soundOnly = line.substr(12) == "yes";
        if (line.rfind("link: ", 0) == 0) {
            std::istringstream in(line.substr(6));
            in >> m.linkStart >> m.linkSeconds;
            m.linkMayBeLeftOut = line.find("may be left out") != std::string::npos;
        }
        if (line.rfind("timing: ", 0) == 0) {
            std::istringstream in(line.substr(8));
            std::string kind;
            in >> kind >> m.damageStart >> m.damageEnd;
            // Another word, or none, turns the timing check off, because the damage isn't known
            // then.
            m.timing = kind == "stated" ? Timing::stated : kind == "unstated" ? Timing::unstated : Timing::none;
        }
    }
    const Format* format = formatNamed(formatName);
    if (!format) {
        std::fprintf(stderr, "can't tell the format of %s\n", file.c_str());
        return 2;
    }
    Source& source = sources.emplace_back();
    // The clean source is written and measured afresh, since the saved file can be judged only
    // against its report.
    if (!prepare(o, *format, source))
        return 1;
    const fs::path folder = fs::path(o.out) / "work" / "replay";
    fs::create_directories(folder);
    const std::string path = (folder / ("mutant." + format->extension)).string();
    writeBytes(path, m.bytes);
    const std::string reportPath = (folder / "report").string();
    // Without this, a child that dies before writing its report would be judged by the one left
    // from an earlier replay.
    fs::remove(reportPath);
    // The reading time is extended by the chained stream's length, which is added to the format's
    // own.
    const std::string end =
        runAndWait(o, [&] { measure(path, folder.string(), reportPath, format->seconds + m.linkSeconds); });
    const Report report = readReport(reportPath);
    const Judgement j = judge(*format, source.report, report, m, end);
    std::printf("%s\n%s: %s\n", m.recipe.c_str(), file.filename().c_str(), label(j.verdict));
    for (const std::string& d : j.details)
        std::printf("  %s\n", d.c_str());
    for (const auto& [name, r] : report.readers)
        std::printf("  %-16s %s\n", name.c_str(), r.ok ? "ok" : ("failed: " + r.failure).c_str());
    return isFinding(j.verdict) ? 1 : 0;
}

// A fingerprint of the recipes of a format's mutants 0 … count - 1: the same
// when the mutators and the clean source are those a baseline was written
// from.
std::string recipesOf(const Options& o, const Source& source, int count)
{
    std::uint64_t hash = 1469598103934665603ull;
    auto add = [&](const std::string& text) {
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        // Closes each text with a byte that UTF-8 doesn't use, so that "ab" and "c" don't give the
        // same hash as "a" and "bc".
        hash = (hash ^ 0xFF) * 1099511628211ull;
    };
    for (int i = 0; i < count; ++i) {
        // Makes the mutants anew instead of keeping them from the run. This rests on mutate giving
        // the same result for the same seed, index and source.
        const Mutant m = mutate(*source.format, source.bytes, source.layout, source.links, o.seed, i);
        add(m.kind);
        add(m.recipe);
        // The size stands in for the content, which isn't hashed: a mutator that changes other
        // bytes under the same recipe and size goes unnoticed here.
        add(std::to_string(m.bytes.size()));
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return text;
}

// Writes the baseline when asked, then sets the run beside it: whether the
// run fails, and what to say.
std::pair<bool, std::string> holdToBaseline(const Options& o, const std::vector<Source>& sources, const Tally& tally,
                                            int first, int last)
{
    VerdictRules rules;
    for (Verdict v : kVerdicts) {
        rules.order.push_back(shortLabel(v));
        // Crash and hang must be tested first, because isFinding holds for them too and would put
        // them among the ordinary failing verdicts.
        if (v == Verdict::crash || v == Verdict::hang)
            rules.always.insert(shortLabel(v));
        else if (isFinding(v))
            rules.failing.insert(shortLabel(v));
    }
    RunResults run{o.seed, first, last, {}};
    std::string leftOut;
    for (const Source& source : sources) {
        if (!source.usable) {
            // This text does double duty: whenever it isn't empty, the run fails, whatever the
            // baseline says.
            leftOut += "  " + source.format->name + ": its clean source was left out (said at the start): the run fails\n";
            continue;
        }
        // Creates the entry even when no mutant was judged, so that the format still counts as
        // part of the run.
        VerdictMutants& verdicts = run.formats[source.format->name];
        if (const auto found = tally.mutants.find(source.format->name); found != tally.mutants.end())
            verdicts = found->second;
        // The indices were recorded as the children finished, and are put in ascending order here.
        for (auto& [verdict, mutants] : verdicts)
            std::sort(mutants.begin(), mutants.end());
    }
    std::map<std::pair<std::string, int>, std::string> fingerprints;
    // Fingerprints are kept by format and count, because recipesOf has to make all those mutants
    // again. A format without a usable source gives an empty text.
    auto recipes = [&](const std::string& format, int count) {
        auto& known = fingerprints[{format, count}];
        if (known.empty())
            for (const Source& source : sources)
                if (source.usable && source.format->name == format)
                    known = recipesOf(o, source, count);
        return known;
    };
    auto describe = [&](const std::string& format, int index) {
        const auto found = tally.described.find({format, index});
        // Just the findings have a description; another mutant is named by its format and index.
        return found != tally.described.end() ? found->second : "    " + format + "-" + std::to_string(index) + "\n";
    };

    std::string text;
    Baseline baseline;
    std::string problem = readBaseline(o.baseline, baseline);
    if (o.writeBaseline) {
        // A missing file is no obstacle, as a new one is about to be written. Any other problem
        // stops here, so that a baseline that can't be read isn't overwritten. The text must match
        // readBaseline's word for word.
        if (!problem.empty() && problem != "there is no file")
            return {true, "\nThe baseline " + o.baseline + " wasn't rewritten: " + problem + ".\n"};
        addToBaseline(baseline, run, rules, recipes);
        std::vector<std::string> order;
        for (const Format& f : allFormats())
            order.push_back(f.name);
        if (const std::string error = writeBaseline(o.baseline, baseline, rules, order); !error.empty())
            return {true, "\nThe baseline " + o.baseline + " wasn't written: " + error + ".\n"};
        // The range can start at 0 because parse refuses --write-baseline together with --only.
        text += "\nThe baseline " + o.baseline + " now holds this run: seed " + std::to_string(o.seed) + ", mutants 0-" +
                std::to_string(last - 1) + " of " + std::to_string(run.formats.size()) + " formats.\n";
        // The baseline in memory now holds this run, so an earlier "there is no file" no longer
        // applies and the comparison below can go ahead.
        problem.clear();
    }
    if (!problem.empty()) {
        // With nothing known beforehand every finding counts as new, so a single one fails the
        // run.
        int findings = 0;
        for (const auto& [name, verdicts] : tally.byFormat)
            for (const auto& [v, n] : verdicts)
                findings += isFinding(v) ? n : 0;
        return {findings > 0 || !leftOut.empty(),
                text + "\nNo baseline to set the run beside (" + o.baseline + ": " + problem +
                    "): every finding fails the run.\n" + leftOut};
    }
    const Comparison held = compare(baseline, run, rules, recipes, describe);
    return {held.failed || !leftOut.empty(), text + held.text + leftOut};
}

} // namespace

// Prepares the sources, runs the mutants in up to `jobs` children at once and holds the result to
// the baseline. All judging and recording happens in this one process, between polls, so the tally
// needs no lock. Returns 0 when the run holds, 1 when it fails.
int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    av_log_set_level(AV_LOG_FATAL); // the encoders' statistics and the damage the decoders meet
    const auto started = std::chrono::steady_clock::now();
    fs::create_directories(o.out);
    std::vector<Source> sources;
    if (!o.replay.empty())
        return replay(o, sources);
    sources.reserve(o.formats.size());
    for (const std::string& name : o.formats) {
        Source& source = sources.emplace_back();
        // The result isn't needed here: an unusable source gets no mutants below and fails the run
        // in holdToBaseline.
        prepare(o, *formatNamed(name), source);
    }

    // Mutant i of every format before mutant i + 1 of any: a run cut short
    // has covered every format alike.
    std::vector<std::pair<Source*, int>> queue;
    // The range is half open: --only 7 gives 7 to 8, and a whole run 0 to count.
    const int first = o.only.value_or(0), last = o.only ? *o.only + 1 : o.count;
    for (int i = first; i < last; ++i)
        for (Source& s : sources)
            if (s.usable)
                queue.emplace_back(&s, i);
    std::printf("%zu mutants, %d at a time\n", queue.size(), o.jobs);

    Tally tally;
    // record appends to this file, so the lines of an earlier run must go first.
    fs::remove(fs::path(o.out) / "verdicts.tsv");
    std::vector<Slot> slots(std::size_t(o.jobs));
    for (std::size_t k = 0; k < slots.size(); ++k) {
        slots[k].folder = fs::path(o.out) / "work" / ("slot" + std::to_string(k));
        fs::create_directories(slots[k].folder);
    }
    std::size_t next = 0;
    int running = 0;
    // Takes the next entry of the queue, writes its mutant into the slot's folder and starts the
    // readers on it. The caller must have checked that the queue isn't used up.
    auto startOne = [&](Slot& slot) {
        auto [source, index] = queue[next++];
        slot.source = source;
        slot.index = index;
        slot.mutant = mutate(*source->format, source->bytes, source->layout, source->links, o.seed, index);
        const std::string path = (slot.folder / ("mutant." + source->format->extension)).string();
        writeBytes(path, slot.mutant.bytes);
        const std::string report = (slot.folder / "report").string();
        // The slot's last mutant left a report here. If the new child died before writing its own,
        // the old one would be taken for it.
        fs::remove(report);
        const std::string folder = slot.folder.string();
        const double seconds = source->format->seconds + slot.mutant.linkSeconds;
        slot.child = spawn(o, [=] { measure(path, folder, report, seconds); });
        ++running;
    };
    for (Slot& slot : slots)
        if (next < queue.size())
            startOne(slot);
    while (running > 0) {
        bool any = false;
        for (Slot& slot : slots) {
            if (slot.child.pid < 0)
                continue;
            int status = 0;
            const pid_t done = waitpid(slot.child.pid, &status, WNOHANG);
            if (done != slot.child.pid) {
                // The same outer limit as in runAndWait. A killed child is collected by waitpid in
                // a later round and judged as a hang.
                if (!slot.child.killed &&
                    std::chrono::steady_clock::now() - slot.child.started > std::chrono::seconds(o.timeout + 15)) {
                    kill(slot.child.pid, SIGKILL);
                    slot.child.killed = true;
                }
                continue;
            }
            any = true;
            --running;
            const std::string end = endOf(status, slot.child.killed);
            // waitpid has collected the child, so its pid mustn't be waited for again; if the
            // queue is used up, the slot stays idle from here on.
            slot.child.pid = -1;
            // The report must be read and the mutant recorded before startOne, which deletes the
            // one and replaces the other.
            const Report report = readReport((slot.folder / "report").string());
            const Judgement j = judge(*slot.source->format, slot.source->report, report, slot.mutant, end);
            record(o, tally, *slot.source, slot.index, slot.mutant, j);
            if (isFinding(j.verdict))
                std::printf("%s-%d: %s: %s\n    %s\n", slot.source->format->name.c_str(), slot.index, label(j.verdict),
                            slot.mutant.recipe.c_str(), j.details.empty() ? "" : j.details.front().c_str());
            if (tally.done % 100 == 0) {
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                std::printf("… %d of %zu mutants, %.0f s\n", tally.done, queue.size(), s);
                // Rewritten after every hundredth mutant, so that a run cut short still leaves a
                // summary.
                std::ofstream(fs::path(o.out) / "summary.txt") << summary(o, tally, s);
            }
            std::fflush(stdout);
            if (next < queue.size())
                startOne(slot);
        }
        // Sleeps only after a round in which no child ended, so that a freed slot is filled
        // without delay and the wait doesn't take up a processor.
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string text = summary(o, tally, seconds);
    std::printf("\n%s", text.c_str());
    // Comes after the last child, since it needs the complete tally, and may take a while where
    // the fingerprints call for the mutants to be made again.
    const auto [failed, comparison] = holdToBaseline(o, sources, tally, first, last);
    std::printf("%s", comparison.c_str());
    // Replaces the last progress summary with the final one, the comparison with the baseline
    // included.
    std::ofstream(fs::path(o.out) / "summary.txt") << text << comparison;
    return failed ? 1 : 0;
}
