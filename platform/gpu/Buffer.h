#pragma once

// GPU buffers (vertex, index and shader-storage data) and the instanced draws
// that read them. Every function here runs on the device thread (inside a
// job); a Buffer may be held and released on any thread.
//
// Records are read by the shaders as they are stored: 32-bit floats packed
// back to back. Per-vertex records enter as vertex attributes; records too
// large for the attribute limit (per-instance data of 17 vec4s and more) go
// in a storage buffer that the shader indexes by gl_InstanceID or by a field
// of its vertex.

#include <cstddef>
#include <initializer_list>
#include <memory>

namespace ravelmoss::gpu {

class Buffer {
public:
    // Immutable storage holding a copy of `bytes` bytes at `data`. Null when
    // GL refuses (out of memory) or for zero bytes.
    static std::shared_ptr<Buffer> make(const void* data, std::size_t bytes);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    unsigned name() const; // throws when its device was released
    bool stale() const;    // its device was released
    std::size_t size() const { return size_; }

private:
    Buffer(unsigned name, std::size_t size);
    unsigned generation_; // of the device that made it
    unsigned name_;
    std::size_t size_;
};

// One float vector of a vertex record: shader input `location`, `components`
// floats (1 to 4) at byte `offset` of the record.
struct VertexAttribute {
    unsigned location;
    int components;
    std::size_t offset;
};

// Makes `buffer` the source of the listed attributes, one record of `stride`
// bytes per vertex. Attributes not listed are off. Replaces what an earlier
// call bound.
void bindVertices(const Buffer& buffer, std::size_t stride, std::initializer_list<VertexAttribute> attributes);
// No vertex buffer: the shader makes its corners from gl_VertexID.
void bindNoVertices();

// Binds a storage buffer (a GLSL `buffer` block) at `binding`.
void bindStorage(unsigned binding, const Buffer& buffer);
// Streams `size` bytes into storage binding `binding` for the next draws:
// per-frame records without a buffer object of their own.
void bindStorageData(unsigned binding, const void* data, std::size_t size);

// Draws `count` vertices as triangles (or a strip), `instances` times.
void drawTriangles(int count, int instances = 1);
void drawTriangleStrip(int count, int instances = 1);
// Draws `count` 32-bit indices of `indices` as triangles, `instances` times.
void drawIndexedTriangles(const Buffer& indices, int count, int instances = 1);

} // namespace ravelmoss::gpu
