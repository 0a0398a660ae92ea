// What every sprite shader shares: the draw's uniforms, the atlas, and the
// noise and painted looks. Sprites work on sRGB-encoded premultiplied
// colours, as the atlas holds them and as the looks' constants are; the pass
// decodes its target to linear light afterwards.
//
// Records are formats: 32-bit floats, four to a field, packed back to back.
// Atlas coordinates run u right, v down (v = 0 is the atlas's top row, which
// is how the atlas is uploaded); canvas points are pixels, y up.

// Sprite draw: u0.xy the canvas. Dust and shard draws: u0 = (W, H, shift),
// u1 = state, u2 = mode, low, high (dust) or impact, reach (shards). Every
// draw: u3 the rectangle of the canvas its target covers (origin, size).
layout(std140, binding = 0) uniform SpriteUniforms {
    vec4 u0;
    vec4 u1;
    vec4 u2;
    vec4 u3;
};

layout(binding = 0) uniform sampler2D atlas;

vec4 clipPosition(vec2 place) { return vec4((place - u3.xy) / u3.zw * 2.0 - 1.0, 0.0, 1.0); }

vec2 rotated(vec2 v, float a) { return vec2(v.x * cos(a) - v.y * sin(a), v.x * sin(a) + v.y * cos(a)); }

float fibreLattice(vec2 p) { return fract(sin(127.1 * p.x + 311.7 * p.y) * 43758.5453); }

float fibreNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(fibreLattice(i), fibreLattice(i + vec2(1.0, 0.0)), f.x),
               mix(fibreLattice(i + vec2(0.0, 1.0)), fibreLattice(i + vec2(1.0, 1.0)), f.x), f.y);
}

float paperFibre(vec2 p)
{
    return 0.5 * fibreNoise(7.0 * p) + 0.3 * fibreNoise(17.0 * p + 3.1) + 0.2 * fibreNoise(41.0 * p + 7.7);
}

// smoothstep that also falls when the first edge lies above the second.
float ease(float e0, float e1, float x)
{
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
