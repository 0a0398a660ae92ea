#pragma once

// A movie as a phone records it (HEVC Main 10, BT.2020, HLG), written by the
// test with our own writer: the same picture in every frame, each pixel's
// HLG signal (0…1 in BT.2020 primaries) as `signal` gives it.

#include "base/Time.h"
#include "platform/av/AssetWriter.h"
#include "platform/image/PixelBuffer.h"

#include <QtCore/qfloat16.h>

#include <array>
#include <functional>
#include <string>

namespace ravelmoss::av::testing {

// Returns an empty string on success, else what failed.
inline std::string writeHLGMovie(const std::string& path, int width, int height, int frames,
                                 const std::function<std::array<float, 3>(int x, int y)>& signal)
{
    auto made = av::AssetWriter::make(path, av::FileType::quickTimeMovie);
    if (!made.ok()) return "no writer";
    auto writer = std::move(made.value());
    auto input = writer->addInput(av::VideoSettings{av::VideoCodec::hevc, width, height, 4000000, 30, 30,
                                                    av::VideoProfile::hevcMain10, av::VideoColorProperties::hlg(), {}});
    if (!input.ok() || !writer->startWriting().ok()) return "the writer did not start";
    writer->startSession(Time::zero());
    // Values already coded for the file: HLG signal in BT.2020 primaries.
    image::ColorTags coded = image::ColorTags::hlg();
    coded.matrix = image::YCbCrMatrix::unspecified;
    coded.range = image::ColorRange::full;
    image::PixelBuffer picture = image::PixelBuffer::allocate(width, height, image::PixelFormat::rgbaHalf, coded);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<qfloat16*>(picture.row(0, y));
        for (int x = 0; x < width; ++x) {
            const std::array<float, 3> s = signal(x, y);
            for (int c = 0; c < 3; ++c) row[4 * x + c] = qfloat16(s[std::size_t(c)]);
            row[4 * x + 3] = qfloat16(1.0f);
        }
    }
    for (int i = 0; i < frames; ++i)
        if (!(*input)->append(picture, Time(i, 30))) return "a picture was refused";
    writer->endSession(Time(frames, 30));
    return writer->finishWriting().ok() ? "" : writer->errorDescription();
}

} // namespace ravelmoss::av::testing
