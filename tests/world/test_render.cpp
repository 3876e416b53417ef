// Land and water, veiled and open, drawn through the terrain shader on the GPU.
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "world/diorama_terrain.hpp"
#include "world/diorama_atlas.hpp"

#include <gtest/gtest.h>

using namespace tavu;
using DT = DioramaTerrain;

namespace {

// Terrain with its y-sorted objects beside it, under a holder the way the island view holds them.
struct Stage {
    Engine engine{Engine::Options{}};
    Node2D* root = new Node2D("Root");
    DT* t = new DT();
    Node2D* objects = new Node2D("Objects");
    Node2D* holder = new Node2D("Holder");

    explicit Stage(QPointF at) {
        objects->y_sort_enabled = true;
        t->sort_parent = objects;
        root->add_child(t);
        root->add_child(objects);
        root->set_position(at);
        // Drawn alone, a subtree stands at the origin: its holder does, and moves it there.
        holder->add_child(root);
        engine.tree().root()->add_child(holder);
    }
};

} // namespace

TEST(TerrainRender, LandAndWaterShowThroughTheShaderAndTheVeilShows) {
    Stage stage({420, 60});
    Engine& engine = stage.engine;
    Node2D* root = stage.root;
    DT* t = stage.t;
    Node2D* holder = stage.holder;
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

// Pictures standing between the land rows take the rows' program and page: the island is one
// draw, and each picture still shows as the plain program draws it.
TEST(TerrainRender, PicturesBetweenTheRowsDrawWithThemInOneGoAsThemselves) {
    Stage stage({420, 160});
    Engine& engine = stage.engine;
    DT* t = stage.t;
    Node2D* objects = stage.objects;
    Node2D* holder = stage.holder;
    // Land of three heights, veiled on the right, a shore of foam around it.
    t->setup({0, 0, 8, 6});
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool land = x >= 1 && x <= 6 && y >= 1 && y <= 4;
            t->set_cell({x, y}, land ? DT::GRASS : DT::WATER, land ? 16 * (1 + (x + y) % 3) : 0,
                        x >= 5, land ? 0 : 1);
        }
    }
    t->rebuild();
    // Pictures from the atlas's own page (where the island's sprites are packed too), so that
    // no other test's pictures can move them to another page.
    const TextureRef atlas = DT::ATLAS();
    auto picture = [&](const QRect& px) {
        const QRectF uv = atlas->uv();
        return std::make_shared<Texture>(
            atlas->page(),
            QRectF(uv.x() + px.x() * uv.width() / 1024, uv.y() + px.y() * uv.height() / 1024,
                   px.width() * uv.width() / 1024, px.height() * uv.height() / 1024),
            QSizeF(px.size()));
    };
    std::vector<Sprite2D*> pictures;
    int n = 0;
    for (const Cell c : {Cell{2, 1}, Cell{3, 3}, Cell{5, 2}, Cell{2, 4}}) {
        auto* s = new Sprite2D("Picture");
        s->set_texture(picture(DioramaAtlas::decor_rect(n++ % DioramaAtlas::DECOR_COUNT)));
        s->set_scale({2, 2});
        s->set_position(DT::ground_local(c) - QPointF(0, t->surface_at(c) + 40));
        objects->add_child(s);
        pictures.push_back(s);
    }
    auto draw = [&](const MaterialRef& m, int& calls) {
        for (Sprite2D* s : pictures) {
            s->material = m;
            s->queue_redraw();
        }
        engine.tree().frame(0.016);
        QImage img = engine.render_to_image(holder, QSize(1000, 560), Color(1, 0, 1, 1));
        calls = engine.offscreen_draw_calls();
        return img;
    };
    int plain_calls = 0, shared_calls = 0;
    const QImage plain = draw(nullptr, plain_calls);
    ASSERT_FALSE(plain.isNull()) << "no OpenGL context";
    const QImage shared = draw(t->material_shared, shared_calls);
    EXPECT_GT(plain_calls, 2) << "rows and pictures alternate";
    EXPECT_EQ(shared_calls, 1);
    int worst = 0, over1 = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb a = plain.pixel(x, y), b = shared.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            worst = std::max(worst, d);
            over1 += d > 1 ? 1 : 0;
        }
    }
    // Filtering with explicit footprints rounds apart from the implicit ones by a level or two.
    EXPECT_LE(worst, 2) << "the same picture through either program";
    EXPECT_LT(over1, 50) << "the same picture through either program";
}
