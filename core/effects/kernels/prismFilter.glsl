// A faceted prism lens: the picture itself in the centre face and a copy
// shifted outward (fringed, slightly flattened) in each outer face.
// geometry = (centre, centre-face radius, copy offset);
// facets = (number of outer faces, edge softness, rotation, 0).
vec3 facetCopy(Sampler image, vec2 d, vec2 dir, float offset)
{
    vec2 o = dir * offset;
    vec3 c = vec3(sampleAt(image, samplerTransform(image, d - 1.012 * o)).r,
                  sampleAt(image, samplerTransform(image, d - o)).g,
                  sampleAt(image, samplerTransform(image, d - 0.988 * o)).b);
    return c * 0.88 + 0.05;
}

vec4 prismFilter(Sampler image, vec4 geometry, vec4 facets)
{
    vec2 d = destCoord();
    vec2 q = d - geometry.xy;
    vec3 centre = sampleAt(image, samplerTransform(image, d)).rgb;
    float best = -1000000.0;
    float second = -1000000.0;
    vec3 bestColour = vec3(0.0);
    vec3 secondColour = vec3(0.0);
    for (int k = 0; k < 6; ++k) {
        if (float(k) >= facets.x)
            break;
        float angle = facets.z + 6.28318531 * float(k) / facets.x;
        vec2 dir = vec2(cos(angle), sin(angle));
        float past = dot(q, dir);
        if (past > best) {
            second = best;
            secondColour = bestColour;
            best = past;
            bestColour = facetCopy(image, d, dir, geometry.w);
        } else if (past > second) {
            second = past;
            secondColour = facetCopy(image, d, dir, geometry.w);
        }
    }
    float blend = 0.5 + 0.5 * smoothstep(0.0, facets.y, best - second);
    vec3 outer = mix(secondColour, bestColour, blend);
    float inCentre = 1.0 - smoothstep(-facets.y, facets.y, best - geometry.z);
    float ridgeAt = (best - geometry.z) / (0.35 * facets.y);
    float ridge = 0.06 * exp(-ridgeAt * ridgeAt);
    return vec4(mix(outer, centre, inCentre) + ridge, 1.0);
}
