/*
 * Carries a colour to and from a JSON object and folds its components into a hash. Writer and
 * reader must agree on the four keys, or stored colours would not read back, and the hash must
 * cover no field that equality ignores.
 */
#include "core/model/RGBAColor.h"

#include "base/Hash.h"
#include "core/model/JSON.h"

namespace ravelmoss {

void toJSON(JSONObjectWriter& out, const RGBAColor& color)
{
    out.write("r", color.r);
    out.write("g", color.g);
    out.write("b", color.b);
    out.write("a", color.a);
}

void fromJSON(const JSONObjectReader& in, RGBAColor& color)
{
    in.read("r", color.r);
    in.read("g", color.g);
    in.read("b", color.b);
    in.read("a", color.a);
}

} // namespace ravelmoss

std::size_t std::hash<ravelmoss::RGBAColor>::operator()(const ravelmoss::RGBAColor& color) const noexcept
{
    std::size_t seed = 0;
    for (double component : {color.r, color.g, color.b, color.a})
        ravelmoss::hashCombine(seed, ravelmoss::hashDouble(component));
    return seed;
}
