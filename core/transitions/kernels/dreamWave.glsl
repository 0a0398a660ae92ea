// The dream sequence's waver: each row shifted sideways by a main wave and a
// faster, smaller one running the other way, both pictures sampled at the
// same shifted point and mixed.
//
// frame (minX, minY, width, height) of the outgoing picture
// wave  (amplitude in pixels, wavelength in pixels, phase in radians, mix)
vec4 dreamWave(Sampler from, Sampler to, vec4 frame, vec4 wave)
{
    vec2 d = destCoord();
    float y = (frame.y + frame.w - d.y) / max(wave.y, 1.0) * 6.2831853;
    float shift = wave.x * (0.8 * sin(y + wave.z) + 0.2 * sin(2.3 * y - 1.6 * wave.z));
    vec2 s = vec2(d.x + shift, d.y);
    return mix(sampleAt(from, s), sampleAt(to, s), wave.w);
}
