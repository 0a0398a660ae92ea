// What every kernel program begins with (after "#version", the count of its
// samplers, RM_SAMPLERS, and what each sampler decodes: the constant arrays
// rm_kind, rm_transfer and rm_flags, fixed per program variant so that the
// compiler drops every decoding path a sampler does not take): the pass's
// uniforms, destCoord(), samplers with their folded views, and smoothstep
// and pow defined everywhere.

#define Sampler int
#define Sample vec4

layout(location = 0) out vec4 rm_result;

// A sampler's view of its image: every crop, transform, clamp and colour
// conversion between the kernel and the texture that holds the pixels,
// folded into one read. Layout shared with ImageContext.cpp.
struct RmView {
    vec4 crop;      // consumer-space rectangle (x0, y0, x1, y1); outside reads transparent
    vec4 mx;        // consumer -> texel x: dot(mx.xyz, (x, y, 1))
    vec4 my;        // consumer -> texel y
    vec4 clampTo;   // texel-space clamp (x0, y0, x1, y1) when mode.y is 1
    vec4 size;      // texture size (xy), chroma plane size (zw)
    vec4 constant;  // the colour of a constant image (premultiplied)
    vec4 extent;    // samplerExtent: x, y, width, height
    vec4 luma;      // Y = raw * luma.x + luma.y; C = raw * luma.z + luma.w
    vec4 toRgb0;    // Y'CbCr -> R'G'B' rows
    vec4 toRgb1;
    vec4 toRgb2;
    vec4 prim0;     // primaries conversion rows (mode.w & 2)
    vec4 prim1;
    vec4 prim2;
    ivec4 mode;     // x producer: 0 transparent, 1 constant, 2 RGBA, 3 grey, 4 red, 5 two-plane YCbCr,
                    //   6 three-plane YCbCr; y clamp; z transfer; w flags: 1 straight alpha, 2 primaries
};

layout(std140, binding = 0) uniform RmPass {
    vec4 rm_origin;   // working-space position of the target's lower-left texel corner; z = 1: the
                      // target is written top row first (for CPU memory), w its height
    ivec4 rm_unused;  // (the output encoding is compiled in: RM_OUTPUT, RM_GREY)
    RmView rm_views[RM_SAMPLERS];
};

layout(binding = 0) uniform sampler2D rm_textures[3 * RM_SAMPLERS];

vec2 destCoord()
{
    vec2 f = gl_FragCoord.xy;
    if (rm_origin.z != 0.0) f.y = rm_origin.w - f.y;
    return f + rm_origin.xy;
}

vec2 samplerTransform(Sampler s, vec2 p) { return p; }

vec4 samplerExtent(Sampler s) { return rm_views[s].extent; }

float rm_smoothstep(float a, float b, float x)
{
    float d = b - a;
    float t = d == 0.0 ? step(a, x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec2 rm_smoothstep(vec2 a, vec2 b, vec2 x) { return vec2(rm_smoothstep(a.x, b.x, x.x), rm_smoothstep(a.y, b.y, x.y)); }
vec3 rm_smoothstep(vec3 a, vec3 b, vec3 x)
{
    return vec3(rm_smoothstep(a.x, b.x, x.x), rm_smoothstep(a.y, b.y, x.y), rm_smoothstep(a.z, b.z, x.z));
}
vec4 rm_smoothstep(vec4 a, vec4 b, vec4 x)
{
    return vec4(rm_smoothstep(a.xyz, b.xyz, x.xyz), rm_smoothstep(a.w, b.w, x.w));
}
vec2 rm_smoothstep(float a, float b, vec2 x) { return rm_smoothstep(vec2(a), vec2(b), x); }
vec3 rm_smoothstep(float a, float b, vec3 x) { return rm_smoothstep(vec3(a), vec3(b), x); }
vec4 rm_smoothstep(float a, float b, vec4 x) { return rm_smoothstep(vec4(a), vec4(b), x); }

// pow of a negative base: exact for whole exponents, 0 otherwise.
float rm_pow(float x, float y)
{
    if (x > 0.0) return pow(x, y);
    if (x == 0.0) return y > 0.0 ? 0.0 : (y == 0.0 ? 1.0 : 65504.0);
    if (fract(y) != 0.0) return 0.0;
    float r = pow(-x, y);
    return mod(y, 2.0) == 0.0 ? r : -r;
}
vec2 rm_pow(vec2 x, vec2 y) { return vec2(rm_pow(x.x, y.x), rm_pow(x.y, y.y)); }
vec3 rm_pow(vec3 x, vec3 y) { return vec3(rm_pow(x.x, y.x), rm_pow(x.y, y.y), rm_pow(x.z, y.z)); }
vec4 rm_pow(vec4 x, vec4 y) { return vec4(rm_pow(x.xyz, y.xyz), rm_pow(x.w, y.w)); }

#define smoothstep rm_smoothstep
#define pow rm_pow

vec4 rm_fetch(Sampler s, vec2 t)
{
    int producer = rm_kind[s];
    vec2 uv = t / rm_views[s].size.xy;
    vec4 c;
    if (producer == 2) {
        c = texture(rm_textures[3 * s], uv);
    } else if (producer == 3) {
        float g = texture(rm_textures[3 * s], uv).r;
        c = vec4(g, g, g, 1.0);
    } else if (producer == 4) {
        c = vec4(texture(rm_textures[3 * s], uv).r, 0.0, 0.0, 1.0);
    } else {
        // Y'CbCr: luma read inside the picture, edges faded by coverage (a
        // border of zero luma would read as black, not as transparent), and
        // each chroma sample covering its whole block, so that a picture that
        // goes through unchanged comes out with the chroma it came in with.
        vec2 size = rm_views[s].size.xy;
        vec2 inside = clamp(t, vec2(0.5), size - 0.5);
        vec2 cover = clamp(min(t + 0.5, size - t + 0.5), 0.0, 1.0);
        float y = texture(rm_textures[3 * s], inside / size).r;
        ivec2 at = ivec2(floor(inside * rm_views[s].size.zw / size));
        vec2 cbcr = producer == 5 ? texelFetch(rm_textures[3 * s + 1], at, 0).rg
                                  : vec2(texelFetch(rm_textures[3 * s + 1], at, 0).r, texelFetch(rm_textures[3 * s + 2], at, 0).r);
        vec3 ycc = vec3(y * rm_views[s].luma.x + rm_views[s].luma.y, cbcr * rm_views[s].luma.z + rm_views[s].luma.w);
        c = vec4(dot(rm_views[s].toRgb0.xyz, ycc), dot(rm_views[s].toRgb1.xyz, ycc), dot(rm_views[s].toRgb2.xyz, ycc), 1.0);
        c *= cover.x * cover.y;
    }
    int flags = rm_flags[s];
    int transfer = rm_transfer[s];
    if (transfer != 0 || (flags & 2) != 0) {
        // Colour conversion works on straight colour.
        bool straight = (flags & 1) != 0;
        vec3 rgb = straight || c.a <= 0.0 ? c.rgb : c.rgb / c.a;
        rgb = rm_decodeTransfer(rgb, transfer);
        if ((flags & 2) != 0)
            rgb = vec3(dot(rm_views[s].prim0.xyz, rgb), dot(rm_views[s].prim1.xyz, rgb), dot(rm_views[s].prim2.xyz, rgb));
        c = vec4(rgb * c.a, c.a);
    } else if ((flags & 1) != 0) {
        c = vec4(c.rgb * c.a, c.a);
    }
    return c;
}

// The image of sampler s at working-space point p.
vec4 sampleAt(Sampler s, vec2 p)
{
    // What a view needs is compiled in (rm_checks): the software renderer
    // pays for both sides of a branch on a uniform, and for every test. Most
    // views only move the picture, and need no crop: outside its texels a
    // picture reads transparent by itself (the texture's border, and the
    // cleared rest of a pass's texture).
    int checks = rm_checks[s];
    bool inside = true;
    if ((checks & 2) != 0) {
        vec4 crop = rm_views[s].crop;
        inside = p.x >= crop.x && p.y >= crop.y && p.x < crop.z && p.y < crop.w;
    }
    if ((checks & 4) != 0) return inside && rm_views[s].mode.x == 1 ? rm_views[s].constant : vec4(0.0);
    vec2 t;
    if ((checks & 8) != 0) {
        vec3 q = vec3(p, 1.0);
        t = vec2(dot(rm_views[s].mx.xyz, q), dot(rm_views[s].my.xyz, q));
    } else {
        t = p + vec2(rm_views[s].mx.z, rm_views[s].my.z);
    }
    if ((checks & 1) != 0) t = clamp(t, rm_views[s].clampTo.xy, rm_views[s].clampTo.zw);
    // A select, not an early return: cheaper on the software renderer.
    vec4 c = rm_fetch(s, t);
    return inside ? c : vec4(0.0);
}

vec4 rm_encode(vec4 c, int mode);

// The kernel's result as the pass writes it. Pixels outside the kernel's
// extent are never drawn: the pass's viewport stops at it.
vec4 rm_finish(vec4 c)
{
    // Values that overflowed half float (or never were numbers) end here.
    if (RM_OUTPUT != 0) c = rm_encode(c, RM_OUTPUT);
    if (RM_GREY == 1) {
        float g = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
        c = vec4(g, g, g, c.a);
    }
    return c;
}

// Working-space colour -> output encoding: 2 sRGB, 3 HLG (BT.2020); 4 sRGB
// already (a sampler that kept its sRGB curve).
vec4 rm_encode(vec4 c, int mode)
{
    c = mix(c, vec4(0.0), isnan(c));
    c = clamp(c, vec4(-65504.0), vec4(65504.0));
    if (mode == 2) {
        vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
        rgb = clamp(vec3(rm_linearToSrgb(rgb.r), rm_linearToSrgb(rgb.g), rm_linearToSrgb(rgb.b)), 0.0, 1.0);
        float a = clamp(c.a, 0.0, 1.0);
        c = vec4(rgb * a, a);
    } else if (mode == 4) {
        // sRGB read straight through: the sampler left the curve on, so
        // decoding it and encoding it again would change nothing.
        vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
        float a = clamp(c.a, 0.0, 1.0);
        c = vec4(clamp(rgb, 0.0, 1.0) * a, a);
    } else if (mode == 3) {
        vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
        // BT.709 -> BT.2020 primaries (ColorSpace.cpp derives the same matrix), then HLG of scene light.
        rgb = vec3(dot(vec3(0.6274039, 0.3292830, 0.0433131), rgb),
                   dot(vec3(0.0690973, 0.9195404, 0.0113623), rgb),
                   dot(vec3(0.0163914, 0.0880133, 0.8955953), rgb)) * rm_hlgReference;
        rgb = vec3(rm_sceneToHlg(rgb.r), rm_sceneToHlg(rgb.g), rm_sceneToHlg(rgb.b));
        float a = clamp(c.a, 0.0, 1.0);
        c = vec4(clamp(rgb, 0.0, 1.0) * a, a);
    }
    return c;
}
