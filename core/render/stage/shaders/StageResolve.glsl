// The end of a stage frame: the samples of each pixel averaged (as the
// stage's encoded values, like a hardware resolve), then decoded to the
// linear light the image framework works in. GL's texture rows run
// bottom-up like the image framework's, so the frame needs no flip here.

layout(binding = 3) uniform sampler2DMS frame;
out vec4 result;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    int n = int(coding.y);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < n; ++i) sum += texelFetch(frame, p, i);
    vec4 c = sum / float(n);
    vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
    rgb = vec3(stage_srgbToLinear(rgb.r), stage_srgbToLinear(rgb.g), stage_srgbToLinear(rgb.b));
    result = vec4(rgb * c.a, c.a);
}
