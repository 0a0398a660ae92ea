#pragma once

// A small first-in-first-out cache shared across render threads, for the
// state a renderer keeps from frame to frame (wind drift, a fog wake, a
// thrown jigsaw) and for pictures drawn once per size. Keys are compared for
// equality, so float keys holding a NaN never match; values are shared
// objects that callers use after the cache's lock is released (their own
// per-frame updates need locks of their own). A hit does not reorder the
// entries: eviction is by insertion order, and the cache never holds more
// than its limit of entries nor, when it is given a cost, more than its
// limit of cost (bytes, say), however many keys a project asks for.
//
// Builds run under the cache's lock: they must not make GPU objects or
// wait for the device thread, which would then wait on a caller's lock.
// Make those later, outside, from what the build made.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace ravelmoss {

template <typename Key, typename Value>
class KeyedCache {
public:
    using Entry = std::pair<Key, std::shared_ptr<Value>>;

    using Cost = std::function<std::size_t(const Value&)>;

    explicit KeyedCache(int limit) : limit_(limit)
    {
        if (limit < 0) throw std::invalid_argument("KeyedCache: negative limit");
    }
    // Also bounded by the summed cost of the entries: the oldest leave until
    // the rest fit, the newest too when it alone costs more than the limit
    // (its asker still gets it).
    KeyedCache(int limit, std::size_t costLimit, Cost cost) : KeyedCache(limit)
    {
        if (!cost) throw std::invalid_argument("KeyedCache: no cost function");
        costLimit_ = costLimit;
        cost_ = std::move(cost);
    }
    KeyedCache(const KeyedCache&) = delete;
    KeyedCache& operator=(const KeyedCache&) = delete;

    int limit() const { return limit_; }

    // The value for `key`, or a new one from build() stored as the newest
    // entry (the oldest beyond the limit leave). build() runs under the
    // lock, so two threads asking for one key build it once; when it returns
    // null nothing is stored and null comes back, and the next ask tries again.
    template <typename Build>
    std::shared_ptr<Value> value(const Key& key, Build&& build)
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (e.first == key) return e.second;
        std::shared_ptr<Value> made = std::forward<Build>(build)();
        if (!made) return nullptr;
        entries_.emplace_back(key, made);
        trim();
        return made;
    }

    // Runs f on the entries (oldest first) under the cache's lock, for a
    // caller that searches and builds in its own way; whatever f appends,
    // the entries are trimmed to the limit before the lock is released.
    template <typename F>
    auto withEntries(F&& f)
    {
        std::lock_guard lock(mutex_);
        using Result = decltype(std::forward<F>(f)(entries_));
        if constexpr (std::is_void_v<Result>) {
            std::forward<F>(f)(entries_);
            trim();
        } else {
            Result result = std::forward<F>(f)(entries_);
            trim();
            return result;
        }
    }

    // A copy of the entries, oldest first, for tests and diagnostics.
    std::vector<Entry> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    // The newest `limit` entries, oldest first; a list not longer than the
    // limit comes back unchanged.
    static std::vector<Entry> trimmed(int limit, std::vector<Entry> entries)
    {
        if (limit < 0) throw std::invalid_argument("KeyedCache::trimmed: negative limit");
        const auto n = static_cast<std::size_t>(limit);
        if (entries.size() > n) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(n));
        return entries;
    }

private:
    // Under the lock.
    void trim()
    {
        entries_ = trimmed(limit_, std::move(entries_));
        if (!cost_) return;
        std::size_t total = 0;
        for (const Entry& e : entries_) total += e.second ? cost_(*e.second) : 0;
        std::size_t oldest = 0;
        while (total > costLimit_ && oldest < entries_.size()) {
            const Entry& e = entries_[oldest++];
            total -= e.second ? cost_(*e.second) : 0;
        }
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(oldest));
    }

    mutable std::mutex mutex_;
    const int limit_;
    std::size_t costLimit_ = 0;
    Cost cost_;
    std::vector<Entry> entries_;
};

} // namespace ravelmoss
