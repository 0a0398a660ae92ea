/*
 * Converts the link to a main-track clip to and from JSON; both functions must keep using the same
 * two keys.
 */
#include "core/model/ClipConnection.h"

#include "core/model/JSON.h"

namespace ravelmoss {

void toJSON(JSONObjectWriter& out, const ClipConnection& connection)
{
    out.write("clipID", connection.clipID);
    out.write("offset", connection.offset);
}

void fromJSON(const JSONObjectReader& in, ClipConnection& connection)
{
    in.read("clipID", connection.clipID);
    in.read("offset", connection.offset);
}

} // namespace ravelmoss
