#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace ravelmoss::foundation {

// A least-recently-used cache bounded by a total cost (an entry count when
// every cost is 1), guarded by its own lock so that any thread may use it.
// A lookup counts as a use. An entry costlier than the whole bound is not kept.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class BoundedCache {
public:
    explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}

    std::optional<Value> value(const Key& key)
    {
        std::lock_guard guard(lock_);
        auto found = index_.find(key);
        if (found == index_.end())
            return std::nullopt;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->value;
    }

    // The first value, most recently used first, that `accepts` takes; it
    // counts as a use. For lookups by something other than the key (the frame
    // whose time span holds a time).
    template <typename Predicate>
    std::optional<Value> find(Predicate accepts)
    {
        std::lock_guard guard(lock_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (accepts(entry->key, entry->value)) {
                entries_.splice(entries_.begin(), entries_, entry);
                return entries_.front().value;
            }
        }
        return std::nullopt;
    }

    void insert(const Key& key, Value value, std::size_t cost = 1)
    {
        std::lock_guard guard(lock_);
        eraseLocked(key);
        if (cost > capacity_)
            return;
        entries_.push_front(Entry{key, std::move(value), cost});
        index_.emplace(key, entries_.begin());
        total_ += cost;
        while (total_ > capacity_)
            eraseLocked(entries_.back().key);
    }

    // The value under `key`, or what `make()` returns, stored under it (a
    // use either way). `make` runs outside the lock, so a slow one holds up
    // no other key; two threads missing one key both make it, and the later
    // insertion stays.
    template <typename Make>
    Value valueOrMake(const Key& key, Make&& make, std::size_t cost = 1)
    {
        if (std::optional<Value> found = value(key))
            return *std::move(found);
        Value made = std::forward<Make>(make)();
        insert(key, made, cost);
        return made;
    }

    void erase(const Key& key)
    {
        std::lock_guard guard(lock_);
        eraseLocked(key);
    }

    // Keeps only the entries that `keep` (key, value) takes; how many are left.
    template <typename Predicate>
    std::size_t retainOnly(Predicate keep)
    {
        std::lock_guard guard(lock_);
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            const auto next = std::next(entry);
            if (!keep(entry->key, entry->value))
                eraseLocked(entry->key);
            entry = next;
        }
        return entries_.size();
    }

    void clear()
    {
        std::lock_guard guard(lock_);
        entries_.clear();
        index_.clear();
        total_ = 0;
    }

    std::size_t count() const
    {
        std::lock_guard guard(lock_);
        return entries_.size();
    }

    std::size_t totalCost() const
    {
        std::lock_guard guard(lock_);
        return total_;
    }

    std::size_t capacity() const { return capacity_; }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t cost;
    };

    void eraseLocked(const Key& key)
    {
        auto found = index_.find(key);
        if (found == index_.end())
            return;
        total_ -= found->second->cost;
        entries_.erase(found->second);
        index_.erase(found);
    }

    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::list<Entry> entries_;
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
    std::size_t total_ = 0;
};

} // namespace ravelmoss::foundation
