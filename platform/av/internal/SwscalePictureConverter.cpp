#include "platform/av/internal/SwscalePictureConverter.h"

#include "platform/foundation/MediaBudget.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

namespace ravelmoss::av {
namespace {

// The encoder's own threads wait on the conversion: it may take half the
// cores. At least two, so that the sliced path is the one that runs (and is
// tested) everywhere.
int conversionThreads() { return std::clamp(foundation::MediaBudget::shared().cores / 2, 2, 8); }

} // namespace

SwscalePictureConverter::SwscalePictureConverter(const EncoderPictureFormat& format)
    : format_(format), converter_(conversionThreads())
{
}

bool SwscalePictureConverter::accepts(const image::PixelBuffer& picture) const
{
    return picture && pixels::avPixelFormat(picture.format()) != AV_PIX_FMT_NONE;
}

bool SwscalePictureConverter::convert(const image::PixelBuffer& picture, AVFrame* frame)
{
    // YCbCr sources keep their own matrix: their tags pass through to the file.
    const auto& tags = format_.colorProperties;
    const image::YCbCrMatrix target = tags ? tags->matrix : image::YCbCrMatrix::bt709;
    return converter_.convert(picture, format_.format, format_.width, format_.height, target, frame->data,
                              frame->linesize, tags ? tags->transfer : image::TransferFunction::unspecified);
}

} // namespace ravelmoss::av
