#pragma once
// Small pieces the kit's classes share: the live session, the id check for names that become
// file paths, a bounded cache, and the end-of-frame refit of drawn controls.

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <unordered_map>

#include "core/json.hpp"
#include "core/ordered_map.hpp"

namespace tavu {

class Control;
class Defs;
class Game;
class IslandState;

namespace kit {

Game* game();
const IslandState* island();
const Defs* defs();

// Ids and icon names come from the server and from peers: only [a-z0-9_]+ of at most 64
// characters ever names a file.
bool is_safe_name(const QString& name);

// A stable 32-bit hash of a text (FNV-1a over its UTF-8), the same on every run and device.
std::uint32_t stable_hash(const QString& text);

// A cost or reward dictionary from the rules' ordered amounts.
Json to_dict(const Amounts& amounts);

// Runs `fit` once at the end of every frame in which the control entered the tree or its
// theme changed, since text sizes depend on the theme's fonts.
void refit_on_theme(Control* control, std::function<void()> fit);

// A host that animates away takes no more taps: the shield, raised over everything the host
// holds, swallows them until it is freed.
void shield_input(Control* host);

// A full-size child that lays its own children over the parent and lets touches through.
Control* add_layer(Control* parent, const QString& name);

// Keeps at most `limit` entries, negatives included; the oldest goes first.
template <class V>
class BoundedCache {
  public:
    explicit BoundedCache(size_t limit) : _limit(limit) {}
    const V* find(const QString& key) const {
        auto it = _map.find(key);
        return it == _map.end() ? nullptr : &it->second;
    }
    void put(const QString& key, V value) {
        if (_map.find(key) == _map.end()) {
            while (_map.size() >= _limit && !_order.empty()) {
                _map.erase(_order.front());
                _order.pop_front();
            }
            _order.push_back(key);
        }
        _map[key] = std::move(value);
    }
    void clear() {
        _map.clear();
        _order.clear();
    }
    size_t size() const { return _map.size(); }

  private:
    struct Hash {
        size_t operator()(const QString& s) const { return qHash(s); }
    };
    size_t _limit;
    std::unordered_map<QString, V, Hash> _map;
    std::deque<QString> _order;
};

}  // namespace kit

}  // namespace tavu
