/*
 * Loads cascade files from the system's OpenCV folders and keeps the classifiers in a per-thread
 * map, so a later call with the same name skips the disk.
 */
#include "platform/vision/internal/Cascades.h"

#include <filesystem>
#include <map>
#include <optional>

namespace ravelmoss::vision::internal {

cv::CascadeClassifier* cascade(const std::string& fileName)
{
    thread_local std::map<std::string, std::optional<cv::CascadeClassifier>> loaded;
    // An entry left empty records a failed search, which this thread then does not repeat.
    auto [slot, fresh] = loaded.try_emplace(fileName);
    if (fresh) {
        for (const char* folder : {"/usr/share/opencv4/haarcascades", "/usr/share/opencv/haarcascades"}) {
            const auto file = std::filesystem::path(folder) / fileName;
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error))
                continue;
            try {
                cv::CascadeClassifier made;
                if (made.load(file.string())) {
                    slot->second = std::move(made);
                    break;
                }
            } catch (const cv::Exception&) {
            }
        }
    }
    // Points into the thread's own map, so it must not outlive or leave this thread.
    return slot->second ? &*slot->second : nullptr;
}

} // namespace ravelmoss::vision::internal
