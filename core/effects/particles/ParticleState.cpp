/*
 * Finds a layer's wind or fog wake in one of two process-wide caches and builds it when absent.
 * The three effect functions differ only in the constants they pass to gustsValue.
 */
#include "core/effects/particles/ParticleState.h"

#include "core/render/KeyedCache.h"

namespace ravelmoss {

namespace {

// Parameters are compared exactly, so the slightest change of one selects a different entry.
struct GustsEntry {
    UUID layer;
    GustsKey key;
    bool operator==(const GustsEntry&) const = default;
};

struct WakeEntry {
    UUID layer;
    Wake::Look look;
    bool operator==(const WakeEntry&) const = default;
};

KeyedCache<GustsEntry, Gusts>& gustsCache()
{
    static KeyedCache<GustsEntry, Gusts> cache(gustsCacheLimit);
    return cache;
}

KeyedCache<WakeEntry, Wake>& wakeCache()
{
    static KeyedCache<WakeEntry, Wake> cache(wakeCacheLimit);
    return cache;
}

} // namespace

std::shared_ptr<Gusts> gustsValue(const UUID& layer, const GustsKey& key, float carry, float still, float drag)
{
    // The three constants are not in the key: on a hit they are ignored and the wind keeps those
    // it was made with.
    return gustsCache().value(GustsEntry{layer, key}, [&] { return std::make_shared<Gusts>(carry, still, drag); });
}

std::shared_ptr<Gusts> gustsForEmbers(const UUID& layer, const GustsKey& key)
{
    return gustsValue(layer, key, 0.9f, 3.0f, 1.0f);
}

std::shared_ptr<Gusts> gustsForFireflies(const UUID& layer, const GustsKey& key)
{
    return gustsValue(layer, key, 0.6f, 2.0f, 0.6f);
}

std::shared_ptr<Gusts> gustsForSunlitDust(const UUID& layer, const GustsKey& key)
{
    return gustsValue(layer, key, 1.0f, 1.5f, 0.4f);
}

std::shared_ptr<Wake> wakeValue(const UUID& layer, Wake::Look look)
{
    return wakeCache().value(WakeEntry{layer, look}, [] { return std::make_shared<Wake>(); });
}

} // namespace ravelmoss
