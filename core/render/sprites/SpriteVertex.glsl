// One quad per sprite record (five fields: sides, corner, cell, streak,
// extra), placed by its parallelogram; vertex k is the corner (k & 1, k >> 1).

layout(std430, binding = 1) readonly buffer SpriteRecords { vec4 records[]; };

out vec2 uv;
out vec2 place;
flat out vec4 cell;
flat out vec2 streak;
flat out float blur;
flat out float clipBottom;
flat out float clipTop;
flat out vec3 glint;
flat out float opacity;
flat out float dim;

void main()
{
    vec2 q = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    int base = gl_InstanceID * 5;
    vec4 sides = records[base];
    vec4 corner = records[base + 1];
    vec4 c = records[base + 2];
    vec4 s = records[base + 3];
    vec4 extra = records[base + 4];
    place = corner.xy + sides.xy * q.x + sides.zw * q.y;
    gl_Position = clipPosition(place);
    uv = vec2(mix(c.x, c.z, q.x), mix(c.w, c.y, q.y));
    cell = c;
    streak = s.xy;
    blur = s.z;
    clipBottom = s.w;
    glint = extra.xyz;
    clipTop = extra.w;
    opacity = corner.z;
    dim = corner.w;
}
