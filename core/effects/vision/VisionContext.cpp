/*
 * Makes one image context on the first call and shares it afterwards.
 */
#include "core/effects/vision/internal/VisionContext.h"

#include "platform/image/ImageContext.h"

namespace ravelmoss::internal {

const image::ImageContext& visionContext()
{
    static const image::ImageContext made;
    return made;
}

} // namespace ravelmoss::internal
