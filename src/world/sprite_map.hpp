#pragma once
// The sprite catalogue assets/sprites/sprites.json and the look rules that turn a resource node
// or a building into candidate sprite ids, a colour and a status bubble. Every art look-up goes
// through a candidate list: the first id whose picture exists wins, none means a placeholder.
// Class-wide caches, shared by every view for the whole run.

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/texture.hpp"
#include "engine/types.hpp"

#include <QPointF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavu {

// How one node or building looks: candidate ids, a tint, and for nodes whether it shows at all
// or as rings on the water, for buildings the status bubble ("", "ready", "warn", "done").
struct Look {
    std::vector<std::string> ids;
    Color modulate = Color::white();
    bool visible = true;
    bool ripple = false;
    std::string bubble;
    bool operator==(const Look&) const = default;
};

class SpriteMap {
  public:
    static constexpr const char* PATH = "assets/sprites/sprites.json";
    static constexpr const char* DIR = "assets/sprites/";

    // The catalogue's "sprites" object (empty when there is none).
    static const Json& meta();
    static bool has_sprite(const std::string& id);
    static std::string pick(std::span<const std::string> candidates);
    static TextureRef texture(const std::string& id);
    static QPointF anchor(const std::string& id);
    static QSize footprint(const std::string& id);
    static int variant_of(std::int64_t seed, int x, int y);
    static Look node_visual(const std::string& kind, std::int64_t cell_idx,
                            const ResourceNode& node, int variant, std::int64_t now,
                            bool pool_open = true);
    static Look building_visual(const Building& b, bool complete, bool crop_ripe,
                                std::int64_t finished);
    static void reload();

    // The whole catalogue file parsed afresh, or null.
    static Json read_catalogue();
    // A file name that stays inside assets/sprites/: no separator, no "..", not absolute.
    static bool is_bare_name(const std::string& name);
    // How often the file was parsed (a missing one is re-read only when it changes).
    static int reads();
};

}  // namespace tavu
