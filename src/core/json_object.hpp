#pragma once
// The object type behind `tavu::Json`: entries in insertion order (the order is part of every
// form we write and read), with a hash index once an object grows past a few keys, so that
// reading an object of n keys costs n steps rather than n².

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavu {

namespace json_detail {

// SipHash-1-3 of a key. Keyed, so that keys sent by a peer cannot be chosen to pile into one
// slot; the key only spreads entries, it never decides an order.
uint64_t key_hash(std::string_view key);

}  // namespace json_detail

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObject {
    static_assert(std::is_same_v<Key, std::string>, "JSON object keys are strings");
    using Entries = std::vector<std::pair<const Key, T>, Allocator>;

  public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = typename Entries::value_type;
    using size_type = typename Entries::size_type;
    using difference_type = typename Entries::difference_type;
    using allocator_type = Allocator;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;
    using reference = value_type&;
    using const_reference = const value_type&;
    // Transparent: lookups by string_view or a literal build no string.
    using key_compare = std::equal_to<>;

    // Objects this small are searched in order; an index would cost more than it saves.
    static constexpr size_type LINEAR_MAX = 8;

    JsonObject() = default;
    explicit JsonObject(const Allocator& alloc) : _entries(alloc) {}
    template <class It>
    JsonObject(It first, It last, const Allocator& alloc = Allocator()) : _entries(alloc) {
        insert(first, last);
    }
    JsonObject(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : _entries(alloc) {
        insert(init.begin(), init.end());
    }

    iterator begin() noexcept { return _entries.begin(); }
    iterator end() noexcept { return _entries.end(); }
    const_iterator begin() const noexcept { return _entries.begin(); }
    const_iterator end() const noexcept { return _entries.end(); }
    const_iterator cbegin() const noexcept { return _entries.cbegin(); }
    const_iterator cend() const noexcept { return _entries.cend(); }
    size_type size() const noexcept { return _entries.size(); }
    size_type max_size() const noexcept { return _entries.max_size(); }
    bool empty() const noexcept { return _entries.empty(); }

    void clear() noexcept {
        _entries.clear();
        _slots.clear();
    }

    template <class K>
    iterator find(const K& key) {
        return begin() + static_cast<difference_type>(_position(std::string_view(key)));
    }
    template <class K>
    const_iterator find(const K& key) const {
        return begin() + static_cast<difference_type>(_position(std::string_view(key)));
    }
    template <class K>
    size_type count(const K& key) const {
        return _position(std::string_view(key)) < size() ? 1 : 0;
    }
    template <class K>
    bool contains(const K& key) const {
        return count(key) != 0;
    }

    // A key already present keeps its place and its value.
    template <class K>
    std::pair<iterator, bool> emplace(K&& key, T&& value) {
        const std::string_view k(key);
        const uint64_t h = json_detail::key_hash(k);
        const size_type at = _position(k, h);
        if (at < size()) return {begin() + static_cast<difference_type>(at), false};
        _entries.emplace_back(std::forward<K>(key), std::move(value));
        _indexed(h);
        return {std::prev(end()), true};
    }

    template <class K>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }

    std::pair<iterator, bool> insert(value_type&& v) {
        return emplace(v.first, std::move(v.second));
    }
    std::pair<iterator, bool> insert(const value_type& v) { return emplace(v.first, T(v.second)); }
    template <class It,
              class = std::enable_if_t<std::is_convertible_v<
                  typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>>>
    void insert(It first, It last) {
        for (; first != last; ++first) {
            const auto& [k, v] = *first;
            emplace(k, T(v));
        }
    }

    template <class K, class = std::enable_if_t<std::is_convertible_v<const K&, std::string_view>>>
    size_type erase(const K& key) {
        const size_type at = _position(std::string_view(key));
        if (at >= size()) return 0;
        erase(begin() + static_cast<difference_type>(at));
        return 1;
    }
    iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator pos) {
        return erase(const_iterator(pos), std::next(const_iterator(pos)));
    }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = first - cbegin();
        const auto gone = last - first;
        if (gone == 0) return begin() + from;
        // Keys are const, so the entries after the gap are rebuilt in place one by one.
        for (auto i = from; i + gone < static_cast<difference_type>(size()); ++i) {
            value_type* slot = &_entries[static_cast<size_type>(i)];
            value_type* next = &_entries[static_cast<size_type>(i + gone)];
            slot->~value_type();
            ::new (static_cast<void*>(slot)) value_type(std::move(*next));
        }
        for (auto n = gone; n > 0; --n)
            _entries.pop_back();
        _reindex();
        return begin() + from;
    }

    friend bool operator==(const JsonObject& a, const JsonObject& b) {
        return a._entries == b._entries;
    }
    friend auto operator<=>(const JsonObject& a, const JsonObject& b) {
        return a._entries <=> b._entries;
    }

  private:
    // A slot holds an entry's position + 1 (0: empty) and the upper bits of its key's hash.
    struct Slot {
        uint32_t pos = 0;
        uint32_t tag = 0;
    };

    static uint32_t _tag(uint64_t h) { return static_cast<uint32_t>(h >> 32); }

    size_type _position(std::string_view key) const {
        return _slots.empty() ? _scan(key) : _position(key, json_detail::key_hash(key));
    }
    // The entry's position, or size() when the key is absent.
    size_type _position(std::string_view key, uint64_t h) const {
        if (_slots.empty()) return _scan(key);
        const size_t mask = _slots.size() - 1;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const Slot& s = _slots[i];
            if (s.pos == 0) return size();
            if (s.tag == _tag(h) && _entries[s.pos - 1].first == key) return s.pos - 1;
        }
    }
    size_type _scan(std::string_view key) const {
        size_type i = 0;
        while (i < size() && _entries[i].first != key)
            ++i;
        return i;
    }

    void _place(size_type pos, uint64_t h) {
        const size_t mask = _slots.size() - 1;
        size_t i = static_cast<size_t>(h) & mask;
        while (_slots[i].pos != 0)
            i = (i + 1) & mask;
        _slots[i] = Slot{static_cast<uint32_t>(pos + 1), _tag(h)};
    }

    // The last entry was just appended with hash `h`.
    void _indexed(uint64_t h) {
        if (size() <= LINEAR_MAX) return;
        // At most half full, so probes stay short.
        if (_slots.empty() || size() * 2 > _slots.size()) {
            _reindex();
        } else {
            _place(size() - 1, h);
        }
    }

    void _reindex() {
        _slots.clear();
        if (size() <= LINEAR_MAX) {
            _slots.shrink_to_fit();
            return;
        }
        _slots.assign(std::bit_ceil(size() * 4), Slot{});
        for (size_type i = 0; i < size(); ++i)
            _place(i, json_detail::key_hash(_entries[i].first));
    }

    Entries _entries;
    std::vector<Slot> _slots;
};

}  // namespace tavu
