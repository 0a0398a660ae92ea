// A rainy, overcast shot: the picture graded dull and cool, mist thickening
// toward the top, a distant bolt and far rain behind the people, middle and
// close rain in front, drops passing the lens bending the view, and the
// flash and dip of lightning.
// frame = the effect rectangle; look = (time, amount, flash, dip);
// more = (1 when a person matte was given, strip width).
vec3 overcast(vec3 c, float a)
{
    vec3 grey = vec3(luma(c));
    vec3 o = mix(grey, c, 1.0 - 0.5 * a) * mix(vec3(1.0), vec3(0.86, 0.93, 1.02), a);
    return o * (1.0 - 0.4 * a) + vec3(0.02, 0.025, 0.03) * a;
}

vec4 rainfall(Sampler picture, Sampler mist, Sampler streaks, Sampler nearest, Sampler passing, Sampler person,
              Sampler bolt, Sampler gusts, vec4 frame, vec4 look, vec4 more)
{
    vec2 d = destCoord();
    float H = frame.w;
    vec2 uv = (d - frame.xy) / H;
    float amount = look.y;
    float flash = look.z;
    float dip = look.w;
    vec4 src = sampleAt(picture, samplerTransform(picture, d));
    float g = sampleAt(gusts, samplerTransform(gusts, vec2(clamp((d.x - frame.x) / frame.z * more.y, 0.5, more.y - 0.5), 0.5))).r;
    float cloud = sampleAt(mist, samplerTransform(mist, d)).r;
    float close = sampleAt(person, samplerTransform(person, d)).r;

    vec3 colour = overcast(src.rgb, amount);
    float high = mix(0.6, 1.0, smoothstep(0.0, 1.0, uv.y));
    float behind = 1.0 + 0.5 * more.x;
    float haze = amount * (0.06 + 0.3 * cloud * (0.5 + 0.5 * g)) * high * mix(behind, 0.35, close);
    colour = mix(colour, vec3(0.47, 0.52, 0.57), min(haze, 0.8));

    vec3 arc = sampleAt(bolt, samplerTransform(bolt, d)).rgb * 0.45 * (1.0 - close) * (1.0 - 0.6 * min(2.0 * haze, 1.0));
    colour = vec3(1.0) - (vec3(1.0) - colour) * (vec3(1.0) - clamp(arc, 0.0, 1.0));

    vec3 rainColour = vec3(0.7, 0.75, 0.81) + 0.3 * flash;
    float lit = 1.0 + 1.2 * flash;
    float fall = 0.55 + 0.45 * amount;
    vec2 rain = sampleAt(streaks, samplerTransform(streaks, d)).rg;
    float near = sampleAt(nearest, samplerTransform(nearest, d)).r;
    float by = sampleAt(passing, samplerTransform(passing, d)).g;
    vec2 side = vec2(0.012 * H, 0.0);
    float slope = sampleAt(passing, samplerTransform(passing, d + side)).g - sampleAt(passing, samplerTransform(passing, d - side)).g;
    colour = mix(colour, rainColour, clamp(rain.r * (1.0 - close) * 0.4 * fall * lit, 0.0, 0.9));
    colour = mix(colour, rainColour, clamp(rain.g * 0.5 * fall * lit, 0.0, 0.9));
    colour = mix(colour, rainColour, clamp(near * 0.55 * fall * lit, 0.0, 0.9));

    vec3 bent = overcast(sampleAt(picture, samplerTransform(picture, d - vec2(slope * H * 0.12, 0.0))).rgb, amount);
    float water = smoothstep(0.03, 0.3, by);
    colour = mix(colour, bent * (1.0 + 0.15 * by) + (0.12 * by + 0.45 * abs(slope)) * lit, 0.9 * water);

    colour = colour * (1.0 + 0.8 * flash * (0.75 + 0.25 * uv.y)) + vec3(0.7, 0.78, 0.95) * 0.1 * flash;
    colour *= 1.0 - 0.15 * dip;
    return vec4(max(colour, vec3(0.0)), src.a);
}
