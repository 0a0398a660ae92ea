/*
 * Decides how a title is drawn from nothing but the kind of its text effect. The choice is plain
 * data: a table fixed at compile time pairs every listed kind with a route, and the one public
 * function indexes it, so a call computes nothing, keeps no state and gives the same answer each
 * time. Rows follow the order of the kinds, so a new kind needs its row at the matching place.
 */
#include "core/titles/TitleRoute.h"

#include "core/render/DispatchTable.h"

namespace ravelmoss {

namespace {

// One row per kind, in catalogue order (see DispatchTable.h).
constexpr DispatchTable<TextEffectKind, TitleRoute> routes{{{
    {TextEffectKind::flyFromCamera, TitleRoute::glyphs},
    {TextEffectKind::move, TitleRoute::glyphs},
    {TextEffectKind::pop, TitleRoute::glyphs},
    {TextEffectKind::rise, TitleRoute::glyphs},
    {TextEffectKind::blurIn, TitleRoute::glyphs},
    {TextEffectKind::spreadIn, TitleRoute::glyphs},
    {TextEffectKind::typeOn, TitleRoute::glyphs},
    {TextEffectKind::wave, TitleRoute::glyphs},
    {TextEffectKind::tumble, TitleRoute::glyphs},
    {TextEffectKind::highlighter, TitleRoute::glyphs},
    {TextEffectKind::underline, TitleRoute::glyphs},
    {TextEffectKind::shine, TitleRoute::glyphs},
    {TextEffectKind::countUp, TitleRoute::glyphs},
    {TextEffectKind::slam, TitleRoute::inScene},
    {TextEffectKind::glassLetters, TitleRoute::inScene},
    {TextEffectKind::zoomThrough, TitleRoute::inScene},
    {TextEffectKind::neonSign, TitleRoute::inScene},
    {TextEffectKind::behindSubject, TitleRoute::inScene},
    {TextEffectKind::spokenWords, TitleRoute::glyphs},
    {TextEffectKind::beatBounce, TitleRoute::glyphs},
    {TextEffectKind::drawOn, TitleRoute::glyphs},
    {TextEffectKind::dustAway, TitleRoute::particles},
    {TextEffectKind::fuseBurn, TitleRoute::glyphs},
    {TextEffectKind::shatter, TitleRoute::particles},
    {TextEffectKind::sandPour, TitleRoute::particles},
    {TextEffectKind::inkBleed, TitleRoute::glyphs},
    {TextEffectKind::liquidFill, TitleRoute::glyphs},
    {TextEffectKind::breathOnGlass, TitleRoute::glyphs},
    {TextEffectKind::laserEtch, TitleRoute::glyphs},
    {TextEffectKind::watercolourWash, TitleRoute::glyphs},
    {TextEffectKind::sprayStencil, TitleRoute::glyphs},
    {TextEffectKind::paperUnfold, TitleRoute::glyphs},
}}};

} // namespace

TitleRoute titleRoute(TextEffectKind kind)
{
    // The kind itself is the index: slam gives inScene, shatter gives particles and typeOn gives
    // glyphs.
    return routes[kind];
}

} // namespace ravelmoss
