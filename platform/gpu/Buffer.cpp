/*
 * Creates immutable GL buffers and feeds them to instanced draws. Vertex setup and index binding
 * edit one shared vertex array, so bindVertices() or bindNoVertices() must run before a draw, and
 * its format lasts until the next such call. Binding goes through name(), which throws once the
 * device generation has moved on.
 */
#include "platform/gpu/Buffer.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/internal/StreamingRing.h"

#include <epoxy/gl.h>

namespace ravelmoss::gpu {

std::shared_ptr<Buffer> Buffer::make(const void* data, std::size_t bytes)
{
    if (bytes == 0) return nullptr;
    // Drains errors left by earlier calls, so the check below sees only this allocation.
    while (glGetError() != GL_NO_ERROR) {}
    GLuint name = 0;
    glCreateBuffers(1, &name);
    glNamedBufferStorage(name, GLsizeiptr(bytes), data, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    return std::shared_ptr<Buffer>(new Buffer(name, bytes));
}

Buffer::Buffer(unsigned name, std::size_t size) : generation_(Device::generation()), name_(name), size_(size) {}

unsigned Buffer::name() const
{
    throwIfStale(generation_, "a buffer");
    return name_;
}

bool Buffer::stale() const { return generation_ != Device::generation(); }

// The generation goes along so that a name from a released device is dropped, not deleted in its
// successor.
Buffer::~Buffer() { Device::releaseObject(Device::ObjectKind::buffer, name_, generation_); }

namespace {

// One vertex array object for every draw of a device thread (there is one
// a device): its format is set again by each bindVertices().
GLuint vertexArray()
{
    // Each device starts a new thread, so this begins at 0 again and no name outlives its context.
    thread_local GLuint vao = 0;
    if (!vao) glCreateVertexArrays(1, &vao);
    return vao;
}

constexpr unsigned maxAttributes = 16;

} // namespace

void bindVertices(const Buffer& buffer, std::size_t stride, std::initializer_list<VertexAttribute> attributes)
{
    GLuint vao = vertexArray();
    // Attributes enabled by an earlier call would otherwise stay on in the shared object.
    for (unsigned i = 0; i < maxAttributes; ++i) glDisableVertexArrayAttrib(vao, i);
    for (const VertexAttribute& a : attributes) {
        glEnableVertexArrayAttrib(vao, a.location);
        glVertexArrayAttribFormat(vao, a.location, a.components, GL_FLOAT, GL_FALSE, GLuint(a.offset));
        // Every attribute reads binding point 0: with stride 20 and offset 12, vertex 2 starts at
        // byte 52.
        glVertexArrayAttribBinding(vao, a.location, 0);
    }
    glVertexArrayVertexBuffer(vao, 0, buffer.name(), 0, GLsizei(stride));
    glBindVertexArray(vao);
}

void bindNoVertices()
{
    GLuint vao = vertexArray();
    for (unsigned i = 0; i < maxAttributes; ++i) glDisableVertexArrayAttrib(vao, i);
    // The core profile refuses to draw without a bound vertex array, even when no attribute is on.
    glBindVertexArray(vao);
}

void bindStorage(unsigned binding, const Buffer& buffer)
{
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer.name());
}

void bindStorageData(unsigned binding, const void* data, std::size_t size)
{
    thread_local internal::StreamingRing ring(GL_SHADER_STORAGE_BUFFER, GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, 8u << 20);
    ring.bind(binding, data, size);
}

void drawTriangles(int count, int instances)
{
    // A negative count would raise a GL error; zero would draw nothing.
    if (count <= 0 || instances <= 0) return;
    glDrawArraysInstanced(GL_TRIANGLES, 0, count, instances);
}

void drawTriangleStrip(int count, int instances)
{
    if (count <= 0 || instances <= 0) return;
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, count, instances);
}

void drawIndexedTriangles(const Buffer& indices, int count, int instances)
{
    if (count <= 0 || instances <= 0) return;
    // The index buffer is attached to the vertex array, so it stays until the next indexed draw
    // replaces it.
    glVertexArrayElementBuffer(vertexArray(), indices.name());
    glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr, instances);
}

} // namespace ravelmoss::gpu
