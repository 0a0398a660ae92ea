// One vertex per shard corner (place, uv, seed), three to a shard: the crack
// runs out from the impact and each shard lets go as it arrives.

layout(std430, binding = 1) readonly buffer ShardCorners { vec4 corners[]; };

out vec2 uv;
flat out float opacity;
flat out vec4 tint;

void main()
{
    int base = gl_VertexID * 3;
    vec4 place = corners[base];
    vec4 coordinates = corners[base + 1];
    vec4 seed = corners[base + 2];
    vec4 state = u1;
    vec2 impact = u2.xy;
    float reach = u2.z;
    vec2 middle = place.zw;
    vec2 away = middle - impact;
    float far = length(away);
    float start = 0.35 * clamp(far / reach, 0.0, 1.0) + 0.1 * seed.x;
    float age = clamp((state.x - start) / 0.6, 0.0, 1.0);
    float flight = 1.0 - (1.0 - age) * (1.0 - age);
    vec2 direction = away / max(1.0, far);
    vec2 offset = (direction + vec2(seed.y - 0.5, seed.z - 0.3)) * state.y * (0.4 + 0.6 * seed.z) * flight;
    offset.y -= state.z * age * age;
    float turn = age * (seed.w - 0.5) * 11.0;
    float tumble = cos(age * (3.0 + 7.0 * seed.y));
    vec2 local = place.xy - middle;
    vec2 turned = local;
    if (age > 0.0) {
        local.y *= tumble;
        turned = rotated(local, turn);
    }
    gl_Position = clipPosition(middle + turned + offset + u0.zw);
    uv = coordinates.xy;
    opacity = state.w * (1.0 - age * age * age * age);
    // A face turning from the light dims.
    float shade = 0.72 + 0.28 * abs(tumble);
    tint = age > 0.0 ? vec4(vec3(shade), 1.0) : vec4(1.0);
}
