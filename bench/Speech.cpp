// Transcription speed: 60 s of speech (espeak-ng reading a passage into a WAV
// made here) transcribed by the offline recogniser with 2 and with 8
// decoders sharing the segments, each as a ratio of audio time to the time
// taken (above 1: faster than real time). The one-decoder run is the
// baseline the speed-ups are measured against, in this same run.

#include "core/analysis/Transcription.h"
#include "base/CpuCount.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using namespace ravelmoss;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-speech-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string wav = (folder / "speech.wav").string();
    const std::string passage =
        "The morning light came slowly over the hills, and the village woke to the sound of bells. "
        "People walked to the market with baskets of bread, apples and fresh eggs. Children ran along the "
        "river, throwing stones and laughing at the ducks. An old man sat on a bench and read the news. ";
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += passage;
    if (std::system(("espeak-ng -v en-us -s 150 -w '" + wav + "' '" + text + "' >/dev/null 2>&1").c_str()) != 0) {
        std::printf("Speech: espeak-ng could not speak the passage\n");
        return 1;
    }
    // Cut to exactly 60 s with the same tool the tests' fixtures trust.
    const std::string cut = (folder / "speech60.wav").string();
    if (std::system(("ffmpeg -y -i '" + wav + "' -t 60 -ar 22050 '" + cut + "' >/dev/null 2>&1").c_str()) != 0) {
        std::printf("Speech: ffmpeg could not cut the passage\n");
        return 1;
    }
    const double audio = 60.0;
    std::printf("Speech: 60 s of espeak-ng speech, %d usable cores\n", ravelmoss::usableCores());
    double baseline = 0;
    for (int threads : {1, 2, 8}) {
        const auto start = std::chrono::steady_clock::now();
        auto words = Transcription::transcribeFile(cut, -1, "en-US", 0, threads);
        const double took = seconds(start);
        if (!words) {
            std::printf("Speech: transcription failed: %s\n", words.error().c_str());
            return 1;
        }
        if (threads == 1)
            baseline = took;
        std::printf("Speech: %d decoder(s): %zu words in %.2f s, %.2f x real time, %.2f x one decoder\n", threads,
                    words->size(), took, audio / took, baseline / took);
    }
    fs::remove_all(folder);
    return 0;
}
