/*
 * Builds the context on the first call; concurrent first callers wait.
 */
#include "core/render/SharedImageContext.h"

#include "platform/image/ImageContext.h"

namespace ravelmoss {

const image::ImageContext& sharedImageContext()
{
    static const image::ImageContext context;
    return context;
}

} // namespace ravelmoss
