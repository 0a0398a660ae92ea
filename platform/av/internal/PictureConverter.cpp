/*
 * Turns the requested conversion into a new converter the caller owns, or null, keeping no state
 * between calls.
 */
#include "platform/av/internal/PictureConverter.h"

#include "platform/av/internal/GPUPictureConverter.h"
#include "platform/av/internal/MeasuredPictureConverter.h"

namespace ravelmoss::av {

std::unique_ptr<PictureConverter> PictureConverter::forRGB(PictureConversion conversion,
                                                           const EncoderPictureFormat& format, PictureConverter& cpu)
{
    switch (conversion) {
    case PictureConversion::automatic: return std::make_unique<MeasuredPictureConverter>(format, cpu);
    // Isn't given `cpu`, so unlike the automatic choice it can't hand a picture on to it.
    case PictureConversion::gpu: return std::make_unique<GPUPictureConverter>(format);
    case PictureConversion::cpu: return nullptr;
    }
    // Reached only by a value no case names, which gets the same answer as `cpu`.
    return nullptr;
}

} // namespace ravelmoss::av
