/*
 * Reads the sprite catalogue on demand and answers from it which picture, anchor and footprint
 * belong to an id. The look-ups go through `meta`, which loads the file and empties the dependent
 * caches whenever it reads again. The two visual methods touch neither file nor cache: they only
 * turn game state into a list of candidate ids with tint and flags, and `pick` later chooses the
 * first id that has a picture. All callers share one cache, and `reload` is the way to make a
 * filled catalogue be read again.
 */
#include "world/sprite_map.hpp"

#include "core/rng.hpp"
#include "engine/engine.hpp"
#include "engine/missing_assets.hpp"
#include "world/diorama_terrain.hpp"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace tavu {

namespace {

struct Cache {
    bool loaded = false;
    Json sprites = Json::object();
    // What the file looked like when it was read: an empty catalogue is read again only
    // when this changes, not at every look-up.
    QString path;
    // Starts at a value other than the -1 that stamp_of gives for a missing file.
    qint64 stamp = -2;
    // Holds negative answers too, so a missing picture costs one file check and one report, not
    // one per look-up.
    std::unordered_map<std::string, bool> exists;
    std::unordered_map<std::string, TextureRef> textures;
    int reads = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

QString catalogue_path() {
    return Engine::res_path(SpriteMap::PATH);
}

qint64 stamp_of(const QString& path) {
    const QFileInfo fi(path);
    // A missing file has a stamp of its own, so its later appearance counts as a change and leads
    // to a new read.
    if (!fi.exists()) return -1;
    return fi.lastModified().toMSecsSinceEpoch();
}

// An empty object counts as no entry. The pointer leads into the cached catalogue and must not be
// kept across a reload.
const Json* entry(const std::string& id) {
    const Json* e = find_key(SpriteMap::meta(), id);
    return e && e->is_object() && !e->empty() ? e : nullptr;
}

std::string file_of(const Json& e) {
    const Json* f = find_key(e, "file");
    return f && f->is_string() ? f->get<std::string>() : std::string();
}

// Accepts exactly two numbers; any other shape gives none, and the callers fall back to their
// defaults.
std::optional<QPointF> point_of(const Json* v) {
    if (!v || !v->is_array() || v->size() != 2 || !is_number((*v)[0]) || !is_number((*v)[1])) {
        return std::nullopt;
    }
    return QPointF(to_real((*v)[0]), to_real((*v)[1]));
}

// The list turned to start at variant mod n.
std::vector<std::string> rotated(std::vector<std::string> ids, int variant) {
    if (ids.empty()) return ids;
    const auto n = std::int64_t(ids.size());
    // The second modulo brings negative variants into range: with three ids, -1 gives 2 and 4
    // gives 1. Every id stays in the list, so if the chosen picture is missing the next one can
    // stand in.
    const auto k = ((std::int64_t(variant) % n) + n) % n;
    std::rotate(ids.begin(), ids.begin() + k, ids.end());
    return ids;
}

}  // namespace

// A file that cannot be opened, does not parse or holds no object at the top gives null in each
// case, which `meta` turns into an empty catalogue.
Json SpriteMap::read_catalogue() {
    QFile f(catalogue_path());
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray text = f.readAll();
    auto parsed = parse_json(std::string_view(text.constData(), size_t(text.size())));
    if (!parsed || !parsed->is_object()) return nullptr;
    return *parsed;
}

const Json& SpriteMap::meta() {
    Cache& c = cache();
    const QString path = catalogue_path();
    // A filled catalogue is kept without looking at the disk. An empty one is checked against path
    // and stamp at each call, so a file that arrives or is repaired during the run is picked up.
    if (c.loaded && (!c.sprites.empty() || (path == c.path && stamp_of(path) == c.stamp))) {
        return c.sprites;
    }
    c.loaded = true;
    c.path = path;
    // Taken before the read, so that a write during reading still shows up as a different stamp
    // afterwards.
    c.stamp = stamp_of(path);
    // These answers were worked out from the previous catalogue and may not fit the new one.
    c.exists.clear();
    c.textures.clear();
    ++c.reads;
    const Json doc = read_catalogue();
    const Json* s = find_key(doc, "sprites");
    c.sprites = s && s->is_object() ? *s : Json::object();
    return c.sprites;
}

int SpriteMap::reads() {
    return cache().reads;
}

void SpriteMap::reload() {
    Cache& c = cache();
    // The count of reads survives the reset, so it keeps rising over the whole run.
    const int n = c.reads;
    c = Cache{};
    c.reads = n;
}

bool SpriteMap::is_bare_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length of 4 is needed to keep the null character in the set; without it the string would
    // end after the colon.
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool SpriteMap::has_sprite(const std::string& id) {
    const Json* e = entry(id);
    if (!e) return false;
    Cache& c = cache();
    auto it = c.exists.find(id);
    // The stored answer holds until the caches are emptied, so a picture added to the folder
    // meanwhile is not noticed.
    if (it != c.exists.end()) return it->second;
    const std::string file = file_of(*e);
    const bool ok =
        is_bare_name(file) &&
        QFileInfo(Engine::res_path(QString(DIR) + QString::fromStdString(file))).isFile();
    // An entry without a file is drawn by a fallback on purpose; one that names a file
    // should find it.
    if (!ok && !file.empty()) MissingAssets::picture(QString(DIR) + QString::fromStdString(file));
    c.exists.emplace(id, ok);
    return ok;
}

std::string SpriteMap::pick(std::span<const std::string> candidates) {
    for (const std::string& id : candidates) {
        if (has_sprite(id)) return id;
    }
    return {};
}

TextureRef SpriteMap::texture(const std::string& id) {
    if (!has_sprite(id)) return nullptr;
    Cache& c = cache();
    auto it = c.textures.find(id);
    if (it != c.textures.end()) return it->second;
    // has_sprite has just found this entry, so the pointer is not null here.
    const QString file = QString(DIR) + QString::fromStdString(file_of(*entry(id)));
    // Shared pages: sprites drawn one after another batch into one draw. The terrain atlas
    // takes its place on them first, so that the land rows join them.
    DioramaTerrain::ATLAS();
    TextureRef tex = Images::load_packed(Engine::res_path(file));
    c.textures.emplace(id, tex);
    return tex;
}

QPointF SpriteMap::anchor(const std::string& id) {
    const Json* e = entry(id);
    if (auto p = point_of(e ? find_key(*e, "anchor") : nullptr)) return *p;
    // Without an anchor the picture stands on its bottom centre.
    if (TextureRef t = texture(id)) return {t->width() / 2, t->height()};
    return {};
}

QSize SpriteMap::footprint(const std::string& id) {
    const Json* e = entry(id);
    if (auto p = point_of(e ? find_key(*e, "footprint") : nullptr)) {
        // Fractions are cut off, so 2.7 becomes 2. A missing or malformed footprint counts as one
        // cell.
        return {int(trunc_to_int(p->x())), int(trunc_to_int(p->y()))};
    }
    return {1, 1};
}

int SpriteMap::variant_of(std::int64_t seed, int x, int y) {
    // Worked out from seed and cell alone, so it need not be stored. A hash of 2345 gives 345, and
    // 345 mod 3 is 0, which puts tree_1 first.
    return int(Rng::hash3(seed, x, y) % 1000);
}

Look SpriteMap::node_visual(const std::string& kind, std::int64_t /*cell_idx*/,
                            const ResourceNode& node, int variant, std::int64_t now,
                            bool pool_open) {
    Look look;
    // Equal to `now` counts as no longer depleted.
    const bool depleted = node.r > now;
    if (kind == "tree") {
        // A depleted tree changes its picture; rocks and bushes keep theirs and are only tinted.
        look.ids = depleted ? std::vector<std::string>{"tree_stump"}
                            : rotated({"tree_1", "tree_2", "tree_3"}, variant);
    } else if (kind == "rock") {
        look.ids = rotated({"rock_1", "rock_2", "rock_3", "rock_4"}, variant);
        if (depleted) look.modulate = Color(1, 1, 1, 0.5f);
    } else if (kind == "bush") {
        look.ids = rotated({"bush_1", "bush_2", "bush_3"}, variant);
        if (depleted) look.modulate = Color(0.55f, 0.55f, 0.55f, 1);
    } else if (kind == "beach_debris") {
        look.ids = {"beach_debris", "crate_small"};
    } else if (kind == "storm_crate") {
        look.ids = {"storm_crate", "crate_small_b", "barrel"};
    } else if (kind == "fishing_spot") {
        look.ripple = true;
    } else if (kind == "tide_pool") {
        look.ids = {"tide_pool", "waterplant"};
        look.visible = pool_open;
    } else {
        look.ids = {kind};
    }
    return look;
}

Look SpriteMap::building_visual(const Building& b, bool complete, bool crop_ripe,
                                std::int64_t finished) {
    Look look;
    if (!complete) {
        // Returns before the damage and done checks, so a site under construction never carries a
        // bubble.
        look.ids = {"construction"};
        return look;
    }
    const std::string& def = b.def;
    if (def == "campfire") {
        look.ids = {"campfire_hearth", "campfire", "barrel"};
    } else if (def == "pantry") {
        look.ids = {"pantry", "shelter_small"};
    } else if (def == "barn") {
        look.ids = {"barn", "shelter_large"};
    } else if (def == "dock") {
        look.ids = {"dock", "fence"};
    } else if (def == "refinery") {
        look.ids = {"refinery", "forge"};
    } else if (def == "farm_plot") {
        const std::string crop = b.crop ? b.crop->id : std::string();
        if (crop.empty()) {
            look.ids = {"farm_plot_empty"};
        } else if (crop_ripe) {
            look.ids = {"farm_plot_" + crop + "_ripe", "farm_plot_grown"};
            look.bubble = "ready";
        } else {
            // From the crop's own sprout through the general one to the empty plot, so a crop
            // without pictures still shows its ground.
            look.ids = {"farm_plot_" + crop + "_sprout", "farm_plot_sprout", "farm_plot_empty"};
        }
    } else {
        look.ids = {def};
    }
    // Comes last because it overrides the crop's bubble: "warn" wins over "done", and "done" over
    // "ready". A damaged plot with a ripe crop therefore shows "warn".
    if (b.damaged_at > 0) {
        look.modulate = Color(0.5f, 0.5f, 0.52f, 1);
        look.bubble = "warn";
    } else if (finished > 0) {
        look.bubble = "done";
    }
    return look;
}

}  // namespace tavu
