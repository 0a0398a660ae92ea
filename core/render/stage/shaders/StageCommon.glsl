// What every stage shader shares: the render's uniforms, the instance
// records and the colour helpers. The records are formats: 32-bit floats,
// matrices as four columns, packed back to back.
//
// The stage works on sRGB-encoded values, as its colour constants are: the
// pictures are encoded as they are read (or arrive encoded), and the resolve
// decodes the frame back to linear light.

layout(std140, binding = 0) uniform Uniforms {
    mat4 viewProjection;
    mat4 printProjection;
    mat4 lightProjection;
    vec4 eye;
    vec4 params;    // stage width, stage height, edge glow, grid brightness
    vec4 light;     // unit direction towards the light; w 1 with shadows
    vec4 floorInfo; // plain floor colour; w the floor kind: 0 none, 1 grid, 2 plain, 3 table
};

// x: 1 when the pictures hold linear light (encode them as they are read);
// y: samples per pixel of the frame being resolved.
layout(std140, binding = 1) uniform Coding { vec4 coding; };

struct Instance {
    mat4 model;
    vec4 size;        // xyz size, w material
    vec4 pictures;    // front, back (−1 none), front projected, back projected
    vec4 frontPart;
    vec4 backPart;
    mat4 frontPrinted;
    mat4 backPrinted;
    vec4 dye;         // dye (−1 none), outline, colour, 0
};

float stage_linearToSrgb(float l)
{
    float a = abs(l);
    float e = a <= 0.0031308 ? a * 12.92 : 1.055 * pow(a, 1.0 / 2.4) - 0.055;
    return l < 0.0 ? -e : e;
}

float stage_srgbToLinear(float e)
{
    float a = abs(e);
    float l = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
    return e < 0.0 ? -l : l;
}
