// The picture curls up around a cylinder of `radius` whose axis sweeps
// across the extent, uncovering the target; the curled part shows the
// backside image mirrored, under the shading image. The page is the
// picture's extent. curl = (direction x, y, axis position, radius);
// page = the extent (x, y, width, height).
bool pageCurlInside(vec2 q, vec4 page)
{
    return q.x >= page.x && q.y >= page.y && q.x <= page.x + page.z && q.y <= page.y + page.w;
}

vec4 pageCurlTransition(Sampler image, Sampler target, Sampler backside, Sampler shading, vec4 curl, vec4 page)
{
    vec2 p = destCoord();
    vec2 dir = curl.xy;
    float r = max(curl.w, 1.0);
    float q = dot(p, dir) - curl.z;  // beyond the axis when positive
    // Where each part of the page would show at p: the back folded over past
    // the cylinder (flat, on top), the cylinder's top (the back, seen from
    // above), the cylinder's front. Each picture is read once, at the point
    // the part that shows asks for: the software renderer runs every side of
    // a branch its pixels take apart, so reads under branches all cost.
    float a = asin(clamp(q / r, -1.0, 1.0));
    vec2 back = p + dir * (3.14159265 * r - 2.0 * q);
    vec2 top = p + dir * (r * (3.14159265 - a) - q);
    vec2 front = p + dir * (r * a - q);
    bool onPage = q <= 0.0, curled = q > 0.0 && q < r;
    bool backFlat = onPage && pageCurlInside(back, page);
    bool backTop = curled && pageCurlInside(top, page);
    bool frontCurled = curled && !backTop && pageCurlInside(front, page);
    vec4 under = filterRead(target, p);
    vec2 backAt = backFlat ? back : top;
    vec4 b = filterRead(backside, backAt);
    vec4 sh = filterRead(shading, backAt);
    vec4 f = filterRead(image, onPage ? p : front);
    if (backFlat)
        return vec4(mix(b.rgb, sh.rgb / max(sh.a, 1e-4), sh.a * b.a) * 0.85, b.a);
    if (onPage)
        return f + under * (1.0 - f.a);
    if (backTop) {
        float light = 0.6 + 0.4 * cos(a);
        return vec4(b.rgb * light, b.a) + under * (1.0 - b.a);
    }
    if (frontCurled) {
        float light = 1.0 - 0.35 * q / r;
        return vec4(f.rgb * light, f.a) + under * (1.0 - f.a);
    }
    return under;
}
