/*
 * Picks one display name for a region: the detector's labels are filtered, the least confident
 * survivor is chosen, and its identifier is rewritten in upper case with spaces.
 */
#include "platform/vision/RegionName.h"

#include <cctype>

namespace ravelmoss::vision {

const std::set<std::string>& genericLabels()
{
    static const std::set<std::string> labels{"structure", "outdoor", "indoor",  "sky",    "land",
                                              "plant",     "material", "conveyance", "people", "adult",
                                              "machine",   "liquid",  "water_body"};
    return labels;
}

std::optional<std::string> regionName(const ObjectDetector& detector, const image::PixelBuffer& picture,
                                      const Rect& region)
{
    const Rect roi = region.intersection({0, 0, 1, 1});
    if (roi.isEmpty())
        return std::nullopt;
    const auto& generic = genericLabels();
    std::optional<ImageLabel> chosen;
    for (const auto& label : detector.classify(picture, roi)) {
        // Written as a negated comparison, so a NaN confidence is rejected too.
        if (!label.precise || !(label.confidence > 0.25) || generic.contains(label.identifier))
            continue;
        // The strict comparison keeps the first of equals: 0.9, 0.4, 0.4 yields the second label.
        if (!chosen || label.confidence < chosen->confidence)
            chosen = label;
    }
    if (!chosen)
        return std::nullopt;
    std::string name = chosen->identifier;
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : name)
        c = c == '_' ? ' ' : char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace ravelmoss::vision
