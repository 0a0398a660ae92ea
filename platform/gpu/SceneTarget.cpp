/*
 * Makes, binds, clears and reads back off-screen framebuffers with depth, and switches the
 * context's depth and alpha-to-coverage state. Both make() functions check the size first, build
 * textures and framebuffer without binding them, then ask GL once whether it all worked. Each
 * target remembers the device generation it was made under: bind() throws if that device is gone,
 * and the destructor hands the generation on with the names. Drawing goes bind(), clear(), then
 * setDepth(), because clearing switches depth writes on.
 */
#include "platform/gpu/SceneTarget.h"

#include "platform/gpu/Device.h"

#include <epoxy/gl.h>

namespace ravelmoss::gpu {

namespace {

GLenum internalFormat(TextureFormat f)
{
    switch (f) {
    case TextureFormat::r8: return GL_R8;
    case TextureFormat::rg8: return GL_RG8;
    case TextureFormat::rgba8: return GL_RGBA8;
    case TextureFormat::r16: return GL_R16;
    case TextureFormat::rg16: return GL_RG16;
    case TextureFormat::rgba16: return GL_RGBA16;
    case TextureFormat::r16f: return GL_R16F;
    case TextureFormat::rg16f: return GL_RG16F;
    case TextureFormat::rgba16f: return GL_RGBA16F;
    case TextureFormat::r32f: return GL_R32F;
    case TextureFormat::rg32f: return GL_RG32F;
    case TextureFormat::rgba32f: return GL_RGBA32F;
    }
    // Reached only by a value without a case above; with no default label, compilers can warn
    // about a format added to the enum but not here.
    return GL_RGBA8;
}

// A name is 0 where nothing was made, as for a target without depth or a make() that failed early;
// GL ignores 0 when deleting.
void releaseAll(unsigned framebuffer, unsigned colour, unsigned depth, unsigned generation)
{
    Device::releaseObject(Device::ObjectKind::framebuffer, framebuffer, generation);
    Device::releaseObject(Device::ObjectKind::texture, colour, generation);
    Device::releaseObject(Device::ObjectKind::texture, depth, generation);
}

} // namespace

std::shared_ptr<SceneTarget> SceneTarget::make(int width, int height, TextureFormat format, int samples, bool depth)
{
    GLint limit = 0, maxSamples = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (width < 1 || height < 1 || width > limit || height > limit || samples < 1 || samples > maxSamples)
        return nullptr;
    // Errors stay recorded until read, so old ones are drained here; otherwise the check at the
    // end would blame this target for an earlier call's failure.
    while (glGetError() != GL_NO_ERROR) {}
    std::shared_ptr<SceneTarget> t(new SceneTarget);
    t->width_ = width;
    t->height_ = height;
    t->samples_ = samples;
    t->format_ = format;
    GLenum kind = samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glCreateTextures(kind, 1, &t->colour_);
    // Colour and depth need the same sample count and the same fixed sample locations (GL_TRUE),
    // or the framebuffer is incomplete. A count within GL_MAX_SAMPLES can still be refused for
    // this format, which the error check below catches.
    if (samples > 1) glTextureStorage2DMultisample(t->colour_, samples, internalFormat(format), width, height, GL_TRUE);
    else glTextureStorage2D(t->colour_, 1, internalFormat(format), width, height);
    if (depth) {
        glCreateTextures(kind, 1, &t->depth_);
        if (samples > 1) glTextureStorage2DMultisample(t->depth_, samples, GL_DEPTH_COMPONENT32F, width, height, GL_TRUE);
        else glTextureStorage2D(t->depth_, 1, GL_DEPTH_COMPONENT32F, width, height);
    }
    glCreateFramebuffers(1, &t->framebuffer_);
    glNamedFramebufferTexture(t->framebuffer_, GL_COLOR_ATTACHMENT0, t->colour_, 0);
    if (depth) glNamedFramebufferTexture(t->framebuffer_, GL_DEPTH_ATTACHMENT, t->depth_, 0);
    if (glGetError() != GL_NO_ERROR
        || glCheckNamedFramebufferStatus(t->framebuffer_, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return nullptr; // the destructor releases what was made
    return t;
}

SceneTarget::SceneTarget() : generation_(Device::generation()) {}

SceneTarget::~SceneTarget() { releaseAll(framebuffer_, colour_, depth_, generation_); }

void SceneTarget::bind()
{
    throwIfStale(generation_, "a scene target");
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

void SceneTarget::clear(float r, float g, float b, float a, float depth)
{
    const float c[4] = {r, g, b, a};
    glClearNamedFramebufferfv(framebuffer_, GL_COLOR, 0, c);
    // Without a depth attachment the `depth` argument is ignored and the depth mask stays as it
    // was.
    if (depth_) {
        // A depth clear obeys the depth mask.
        glDepthMask(GL_TRUE);
        glClearNamedFramebufferfv(framebuffer_, GL_DEPTH, 0, &depth);
    }
}

void SceneTarget::bindColour(int unit) const
{
    glBindTextureUnit(GLuint(unit), colour_);
    // Sampler 0 removes a sampler object left on the unit, such as the one from
    // bindForComparison(), which would override the texture's own parameters.
    glBindSampler(GLuint(unit), 0);
}

void SceneTarget::resolve(Texture& destination)
{
    // GL rejects a multisampled blit whose two rectangles differ in size, so the destination must
    // match width_ by height_.
    glBlitNamedFramebuffer(framebuffer_, destination.framebuffer(), 0, 0, width_, height_, 0, 0, destination.width(),
                           destination.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

std::shared_ptr<DepthTexture> DepthTexture::make(int width, int height)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (width < 1 || height < 1 || width > limit || height > limit) return nullptr;
    while (glGetError() != GL_NO_ERROR) {}
    std::shared_ptr<DepthTexture> t(new DepthTexture);
    t->width_ = width;
    t->height_ = height;
    glCreateTextures(GL_TEXTURE_2D, 1, &t->texture_);
    glTextureStorage2D(t->texture_, 1, GL_DEPTH_COMPONENT32F, width, height);
    glCreateFramebuffers(1, &t->framebuffer_);
    glNamedFramebufferTexture(t->framebuffer_, GL_DEPTH_ATTACHMENT, t->texture_, 0);
    // A new framebuffer draws to and reads from colour attachment 0, which this one lacks, so both
    // are set to none.
    glNamedFramebufferDrawBuffer(t->framebuffer_, GL_NONE);
    glNamedFramebufferReadBuffer(t->framebuffer_, GL_NONE);
    if (glGetError() != GL_NO_ERROR
        || glCheckNamedFramebufferStatus(t->framebuffer_, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return nullptr;
    return t;
}

DepthTexture::DepthTexture() : generation_(Device::generation()) {}

DepthTexture::~DepthTexture() { releaseAll(framebuffer_, texture_, 0, generation_); }

void DepthTexture::bind()
{
    throwIfStale(generation_, "a depth texture");
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

void DepthTexture::clear(float depth)
{
    // The mask stays on afterwards, so a pass that must not write depth calls setDepth() after
    // this.
    glDepthMask(GL_TRUE);
    glClearNamedFramebufferfv(framebuffer_, GL_DEPTH, 0, &depth);
}

void DepthTexture::bindForComparison(int unit) const
{
    // One sampler serves every map on the thread. A released device's thread ends, so the next
    // device's thread starts again from 0 and makes its own.
    thread_local GLuint sampler = 0;
    if (!sampler) {
        glCreateSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        // Outside the map the stored depth reads as 1, so a reference of 0.7 passes 0.7 ≤ 1 and
        // the comparison gives 1.
        const float one[4] = {1, 1, 1, 1};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, one);
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    glBindTextureUnit(GLuint(unit), texture_);
    glBindSampler(GLuint(unit), sampler);
}

// With the test off GL stores no depth whatever `write` says; the mask then matters only to
// clears. An equal depth fails the test, so a fragment at exactly 1 is not drawn over a buffer
// cleared to 1.
void setDepth(bool test, bool write)
{
    if (test) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(write ? GL_TRUE : GL_FALSE);
}

// Both switches are set on every call, since they persist in the context. Coverage is taken from
// the alpha before alphaToOne replaces it: alpha 0.5 on four samples covers about two, each then
// written with alpha 1.
void setAlphaToCoverage(bool coverage, bool alphaToOne)
{
    if (coverage) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (alphaToOne) glEnable(GL_SAMPLE_ALPHA_TO_ONE);
    else glDisable(GL_SAMPLE_ALPHA_TO_ONE);
}

} // namespace ravelmoss::gpu
