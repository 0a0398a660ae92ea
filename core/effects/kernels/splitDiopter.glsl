// A split-field diopter: the near half, magnified, sharp on the left of a
// slightly tilted seam, the far half softer on the right, and the seam itself
// smeared with colour fringes, a faint lift and a dark line.
// lens = (seam x at the centre height, seam slope, seam half-width,
// magnification); centre = the picture's centre.
vec4 splitDiopter(Sampler image, Sampler far, Sampler smeared, vec4 lens, vec2 centre)
{
    vec2 d = destCoord();
    float seam = lens.x + (d.y - centre.y) * lens.y;
    float side = d.x - seam;
    float band = lens.z;
    vec2 pivot = vec2(seam, centre.y);
    vec2 throughGlass = pivot + (d - pivot) / lens.w;
    vec3 c = mix(sampleAt(image, samplerTransform(image, throughGlass)).rgb, sampleAt(far, samplerTransform(far, d)).rgb,
                 smoothstep(-band, band, side));
    float across = exp(-(side / band) * (side / band));
    vec3 smear = sampleAt(smeared, samplerTransform(smeared, d)).rgb;
    vec3 ghost = sampleAt(image, samplerTransform(image, d + vec2(0.7 * band, 0.0))).rgb;
    float fringeR = sampleAt(smeared, samplerTransform(smeared, d + vec2(0.35 * band, 0.0))).r;
    float fringeB = sampleAt(smeared, samplerTransform(smeared, d - vec2(0.35 * band, 0.0))).b;
    vec3 seamColour = mix(smear, ghost, 0.3);
    seamColour.r = mix(seamColour.r, fringeR, 0.6);
    seamColour.b = mix(seamColour.b, fringeB, 0.6);
    c = mix(c, seamColour, 0.85 * across);
    c += vec3(0.025, 0.027, 0.032) * across;
    float line = side / (0.2 * band + 0.5);
    c *= 1.0 - 0.12 * exp(-line * line);
    return vec4(c, 1.0);
}
