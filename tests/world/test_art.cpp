// The committed art: the atlas's sampling facts, the character sheets, both tools against
// the committed pictures, and the sprite catalogue.
#include "core/defs.hpp"
#include "core/json.hpp"
#include "res_dir.hpp"
#include "world/character_sheet.hpp"
#include "world/diorama_atlas.hpp"
#include "world/sprite_map.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <set>

using namespace tavu;
using tavu::testing::ResDir;
using A = DioramaAtlas;

namespace {

QString source(const QString& rel) {
    return QString(TAVU_SOURCE_DIR) + "/" + rel;
}

const QImage& atlas() {
    // Read once and shared by the atlas tests. ARGB32 keeps colour and alpha apart, so the colour
    // under a clear pixel can still be read. A picture that does not load stays null and fails the
    // size assertion of the first test.
    static const QImage img = QImage(source(A::PATH)).convertToFormat(QImage::Format_ARGB32);
    return img;
}

int alpha(const QImage& img, int x, int y) {
    return qAlpha(img.pixel(x, y));
}

// Signed distance in pixels inside a top tile's diamond edge, at a pixel's centre.
double inside(int px, int py) {
    const double x = px + 0.5, y = py + 0.5;
    // 1 − |dx|/64 − |dy|/32 is 1 at the middle (64, 32), 0 on the edge and negative outside; the
    // factor 2048 / 71.55 = 28.6 turns it into pixels. Pixel (95, 17) has its centre at (95.5,
    // 17.5): 1 − 0.492 − 0.453 = 0.055, so it lies about 1.6 px inside.
    return (1 - std::abs(x - 64) / 64 - std::abs(y - 32) / 32) * 64 * 32 / std::hypot(64, 32);
}

struct Mean {
    double r = 0, g = 0, b = 0;
};

Mean opaque_mean(const QImage& img, const QRect& r) {
    Mean m;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            // Soft and clear pixels are left out, as their colour would pull the mean. With no
            // opaque pixel at all n stays 0 and the result is NaN, which fails EXPECT_NEAR.
            if (qAlpha(p) < 255) continue;
            m.r += qRed(p);
            m.g += qGreen(p);
            m.b += qBlue(p);
            ++n;
        }
    }
    return {m.r / n, m.g / n, m.b / n};
}

QString run_tool(const char* exe, const QString& root, int* status) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_RES_DIR", root);
    tool.setProcessEnvironment(env);
    tool.start(exe, {});
    // The limit is two minutes. On this path the status is not written, so the caller's starting
    // value of −1 shows that no exit code was had.
    if (!tool.waitForFinished(120000)) return "timeout";
    *status = tool.exitCode();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

bool same_pixels(const QString& a, const QString& b) {
    const QImage x = QImage(a).convertToFormat(QImage::Format_ARGB32);
    const QImage y = QImage(b).convertToFormat(QImage::Format_ARGB32);
    // Two pictures that both fail to load would compare equal; the null check makes a missing file
    // a difference.
    return !x.isNull() && x == y;
}

}  // namespace

TEST(AtlasArt, LandAndWaterTopsAreOpaqueToTheirEdgesAndVariantsAgree) {
    const QImage& img = atlas();
    ASSERT_EQ(img.size(), QSize(A::SIZE, A::SIZE));
    // The first slot of a kind is the reference for the others. The kinds with one slot compare
    // with themselves, so for them it is the coverage and the clear corners that count.
    const std::vector<std::vector<int>> kinds = {{A::GRASS_A, A::GRASS_B, A::GRASS_C, A::GRASS_D},
                                                 {A::SAND_A, A::SAND_B, A::SAND_C},
                                                 {A::STONE_A, A::STONE_B},
                                                 {A::PATH_A, A::PATH_B},
                                                 {A::WET},
                                                 {A::WATER}};
    for (const auto& kind : kinds) {
        const QRect first = A::top_rect(kind[0]);
        const Mean m0 = opaque_mean(img, first);
        for (int slot : kind) {
            const QRect r = A::top_rect(slot);
            for (int y = -3; y < r.height() + 3; ++y) {
                for (int x = -3; x < r.width() + 3; ++x) {
                    const double s = inside(x, y);
                    // Solid to 2.5 px beyond the edge: linear filtering on the border of a diamond
                    // then finds opaque neighbours rather than clear ones that would show as a
                    // gap. The loops run 3 px past the rectangle to take in this margin.
                    if (s >= -2.5) {
                        ASSERT_EQ(alpha(img, r.x() + x, r.y() + y), 255)
                            << "slot " << slot << " at " << x << "," << y;
                    }
                    // The edge band is the kind's, the same in every variant.
                    if (s >= -2.5 && s <= 3) {
                        ASSERT_EQ(img.pixel(r.x() + x, r.y() + y),
                                  img.pixel(first.x() + x, first.y() + y))
                            << "slot " << slot << " at " << x << "," << y;
                    }
                }
            }
            // (1 − 0.992 − 0.984) × 28.6 puts a corner pixel about 28 px outside the diamond, far
            // past the margin; opaque pixels here would cover the neighbouring tiles.
            for (const QPoint c : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 63), QPoint(127, 63)})
                EXPECT_EQ(alpha(img, r.x() + c.x(), r.y() + c.y()), 0) << "slot " << slot;
            const Mean m = opaque_mean(img, r);
            EXPECT_NEAR(m.r, m0.r, 1.0) << "slot " << slot;
            EXPECT_NEAR(m.g, m0.g, 1.0) << "slot " << slot;
            EXPECT_NEAR(m.b, m0.b, 1.0) << "slot " << slot;
        }
    }
    // The water's centre patch, which paints the open sea, is the tile's mean.
    const Mean water = opaque_mean(img, A::top_rect(A::WATER));
    // (908, 36) is within the 8 × 8 patch from (904, 32) to (911, 39). One colour all through it
    // means that stretching it over a large area gives that flat colour.
    const QRgb centre = img.pixel(908, 36);
    for (int y = 32; y < 40; ++y) {
        for (int x = 904; x < 912; ++x)
            ASSERT_EQ(img.pixel(x, y), centre);
    }
    EXPECT_NEAR(qRed(centre), water.r, 1.0);
    EXPECT_NEAR(qGreen(centre), water.g, 1.0);
    EXPECT_NEAR(qBlue(centre), water.b, 1.0);
}

TEST(AtlasArt, OverlaysLieAlongTheirEdgesAndCornersWithClearCentres) {
    const QImage& img = atlas();
    // A point 2 px inside the middle of each edge: NE, SE, SW, NW; and each corner.
    const QPoint edge_mid[4] = {{95, 17}, {95, 47}, {32, 47}, {32, 17}};
    // The four arrays share one clockwise order, so (k + 2) % 4 is the opposite side: k = 0 is NE
    // or N, and 2 is SW or S. A new entry must keep its place in each of them.
    const QPoint corner[4] = {{64, 3}, {123, 32}, {64, 60}, {4, 32}};
    const int foam[4] = {A::FOAM_NE, A::FOAM_SE, A::FOAM_SW, A::FOAM_NW};
    const int blobs[4] = {A::FOAMC_N, A::FOAMC_E, A::FOAMC_S, A::FOAMC_W};
    for (int k = 0; k < 4; ++k) {
        const QRect f = A::top_rect(foam[k]), b = A::top_rect(blobs[k]);
        EXPECT_EQ(alpha(img, f.x() + 64, f.y() + 32), 0) << "foam " << k;
        EXPECT_EQ(alpha(img, b.x() + 64, b.y() + 32), 0) << "blob " << k;
        EXPECT_GT(alpha(img, f.x() + edge_mid[k].x(), f.y() + edge_mid[k].y()), 180) << k;
        EXPECT_EQ(alpha(img, f.x() + edge_mid[(k + 2) % 4].x(), f.y() + edge_mid[(k + 2) % 4].y()),
                  0)
            << "foam " << k << " not on the opposite edge";
        EXPECT_GT(alpha(img, b.x() + corner[k].x(), b.y() + corner[k].y()), 180) << k;
        EXPECT_EQ(alpha(img, b.x() + corner[(k + 2) % 4].x(), b.y() + corner[(k + 2) % 4].y()), 0);
        const QRgb white = img.pixel(f.x() + edge_mid[k].x(), f.y() + edge_mid[k].y());
        EXPECT_GT(qRed(white) + qGreen(white) + qBlue(white), 3 * 240) << "white foam";
    }
    // Shadows: dark along their edge, gone 16 px in.
    const int ao[2] = {A::AO_NE, A::AO_NW};
    for (int k = 0; k < 2; ++k) {
        const QRect r = A::top_rect(ao[k]);
        // edge_mid runs NE, SE, SW, NW, so the two shadows take entries 0 and 3.
        const QPoint at = edge_mid[k == 0 ? 0 : 3];
        EXPECT_GT(alpha(img, r.x() + at.x(), r.y() + at.y()), 40);
        EXPECT_LT(qGray(img.pixel(r.x() + at.x(), r.y() + at.y())), 60);
        EXPECT_EQ(alpha(img, r.x() + 64, r.y() + 32), 0);
    }
    // The mist puff has nothing on its border: it is drawn stretched.
    const QRect mist = A::top_rect(A::MIST);
    // Stretching with filtering would spread even faint alpha on the border into a visible
    // straight edge.
    for (int x = 0; x < mist.width(); ++x) {
        EXPECT_EQ(alpha(img, mist.x() + x, mist.y()), 0);
        EXPECT_EQ(alpha(img, mist.x() + x, mist.bottom()), 0);
    }
    for (int y = 0; y < mist.height(); ++y) {
        EXPECT_EQ(alpha(img, mist.x(), mist.y() + y), 0);
        EXPECT_EQ(alpha(img, mist.right(), mist.y() + y), 0);
    }
    EXPECT_GT(alpha(img, mist.x() + 64, mist.y() + 32), 100);
}

TEST(AtlasArt, StripsRepeatWithGuttersAndTheLineIsSoftAcross) {
    const QImage& img = atlas();
    for (const QRect& s : {A::ROCK, A::DIRT, A::SANDF, A::LIP}) {
        for (int y = s.top(); y <= s.bottom(); ++y) {
            for (int g = 1; g <= 3; ++g) {
                // The three columns left of a strip copy its last three, the three on its right
                // copy its first three: for g = 1, column x − 1 equals x + STRIP_W − 1 and column
                // x + STRIP_W equals x. A filter reading over either end then gets what a wrapped
                // strip would give.
                ASSERT_EQ(img.pixel(s.x() - g, y), img.pixel(s.x() + A::STRIP_W - g, y));
                ASSERT_EQ(img.pixel(s.x() + A::STRIP_W - 1 + g, y), img.pixel(s.x() + g - 1, y));
            }
        }
    }
    for (const QRect& s : {A::ROCK, A::DIRT, A::SANDF}) {
        for (int y = s.top(); y <= s.bottom(); ++y) {
            for (int x = s.left(); x <= s.right(); ++x)
                ASSERT_EQ(alpha(img, x, y), 255);
        }
    }
    // The lip: solid on top, ragged blades to about 16 rows, nothing below.
    int blades = 0;
    for (int x = A::LIP.left(); x <= A::LIP.right(); ++x) {
        // These seven rows are the ones the mip test counts as the lip's solid part; the two
        // numbers belong together.
        for (int y = 0; y <= 6; ++y)
            ASSERT_EQ(alpha(img, x, A::LIP.y() + y), 255);
        EXPECT_EQ(alpha(img, x, A::LIP.y() + 19), 0);
        if (alpha(img, x, A::LIP.y() + 12) > 128) ++blades;
    }
    EXPECT_GT(blades, 20);
    EXPECT_LT(blades, 200);
    // Alpha by row: 0 and 7 are clear, 2 to 5 solid, and −1 leaves the soft rows 1 and 6 open.
    const int want[8] = {0, -1, 255, 255, 255, 255, -1, 0};
    for (int x = 2; x < 30; ++x) {
        for (int y = 0; y < 8; ++y) {
            const QRgb p = img.pixel(A::LINE.x() + x, A::LINE.y() + y);
            if (want[y] >= 0) {
                EXPECT_EQ(qAlpha(p), want[y]) << x << "," << y;
            }
            EXPECT_EQ(p, img.pixel(A::LINE.x() + 2, A::LINE.y() + y)) << "alike across";
            // The soft rows must be pure white as well, so that the line fades through alpha alone
            // and gets no grey fringe.
            if (want[y] != 0) {
                EXPECT_EQ(qRed(p) + qGreen(p) + qBlue(p), 3 * 255);
            }
        }
    }
}

TEST(AtlasArt, MipLevelsNeverBlendAcrossAreasNorThinTheStripSeams) {
    const QImage& img = atlas();
    // The pixels that linear filtering of level `l` reads while sampling inside [a, a + n).
    auto reach = [](int a, int n, int l) {
        // A texel of level l averages s = 2^l pixels each way, and a linear sample blends the two
        // texels whose centres enclose it, hence the half and the floor.
        const int s = 1 << l;
        // For a = 128, n = 128 and l = 1: first = floor(64 − 0.5) × 2 = 126 and end = (floor(128 −
        // 0.5) + 2) × 2 = 258, so two pixels past either side are read; at l = 2 it is four, from
        // 124 to 260.
        const int first = int(std::floor(double(a) / s - 0.5)) * s;
        const int end = (int(std::floor(double(a + n) / s - 0.5)) + 2) * s;
        return std::pair{first, end};
    };
    struct Area {
        QRect rect, own;  // own: the rectangle with its gutter or dilation
        int opaque_rows;  // strips: rows from the top that must stay solid across the seam
    };
    std::vector<Area> areas;
    for (int i = 0; i < A::TOP_COUNT; ++i)
        areas.push_back({A::top_rect(i), A::top_rect(i).adjusted(-3, -3, 3, 3), 0});
    for (int i = 0; i < A::DECOR_COUNT; ++i)
        areas.push_back({A::decor_rect(i), A::decor_rect(i).adjusted(-3, -3, 3, 3), 0});
    // Strips repeat sideways only, so the gutter widens them left and right; the rows above and
    // below must be clear.
    for (const QRect& r : {A::ROCK, A::DIRT, A::SANDF})
        areas.push_back({r, r.adjusted(-3, 0, 3, 0), r.height()});
    areas.push_back({A::LIP, A::LIP.adjusted(-3, 0, 3, 0), 7});
    areas.push_back({A::LINE, A::LINE, 0});
    // With no mip level the loop below would not run and the test would pass without checking a
    // pixel.
    ASSERT_GE(A::MIP_LEVELS, 1);
    for (int l = 1; l <= A::MIP_LEVELS; ++l) {
        for (const Area& a : areas) {
            const auto [x0, x1] = reach(a.rect.x(), a.rect.width(), l);
            const auto [y0, y1] = reach(a.rect.y(), a.rect.height(), l);
            // An area at the rim reaches outside the picture, from −2 at level 1 for one at x = 0;
            // those pixels do not exist and are skipped.
            for (int y = std::max(0, y0); y < std::min(A::SIZE, y1); ++y) {
                for (int x = std::max(0, x0); x < std::min(A::SIZE, x1); ++x) {
                    if (!a.own.contains(x, y)) {
                        ASSERT_EQ(alpha(img, x, y), 0)
                            << "level " << l << " of area at " << a.rect.x() << "," << a.rect.y()
                            << " reads " << x << "," << y;
                    }
                    // Reads over the gutter count here too. In these rows a column past the three
                    // of the gutter would have to be clear and solid at once, so a level that
                    // reaches four pixels over a strip's end fails: more mip levels need wider
                    // gutters.
                    const int row = y - a.rect.y();
                    if (row >= 0 && row < a.opaque_rows) {
                        ASSERT_EQ(alpha(img, x, y), 255)
                            << "level " << l << " seam at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(AtlasArt, DecorationsStandOnTheirAnchorAndTransparencyCarriesColour) {
    const QImage& img = atlas();
    for (int i = 0; i < A::DECOR_COUNT; ++i) {
        const QRect r = A::decor_rect(i);
        // Rows go downwards, so the last assignment is the lowest visible row. An empty cell keeps
        // −1 and fails the lower bound.
        int lowest = -1;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                if (alpha(img, r.x() + x, r.y() + y) > 128) lowest = y;
            }
        }
        EXPECT_GE(lowest, 44) << "decor " << i;
        EXPECT_LE(lowest, 52) << "decor " << i;
    }
    // Colour is bled into transparent pixels: none next to a visible one is black.
    int checked = 0;
    for (int y = 1; y < img.height() - 1; ++y) {
        for (int x = 1; x < img.width() - 1; ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) != 0) continue;
            const QRgb n = img.pixel(x + 1, y);
            if (qAlpha(n) < 200 || qGray(n) < 30) continue;
            ++checked;
            ASSERT_GT(qGray(p), 10) << x << "," << y;
        }
    }
    // Without a floor on the count, art that offers no clear pixel beside a visible one would pass
    // unchecked.
    EXPECT_GT(checked, 100);
}

TEST(CharacterArt, SheetsHoldEightFacingsOfEightFramesOnTheAnchor) {
    for (const char* name : {"knight", "rogue", "ranger", "barbarian"}) {
        for (const char* kind : {"idle", "walk"}) {
            const QImage img = QImage(source(QString("assets/sprites/%1_%2.png").arg(name, kind)))
                                   .convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(img.size(), QSize(1024, 1024)) << name << " " << kind;
            std::set<QByteArray> looks;
            for (int row = 0; row < 8; ++row) {
                for (int frame = 0; frame < 8; ++frame) {
                    const QImage f = img.copy(frame * 128, row * 128, 128, 128);
                    int top = 128, bottom = -1;
                    double feet_x = 0;
                    int feet_n = 0;
                    for (int y = 0; y < 128; ++y) {
                        for (int x = 0; x < 128; ++x) {
                            if (qAlpha(f.pixel(x, y)) < 128) continue;
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                            // Rows from 105 down are taken as the feet; their mean column has to
                            // lie within 8 px of the frame's middle, 64.
                            if (y >= 105) {
                                feet_x += x;
                                ++feet_n;
                            }
                        }
                    }
                    // Mipmaps blend 2^levels pixels: the neighbour frame's must be clear.
                    const int edge = 1 << CharacterSheets::MIP_LEVELS;
                    for (int y = 0; y < 128; ++y) {
                        for (int x = 0; x < 128; ++x) {
                            if (x >= edge && x < 128 - edge && y >= edge && y < 128 - edge)
                                continue;
                            ASSERT_EQ(qAlpha(f.pixel(x, y)), 0)
                                << name << " " << kind << " " << row << "/" << frame;
                        }
                    }
                    EXPECT_NEAR(bottom, 111, 4)
                        << name << " " << kind << " " << row << "/" << frame;
                    EXPECT_NEAR(bottom - top, 70, 12) << name << " " << kind << " " << row;
                    ASSERT_GT(feet_n, 0);
                    EXPECT_NEAR(feet_x / feet_n, 64, 8) << name << " " << kind << " " << row;
                    looks.insert(QByteArray(reinterpret_cast<const char*>(f.constBits()),
                                            int(f.sizeInBytes())));
                }
            }
            // Up to 16 of the 64 frames may repeat another, but a sheet with one facing copied
            // into the 8 rows has at most 8 different frames and fails.
            EXPECT_GE(looks.size(), 48u) << name << " " << kind << ": frames and facings differ";
        }
    }
}

TEST(ArtTools, AFreshRunGivesTheCommittedPixels) {
    struct Tool {
        const char* exe;
        const char* line;
        std::vector<QString> files;
    };
    std::vector<QString> sheets;
    for (const char* name : {"knight", "rogue", "ranger", "barbarian"}) {
        sheets.push_back(QString("assets/sprites/%1_idle.png").arg(name));
        sheets.push_back(QString("assets/sprites/%1_walk.png").arg(name));
    }
    const Tool tools[] = {{TAVU_ATLAS_GEN, "atlas saved: 0", {A::PATH}},
                          {TAVU_SHEET_GEN, "sheets saved: 0", sheets}};
    for (const Tool& t : tools) {
        // An empty root for each tool, so a file that is not written cannot be mistaken for a
        // fresh one.
        QTemporaryDir root;
        int status = -1;
        EXPECT_EQ(run_tool(t.exe, root.path(), &status), t.line);
        EXPECT_EQ(status, 0);
        for (const QString& f : t.files) {
            EXPECT_TRUE(same_pixels(root.filePath(f), source(f)))
                << f.toStdString() << " is stale: run " << t.exe;
        }
    }
    // Somewhere it cannot write: the error code and status 1.
    QTemporaryDir root;
    QFile blocker(root.filePath("assets"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    int status = -1;
    EXPECT_NE(run_tool(TAVU_ATLAS_GEN, root.path(), &status), "atlas saved: 0");
    // A timeout would also differ from the success line, but it leaves −1 here.
    EXPECT_EQ(status, 1);
}

TEST(SpriteCatalogueArt, EveryIdTheRulesAskForIsListedAndTheCommonOnesAreFound) {
    const QString path = source(SpriteMap::PATH);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const auto doc = parse_json(std::string_view(text.constData(), size_t(text.size())));
    ASSERT_TRUE(doc && doc->is_object());
    const Json* found = find_key(*doc, "sprites");
    ASSERT_TRUE(found && found->is_object());
    const Json& sprites = *found;

    const auto defs = Defs::load_file(source("data/gamedata.json").toStdString());
    ASSERT_TRUE(defs);
    // Ids put in by hand; the loops below add what the rules give for each row of the game data.
    // The set drops the repeats.
    std::set<std::string> wanted = {"cloud_big",           "cloud_small",  "chest_open",
                                    "treasure_chest_open", "chest_sealed", "tree_small_1",
                                    "tree_small_2",        "palm"};
    for (const NodeRow& n : defs->nodes) {
        for (int v = 0; v < 4; ++v) {
            for (std::int64_t r : {0, 2}) {
                for (const std::string& id :
                     SpriteMap::node_visual(n.id, 0, ResourceNode{n.id, r}, v, 1, true).ids)
                    wanted.insert(id);
            }
        }
    }
    for (const BuildingRow& b : defs->buildings) {
        Building x;
        x.def = b.id;
        for (bool complete : {false, true}) {
            for (const std::string& id : SpriteMap::building_visual(x, complete, false, 0).ids)
                wanted.insert(id);
        }
    }
    for (const CropRow& c : defs->crops) {
        Building plot;
        plot.def = "farm_plot";
        plot.crop = Crop{c.id, 0};
        for (bool ripe : {false, true}) {
            for (const std::string& id : SpriteMap::building_visual(plot, true, ripe, 0).ids)
                wanted.insert(id);
        }
    }
    // EXPECT rather than ASSERT, so one run names the whole list of missing ids.
    for (const std::string& id : wanted)
        EXPECT_TRUE(sprites.contains(id)) << id << " is not listed";
    // Read through the catalogue's own reader: the pictures the world cannot do without are
    // found, and their anchors lie inside them.
    ResDir::forget();
    for (const char* id : {"tree_1", "tree_stump", "rock_1", "bush_1", "crate_small", "storm_crate",
                           "barrel", "construction", "campfire_hearth", "shelter_small",
                           "shelter_large", "cloud_big", "cloud_small", "boat"}) {
        ASSERT_TRUE(SpriteMap::has_sprite(id)) << id;
        const TextureRef tex = SpriteMap::texture(id);
        ASSERT_TRUE(tex) << id;
        const QPointF a = SpriteMap::anchor(id);
        // QRectF::contains counts the edge as inside, so an anchor on the bottom edge of the
        // picture passes.
        EXPECT_TRUE(QRectF(QPointF(0, 0), tex->size()).contains(a)) << id;
    }
    // Leaves no catalogue or picture behind for the tests that follow.
    ResDir::forget();
}
