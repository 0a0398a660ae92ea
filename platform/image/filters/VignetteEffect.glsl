// Darkening by up to `intensity` that starts at radius (1 - falloff), is
// half at the radius and full at radius (1 + falloff).
vec4 vignetteEffect(Sample c, vec2 centre, vec3 params)
{
    float radius = params.x, intensity = params.y, falloff = params.z;
    float d = distance(destCoord(), centre);
    float inner = radius * (1.0 - falloff), outer = radius * (1.0 + falloff);
    float t = outer > inner ? smoothstep(inner, outer, d) : step(radius, d);
    return vec4(c.rgb * (1.0 - intensity * t), c.a);
}
