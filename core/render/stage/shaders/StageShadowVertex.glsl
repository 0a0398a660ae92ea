// shadowVertex (instanced) and, with SHAPE defined, shapeShadowVertex.

layout(std430, binding = 1) readonly buffer Instances { Instance instances[]; };

layout(location = 0) in vec3 position;
#ifdef SHAPE
layout(location = 4) in float piece;
#endif

void main()
{
#ifdef SHAPE
    Instance i = instances[int(piece + 0.5)];
#else
    Instance i = instances[gl_InstanceID];
#endif
    gl_Position = lightProjection * (i.model * vec4(position * i.size.xyz, 1.0));
}
