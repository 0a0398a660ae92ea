/*
 * Creates 2D textures in immutable storage, moves pixels between them and CPU memory, and sets the
 * GL state for drawing into them or sampling from them. A texture records the device generation it
 * was made under, and that number decides whether its GL name may still be used. Two process-wide
 * atomics hold the bytes of live textures and their peak. Framebuffers, samplers, the vertex array
 * and the uniform ring are made on first use and kept for later calls. A typical draw binds a
 * render target, a program, textures and uniforms, then calls drawFullScreenTriangle(); read()
 * brings the result back.
 */
#include "platform/gpu/Texture.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/internal/StreamingRing.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstring>
#include <string>
#include <vector>

namespace ravelmoss::gpu {

namespace {

// bytes counts a whole pixel, not a channel: rg16f has 2 channels of 2 bytes, so 4.
struct FormatInfo {
    GLenum internal;
    GLenum layout; // GL_RED, GL_RG, GL_RGBA
    int channels;
    int bytes;
};

FormatInfo info(TextureFormat f)
{
    switch (f) {
    case TextureFormat::r8: return {GL_R8, GL_RED, 1, 1};
    case TextureFormat::rg8: return {GL_RG8, GL_RG, 2, 2};
    case TextureFormat::rgba8: return {GL_RGBA8, GL_RGBA, 4, 4};
    case TextureFormat::r16: return {GL_R16, GL_RED, 1, 2};
    case TextureFormat::rg16: return {GL_RG16, GL_RG, 2, 4};
    case TextureFormat::rgba16: return {GL_RGBA16, GL_RGBA, 4, 8};
    case TextureFormat::r16f: return {GL_R16F, GL_RED, 1, 2};
    case TextureFormat::rg16f: return {GL_RG16F, GL_RG, 2, 4};
    case TextureFormat::rgba16f: return {GL_RGBA16F, GL_RGBA, 4, 8};
    case TextureFormat::r32f: return {GL_R32F, GL_RED, 1, 4};
    case TextureFormat::rg32f: return {GL_RG32F, GL_RG, 2, 8};
    case TextureFormat::rgba32f: return {GL_RGBA32F, GL_RGBA, 4, 16};
    }
    // Reached only by a value outside the enum, which is then treated as rgba8.
    return {GL_RGBA8, GL_RGBA, 4, 4};
}

GLenum glType(PixelType t)
{
    switch (t) {
    case PixelType::u8: case PixelType::bgra8: return GL_UNSIGNED_BYTE;
    case PixelType::u16: return GL_UNSIGNED_SHORT;
    case PixelType::f16: return GL_HALF_FLOAT;
    case PixelType::f32: return GL_FLOAT;
    }
    return GL_UNSIGNED_BYTE;
}

int typeBytes(PixelType t)
{
    switch (t) {
    case PixelType::u8: return 1;
    case PixelType::u16: case PixelType::f16: return 2;
    case PixelType::f32: return 4;
    case PixelType::bgra8: return 1;
    }
    return 1;
}

} // namespace

int channelCount(TextureFormat format) { return info(format).channels; }
int bytesPerPixel(TextureFormat format) { return info(format).bytes; }

namespace {
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> most{0};

void added(std::size_t bytes)
{
    const std::size_t now = live += bytes;
    std::size_t before = most.load();
    // A failed exchange reloads before, so the loop ends once this total is stored or another
    // thread has stored one at least as high. With a peak of 120, going from 100 to 150 raises it
    // to 150; going from 100 to 110 leaves it alone.
    while (now > before && !most.compare_exchange_weak(before, now)) {}
}
} // namespace

std::size_t Texture::liveBytes() { return live.load(); }
std::size_t Texture::mostLiveBytes() { return most.load(); }
void Texture::resetMostLiveBytes() { most = live.load(); }

std::shared_ptr<Texture> Texture::make(int width, int height, TextureFormat format)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (width < 1 || height < 1 || width > limit || height > limit) return nullptr;
    // Empties the error queue so that the check below reports only on this texture's own creation.
    while (glGetError() != GL_NO_ERROR) {}
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, 1, info(format).internal, width, height);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    // Counted with the same formula as byteSize(), which the destructor subtracts; if the two
    // differed, the live total would drift.
    added(std::size_t(width) * height * bytesPerPixel(format));
    return std::shared_ptr<Texture>(new Texture(name, width, height, format));
}

std::shared_ptr<Texture> Texture::makeMipmapped(int width, int height, TextureFormat format)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (width < 1 || height < 1 || width > limit || height > limit) return nullptr;
    int levels = 1;
    // One level per halving, rounded down, plus level 0: 64 × 36 runs through 64, 32, 16, 8, 4, 2,
    // 1 and gets 7 levels.
    for (int side = std::max(width, height); side > 1; side /= 2) ++levels;
    while (glGetError() != GL_NO_ERROR) {}
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, levels, info(format).internal, width, height);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    added(std::size_t(width) * height * bytesPerPixel(format));
    return std::shared_ptr<Texture>(new Texture(name, width, height, format, levels));
}

void Texture::generateMipmaps()
{
    if (levels_ > 1) glGenerateTextureMipmap(name_);
}

Texture::Texture(unsigned name, int w, int h, TextureFormat f, int levels)
    : generation_(Device::generation()), name_(name), width_(w), height_(h), format_(f), levels_(levels)
{
}

unsigned Texture::name() const
{
    // Names are plain numbers that a later device can hand out again, so a stale one could denote
    // another texture.
    throwIfStale(generation_, "a texture");
    return name_;
}

bool Texture::stale() const { return generation_ != Device::generation(); }

Texture::~Texture()
{
    live -= byteSize();
    // Passes the generation along with each name, since a newer device may have given the same
    // number to an object of its own.
    Device::releaseObject(Device::ObjectKind::framebuffer, framebuffer_, generation_);
    Device::releaseObject(Device::ObjectKind::texture, name_, generation_);
}

void Texture::upload(const void* rows, std::ptrdiff_t stride, PixelType type, bool topRowFirst)
{
    FormatInfo f = info(format_);
    GLenum layout = type == PixelType::bgra8 ? GL_BGRA : f.layout;
    // bgra8 is 4 bytes whatever the texture's format; otherwise the texture's channels count, so
    // u16 into rg16 is 2 * 2 = 4.
    int pixelBytes = typeBytes(type) * (type == PixelType::bgra8 ? 4 : f.channels);
    auto* bytes = static_cast<const unsigned char*>(rows);
    // One call will do only if no flip is needed and the stride is a positive whole number of
    // pixels: for rgba8 a stride of 16 gives a row length of 4, while 14 has to go row by row.
    bool whole = !topRowFirst && stride > 0 && stride % pixelBytes == 0;
    if (whole) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(stride / pixelBytes));
        glTextureSubImage2D(name_, 0, 0, 0, width_, height_, layout, glType(type), bytes);
        // Row length is context state that outlives the call; left set, it would skew later
        // uploads that do not set it.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    // Row by row: flipped or with a stride GL cannot express.
    for (int y = 0; y < height_; ++y) {
        const unsigned char* row = bytes + std::ptrdiff_t(y) * stride;
        int target = topRowFirst ? height_ - 1 - y : y;
        glTextureSubImage2D(name_, 0, 0, target, width_, 1, layout, glType(type), row);
    }
}

unsigned Texture::framebuffer()
{
    if (!framebuffer_) {
        glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, name_, 0);
    }
    return framebuffer_;
}

void Texture::read(int x, int y, int width, int height, PixelType type, void* destination, std::ptrdiff_t stride,
                   bool topRowFirst)
{
    FormatInfo f = info(format_);
    GLenum layout = type == PixelType::bgra8 ? GL_BGRA : f.layout;
    int pixelBytes = typeBytes(type) * (type == PixelType::bgra8 ? 4 : f.channels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    auto* out = static_cast<unsigned char*>(destination);
    std::ptrdiff_t rowBytes = std::ptrdiff_t(width) * pixelBytes;
    if (!topRowFirst && stride == rowBytes) {
        glReadPixels(x, y, width, height, layout, glType(type), out);
    } else if (!topRowFirst && stride > rowBytes && stride % pixelBytes == 0) {
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(stride / pixelBytes));
        glReadPixels(x, y, width, height, layout, glType(type), out);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        // One read into a packed buffer, then rows placed where asked.
        std::vector<unsigned char> packed(std::size_t(rowBytes) * height);
        glReadPixels(x, y, width, height, layout, glType(type), packed.data());
        for (int r = 0; r < height; ++r) {
            // With height 2 and topRowFirst, output row 0 takes packed row 1, the upper one.
            int from = topRowFirst ? height - 1 - r : r;
            std::memcpy(out + std::ptrdiff_t(r) * stride, packed.data() + std::ptrdiff_t(from) * rowBytes,
                        std::size_t(rowBytes));
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void bindRenderTarget(Texture& target, int x, int y, int width, int height)
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer());
    glViewport(x, y, width, height);
}

void clearRenderTarget(float r, float g, float b, float a)
{
    const float c[4] = {r, g, b, a};
    glClearBufferfv(GL_COLOR, 0, c);
}

void clearRenderTargetRect(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    // glClearBufferfv heeds the scissor box but not the viewport, so the test must be on for this
    // clear and off afterwards, or clearRenderTarget() and later draws would be cut to the same
    // rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    const float transparent[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, transparent);
    glDisable(GL_SCISSOR_TEST);
}

namespace {
// Sampler objects for the four filter/wrap pairs, made once by each device
// thread (a released device takes its objects with it).
GLuint samplerFor(Filter filter, Wrap wrap)
{
    thread_local GLuint samplers[2][2] = {};
    // The enum values are the indices, so each enum must keep its two values at 0 and 1. The
    // reference lets the creation below fill the slot.
    GLuint& s = samplers[int(filter)][int(wrap)];
    if (!s) {
        glCreateSamplers(1, &s);
        GLint f = filter == Filter::linear ? GL_LINEAR : GL_NEAREST;
        GLint w = wrap == Wrap::edge ? GL_CLAMP_TO_EDGE : GL_CLAMP_TO_BORDER;
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, f);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, f);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, w);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, w);
        const float transparent[4] = {0, 0, 0, 0};
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, transparent);
    }
    return s;
}

} // namespace

void bindTexture(int unit, const Texture& texture, Filter filter, Wrap wrap)
{
    glBindTextureUnit(GLuint(unit), texture.name());
    // The sampler object overrides the filter and wrap stored in the texture itself, so one
    // texture can be read differently at each unit.
    glBindSampler(GLuint(unit), samplerFor(filter, wrap));
}

void bindTextureMipmapped(int unit, const Texture& texture, float maxLevel)
{
    thread_local std::map<float, GLuint> samplers;
    // A new maxLevel inserts a zero entry, which counts as not made yet; the sampler then stays
    // for this thread, so each distinct value adds one.
    GLuint& s = samplers[maxLevel];
    if (!s) {
        glCreateSamplers(1, &s);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
        // May be fractional: 2.5 stops at an even mix of levels 2 and 3.
        glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, maxLevel);
    }
    glBindTextureUnit(GLuint(unit), texture.name());
    glBindSampler(GLuint(unit), s);
}

void setPremultipliedBlending(bool on)
{
    if (!on) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Source colour plus what its alpha leaves of the target: 0.25 at alpha 0.5 over 1.0 gives
    // 0.25 + 0.5 = 0.75.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void bindUniforms(unsigned binding, const void* data, std::size_t size)
{
    thread_local internal::StreamingRing ring(GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, 4u << 20);
    ring.bind(binding, data, size);
}

void useProgram(unsigned program) { glUseProgram(program); }

void drawFullScreenTriangle()
{
    thread_local GLuint vao = 0;
    // The core profile refuses to draw without a vertex array bound, even when, as here, no
    // attributes are set.
    if (!vao) glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // The triangle therefore overwrites the target, even after setPremultipliedBlending(true).
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void flush() { glFlush(); }

namespace {
std::atomic<bool> halfFloatRounds{true};

GLuint compileStage(GLenum stage, std::string_view text)
{
    GLuint shader = glCreateShader(stage);
    const char* p = text.data();
    const GLint length = GLint(text.size());
    glShaderSource(shader, 1, &p, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
} // namespace

bool halfFloatWritesRound() { return halfFloatRounds.load(std::memory_order_relaxed); }

void probeHalfFloatRounding()
{
    // Three quarters of a step above 1 and below -1: rounded, 1 + 2^-10
    // (0x3C01) and its negative (0xBC01); truncated, 1 and -1.
    constexpr std::string_view fragment = "#version 450 core\n"
                                          "layout(location = 0) out vec4 result;\n"
                                          "void main() { float v = 1.0 + 0.75 / 1024.0; result = vec4(v, -v, v, -v); }\n";
    GLuint vs = compileStage(GL_VERTEX_SHADER, fullScreenVertexShader());
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment);
    // If either stage failed to compile there is no program, the probe draws nothing and the flag
    // keeps its value.
    GLuint program = vs && fs ? glCreateProgram() : 0;
    if (program) {
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        // Plain GL objects: this runs while the device is being made, before
        // Texture's destructor could reach it.
        GLuint texture = 0, framebuffer = 0;
        if (linked) {
            glCreateTextures(GL_TEXTURE_2D, 1, &texture);
            glTextureStorage2D(texture, 1, GL_RGBA16F, 1, 1);
            glCreateFramebuffers(1, &framebuffer);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
            // GL_FRAMEBUFFER binds for drawing and reading at once, so the draw and glReadPixels
            // use the same pixel.
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, 1, 1);
            glUseProgram(program);
            drawFullScreenTriangle();
            std::uint16_t half[4] = {};
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_HALF_FLOAT, half);
            // Both signs must match: rounding toward plus infinity would get the first right but
            // give -1 for the second.
            halfFloatRounds = half[0] == 0x3C01 && half[1] == 0xBC01;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glUseProgram(0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &texture);
        }
        glDeleteProgram(program);
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
}

} // namespace ravelmoss::gpu
