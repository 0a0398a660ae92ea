// floorVertex: one quad as a four-vertex strip, far beyond the stage.

out FloorOut { vec3 world; } o;

void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec3 w;
    if (floorInfo.w > 2.5)
        w = vec3(mix(-200.0, params.x + 200.0, corner.x), mix(-200.0, params.y + 200.0, corner.y), 0.0);
    else
        w = vec3(mix(-200.0, params.x + 200.0, corner.x), 0.0, mix(200.0, -300.0, corner.y));
    o.world = w;
    gl_Position = viewProjection * vec4(w, 1.0);
}
