// pieceVertex (instanced: the instance index picks the record) and, with
// SHAPE defined, shapeVertex (drawn once: each vertex names its record).

layout(std430, binding = 1) readonly buffer Instances { Instance instances[]; };

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 face;
layout(location = 3) in float side;
#ifdef SHAPE
layout(location = 4) in float piece;
#endif

out PieceOut {
    vec3 normal;
    vec3 world;
    vec2 face;
    float side;
    float material;
    vec2 pictures;
    vec3 print;
    float dye;
    vec4 dyeFrom;
    float outline;
    float colour;
} o;

vec2 middleOf(bool projected, mat4 printed, vec4 part, float z)
{
    if (!projected) return part.xy + 0.5 * part.zw;
    vec4 s = printProjection * (printed * vec4(0.0, 0.0, z, 1.0));
    return s.xy / s.w * 0.5 + 0.5;
}

void main()
{
#ifdef SHAPE
    Instance i = instances[int(piece + 0.5)];
#else
    Instance i = instances[gl_InstanceID];
#endif
    vec4 local = vec4(position * i.size.xyz, 1.0);
    vec4 world = i.model * local;
    gl_Position = viewProjection * world;
    // Not normalised here: scaling along the piece's own axes keeps a box's
    // face normals pointing the same way, and balls stay round.
    o.normal = (i.model * vec4(normal, 0.0)).xyz;
    o.world = world.xyz;
    o.face = face;
    o.side = side;
    o.material = i.size.w;
    o.pictures = i.pictures.xy;
    bool front = side < 0.5;
    vec4 part = front ? i.frontPart : i.backPart;
    bool projected = (front ? i.pictures.z : i.pictures.w) > 0.5;
    if (projected) {
        vec4 s = printProjection * ((front ? i.frontPrinted : i.backPrinted) * local);
        o.print = vec3((s.x + s.w) * 0.5, (s.y + s.w) * 0.5, s.w);
    } else {
        o.print = vec3(part.xy + face * part.zw, 1.0);
    }
    o.dye = i.dye.x;
    o.dyeFrom = vec4(0.0);
    if (i.dye.x >= 0.0) {
        o.dyeFrom = vec4(middleOf(i.pictures.z > 0.5, i.frontPrinted, i.frontPart, 0.5 * i.size.z),
                         middleOf(i.pictures.w > 0.5, i.backPrinted, i.backPart, -0.5 * i.size.z));
    }
    o.outline = i.dye.y;
    o.colour = i.dye.z;
}
