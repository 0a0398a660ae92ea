// A picture-in-picture overlay's card in one pass: the picture inside its
// rectangle with rounded corners, under a border ring, over its shadow, at
// an opacity. The same drawing as masking with rounded-rectangle pictures
// and compositing them one by one, without a pass for each.
//
// `box` and `inner` are corners (x0, y0, x1, y1), `radii` their corner radii
// (0: square corners); only pixels whose centres are inside a rectangle
// are covered by it, rounded ones antialiased over one pixel. `border` is
// the ring's colour (premultiplied), transparent for none; an empty
// `inner` is a ring with no hole.

// Coverage of the rectangle at p: antialiased over one pixel when rounded.
float overlayCover(vec2 p, vec4 box, float radius)
{
    vec2 halfSize = 0.5 * (box.zw - box.xy);
    float r = min(radius, min(halfSize.x, halfSize.y));
    vec2 q = abs(p - (box.xy + halfSize)) - (halfSize - r);
    float outside = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float rounded = radius > 0.0 ? clamp(0.5 - outside, 0.0, 1.0) : 1.0;
    // Nothing whose centre is outside the rectangle.
    float inside = p.x >= box.x && p.y >= box.y && p.x < box.z && p.y < box.w ? 1.0 : 0.0;
    return rounded * inside;
}

vec4 overlayCard(Sample picture, Sample shadow, vec4 box, vec4 inner, vec2 radii, vec4 border, float opacity)
{
    vec2 p = destCoord();
    float outer = overlayCover(p, box, radii.x);
    float hole = inner.z > inner.x && inner.w > inner.y ? overlayCover(p, inner, radii.y) : 0.0;
    vec4 ring = border * outer * (1.0 - hole);
    vec4 card = ring + picture * outer * (1.0 - ring.a);
    return (card + shadow * (1.0 - card.a)) * opacity;
}
