#pragma once

// GLSL programs compiled from source at run time (see Device::compileProgram).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::gpu {

struct ProgramSource {
    std::string vertex;    // empty: the full-screen triangle of fullScreenVertexShader()
    std::string fragment;
    std::string label;     // names the program in error messages
};

// "#version 450 core" vertex shader drawing one triangle that covers the
// viewport from gl_VertexID alone (no vertex buffer); draw with
// drawFullScreenTriangle().
std::string_view fullScreenVertexShader();

// A linked program object. Immutable once made; shared by every thread, used
// only on the device thread. The GL name is deleted on the device thread.
class Program {
public:
    explicit Program(unsigned name, std::string label);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    unsigned name() const; // throws when its device was released
    bool stale() const;    // its device was released
    const std::string& label() const { return label_; }

private:
    unsigned generation_; // of the device that made it
    unsigned name_;
    std::string label_;
};

// Lays out values by the std140 rules of a uniform block, for bindUniforms().
class Std140 {
public:
    Std140& f(float v) { return put(&v, 4, 4); }
    Std140& i(int32_t v) { return put(&v, 4, 4); }
    Std140& vec2(float x, float y) { float v[2] = {x, y}; return put(v, 8, 8); }
    Std140& vec4(float x, float y, float z, float w) { float v[4] = {x, y, z, w}; return put(v, 16, 16); }
    Std140& ivec4(int32_t x, int32_t y, int32_t z, int32_t w) { int32_t v[4] = {x, y, z, w}; return put(v, 16, 16); }
    // A vec3 takes a vec4's slot when it is followed by another vec3 or vec4.
    Std140& vec3(float x, float y, float z) { float v[3] = {x, y, z}; return put(v, 12, 16); }
    // mat3 as three vec4 columns (std140 pads each column).
    Std140& mat3(const float columnMajor[9])
    {
        for (int c = 0; c < 3; ++c) vec4(columnMajor[3 * c], columnMajor[3 * c + 1], columnMajor[3 * c + 2], 0);
        return *this;
    }
    Std140& align(std::size_t a) { bytes_.resize((bytes_.size() + a - 1) / a * a); return *this; }

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    Std140& put(const void* p, std::size_t n, std::size_t alignment)
    {
        align(alignment);
        std::size_t at = bytes_.size();
        bytes_.resize(at + n);
        std::memcpy(bytes_.data() + at, p, n);
        return *this;
    }
    std::vector<unsigned char> bytes_;
};

} // namespace ravelmoss::gpu
