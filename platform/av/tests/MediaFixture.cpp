/*
 * Builds the shared set of test movies on the first call to library() and hands back the same set
 * afterwards. Each recipe starts from Movie's defaults and changes only the fields that matter to
 * its case, then add() writes the file and records both path and recipe under one name. The luma
 * functions work the other way, turning a decoded frame back into the index it shows.
 */
#include "platform/av/tests/MediaFixture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ravelmoss::av::fixtures {

const std::string& Library::add(const std::string& name, const Movie& movie, const std::string& extension)
{
    // The name alone decides a repeat: a second call returns the first file's path, even if the
    // movie or extension differs.
    if (auto found = paths.find(name); found != paths.end())
        return found->second;
    const std::string path = folder + "/" + name + "." + extension;
    const std::string failure = write(path, movie);
    // EXPECT_EQ does not stop the function, so a failed write is reported but its path is still
    // recorded.
    EXPECT_EQ(failure, "") << name;
    movies[name] = movie;
    return paths[name] = path;
}

Library& library()
{
    static Library* made = [] {
        auto* lib = new Library;
        lib->folder = temporaryFolder();
        // The movies go when the test program ends.
        static std::string folder = lib->folder;
        // The string is static so that this captureless lambda, as atexit requires, can use it. It
        // is built before the handler is registered, so it is destroyed only after the handler has
        // run.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        Movie plain;
        plain.audio = true;
        lib->add("plain", plain);
        Movie bframes;
        bframes.bFrames = 3;
        lib->add("bframes", bframes);
        const std::string trimmed = lib->folder + "/trimmed.mov";
        // Reads the file written just above, so "bframes" must be added first.
        EXPECT_EQ(trimCopy(lib->path("bframes"), trimmed, 5, bframes), "");
        lib->paths["trimmed"] = trimmed;
        lib->movies["trimmed"] = bframes;
        Movie late;
        late.firstPts = 10;
        lib->add("late", late);
        Movie vfr;
        vfr.timescale = 600;
        vfr.frameCount = 24;
        // Timestamps run 0, 27, 54, 60, 87, 114, 120: steps of 27, 27 and 6, uneven but always
        // rising.
        for (int i = 0; i < vfr.frameCount; ++i)
            vfr.pts.push_back(i * 20 + (i % 3) * 7); // 20 ± jitter ticks at 1/600
        lib->add("vfr", vfr);
        Movie odd;
        odd.width = 63;
        odd.height = 35;
        odd.pixelFormat = "yuv444p";
        lib->add("odd", odd);
        Movie tenbit;
        tenbit.pixelFormat = "yuv420p10le";
        tenbit.primaries = "bt709";
        tenbit.transfer = "bt709";
        tenbit.matrix = "bt709";
        lib->add("tenbit", tenbit);
        Movie hlg;
        hlg.encoder = "libx265";
        hlg.pixelFormat = "yuv420p10le";
        hlg.primaries = "bt2020";
        hlg.transfer = "arib-std-b67";
        hlg.matrix = "bt2020nc";
        hlg.frameCount = 12;
        lib->add("hlg", hlg);
        Movie portrait;
        portrait.transform = std::array<int, 4>{0, 1, -1, 0};
        portrait.cornerMarker = true;
        portrait.frameCount = 6;
        lib->add("portrait", portrait);
        const struct { const char* name; int num, den, frames; } rates[] = {
            {"r24", 24, 1, 48}, {"r25", 25, 1, 50}, {"r2997", 30000, 1001, 60}, {"r30", 30, 1, 60}, {"r60", 60, 1, 60},
        };
        for (const auto& rate : rates) {
            Movie movie;
            movie.frameRateNum = rate.num;
            movie.frameRateDen = rate.den;
            movie.frameCount = rate.frames;
            movie.bFrames = 2;
            movie.container = "mp4";
            lib->add(rate.name, movie, "mp4");
        }
        return lib;
    }();
    return *made;
}

double meanLuma(const AVFrame* frame)
{
    // Plane 0 is read as luma, so the frame needs planar YUV data in CPU memory.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const int depth = desc->comp[0].depth;
    double sum = 0;
    int count = 0;
    for (int y = frame->height / 4; y < frame->height * 3 / 4; ++y) {
        // linesize counts bytes, so the row is found before any cast to 16-bit samples.
        const uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = frame->width / 2; x < frame->width - 2; ++x) {
            // Deeper samples are scaled to the 8-bit range with the fraction kept: 10-bit 514 / 4
            // gives 128.5.
            sum += depth > 8 ? reinterpret_cast<const uint16_t*>(row)[x] / double(1 << (depth - 8)) : row[x];
            ++count;
        }
    }
    return sum / count;
}

int frameIndex(const AVFrame* frame)
{
    return indexOfLuma(meanLuma(frame));
}

} // namespace ravelmoss::av::fixtures
