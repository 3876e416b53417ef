// The committed art against the game data and the look rules: every sprite id the rules can
// ask for is catalogued, catalogued files are bare names that exist, anchors lie inside their
// pictures, every item has a picture and every icon is an SVG that Qt draws whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSvgRenderer>

namespace {

// The path is compiled in, so the tests read the source tree whatever folder they are started
// from.
const QString ROOT = QStringLiteral(TAVU_SOURCE_DIR);

// A file that can't be opened fails the test but still returns, because a function with a result
// can't use ASSERT. Unreadable or malformed JSON comes back as an empty object, which is why
// callers check for emptiness.
QJsonObject read_object(const QString& rel) {
    QFile f(ROOT + "/" + rel);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject sprites() {
    return read_object("assets/sprites/sprites.json").value("sprites").toObject();
}

// Collects the `id` of each row in table order. A missing table gives an empty list, and a row
// without an id gives an empty string.
QStringList ids_of(const QJsonObject& data, const char* table) {
    QStringList out;
    for (const QJsonValue& v : data.value(QLatin1String(table)).toArray()) {
        out << v.toObject().value("id").toString();
    }
    return out;
}

// The candidates of every node kind, building and crop of the game data, and the sprites the
// island's sky and the expedition name.
QStringList asked_ids() {
    const QJsonObject data = read_object("data/gamedata.json");
    // These names are asked for whatever the game data holds; the loops below add those that
    // depend on its tables.
    QStringList ids{"construction", "farm_plot_empty", "farm_plot_grown", "farm_plot_sprout",
                    "cloud_big",    "cloud_small",     "chest_open",      "treasure_chest_open",
                    "chest_sealed", "tree_small_1",    "tree_small_2",    "palm",
                    "boat"};
    // Kinds with several looks are spelled out one by one. Duplicates, such as "barrel" from both
    // storm_crate and campfire, do no harm, since each id is merely looked up.
    for (const QString& kind : ids_of(data, "nodes")) {
        if (kind == "tree") {
            ids << "tree_stump"
                << "tree_1"
                << "tree_2"
                << "tree_3";
        } else if (kind == "rock") {
            ids << "rock_1"
                << "rock_2"
                << "rock_3"
                << "rock_4";
        } else if (kind == "bush") {
            ids << "bush_1"
                << "bush_2"
                << "bush_3";
        } else if (kind == "beach_debris") {
            ids << "beach_debris"
                << "crate_small";
        } else if (kind == "storm_crate") {
            ids << "storm_crate"
                << "crate_small_b"
                << "barrel";
        } else if (kind == "tide_pool") {
            ids << "tide_pool"
                << "waterplant";
        } else if (kind != "fishing_spot") {
            // Any other kind is asked for under its own id, so a new kind in the game data needs a
            // catalogue entry or the test fails. A fishing_spot asks for no sprite.
            ids << kind;
        }
    }
    for (const QString& def : ids_of(data, "buildings")) {
        if (def == "campfire") {
            ids << "campfire_hearth"
                << "campfire"
                << "barrel";
        } else if (def == "pantry") {
            ids << "pantry"
                << "shelter_small";
        } else if (def == "barn") {
            ids << "barn"
                << "shelter_large";
        } else if (def == "dock") {
            ids << "dock"
                << "fence";
        } else if (def == "refinery") {
            ids << "refinery"
                << "forge";
        } else if (def != "farm_plot") {
            // A farm_plot adds nothing here: its sprites are in the fixed list above and in the
            // crop loop below.
            ids << def;
        }
    }
    for (const QString& crop : ids_of(data, "crops")) {
        // For wheat this asks for farm_plot_wheat_ripe and farm_plot_wheat_sprout.
        ids << "farm_plot_" + crop + "_ripe"
            << "farm_plot_" + crop + "_sprout";
    }
    return ids;
}

TEST(ArtCatalogue, ListsEveryIdTheRulesAskFor) {
    const QJsonObject cat = sprites();
    ASSERT_FALSE(cat.isEmpty());
    for (const QString& id : asked_ids()) {
        // A missing key yields an undefined value, which is not an object. The second check
        // catches an entry that is there but empty.
        EXPECT_TRUE(cat.value(id).isObject()) << id.toStdString();
        EXPECT_FALSE(cat.value(id).toObject().isEmpty()) << id.toStdString();
    }
}

// A catalogue entry may do without a `file`, and the test above accepts that. The ids listed here
// must name one.
TEST(ArtCatalogue, TheWorldsCommonThingsHavePictures) {
    const QJsonObject cat = sprites();
    for (const char* id : {"tree_1",        "tree_2",        "tree_3",       "tree_stump",
                           "rock_1",        "rock_2",        "rock_3",       "rock_4",
                           "bush_1",        "bush_2",        "bush_3",       "crate_small",
                           "storm_crate",   "barrel",        "construction", "campfire_hearth",
                           "shelter_small", "shelter_large", "cloud_big",    "cloud_small",
                           "boat"}) {
        EXPECT_TRUE(cat.value(QLatin1String(id)).toObject().contains("file")) << id;
    }
}

TEST(ArtCatalogue, FilesAreBareNamesWithAnchorsInside) {
    const QJsonObject cat = sprites();
    const QDir dir(ROOT + "/assets/sprites");
    for (auto it = cat.begin(); it != cat.end(); ++it) {
        const std::string id = it.key().toStdString();
        const QJsonObject e = it.value().toObject();
        const QJsonArray fp = e.value("footprint").toArray();
        // ASSERT guards the indexing that follows and ends the whole test, while the EXPECT checks
        // go on to report further entries.
        ASSERT_EQ(fp.size(), 2) << id;
        EXPECT_GE(fp[0].toInt(), 1) << id;
        EXPECT_GE(fp[1].toInt(), 1) << id;
        // An entry without a picture still needs a footprint of at least 1 by 1, but has nothing
        // more to check.
        if (!e.contains("file")) continue;
        const QString file = e.value("file").toString();
        // A bare name keeps the picture directly inside the sprites folder.
        EXPECT_FALSE(file.contains('/') || file.contains('\\') || file.contains("..") ||
                     file.isEmpty())
            << id;
        const QImage img(dir.filePath(file));
        ASSERT_FALSE(img.isNull()) << id;
        const QJsonArray a = e.value("anchor").toArray();
        ASSERT_EQ(a.size(), 2) << id;
        EXPECT_GE(a[0].toDouble(), 0) << id;
        // The upper bounds are exclusive: in a picture 128 wide an anchor at 127.5 passes and one
        // at 128 fails.
        EXPECT_LT(a[0].toDouble(), img.width()) << id;
        EXPECT_GE(a[1].toDouble(), 0) << id;
        EXPECT_LT(a[1].toDouble(), img.height()) << id;
        // Drawn for its footprint at scale 1; clouds drift free of any.
        const int cells = fp[0].toInt() + fp[1].toInt();
        const bool cloud = it.key().startsWith("cloud_");
        // The width follows the sum of the footprint's sides: 2 by 1 makes 3 cells, so 120 to 192
        // pixels. A cloud must be 200 to 320 wide whatever its footprint.
        EXPECT_GE(img.width(), cloud ? 200 : 40 * cells) << id;
        EXPECT_LE(img.width(), cloud ? 320 : 64 * cells) << id;
    }
}

TEST(ArtCatalogue, CharactersStandOnTheirFeet) {
    const QJsonObject chars =
        read_object("assets/sprites/sprites.json").value("characters").toObject();
    for (const char* name : {"knight", "rogue", "ranger", "barbarian"}) {
        // A missing character or anchor gives an empty array, which fails the comparison below
        // instead of passing unnoticed.
        const QJsonArray a = chars.value(QLatin1String(name)).toObject().value("anchor").toArray();
        EXPECT_EQ(a, (QJsonArray{64, 111})) << name;
    }
}

TEST(ArtItems, EveryItemHasAPicture) {
    const QJsonObject data = read_object("data/gamedata.json");
    const QStringList items = ids_of(data, "items");
    // Without this an empty item table would let the test pass with nothing checked.
    ASSERT_FALSE(items.isEmpty());
    for (const QString& id : items) {
        const QImage img(ROOT + "/assets/items/" + id + ".png");
        ASSERT_FALSE(img.isNull()) << id.toStdString();
        // All item pictures share one size, so a picture of any other size fails even if it loads.
        EXPECT_EQ(img.size(), QSize(256, 256)) << id.toStdString();
    }
}

TEST(ArtIcons, TheKitsIconsAreWholeSvgs) {
    const QDir dir(ROOT + "/assets/icons");
    const QStringList files = dir.entryList({"*.svg"}, QDir::Files);
    for (const char* name :
         {"close",     "build",  "energy", "xp",      "coin",     "gem",        "lock",
          "inventory", "orders", "stash",  "friends", "settings", "expedition", "dock",
          "market",    "clock",  "check",  "hands",   "back",     "wave"}) {
        // This loop checks that the named icons exist; the next one checks each SVG in the folder,
        // named above or not.
        EXPECT_TRUE(files.contains(QLatin1String(name) + ".svg")) << name;
    }
    for (const QString& f : files) {
        QFile in(dir.filePath(f));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray svg = in.readAll();
        // Qt draws none of these, so a picture using them would come out wrong.
        for (const char* tag : {"<filter", "<mask", "<clipPath"}) {
            EXPECT_FALSE(svg.contains(tag)) << f.toStdString();
        }
        QSvgRenderer r(svg);
        EXPECT_TRUE(r.isValid()) << f.toStdString();
        // One shared view box keeps the icons at the same scale when they are drawn at equal size.
        EXPECT_EQ(r.viewBox(), QRect(0, 0, 32, 32)) << f.toStdString();
    }
}

TEST(ArtLicences, EachFolderCarriesItsNotice) {
    for (const char* dir : {"icons", "items", "sprites"}) {
        QFile f(ROOT + "/assets/" + dir + "/LICENSE");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << dir;
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("Copyright (c) Microsoft Corporation")) << dir;
        EXPECT_TRUE(text.contains("MIT License")) << dir;
    }
}

}  // namespace
