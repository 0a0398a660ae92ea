/*
 * Appends each record to one GL buffer and binds just that range, creating the buffer at the first
 * bind and replacing its storage when a record does not fit.
 */
#include "platform/gpu/internal/StreamingRing.h"

#include <epoxy/gl.h>

namespace ravelmoss::gpu::internal {

StreamingRing::StreamingRing(unsigned target, unsigned alignmentQuery, std::size_t bytes)
    : target_(target), alignmentQuery_(alignmentQuery), size_(bytes)
{
}

void StreamingRing::bind(unsigned binding, const void* data, std::size_t size)
{
    if (!buffer_) {
        glCreateBuffers(1, &buffer_);
        glNamedBufferData(buffer_, GLsizeiptr(size_), nullptr, GL_STREAM_DRAW);
        GLint alignment = 256;
        glGetIntegerv(alignmentQuery_, &alignment);
        alignment_ = std::size_t(alignment > 0 ? alignment : 256);
    }
    if (size == 0) return;
    // Rounds up to the alignment GL requires: with 256, an offset of 272 becomes 512.
    offset_ = (offset_ + alignment_ - 1) / alignment_ * alignment_;
    if (offset_ + size > size_) {
        // Doubling leaves room for more: a 5 MiB record grows a 4 MiB ring to 10.
        if (size > size_) size_ = size * 2;
        glNamedBufferData(buffer_, GLsizeiptr(size_), nullptr, GL_STREAM_DRAW);
        offset_ = 0;
    }
    glNamedBufferSubData(buffer_, GLintptr(offset_), GLsizeiptr(size), data);
    glBindBufferRange(target_, binding, buffer_, GLintptr(offset_), GLsizeiptr(size));
    offset_ += size;
}

} // namespace ravelmoss::gpu::internal
