/*
 * Builds small projects from short layer lists, so that a test states kind, id, span and row on
 * one line. withLayers passes each entry to addLayer, which appends it to the list of its kind
 * with span and row as given, so overlaps and odd rows can be set up. layerID turns the same small
 * number into an id again, which rowOf uses to read a row after an edit.
 */
#pragma once

#include "core/model/Project.h"

#include "Fixtures.h"

#include <initializer_list>
#include <vector>

namespace ravelmoss::fixtures {

// One layer of a test project: kind, id number, span and row.
struct Layer {
    LayerID::Kind kind;
    int id;
    std::int64_t start, duration, row;
};

inline constexpr auto T = LayerID::Kind::text;
inline constexpr auto E = LayerID::Kind::effect;
inline constexpr auto O = LayerID::Kind::overlay;

inline LayerID layerID(LayerID::Kind kind, int n) { return {kind, id(n)}; }

inline void addLayer(Project& project, const Layer& layer)
{
    switch (layer.kind) {
    case LayerID::Kind::text: {
        TextOverlay title = TextOverlay::make(id(layer.id), layer.start, layer.duration, "Title");
        title.row = layer.row;
        project.texts.append(title);
        break;
    }
    case LayerID::Kind::effect: {
        EffectLayer effect = EffectLayer::make(id(layer.id), layer.start, layer.duration, Effect{});
        effect.row = layer.row;
        project.effects.append(effect);
        break;
    }
    case LayerID::Kind::overlay:
        // Media 1 has to be in the project, as withLayers arranges.
        project.overlays.append(
            OverlayClip(id(layer.id), id(1), 0, layer.duration, layer.start, layer.row, OverlayFrame::full()));
        break;
    }
}

// A 30 fps project with one 10-second video (media 1) and the given layers.
inline Project withLayers(std::initializer_list<Layer> layers)
{
    Project project(1920, 1080, 30);
    project.media = {video(1)};
    for (const Layer& layer : layers)
        addLayer(project, layer);
    return project;
}

inline std::int64_t rowOf(const Project& project, LayerID::Kind kind, int n)
{
    const auto item = project.layerItem(layerID(kind, n));
    // Tests use -1 as a real row, so a missing layer gives -100.
    return item ? item->row : -100;
}

} // namespace ravelmoss::fixtures
