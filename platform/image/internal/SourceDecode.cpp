/*
 * Turns a source node's pixel format, colour tags, alpha and handling into the numbers that decode
 * its samples. The format picks the kind and, for Y'CbCr, the scaling and matrix; these apply even
 * to unmanaged sources, whereas transfer curves and primaries are set for managed ones only. The
 * cost test runs the same derivation, so its answer follows any change made here.
 */
#include "platform/image/internal/SourceDecode.h"

namespace ravelmoss::image::detail {

Decode decodeOf(const Node& n)
{
    Decode out;
    int producerMode = 2, transfer = 0, flags = 0;
    float* luma = out.luma;
    color::Matrix3& toRgb = out.toRgb;
    color::Matrix3& prim = out.prim;
    {
        const PixelBuffer& buf = n.buffer;
        PixelFormat f = buf.format();
        bool managed = n.handling == ColorHandling::managed;
        const ColorTags& tags = buf.tags();
        if (f == PixelFormat::grey8) producerMode = 3;
        else if (f == PixelFormat::rFloat) producerMode = 4;
        else if (f == PixelFormat::nv12 || f == PixelFormat::p010) producerMode = 5;
        else if (isYCbCr(f)) producerMode = 6;
        else producerMode = 2;
        if (n.alpha == Alpha::straight) flags |= 1;
        if (isYCbCr(f)) {
            int bits = bitDepth(f);
            bool full = color::isFullRange(tags, f);
            // raw unorm sample -> code value
            double k = bits == 8 ? 255.0 : f == PixelFormat::p010 ? 65535.0 / 64.0 : 65535.0;
            // Codes 0 and 1 give the offset and the step per code; scaling the step by k makes it
            // apply to the raw sample directly.
            double y0 = color::codeToLuma(0, bits, full), y1 = color::codeToLuma(1, bits, full);
            double c0 = color::codeToChroma(0, bits, full), c1 = color::codeToChroma(1, bits, full);
            luma[0] = float(k * (y1 - y0));
            luma[1] = float(y0);
            luma[2] = float(k * (c1 - c0));
            luma[3] = float(c0);
            toRgb = color::yCbCrToRgb(color::effectiveMatrix(tags, buf.height()));
        }
        bool data = f == PixelFormat::rFloat || f == PixelFormat::rgbaFloat || f == PixelFormat::rgbaHalf;
        if (managed && f == PixelFormat::rgbaHalf) {
            // Half-float pictures are linear unless tagged otherwise.
            data = tags.transfer == TransferFunction::linear || tags.transfer == TransferFunction::unspecified;
        }
        if (managed && !data && f != PixelFormat::grey8) {
            switch (tags.transfer) {
            case TransferFunction::hlg: transfer = 2; break;
            case TransferFunction::pq: transfer = 3; break;
            case TransferFunction::linear: transfer = 0; break;
            // Untagged colour lands here too, while untagged grey8 keeps transfer 0.
            default: transfer = 1; break;
            }
        } else if (managed && f == PixelFormat::grey8 && tags.transfer != TransferFunction::unspecified
                   && tags.transfer != TransferFunction::linear) {
            transfer = 1;
        }
        // Independent of the transfer choice, so float data with other primaries is still
        // converted.
        if (managed) {
            ColorPrimaries from = color::effectivePrimaries(tags);
            if (from != ColorPrimaries::bt709) {
                prim = color::primariesConversion(from, ColorPrimaries::bt709);
                flags |= 2;
            }
        }
    }
    out.sampler = {producerMode, transfer, flags};
    return out;
}

bool decodingCosts(const Node& n)
{
    const SamplerDecode d = decodeOf(n).sampler;
    // Straight alpha, flag 1, does not count as a cost.
    return d.kind >= 5 || d.transfer != 0 || (d.flags & 2) != 0;
}

} // namespace ravelmoss::image::detail
