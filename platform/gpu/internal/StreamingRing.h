#pragma once

#include <cstddef>

namespace ravelmoss::gpu::internal {

// Small per-draw data (uniform blocks, shader storage records) streamed into
// one buffer that is bound range by range. When a record does not fit in what
// is left, the buffer is orphaned: GL hands out fresh storage while draws in
// flight keep reading the old one, so nothing waits.
//
// Device thread only.
class StreamingRing {
public:
    // `target` is the indexed binding point (GL_UNIFORM_BUFFER or
    // GL_SHADER_STORAGE_BUFFER); `alignmentQuery` the GL limit that gives its
    // offset alignment.
    StreamingRing(unsigned target, unsigned alignmentQuery, std::size_t bytes);

    void bind(unsigned binding, const void* data, std::size_t size);

private:
    unsigned target_;
    unsigned alignmentQuery_;
    unsigned buffer_ = 0;
    std::size_t alignment_ = 256;
    std::size_t size_;
    std::size_t offset_ = 0;
};

} // namespace ravelmoss::gpu::internal
