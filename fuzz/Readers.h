#pragma once

// Every reader of a media file, run once over a file in a child process:
// the import, then (when the import takes it) the waveform, the captions'
// reading of the sound, voice isolation, the decoder from the start and
// after seeks, pictures and thumbnails at several times, and exports of a
// one-clip project. Each reader's outcome and the beep onsets it gave are written as
// lines to a report as they come, so that a crash names the reader it
// happened in.

#include <map>
#include <string>
#include <vector>

namespace ravelmoss::mediafuzz {

struct ReaderOutcome {
    bool ran = false;
    bool ok = false;
    std::string failure;
    std::vector<double> onsets; // seconds of the source's time
    double length = -1;          // seconds read, where the reader reads to the end
    int luma = -1;               // pictures: the grey level read
};

struct Report {
    bool imported = false;
    std::string refusal;
    std::string soundLeftOut;
    bool hasSound = false;
    double duration = 0;
    std::string lastBegun; // the reader that began last (where a crash happened)
    std::map<std::string, ReaderOutcome> readers; // by name, in a stable order
};

// Runs every reader over `path`, writing the report to `reportPath` as it
// goes; the readers' own files go in `folder`. The whole export covers no
// more than `seconds` (the sound the file was made with), so that a length
// restated as hours costs no more than the sound there is.
void measure(const std::string& path, const std::string& folder, const std::string& reportPath, double seconds);

Report readReport(const std::string& reportPath);

} // namespace ravelmoss::mediafuzz
