// Land and water, veiled and open, drawn through the terrain shader on the GPU.
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "world/diorama_terrain.hpp"

#include <gtest/gtest.h>

using namespace tavu;
using DT = DioramaTerrain;

TEST(TerrainRender, LandAndWaterShowThroughTheShaderAndTheVeilShows) {
    Engine engine{Engine::Options{}};
    auto* root = new Node2D("Root");
    auto* t = new DT();
    auto* objects = new Node2D("Objects");
    objects->y_sort_enabled = true;
    t->sort_parent = objects;
    root->add_child(t);
    root->add_child(objects);
    root->set_position({420, 60});
    // Drawn alone, a subtree stands at the origin: its holder does, and moves it there.
    auto* holder = new Node2D("Holder");
    holder->add_child(root);
    engine.tree().root()->add_child(holder);
    // Two grass cells, one open and one veiled, each in a sea of its own kind.
    t->setup({0, 0, 8, 4});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            t->set_cell({x, y}, DT::WATER, 0, x >= 4, 3);
    }
    t->set_cell({1, 1}, DT::GRASS, 16, false);
    t->set_cell({5, 1}, DT::GRASS, 16, true);
    t->rebuild();
    engine.tree().frame(0.016);
    const QImage img = engine.render_to_image(holder, QSize(1000, 700), Color(1, 0, 1, 1));
    ASSERT_FALSE(img.isNull()) << "no OpenGL context";
    auto at = [&](Cell c, double lift) {
        const QPointF p = DT::ground_local(c) - QPointF(0, lift) + root->position();
        return img.pixelColor(int(p.x()), int(p.y()));
    };
    const QColor open_land = at({1, 1}, 16), veiled_land = at({5, 1}, 16);
    const QColor open_water = at({2, 3}, 0), veiled_water = at({6, 3}, 0);
    const QColor ocean = img.pixelColor(10, 690);
    for (const QColor& c : {open_land, veiled_land, open_water, veiled_water, ocean}) {
        EXPECT_FALSE(c.red() > 200 && c.blue() > 200 && c.green() < 60)
            << "nothing may show the clear colour through: " << c.name().toStdString();
    }
    EXPECT_GT(open_land.green(), open_land.red() + 40) << "grass is green";
    EXPECT_GT(open_water.blue(), open_water.red() + 40) << "water is blue";
    EXPECT_GT(ocean.blue(), ocean.red() + 40);
    // The veil washes colours out.
    auto saturation = [](const QColor& c) { return c.hsvSaturation(); };
    EXPECT_LT(saturation(veiled_land), saturation(open_land) - 40);
    EXPECT_LT(saturation(veiled_water), saturation(open_water) - 40);
    EXPECT_GE(engine.offscreen_draw_calls(), 1);
}
