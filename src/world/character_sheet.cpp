/*
 * Sheets come through one path: sheet() checks the name, then answers from the cache or has load()
 * read the two pictures and work out the frame size and foot anchor. Callers get references into
 * that cache, which clear_cache() makes invalid. dir_row() stands apart and turns a map movement
 * into a row of the sheet.
 */
#include "world/character_sheet.hpp"

#include "core/json.hpp"
#include "engine/engine.hpp"
#include "engine/missing_assets.hpp"
#include "world/sprite_map.hpp"

#include <QFileInfo>

#include <cmath>
#include <map>
#include <numbers>

namespace tavu {

namespace {

struct Cache {
    // A std::map, because its entries stay put when others are added, so references already handed
    // out remain good.
    std::map<QString, CharacterSheet> sheets;
    int loads = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

const CharacterSheet& empty_sheet() {
    static const CharacterSheet e;
    return e;
}

CharacterSheet load(const QString& name) {
    const QString idle = Engine::res_path(QString(SpriteMap::DIR) + name + "_idle.png");
    const QString walk = Engine::res_path(QString(SpriteMap::DIR) + name + "_walk.png");
    if (!QFileInfo(idle).isFile() || !QFileInfo(walk).isFile()) {
        MissingAssets::picture(QString(SpriteMap::DIR) + name + "_idle.png");
        return {};
    }
    CharacterSheet s;
    s.idle = Images::load(idle);
    // Many runs never walk; the sheet is read on the first step.
    s.walk = Images::load_when_drawn(walk);
    if (s.empty()) return {};
    // Each sheet keeps its own page: packed, one would take half a sprite page.
    s.idle->page()->set_mip_levels(CharacterSheets::MIP_LEVELS);
    s.walk->page()->set_mip_levels(CharacterSheets::MIP_LEVELS);
    // Taken from the idle picture alone, so the walk picture must share its layout; 1024 px across
    // gives 128 px frames.
    s.frame = QSize(int(s.idle->width()) / 8, int(s.idle->height()) / 8);
    // A sheet with no whole pixel per frame has nothing to show.
    if (s.frame.isEmpty()) return {};
    // The default when the catalogue has no pair of numbers: centred, 87% down, so (64, 111.36)
    // for a 128 px frame.
    s.anchor = QPointF(s.frame.width() / 2.0, s.frame.height() * 0.87);
    const Json doc = SpriteMap::read_catalogue();
    const Json* chars = find_key(doc, "characters");
    const Json* entry = chars ? find_key(*chars, name.toStdString()) : nullptr;
    const Json* a = entry && entry->is_object() ? find_key(*entry, "anchor") : nullptr;
    if (a && a->is_array() && a->size() == 2 && is_number((*a)[0]) && is_number((*a)[1])) {
        s.anchor = QPointF(to_real((*a)[0]), to_real((*a)[1]));
    }
    return s;
}

}  // namespace

bool CharacterSheets::is_character(const QString& name) {
    for (const char* n : NAMES) {
        if (name == QLatin1String(n)) return true;
    }
    return false;
}

const CharacterSheet& CharacterSheets::sheet(const QString& name) {
    if (!is_character(name)) return empty_sheet();
    Cache& c = cache();
    auto it = c.sheets.find(name);
    if (it != c.sheets.end()) return it->second;
    ++c.loads;
    // A failed load is stored as an empty sheet too, so missing pictures are not looked for again
    // until the cache is cleared.
    return c.sheets.emplace(name, load(name)).first->second;
}

void CharacterSheets::clear_cache() {
    cache().sheets.clear();
}

int CharacterSheets::loads() {
    return cache().loads;
}

int CharacterSheets::dir_row(double dx, double dy, int fallback) {
    // Projects the map step onto the 2:1 isometric screen. A step of (1, 0) gives (64, 32), an
    // angle of about 117 degrees, which rounds to row 3, SE.
    const double sx = 64 * (dx - dy), sy = 32 * (dx + dy);
    if (std::abs(sx) < 1e-9 && std::abs(sy) < 1e-9) return fallback;
    // Clockwise from straight up: up is (0, -1) on the screen.
    const double a = std::atan2(sx, -sy) * 180 / std::numbers::pi;
    const int k = int(std::lround(a / 45.0));
    // atan2 gives negative angles on the left side and % keeps the sign: (0, 1) yields -3, which
    // wraps to 5, SW.
    return ((k % 8) + 8) % 8;
}

}  // namespace tavu
