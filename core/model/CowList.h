#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace ravelmoss {

// A list that shares its storage between copies until one of them changes it,
// so that copying a project for every edit costs a few reference counts.
//
// Reading never copies: size(), operator[], begin()/end() are const. Writing
// goes through edit() (or the helpers built on it), which first takes a
// private copy when the storage is shared. A reference obtained from edit()
// stays valid until the list is next copied or edited through another call.
// Copies may be read on different threads at once; one list object is not
// written from two threads.
template <typename T>
class CowList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    CowList() = default;
    CowList(std::initializer_list<T> items) : CowList(std::vector<T>(items)) {}
    CowList(std::vector<T> items)
        : data_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items)))
    {
    }

    const std::vector<T>& items() const { return data_ ? *data_ : empty(); }
    std::size_t size() const { return items().size(); }
    bool isEmpty() const { return items().empty(); }
    const T& operator[](std::size_t index) const { return items()[index]; }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }

    // The list's own, unshared storage, for changing it.
    std::vector<T>& edit()
    {
        if (!data_)
            data_ = std::make_shared<std::vector<T>>();
        else if (data_.use_count() > 1)
            data_ = std::make_shared<std::vector<T>>(*data_);
        return *data_;
    }
    T& editAt(std::size_t index) { return edit()[index]; }
    void append(T item) { edit().push_back(std::move(item)); }
    void insert(std::size_t index, T item) { auto& v = edit(); v.insert(v.begin() + index, std::move(item)); }
    void remove(std::size_t index) { auto& v = edit(); v.erase(v.begin() + index); }
    void clear() { data_.reset(); }

    bool sharesStorageWith(const CowList& other) const { return data_ && data_ == other.data_; }

    friend bool operator==(const CowList& a, const CowList& b)
    {
        return a.data_ == b.data_ || a.items() == b.items();
    }

private:
    static const std::vector<T>& empty()
    {
        static const std::vector<T> none;
        return none;
    }

    std::shared_ptr<std::vector<T>> data_;
};

} // namespace ravelmoss
