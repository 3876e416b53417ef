// The icon set and item pictures: drawn placeholders, the look-up chain, names refused as
// paths, bounded caches, and the letter tiles that stand in for missing art.

#include <QDir>
#include <QFile>

#include "core/defs.hpp"
#include "kit_fixture.hpp"
#include "ui/kit/kit_util.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Packaged files of our own: icons and item pictures written where the game looks for them.
class IconTest : public KitTest {
  protected:
    // A fresh directory for each test, deleted with the fixture, so files added by one test are
    // not there in the next.
    QTemporaryDir res;

    // The directories are made up front because neither QFile::copy nor QImage::save creates them.
    // The variable then points the look-ups of the test body at this place.
    void SetUp() override {
        KitTest::SetUp();
        QDir(res.path()).mkpath("assets/icons");
        QDir(res.path()).mkpath("assets/items");
        qputenv("TAVU_RES_DIR", res.path().toUtf8());
    }
    // The same drawing serves under any name. QFile::copy never replaces an existing file, so a
    // name can be added just once per test.
    void add_icon(const QString& name) {
        QFile::copy(QString(TAVU_SOURCE_DIR) + "/tests/kit/fixtures/block.svg",
                    res.filePath("assets/icons/" + name + ".svg"));
    }
    // One flat colour, so a single pixel tells whether the picture was drawn. A failed ASSERT
    // leaves only this helper, not the calling test, but still marks the test as failed.
    void add_item(const QString& id, QSize size = {256, 256}, QColor c = QColor(200, 40, 40)) {
        QImage img(size, QImage::Format_RGBA8888);
        img.fill(c);
        ASSERT_TRUE(img.save(res.filePath("assets/items/" + id + ".png")));
    }
    // Takes over the control and deletes it, so the caller must not use it afterwards. The size is
    // set before rendering so that the control fills the image.
    QImage draw(Control* c, int px) {
        c->set_size(QSizeF(px, px));
        QImage img = render(c, QSize(px, px));
        delete c;
        return img;
    }
};

}  // namespace

TEST_F(IconTest, MissingIconsAreThePlaceholderDisc) {
    EXPECT_FALSE(UiKit::has_icon(""));
    EXPECT_FALSE(UiKit::has_icon("nothing_here"));
    // The very same shared texture, not one that merely looks alike.
    EXPECT_EQ(UiKit::icon_texture(""), UiKit::placeholder_texture());
    const QImage img = draw(UiKit::icon("nothing_here", 64), 64);
    EXPECT_TRUE(near(img.pixelColor(32, 32), QColor(0xEF, 0xE3, 0xCF)))
        << img.pixelColor(32, 32).name();
    // In a picture of 64 px this point is 25 from the centre and lies in the rim. The corner pixel
    // checked next is about 42 away, outside any circle that fits, and must stay clear.
    EXPECT_TRUE(near(img.pixelColor(57, 32), QColor(0xB9, 0xA6, 0x8A)))
        << img.pixelColor(57, 32).name();
    EXPECT_EQ(img.pixelColor(2, 2).alpha(), 0);
}

TEST_F(IconTest, PlayPictureHasAWhiteFillInsideADarkRim) {
    auto* r = new TextureRect();
    r->set_texture(UiKit::play_icon());
    const QImage img = draw(r, 36);
    EXPECT_TRUE(near(img.pixelColor(14, 18), Qt::white));
    // The rim is translucent, so its alpha counts too, and the blending gets a tolerance of 6.
    EXPECT_TRUE(near(img.pixelColor(6, 18), QColor(59, 41, 26, 140), 6))
        << img.pixelColor(6, 18).name(QColor::HexArgb);
    EXPECT_EQ(img.pixelColor(34, 4).alpha(), 0);
    // Repeated calls must give the same texture rather than draw a new one.
    EXPECT_EQ(UiKit::play_icon(), UiKit::play_icon());
}

TEST_F(IconTest, RealIconsAreRasterisedOnceAndReadAgainOnlyAfterAReload) {
    add_icon("block");
    const TextureRef t = UiKit::icon_texture("block");
    ASSERT_TRUE(UiKit::has_icon("block"));
    EXPECT_EQ(t->size(), QSizeF(UiKit::ICON_PX, UiKit::ICON_PX));
    QFile::remove(res.filePath("assets/icons/block.svg"));
    // The file is gone, so an equal texture can only come from the cache. reload_icons() forgets
    // it, and the next look-up finds no file.
    EXPECT_EQ(UiKit::icon_texture("block"), t);
    UiKit::reload_icons();
    EXPECT_FALSE(UiKit::has_icon("block"));
}

TEST_F(IconTest, NamesThatAreNoSafePathHaveNoPictureAndAreNotCached) {
    add_icon("block");
    add_item("wood");
    QDir(res.path()).mkpath("assets/icons/sub");
    // The first entry would lead to the real block.svg if it were used as a path, so it must be
    // refused by its form and not for want of a file. The others try a capital, a space, a slash,
    // 65 characters, a letter outside ASCII, a dot and no name at all.
    const QStringList refused = {"../icons/block", "Block", "blo ck",    "sub/block",
                                 QString(65, 'a'), "blöck", "block.svg", ""};
    // Taken before the loop: a refused name must leave no entry, or bad names could push good
    // pictures out of the bounded caches.
    const size_t icons = UiKit::icon_cache_size(), items = ItemIcon::cache_size();
    for (const QString& name : refused) {
        EXPECT_FALSE(UiKit::has_icon(name)) << name.toStdString();
        EXPECT_FALSE(ItemIcon::has_real(name)) << name.toStdString();
    }
    EXPECT_EQ(UiKit::icon_cache_size(), icons);
    EXPECT_EQ(ItemIcon::cache_size(), items);
    // 64 characters is the longest name accepted, one less than the refused one above.
    add_icon(QString(64, 'a'));
    EXPECT_TRUE(UiKit::has_icon(QString(64, 'a')));
}

TEST_F(IconTest, CachesKeepAtMost512EntriesDroppingTheOldest) {
    add_icon("block");
    add_item("wood");
    // Asked for first, so these two are the oldest entries when the caches overflow.
    ASSERT_TRUE(UiKit::has_icon("block"));
    ASSERT_TRUE(ItemIcon::has_real("wood"));
    // Misses are cached like hits, so 600 of them on top of the first entry exceed the limit of
    // 512 in either cache.
    for (int i = 0; i < 600; ++i) {
        UiKit::icon_texture(QString("missing_%1").arg(i));
        ItemIcon::texture_for(QString("missing_%1").arg(i));
    }
    EXPECT_EQ(UiKit::icon_cache_size(), UiKit::CACHE_LIMIT);
    EXPECT_EQ(ItemIcon::cache_size(), UiKit::CACHE_LIMIT);
    // The first answers were evicted: their files are read again.
    QFile::remove(res.filePath("assets/icons/block.svg"));
    QFile::remove(res.filePath("assets/items/wood.png"));
    EXPECT_FALSE(UiKit::has_icon("block"));
    EXPECT_FALSE(ItemIcon::has_real("wood"));
}

TEST_F(IconTest, ItemPicturesComeFirstThenAliasIconsThenTheTile) {
    add_item("wood");
    add_icon("coin");
    const TextureRef wood = ItemIcon::texture_for("wood");
    ASSERT_TRUE(wood);
    // Scaled down once, smoothly, on load.
    EXPECT_EQ(wood->size(), QSizeF(ItemIcon::PICTURE_PX, ItemIcon::PICTURE_PX));
    // There is no item picture for "coins", so the alias leads to the icon "coin", and the texture
    // is shared with the icon cache.
    EXPECT_EQ(ItemIcon::texture_for("coins"), UiKit::icon_texture("coin"));
    // An item picture that cannot be read ends the chain: no alias icon either.
    QFile f(res.filePath("assets/items/gem.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    // A good icon of the same name is there, yet the broken item picture still decides the answer.
    add_icon("gem");
    EXPECT_FALSE(ItemIcon::has_real("gem"));
    // Without the coin icon the chain reaches the world sprites, which answer nothing yet.
    QFile::remove(res.filePath("assets/icons/coin.svg"));
    UiKit::reload_icons();
    // Both caches have to be dropped: one holds the icon "coin", the other the answer already
    // found for "coins".
    ItemIcon::reload();
    EXPECT_FALSE(ItemIcon::has_real("coins"));
    EXPECT_TRUE(ItemIcon::sprite_id_for("workbench").isEmpty());
}

TEST_F(IconTest, NewGameDataSearchesAgain) {
    EXPECT_FALSE(ItemIcon::has_real("plank"));
    add_item("plank");
    EXPECT_FALSE(ItemIcon::has_real("plank"));  // the negative answer is kept
    // The copy has the same contents, so it is the exchange of the data object that empties the
    // cache, not a difference in the data.
    game()->defs = std::make_shared<const Defs>(*game()->defs);
    EXPECT_TRUE(ItemIcon::has_real("plank"));
}

TEST_F(IconTest, PicturesKeepTheirAspectAndTheEmptyIdIsAGreyTile) {
    add_item("wide", QSize(200, 100));
    const QImage wide = draw(ItemIcon::make("wide", 48), 48);
    // 200 x 100 fitted into 48 x 48 becomes 48 x 24, covering rows 12 to 36. Row 6 is therefore
    // clear, while column 1 in the middle row is already picture.
    EXPECT_EQ(wide.pixelColor(24, 6).alpha(), 0);
    EXPECT_TRUE(near(wide.pixelColor(24, 24), QColor(200, 40, 40)));
    EXPECT_TRUE(near(wide.pixelColor(1, 24), QColor(200, 40, 40)));

    EXPECT_FALSE(ItemIcon::has_real(""));
    const QImage empty = draw(ItemIcon::make("", 48), 48);
    EXPECT_TRUE(near(empty.pixelColor(24, 24), QColor(0x9E, 0x9E, 0x9E)))
        << empty.pixelColor(24, 24).name();
    // The tile has rounded corners, so its outermost pixel is clear.
    EXPECT_EQ(empty.pixelColor(0, 0).alpha(), 0);
}

TEST_F(IconTest, TileLettersAndColours) {
    // Two words give their initials, one word its first two letters with the second in lower case,
    // and spaces around the words do not count.
    const std::pair<const char*, const char*> letters[] = {
        {"Iron Ore", "IO"}, {"cedar x", "CX"}, {"cedar", "Ce"},          {"дерево", "Де"},
        {"x", "X"},         {"", ""},          {"  spaced  out ", "SO"},
    };
    for (const auto& [name, want] : letters)
        EXPECT_EQ(ItemIcon::letters_for(QString::fromUtf8(name)), QString::fromUtf8(want)) << name;
    // The id taken as a single word would give "Ir".
    EXPECT_EQ(ItemIcon::letters_for("iron_ore"), "IO");  // from the display name

    // The lightening comes from a stable hash: the same value in every process.
    EXPECT_EQ(kit::stable_hash("plank"), 3469411195u);
    // The hash modulo 100 picks the step: 3469411195 ends in 95, so the base colour is lightened
    // by 0.95 * 0.08 = 0.076. Items of one base colour thus differ slightly, by less than 0.08.
    EXPECT_EQ(ItemIcon::color_for("plank"), Pal::lightened(Color::rgb(0x8A7A63), 0.95 * 0.08));
    EXPECT_EQ(ItemIcon::color_for("bread"), Pal::lightened(Color::rgb(0xE08A3C), 0.41 * 0.08));
    EXPECT_EQ(
        ItemIcon::color_for("shovel"),
        Pal::lightened(Color::rgb(0x3F9AA3), (kit::stable_hash("shovel") % 100) / 100.0 * 0.08));
    // From here on the colours are exact, with no lightening by the hash. An unknown id ends at
    // the same grey as the empty one.
    EXPECT_EQ(ItemIcon::color_for("workbench"), Color::rgb(0xD9822B));
    EXPECT_EQ(ItemIcon::color_for("pantry"), Color::rgb(0x8D6E63));
    EXPECT_EQ(ItemIcon::color_for("farm_plot"), Color::rgb(0x4F9BB0));
    EXPECT_EQ(ItemIcon::color_for("tree"), Color::rgb(0x6A9A4A));
    EXPECT_EQ(ItemIcon::color_for("unknown_x"), Color::rgb(0x9E9E9E));
}
