// A picture on a cinema screen seen from the auditorium: the walls lit by the
// screen, the masking border, the projector beam through drifting haze and
// the dark audience in front.
// picture: the film, already placed over the screen; tiny: a small copy of it
// lying at tinyRect; average: its mean colour, read at misc.xy; heads: the
// audience (red seats, green people, blue lighter hair); screen and near: the
// beam's two ends (x, y, width, height); look = (beam, time in seconds, light
// level, rim offset in pixels); misc = (average x, average y, short side,
// amount).
vec4 auditorium(Sampler picture, Sampler tiny, Sampler average, Sampler heads, vec4 screen, vec4 near,
                vec4 tinyRect, vec4 look, vec4 misc)
{
    vec2 d = destCoord();
    vec3 spill = sampleAt(average, samplerTransform(average, misc.xy)).rgb * look.z;
    vec2 nearest = clamp(d, screen.xy, screen.xy + screen.zw);
    float away = length(d - nearest) / max(screen.z, 1.0);
    vec3 c = vec3(0.012, 0.011, 0.012) + 0.13 * spill * exp(-4.5 * away);
    float border = 0.022 * screen.z;
    if (d.x > screen.x - border && d.x < screen.x + screen.z + border && d.y > screen.y - border
        && d.y < screen.y + screen.w + border)
        c = vec3(0.012) + 0.05 * spill;
    if (d.x >= screen.x && d.x <= screen.x + screen.z && d.y >= screen.y && d.y <= screen.y + screen.w) {
        vec2 q = (d - screen.xy) / screen.zw - 0.5;
        c = sampleAt(picture, samplerTransform(picture, d)).rgb * mix(1.0, look.z, misc.w)
          * (1.0 - 0.28 * misc.w * dot(q, q));
    }

    // The beam: the frustum from the screen (t = 0) to the near end (t = 1).
    float tLow = 0.0, tHigh = 1.0;
    for (int axis = 0; axis < 2; ++axis) {
        float p = axis == 0 ? d.x : d.y;
        float a0 = axis == 0 ? screen.x : screen.y;
        float a1 = a0 + (axis == 0 ? screen.z : screen.w);
        float b0 = axis == 0 ? near.x : near.y;
        float b1 = b0 + (axis == 0 ? near.z : near.w);
        float k0 = b0 - a0, k1 = b1 - a1;
        if (abs(k0) > 0.0001) {
            float t = (p - a0) / k0;
            if (k0 < 0.0) tLow = max(tLow, t); else tHigh = min(tHigh, t);
        } else if (p < a0) {
            tHigh = -1.0;
        }
        if (abs(k1) > 0.0001) {
            float t = (p - a1) / k1;
            if (k1 > 0.0) tLow = max(tLow, t); else tHigh = min(tHigh, t);
        } else if (p > a1) {
            tHigh = -1.0;
        }
    }
    if (tHigh > tLow) {
        float t = clamp(0.5 * (tLow + tHigh), 0.0, 1.0);
        vec4 section = mix(screen, near, t);
        vec2 uv = clamp((d - section.xy) / max(section.zw, vec2(0.0001)), 0.0, 1.0);
        vec3 film = sampleAt(tiny, samplerTransform(tiny, tinyRect.xy + uv * tinyRect.zw)).rgb;
        vec2 h = d / (0.35 * max(misc.z, 1.0));
        float haze = smoothstep(0.25, 0.85, fbm(h + vec2(0.03 * look.y, 0.012 * look.y)));
        float rays = 0.55 + 0.45 * valueNoise(vec2(38.0 * uv.x, 22.0 * uv.y + 0.05 * look.y));
        float edge = smoothstep(0.0, 0.06, min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y)));
        float glow = look.x * (0.1 + 0.5 * haze) * rays * edge * smoothstep(0.0, 0.3, t);
        c += (0.8 * film + 0.4 * spill) * glow * look.z * misc.w;
    }

    vec4 here = sampleAt(heads, samplerTransform(heads, d));
    if (here.a > 0.0) {
        vec4 up1 = sampleAt(heads, samplerTransform(heads, d + vec2(0.0, look.w)));
        vec4 up2 = sampleAt(heads, samplerTransform(heads, d + vec2(0.0, 3.0 * look.w)));
        float seatTop = clamp(here.r - 0.5 * (up1.r + up2.r), 0.0, 1.0);
        vec3 seat = vec3(0.04, 0.012, 0.014) + spill * vec3(0.12, 0.06, 0.06) * (0.3 + 1.2 * seatTop);
        float person = here.g;
        float rim = clamp(person - 0.6 * up1.g - 0.4 * up2.g, 0.0, 1.0);
        float hair = person > 0.01 ? here.b / person : 0.0;
        vec3 body = 0.007 + spill * (0.02 + (0.3 + 0.6 * hair) * rim);
        c = mix(c, seat, here.r);
        c = mix(c, body, person);
    }
    return vec4(c, 1.0);
}
