#pragma once

// Writes a built composition to a movie file: its pictures drawn by the
// compositor, re-encoded as H.264 or HEVC, and its mixed sound as AAC, into
// a QuickTime or MPEG-4 file. Pictures and sound are pumped at the same
// time, each on its own serial queue; progress follows the pictures'
// times; another thread may cancel at any moment.
//
// The movie is written under a temporary name beside the destination and
// renamed into place only when complete: a failed or cancelled export leaves
// an existing file of that name as it was.

#include "base/Result.h"
#include "core/model/Project.h"
#include "core/pipeline/BuiltComposition.h"
#include "core/pipeline/ExportError.h"
#include "core/pipeline/ExportSettings.h"
#include "platform/av/AssetWriter.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ravelmoss {

namespace av {
class AssetReader;
}

class Exporter {
public:
    Exporter(BuiltComposition built, Project project, ExportSettings settings, std::string outputPath);
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Writes the movie; `progress` gets fractions from 0 to 1, on the pumps'
    // queues, ending with 1.0 after the file is complete. Blocks; never on
    // the main thread. One export per exporter.
    Result<Ok, ExportError> exportMovie(const std::function<void(double)>& progress);

    // Any thread, any time, any number of times.
    void cancel();

    // The encoder's settings for the project.
    static av::VideoSettings videoSettings(const Project& project, const ExportSettings& settings);
    // Why the project can't be written at all, before anything is made.
    static std::optional<ExportError> refusal(const Project& project);

private:
    struct Pump;
    bool isCancelled() const;

    BuiltComposition built_;
    Project project_;
    ExportSettings settings_;
    std::string outputPath_;

    mutable std::mutex lock_; // guards the three below
    std::shared_ptr<av::AssetReader> reader_;
    std::shared_ptr<av::AssetWriter> writer_;
    bool isCancelled_ = false;
};

} // namespace ravelmoss
