// Flow weighted by how surely it moves: jitter under a quarter pixel counts
// as still. Output (flow × moving, 0, moving).
vec4 weighMotion(Sample flow)
{
    float moving = smoothstep(0.25, 1.5, length(flow.rg));
    return vec4(flow.rg * moving, 0.0, moving);
}
