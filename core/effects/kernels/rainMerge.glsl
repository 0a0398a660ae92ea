// One pass of joining touching beads on the bead grid (one pixel per cell:
// centre within the cell in cell units, radius in cells, 0 = no bead). Each
// bead joins the biggest bigger bead within two cells that touches it; a
// bead that nothing bigger touches gathers the beads that join it, at their
// centre weighted by volume, with the summed volume (at most one cell).
vec4 mergeBead(Sampler beads, vec2 k)
{
    return sampleAt(beads, samplerTransform(beads, k + 0.5));
}

bool beadsTouch(vec2 ca, float ra, vec2 cb, float rb)
{
    vec2 gap = cb - ca;
    float reach = 1.1 * (ra + rb);
    float squash = cb.y < ca.y ? ra / 0.75 + rb : rb / 0.75 + ra;
    gap.y *= reach / squash;
    return length(gap) < reach;
}

vec2 rainJoins(Sampler beads, vec2 k)
{
    vec4 own = mergeBead(beads, k);
    vec2 best = k;
    float biggest = own.z;
    if (own.z <= 0.0)
        return k;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 m = k + vec2(float(i), float(j));
            vec4 b = mergeBead(beads, m);
            if (b.z > biggest && beadsTouch(k + own.xy, own.z, m + b.xy, b.z)) {
                biggest = b.z;
                best = m;
            }
        }
    }
    return best;
}

vec4 rainMerge(Sampler beads)
{
    vec2 k = floor(destCoord());
    vec4 own = mergeBead(beads, k);
    if (own.z <= 0.0)
        return vec4(0.0, 0.0, 0.0, 1.0);
    vec2 joins = rainJoins(beads, k);
    if (joins != k) {
        if (rainJoins(beads, joins) == joins)
            return vec4(0.0, 0.0, 0.0, 1.0);
        return own;
    }
    float volume = own.z * own.z * own.z;
    vec2 weighted = (k + own.xy) * volume;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            if (i == 0 && j == 0)
                continue;
            vec2 m = k + vec2(float(i), float(j));
            vec4 b = mergeBead(beads, m);
            if (b.z <= 0.0 || b.z > own.z)
                continue;
            if (rainJoins(beads, m) != k)
                continue;
            float v = b.z * b.z * b.z;
            volume += v;
            weighted += (m + b.xy) * v;
        }
    }
    vec2 centre = weighted / volume;
    return vec4(centre - k, min(pow(volume, 1.0 / 3.0), 1.0), 1.0);
}
