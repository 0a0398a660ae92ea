// The GPU side of the colour mapping (ColorSpace.h says what it is and why).

float rm_srgbToLinear(float e)
{
    float a = abs(e);
    float l = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
    return e < 0.0 ? -l : l;
}

float rm_linearToSrgb(float l)
{
    float a = abs(l);
    float e = a <= 0.0031308 ? a * 12.92 : 1.055 * pow(a, 1.0 / 2.4) - 0.055;
    return l < 0.0 ? -e : e;
}

const float rm_hlgA = 0.17883277;
const float rm_hlgB = 0.28466892;
const float rm_hlgC = 0.55991073;
const float rm_hlgReference = 0.2650;

float rm_hlgToScene(float s)
{
    s = max(s, 0.0);
    return s <= 0.5 ? s * s / 3.0 : (exp((s - rm_hlgC) / rm_hlgA) + rm_hlgB) / 12.0;
}

float rm_sceneToHlg(float e)
{
    e = max(e, 0.0);
    return e <= 1.0 / 12.0 ? sqrt(3.0 * e) : rm_hlgA * log(12.0 * e - rm_hlgB) + rm_hlgC;
}

float rm_pqToNits(float s)
{
    const float m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    const float c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    float p = pow(max(s, 0.0), 1.0 / m2);
    return 10000.0 * pow(max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// Transfer codes shared with ImageContext.cpp: 0 none, 1 sRGB, 2 HLG, 3 PQ.
vec3 rm_decodeTransfer(vec3 c, int transfer)
{
    if (transfer == 1) return vec3(rm_srgbToLinear(c.r), rm_srgbToLinear(c.g), rm_srgbToLinear(c.b));
    if (transfer == 2)
        return vec3(rm_hlgToScene(c.r), rm_hlgToScene(c.g), rm_hlgToScene(c.b)) / rm_hlgReference;
    if (transfer == 3) return vec3(rm_pqToNits(c.r), rm_pqToNits(c.g), rm_pqToNits(c.b)) / 203.0;
    return c;
}
