#pragma once

// What each catalogue tile's icon is and how it is rendered by the real
// renderers: each effect applied to the sample landscape, each transition
// between two tinted copies of it, each title style over a grey gradient.
// A value: copies render alike on any thread.

#include "core/model/EffectKind.h"
#include "core/model/TransitionKind.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QImage;

namespace ravelmoss {

struct TextOverlay;
struct TitlePreset;

// One icon to make: its key and the render that makes it.
struct IconJob {
    using Render = std::function<std::optional<QImage>()>;
    std::string key;
    Render render;
};

class IconRenders {
public:
    // Every tile picture is this many points; icons are rendered at `scale`
    // pixels a point.
    static constexpr double tileWidth = 160;
    static constexpr double tileHeight = 90;

    explicit IconRenders(double scale) : scale_(scale) {}
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    static std::string effectKey(EffectKind kind);
    static std::string transitionKey(TransitionKind kind);
    static std::string titleKey(const TitlePreset& preset);

    // Every icon that is rendered, in order: the transitions that are not
    // drawn as diagrams, then every effect, then every title style.
    std::vector<IconJob> allJobs() const;

    std::optional<QImage> renderEffectIcon(EffectKind kind) const;
    std::optional<QImage> renderTransitionIcon(TransitionKind kind) const;
    std::optional<QImage> renderTitleIcon(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make) const;

    // The effect icon's inputs, for checking: the previous frame's shift in
    // pixels (none for kinds without one), the time in seconds and the
    // parameter values set over the defaults.
    struct EffectSetup {
        std::optional<double> previousShift;
        double time = 0;
        std::vector<std::pair<std::string, double>> overrides;
        bool withPerson = false;
        int copies = 0;
        bool enlargedCanvas = false;
    };
    static EffectSetup effectSetup(EffectKind kind);
    // The point of a transition an icon shows.
    static double iconProgress(TransitionKind kind);

private:
    double scale_;
};

} // namespace ravelmoss
