// Per-cell looks, the look rules and the sprite catalogue, and the character sheets.
#include "core/rng.hpp"
#include "res_dir.hpp"
#include "world/character_sheet.hpp"
#include "world/island_relief.hpp"
#include "world/sprite_map.hpp"

#include <gtest/gtest.h>

#include <QThread>

using namespace tavu;
using tavu::testing::ResDir;
using A = DioramaAtlas;

namespace {

// Checks how cells, nodes, buildings and figures are given their looks, from hashed variants and
// ordered sprite lists down to the picture files behind the ids. The look rules are tested as
// plain functions: their result is compared whole with a Look built by look(). The catalogue tests
// then show how pick() walks such a list to the first id that has a usable picture. Catalogue and
// sheet tests place their own files in a ResDir before the first look-up. The read and load
// counters are shared by the whole class, so they are compared with a value taken beforehand.
IslandState grass_island(std::int64_t seed) {
    IslandState s;
    s.seed = seed;
    s.size = {40, 40};
    s.terrain.assign(1600, Terrain::GRASS);
    s.height.assign(1600, 1);
    s.region.assign(1600, 0);
    return s;
}

std::vector<std::string> ids(std::initializer_list<const char*> l) {
    return {l.begin(), l.end()};
}

// The defaults describe a plain visible sprite, so a case spells out only what differs. The order
// of ids matters: the preferred sprite comes first, its fallbacks after it.
Look look(std::vector<std::string> ids, Color modulate = Color::white(), std::string bubble = "",
          bool visible = true, bool ripple = false) {
    Look l;
    l.ids = std::move(ids);
    l.modulate = modulate;
    l.bubble = std::move(bubble);
    l.visible = visible;
    l.ripple = ripple;
    return l;
}

}  // namespace

// The seed is 64 bits wide but only its low 32 count. -7 ends in the bits FFFFFFF9, and 2^32 + 1
// ends in those of 1, so the latter gives 874581879 again for cell (2, 3).
TEST(IslandRelief, CellHashTakesTheSeedsLowBitsAndTwosComplementCells) {
    EXPECT_EQ(IslandRelief::hash_cell(0, 0, 0), 0u);
    EXPECT_EQ(IslandRelief::hash_cell(1, 0, 0), 772067763u);
    EXPECT_EQ(IslandRelief::hash_cell(1, 2, 3), 874581879u);
    EXPECT_EQ(IslandRelief::hash_cell(0, -1, 0), 412739179u);
    EXPECT_EQ(IslandRelief::hash_cell(-7, 3, -2), IslandRelief::hash_cell(0xFFFFFFF9LL, 3, -2));
    EXPECT_EQ(IslandRelief::hash_cell((1LL << 32) + 1, 2, 3), 874581879u);
}

TEST(IslandRelief, VariantsAndDecorationsOfSeed42) {
    IslandState s = grass_island(42);
    EXPECT_EQ(IslandRelief::variant(s, 10, 10), 26);
    const auto d = IslandRelief::decor_at(s, 10, 10, {});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->id, A::TUFT_A);
    EXPECT_NEAR(d->off.x(), 6.2808, 5e-5);
    EXPECT_NEAR(d->off.y(), -5.1643, 5e-5);
    EXPECT_TRUE(d->flip);

    // The last argument holds cell indices, not cells, so the position goes through idx() first.
    EXPECT_FALSE(IslandRelief::decor_at(s, 10, 10, {s.idx(10, 10)})) << "blocked";
    EXPECT_FALSE(IslandRelief::decor_at(s, -1, 10, {})) << "outside the island";
    // This cell stays water for the rest of the test, which leaves 1599 of the 1600 cells as grass
    // for the share at the end. The tolerance there admits 336 to 463 decorations.
    s.terrain[size_t(s.idx(10, 10))] = Terrain::WATER;
    EXPECT_FALSE(IslandRelief::decor_at(s, 10, 10, {})) << "water";

    // The full list is in row order and agrees with the single look-ups.
    const auto all = IslandRelief::decor(s, {});
    ASSERT_FALSE(all.empty());
    // The strict comparison also rules out the same cell appearing twice.
    for (size_t i = 1; i < all.size(); ++i) {
        const Cell a = all[i - 1].first, b = all[i].first;
        EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x));
    }
    EXPECT_EQ(IslandRelief::decor_at(s, all[3].first.x, all[3].first.y, {}), all[3].second);
    // Roughly the grass share of decorated cells, one in four.
    EXPECT_NEAR(double(all.size()) / 1599, 0.25, 0.04);
}

TEST(LookRules, NodeVisuals) {
    // The field r is a time to be compared with now. At now = 1000 a tree with r = 1000 is already
    // whole, while one with r = 1001 is still a stump.
    struct Case {
        const char* kind;
        std::int64_t r;
        int variant;
        bool pool_open;
        Look want;
    };
    const std::int64_t now = 1000;
    // The variant rotates a list by its remainder, so the chosen picture leads and the others stay
    // as fallbacks: 5 % 4 = 1 puts rock_2 first and rock_1 last, and 3 % 3 = 0 leaves the bushes
    // in order. While waiting, a rock turns half transparent, a bush darkens and a tree becomes a
    // stump. A closed tide pool keeps its ids and is only made invisible.
    const Case cases[] = {
        {"rock", 0, 5, true, look(ids({"rock_2", "rock_3", "rock_4", "rock_1"}))},
        {"rock", 2000, 5, true,
         look(ids({"rock_2", "rock_3", "rock_4", "rock_1"}), Color(1, 1, 1, 0.5f))},
        {"tree", 1000, 1, true, look(ids({"tree_2", "tree_3", "tree_1"}))},
        {"tree", 1001, 1, true, look(ids({"tree_stump"}))},
        {"bush", 5000, 3, true,
         look(ids({"bush_1", "bush_2", "bush_3"}), Color(0.55f, 0.55f, 0.55f))},
        {"beach_debris", 0, 7, true, look(ids({"beach_debris", "crate_small"}))},
        {"storm_crate", 0, 7, true, look(ids({"storm_crate", "crate_small_b", "barrel"}))},
        {"fishing_spot", 0, 0, true, look({}, Color::white(), "", true, true)},
        {"tide_pool", 0, 0, false,
         look(ids({"tide_pool", "waterplant"}), Color::white(), "", false)},
        {"mushroom", 0, 3, true, look(ids({"mushroom"}))},
    };
    for (const Case& c : cases) {
        ResourceNode node{c.kind, c.r};
        EXPECT_EQ(SpriteMap::node_visual(c.kind, 12, node, c.variant, now, c.pool_open), c.want)
            << c.kind << " r=" << c.r;
    }
    // A variant is a hash cut to below 1000; the rules above then reduce it to the length of their
    // own list.
    EXPECT_EQ(SpriteMap::variant_of(42, 3, 4), int(Rng::hash3(42, 3, 4) % 1000));
}

TEST(LookRules, BuildingVisuals) {
    struct Case {
        const char* what;
        Building b;
        bool complete, ripe;
        std::int64_t finished;
        Look want;
    };
    // A damage time of 0 means undamaged, and a null crop leaves the plot empty.
    auto b = [](const char* def, std::int64_t damaged = 0, const char* crop = nullptr) {
        Building x;
        x.def = def;
        x.damaged_at = damaged;
        if (crop) x.crop = Crop{crop, 0};
        return x;
    };
    const Color grey(0.5f, 0.5f, 0.52f, 1);
    // Several states can hold at once, so the cases fix which one wins. An unfinished site shows
    // only the construction sprite, even with damage 5 and finished goods 3. On a damaged ripe
    // plot "warn" replaces "ready" and the grey tint is added, but the ripe sprites stay.
    const Case cases[] = {
        {"site", b("barn", 5), false, false, 3, look(ids({"construction"}))},
        {"campfire", b("campfire"), true, false, 0,
         look(ids({"campfire_hearth", "campfire", "barrel"}))},
        {"pantry", b("pantry"), true, false, 0, look(ids({"pantry", "shelter_small"}))},
        {"barn", b("barn"), true, false, 0, look(ids({"barn", "shelter_large"}))},
        {"dock", b("dock"), true, false, 0, look(ids({"dock", "fence"}))},
        {"refinery", b("refinery"), true, false, 0, look(ids({"refinery", "forge"}))},
        {"empty plot", b("farm_plot"), true, false, 0, look(ids({"farm_plot_empty"}))},
        {"growing", b("farm_plot", 0, "wheat"), true, false, 0,
         look(ids({"farm_plot_wheat_sprout", "farm_plot_sprout", "farm_plot_empty"}))},
        {"ripe", b("farm_plot", 0, "wheat"), true, true, 0,
         look(ids({"farm_plot_wheat_ripe", "farm_plot_grown"}), Color::white(), "ready")},
        {"ripe but damaged", b("farm_plot", 9, "wheat"), true, true, 0,
         look(ids({"farm_plot_wheat_ripe", "farm_plot_grown"}), grey, "warn")},
        {"finished production", b("workbench"), true, false, 2,
         look(ids({"workbench"}), Color::white(), "done")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpriteMap::building_visual(c.b, c.complete, c.ripe, c.finished), c.want)
            << c.what;
    }
}

TEST(SpriteCatalogue, MissingOrBrokenCataloguesAreEmptyAndReadAgainOnlyWhenChanged) {
    ResDir res;
    // Taken before the first look-up, because earlier tests in the same process may have raised
    // the counter.
    const int reads = SpriteMap::reads();
    const std::vector<std::string> list = ids({"tree_1", "rock_1"});
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(SpriteMap::has_sprite("tree_1"));
        EXPECT_EQ(SpriteMap::pick(list), "");
    }
    EXPECT_EQ(SpriteMap::reads(), reads + 1) << "a missing file is not read at every look-up";

    // In turn: no JSON at all, an array at the top level, an object without "sprites", and
    // "sprites" as an array where an object is needed.
    const QByteArray broken[] = {"not json", "[1, 2]", R"({"characters": {}})",
                                 R"({"sprites": []})"};
    for (const QByteArray& text : broken) {
        res.write("assets/sprites/sprites.json", text);
        // Forces a fresh read, so that each text is tested on its own and not hidden by what was
        // cached for the one before.
        SpriteMap::reload();
        EXPECT_TRUE(SpriteMap::meta().empty()) << text.constData();
        EXPECT_EQ(SpriteMap::pick(list), "") << text.constData();
    }

    // Art added later is found once the file changes.
    res.image("assets/sprites/tree_1.png", {8, 8});
    // Keeps this write at least 20 ms apart from the last broken one. There is no reload() after
    // it, so pick() itself has to notice the change.
    QThread::msleep(20);
    res.write("assets/sprites/sprites.json", R"({"sprites": {"tree_1": {"file": "tree_1.png"}}})");
    EXPECT_EQ(SpriteMap::pick(list), "tree_1");
}

TEST(SpriteCatalogue, EntriesNeedABareNameOfAnExistingFile) {
    ResDir res;
    res.image("assets/sprites/b.png", {20, 30});
    res.image("assets/sprites/a.png", {4, 4});
    // Lies two levels above the sprite folder, where the entry "up" points. As the picture exists,
    // that entry can only be refused for its path.
    res.image("secret.png", {4, 4});
    res.write("assets/sprites/sprites.json", R"({"sprites": {
        "a_missing": {"file": "gone.png"},
        "b": {"file": "b.png", "anchor": [10, 28], "footprint": [2, 3]},
        "no_file": {"anchor": [1, 1]},
        "empty": {},
        "up": {"file": "../../secret.png"},
        "sub": {"file": "x/a.png"},
        "abs": {"file": "/etc/passwd"},
        "back": {"file": "..\\a.png"},
        "bare": {"file": "a.png"}
    }})");
    // The first id has an entry but no picture on disk, so having an entry is not enough and
    // pick() moves on to the next.
    EXPECT_EQ(SpriteMap::pick(ids({"a_missing", "b"})), "b");
    EXPECT_EQ(SpriteMap::pick({}), "");
    for (const char* id : {"no_file", "empty", "up", "sub", "abs", "back", "unknown"})
        EXPECT_FALSE(SpriteMap::has_sprite(id)) << id;
    EXPECT_TRUE(SpriteMap::has_sprite("bare"));
    EXPECT_EQ(SpriteMap::anchor("b"), QPointF(10, 28));
    EXPECT_EQ(SpriteMap::footprint("b"), QSize(2, 3));
    EXPECT_EQ(SpriteMap::footprint("bare"), QSize(1, 1));
    // Derived from the 4 × 4 picture: half the width across, the full height down.
    EXPECT_EQ(SpriteMap::anchor("bare"), QPointF(2, 4)) << "no anchor: the bottom centre";
    const TextureRef t = SpriteMap::texture("b");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), QSizeF(20, 30));
    EXPECT_EQ(SpriteMap::texture("b"), t) << "loaded once";
}

TEST(CharacterSheets, LoadsBothPicturesWithTheirFrameAndAnchor) {
    ResDir res;
    // Two square pictures of 1024 px give frames of 128 px, which makes eight frames along each
    // side.
    res.image("assets/sprites/knight_idle.png", {1024, 1024});
    res.image("assets/sprites/knight_walk.png", {1024, 1024});
    res.image("assets/sprites/rogue_idle.png", {1024, 1024});
    res.image("assets/sprites/ranger_idle.png", {512, 512});
    res.image("assets/sprites/ranger_walk.png", {512, 512});
    res.image("assets/sprites/girl_idle.png", {64, 64});
    res.image("assets/sprites/girl_walk.png", {64, 64});
    res.write("assets/sprites/sprites.json",
              R"({"characters": {"ranger": {"anchor": [32, 55]}, "knight": {}}})");

    const CharacterSheet& k = CharacterSheets::sheet("knight");
    ASSERT_FALSE(k.empty());
    EXPECT_EQ(k.frame, QSize(128, 128));
    // Without an anchor of its own, a sheet takes half the frame's width and 0.87 of its height:
    // 128 × 0.87 = 111.36.
    EXPECT_NEAR(k.anchor.x(), 64, 1e-9);
    EXPECT_NEAR(k.anchor.y(), 111.36, 1e-9);
    EXPECT_EQ(CharacterSheets::sheet("ranger").anchor, QPointF(32, 55));

    // Rogue has not been asked for yet, so its first look-up must add exactly one load and its
    // second none.
    const int loads = CharacterSheets::loads();
    EXPECT_TRUE(CharacterSheets::sheet("rogue").empty()) << "one picture is not a sheet";
    EXPECT_TRUE(CharacterSheets::sheet("rogue").empty());
    EXPECT_EQ(CharacterSheets::loads(), loads + 1) << "the empty result is cached";
    // Girl has both pictures and the path leads to knight's, so these are refused by name and not
    // for want of a file. "Knight" shows that case counts.
    for (const char* code : {"girl", "../sprites/knight", "", "Knight"})
        EXPECT_TRUE(CharacterSheets::sheet(code).empty()) << code;
    EXPECT_EQ(CharacterSheets::loads(), loads + 1) << "other names never reach a file";
}

TEST(CharacterSheets, FacingRowsFromMapMovement) {
    struct Case {
        double dx, dy;
        int row;
    };
    // The rows go round in eighths of a turn, starting with (-1, -1) as row 0, then (0, -1) as 1
    // and (1, -1) as 2, up to (-1, 0) as 7.
    const Case cases[] = {{0, -1, 1}, {1, 0, 3}, {0, 1, 5},   {-1, 0, 7},
                          {1, -1, 2}, {1, 1, 4}, {-1, -1, 0}, {-1, 1, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(CharacterSheets::dir_row(c.dx, c.dy), c.row) << c.dx << "," << c.dy;
    // The third argument is the current row, returned when there is no direction to derive one
    // from.
    EXPECT_EQ(CharacterSheets::dir_row(0, 0, 6), 6) << "no movement keeps the row";
}
