#pragma once
// A small string-keyed map that keeps insertion order. Inventories, costs and rewards are
// short and their order is observable (events, draws), so a vector of pairs serves best.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavu {

template <class V>
class OrderedMap {
  public:
    using value_type = std::pair<std::string, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init) {
        for (const auto& [k, v] : init)
            set(k, v);
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    iterator find(std::string_view key) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const value_type& e) { return e.first == key; });
    }
    const_iterator find(std::string_view key) const {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const value_type& e) { return e.first == key; });
    }
    bool contains(std::string_view key) const { return find(key) != end(); }

    // The value under `key`, or `fallback` when absent.
    V get(std::string_view key, V fallback = V{}) const {
        auto it = find(key);
        return it == end() ? fallback : it->second;
    }
    const V* get_ptr(std::string_view key) const {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }
    V* get_ptr(std::string_view key) {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }

    // Replaces the value in place, or appends a new entry at the end.
    void set(std::string_view key, V value) {
        auto it = find(key);
        if (it != end()) {
            it->second = std::move(value);
        } else {
            entries_.emplace_back(std::string(key), std::move(value));
        }
    }

    // The value under `key`, appended default-constructed when absent.
    V& operator[](std::string_view key) {
        auto it = find(key);
        if (it != end()) return it->second;
        entries_.emplace_back(std::string(key), V{});
        return entries_.back().second;
    }

    // Removes the entry; the others keep their order.
    bool erase(std::string_view key) {
        auto it = find(key);
        if (it == end()) return false;
        entries_.erase(it);
        return true;
    }

    bool operator==(const OrderedMap&) const = default;

  private:
    std::vector<value_type> entries_;
};

// Item id → count; "coins" stands for the coin balance wherever an item id is expected.
using Amounts = OrderedMap<int64_t>;

}  // namespace tavu
