#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

namespace ravelmoss {

// A hash map that shares its storage between copies until one of them
// changes it: the media catalog's tables are handed out as snapshots on every
// change, and a snapshot must cost reference counts, not copies of waveforms
// and scans.
//
// Reading never copies. Writing (set, erase, edit) first takes a private copy
// when the storage is shared. Copies may be read on different threads at
// once; one map object is not written from two threads.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class CowMap {
public:
    using Map = std::unordered_map<Key, Value, Hash>;
    using const_iterator = typename Map::const_iterator;

    CowMap() = default;

    const Map& items() const { return data_ ? *data_ : empty(); }
    std::size_t size() const { return items().size(); }
    bool isEmpty() const { return items().empty(); }
    bool contains(const Key& key) const { return items().find(key) != items().end(); }
    // The value under `key`, or null.
    const Value* find(const Key& key) const
    {
        auto found = items().find(key);
        return found == items().end() ? nullptr : &found->second;
    }
    const Value& at(const Key& key) const { return items().at(key); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }

    Map& edit()
    {
        if (!data_)
            data_ = std::make_shared<Map>();
        else if (data_.use_count() > 1)
            data_ = std::make_shared<Map>(*data_);
        return *data_;
    }
    void set(const Key& key, Value value) { edit().insert_or_assign(key, std::move(value)); }
    void erase(const Key& key)
    {
        if (contains(key))
            edit().erase(key);
    }

    bool sharesStorageWith(const CowMap& other) const { return data_ && data_ == other.data_; }

private:
    static const Map& empty()
    {
        static const Map none;
        return none;
    }

    std::shared_ptr<Map> data_;
};

} // namespace ravelmoss
