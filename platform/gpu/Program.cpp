/*
 * Pairs a linked program's GL name with the device generation it was made under, so using it after
 * a release throws, and supplies the full-screen vertex shader.
 */
#include "platform/gpu/Program.h"

#include "platform/gpu/Device.h"

namespace ravelmoss::gpu {

std::string_view fullScreenVertexShader()
{
    // Vertex 1 gets x = (1 << 2) - 1 = 3 and y = -1; vertex 2 gets x = -1 and y = (2 << 1) - 1 =
    // 3.
    return R"(#version 450 core
// One triangle covering the viewport: (-1,-1), (3,-1), (-1,3).
void main()
{
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
}

Program::Program(unsigned name, std::string label)
    : generation_(Device::generation()), name_(name), label_(std::move(label))
{
}

unsigned Program::name() const
{
    throwIfStale(generation_, "a program");
    return name_;
}

bool Program::stale() const { return generation_ != Device::generation(); }

Program::~Program() { Device::releaseObject(Device::ObjectKind::program, name_, generation_); }

} // namespace ravelmoss::gpu
