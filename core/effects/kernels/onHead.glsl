// The frost sheet (a longitude and latitude map of a head) wrapped round a
// head: head = (centre, radius, tilt); turn = (sin yaw, cos yaw, sin pitch,
// cos pitch); map = (sheet centre, pixels per radian). Opaque black outside.
vec4 onHead(Sampler sheet, vec4 head, vec4 turn, vec3 map)
{
    vec2 d = (destCoord() - head.xy) / head.z;
    float w = head.w;
    vec2 q = vec2(cos(w) * d.x + sin(w) * d.y, cos(w) * d.y - sin(w) * d.x);
    float r = dot(q, q);
    if (r >= 0.97)
        return vec4(0.0, 0.0, 0.0, 1.0);
    float z = sqrt(1.0 - r);
    float y = turn.w * q.y + turn.z * z;
    float z2 = turn.w * z - turn.z * q.y;
    float x = turn.y * q.x - turn.x * z2;
    float z3 = turn.x * q.x + turn.y * z2;
    vec2 at = map.xy + vec2(atan(x, z3), asin(clamp(y, -1.0, 1.0))) * map.z;
    return vec4(sampleAt(sheet, samplerTransform(sheet, at)).rgb, 1.0);
}
