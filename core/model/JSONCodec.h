#pragma once

// Forward declarations for value-type headers that declare their codec:
//     void toJSON(JSONObjectWriter& out, const T& value);
//     void fromJSON(const JSONObjectReader& in, T& value);
// (defined in the type's .cpp, which includes core/model/JSON.h).

namespace ravelmoss {

class JSONObjectReader;
class JSONObjectWriter;

} // namespace ravelmoss
