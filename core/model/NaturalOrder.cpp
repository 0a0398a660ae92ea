#include "core/model/NaturalOrder.h"

#include <unicode/ucol.h>

#include <memory>

namespace ravelmoss {
namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// The root collation (no locale's tailoring) with digit runs compared by
// value, at secondary strength: accents count, case does not. Made once; ICU
// allows concurrent comparisons with one collator that is no longer changed.
const UCollator* naturalCollator()
{
    static const std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* made = ucol_open("", &status);
        if (U_FAILURE(status))
            return std::unique_ptr<UCollator, CollatorCloser>();
        ucol_setAttribute(made, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setAttribute(made, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        if (U_FAILURE(status)) {
            ucol_close(made);
            return std::unique_ptr<UCollator, CollatorCloser>();
        }
        return std::unique_ptr<UCollator, CollatorCloser>(made);
    }();
    return collator.get();
}

int byteCompare(std::string_view a, std::string_view b)
{
    int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int naturalCompare(std::string_view a, std::string_view b)
{
    const UCollator* collator = naturalCollator();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                             static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL)
            return result == UCOL_LESS ? -1 : 1;
    }
    // Equal but for case (or no collation data): the code points decide.
    return byteCompare(a, b);
}

} // namespace ravelmoss
