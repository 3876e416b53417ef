/*
 * Resolves an id to a picture and draws it, or draws a coloured letter tile when there is none.
 * set_item_id() asks texture_for(), which tries the picture file, then a UI icon, then the world
 * sprite, and remembers the answer in a cache shared by all icons. That cache depends on the
 * current game data and the plugged-in sprite source, so a change of either empties it. The tile
 * takes its colour from the game data and its letters from the display name.
 */
#include "ui/kit/item_icon.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cmath>

#include "core/defs.hpp"
#include "engine/engine.hpp"
#include "engine/missing_assets.hpp"
#include "services/game.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

struct Pictures {
    // Holds null answers too, so an id without a picture isn't searched for again at each request.
    kit::BoundedCache<TextureRef> cache{UiKit::CACHE_LIMIT};
    // The game data the cached answers were found with; new data searches again.
    const Defs* defs = nullptr;
    // Not owned: whoever sets it must keep it alive, or set null before it goes.
    ItemSprites* sprites = nullptr;
};

Pictures& pictures() {
    static Pictures p;
    // Registers the clean-up once. It lets go of the cached textures when the Qt application
    // object is destroyed, ahead of the static's own destruction.
    static const bool cleaned = [] {
        qAddPostRoutine([] { pictures().cache.clear(); });
        return true;
    }();
    (void)cleaned;
    return p;
}

const QHash<QString, QString>& icon_alias() {
    static const QHash<QString, QString> a = {
        {"coins", "coin"}, {"coin", "coin"}, {"energy", "energy"}, {"xp", "xp"}, {"gem", "gem"}};
    return a;
}

QImage read_picture(const QString& path) {
    QImage img(path);
    // Larger pictures keep their proportions: 200 x 100 becomes 96 x 48. An unreadable file gives
    // a null image of size 0, which passes through for the caller to check.
    if (img.width() > ItemIcon::PICTURE_PX || img.height() > ItemIcon::PICTURE_PX) {
        img = img.scaled(ItemIcon::PICTURE_PX, ItemIcon::PICTURE_PX, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
    }
    return img;
}

TextureRef load_picture(const QString& path) {
    const QImage img = read_picture(path);
    if (img.isNull()) return nullptr;
    // Beside the glyphs and boxes it is drawn with, so they batch.
    return Atlas::shared().add(img, [path] { return read_picture(path); });
}

bool known_to_game_data(const QString& id) {
    const Defs* d = kit::defs();
    if (!d) return false;
    const std::string sid = id.toStdString();
    return d->items.contains(sid) || d->buildings.contains(sid) || d->nodes.contains(sid) ||
           d->crops.contains(sid);
}

// The first code point of a text, upper- or lower-cased as asked.
QString first_char(const QString& s, qsizetype from, bool upper) {
    if (from >= s.size()) return {};
    // A character outside the basic plane takes two UTF-16 units; cutting between them would leave
    // half a character.
    const qsizetype n = (s[from].isHighSurrogate() && from + 1 < s.size()) ? 2 : 1;
    const QString c = s.mid(from, n);
    return upper ? c.toUpper() : c.toLower();
}

}  // namespace

ItemIcon::ItemIcon(const QString& id) : Control("ItemIcon") {
    mouse_filter = MouseFilter::Ignore;
    set_item_id(id);
}

ItemIcon* ItemIcon::make(const QString& id, int size) {
    auto* icon = new ItemIcon(id);
    icon->set_custom_minimum_size(QSizeF(size, size));
    // Keeps a container from stretching the icon beyond its asked size.
    icon->size_flags_horizontal = SIZE_SHRINK_CENTER;
    icon->size_flags_vertical = SIZE_SHRINK_CENTER;
    return icon;
}

void ItemIcon::set_item_id(const QString& id) {
    _item = id;
    _picture = texture_for(id);
    // The placeholder stands in for an id the server sent that the game doesn't know; for one
    // of the game's own things it means a picture is missing.
    if (!_picture && kit::is_safe_name(id) && known_to_game_data(id))
        MissingAssets::picture("assets/items/" + id + ".png");
    queue_redraw();
}

TextureRef ItemIcon::texture_for(const QString& id) {
    // Ids come from the server and peers: an unsafe one has no picture and is never cached.
    if (!kit::is_safe_name(id)) return nullptr;
    Pictures& p = pictures();
    const Defs* d = kit::defs();
    // Compared by address, before the lookup, so an answer found with other game data is not
    // returned.
    if (d != p.defs) {
        p.cache.clear();
        p.defs = d;
    }
    if (const TextureRef* hit = p.cache.find(id)) return *hit;
    TextureRef found;
    const QString file = Engine::res_path("assets/items/" + id + ".png");
    // An existing file settles the search even when it can't be read: the answer is then null,
    // with no try at the alias or the sprite.
    if (QFile::exists(file)) {
        found = load_picture(file);
        if (!found) MissingAssets::picture("assets/items/" + id + ".png");
    } else if (auto a = icon_alias().find(id); a != icon_alias().end() && UiKit::has_icon(*a)) {
        found = UiKit::icon_texture(*a);
    } else if (const QString sprite = sprite_id_for(id); !sprite.isEmpty() && p.sprites) {
        found = p.sprites->sprite_texture(sprite);
    }
    p.cache.put(id, found);
    return found;
}

QString ItemIcon::sprite_id_for(const QString& id) {
    const Defs* d = kit::defs();
    ItemSprites* sprites = pictures().sprites;
    if (!d || !sprites) return {};
    const std::string sid = id.toStdString();
    // Buildings are asked before nodes, as in color_for(), so an id present in both counts as a
    // building.
    if (d->buildings.contains(sid)) return sprites->building_sprite(id);
    if (d->nodes.contains(sid)) return sprites->node_sprite(id);
    return {};
}

Color ItemIcon::color_for(const QString& id) {
    const Defs* d = kit::defs();
    if (!d) return Color::rgb(0x9E9E9E);
    const std::string sid = id.toStdString();
    if (const BuildingRow* b = d->buildings.find(sid)) {
        if (b->category == "production") return Color::rgb(0xD9822B);
        if (b->category == "storage") return Color::rgb(0x8D6E63);
        if (b->category == "decor") return Color::rgb(0xB58FD6);
        return Color::rgb(0x4F9BB0);
    }
    if (d->nodes.contains(sid)) return Color::rgb(0x6A9A4A);
    const ItemRow* item = d->items.find(sid);
    if (!item) return Color::rgb(0x9E9E9E);
    Color c = Color::rgb(0x8A7A63);
    // The class wins over the storage: a tool kept in the pantry gets the tool colour.
    if (item->cls == "tool") {
        c = Color::rgb(0x3F9AA3);
    } else if (item->cls == "map_piece") {
        c = Color::rgb(0xC9A227);
    } else if (item->cls == "talisman") {
        c = Color::rgb(0x8E6BBF);
    } else if (item->cls == "large" || item->cls == "huge") {
        c = Color::rgb(0xC0733A);
    } else if (item->storage == "pantry") {
        c = Color::rgb(0xE08A3C);
    }
    // Shifts items of one class slightly apart, while an id keeps its own shade. A hash ending in
    // 50 lightens by 0.04; the most is 0.0792. Buildings and nodes returned earlier with fixed
    // colours.
    return Pal::lightened(c, double(kit::stable_hash(id) % 100) / 100.0 * 0.08);
}

QString ItemIcon::letters_for(const QString& id) {
    const QString name = UiText::name_of(id);
    const QStringList words = name.split(' ', Qt::SkipEmptyParts);
    // Two words or more give two capitals, "Copper Ore" becoming "CO"; a single word gives "Wo"
    // for "wood". A one-character name gives just that character, and an empty one nothing.
    if (words.size() >= 2) return first_char(words[0], 0, true) + first_char(words[1], 0, true);
    const QString first = first_char(name, 0, true);
    if (first.isEmpty()) return {};
    qsizetype at = 0;
    at += (name[0].isHighSurrogate() && name.size() > 1) ? 2 : 1;
    return first + first_char(name, at, false);
}

// Empties the cache only: an icon already made keeps its picture until its id is set again.
void ItemIcon::reload() {
    pictures().cache.clear();
}

size_t ItemIcon::cache_size() {
    return pictures().cache.size();
}

void ItemIcon::set_sprites(ItemSprites* sprites) {
    pictures().sprites = sprites;
    // Needed because null answers for buildings and nodes may have been cached before the sprites
    // arrived.
    reload();
}

void ItemIcon::_draw() {
    const double w = size().width(), h = size().height();
    if (w <= 0 || h <= 0) return;
    if (_picture && _picture->width() > 0 && _picture->height() > 0) {
        // The smaller ratio fits the whole picture, and the rest is split evenly: 96 x 48 in a 48
        // px square is drawn 48 x 24, 12 px down.
        const double k = std::min(w / _picture->width(), h / _picture->height());
        const QSizeF d(_picture->width() * k, _picture->height() * k);
        draw_texture_rect(_picture, QRectF(QPointF((w - d.width()) / 2, (h - d.height()) / 2), d));
        return;
    }
    const QRectF tile = local_rect().adjusted(2, 2, -2, -2);
    if (tile.width() <= 0 || tile.height() <= 0) return;
    const Color c = color_for(_item);
    StyleBoxFlat box;
    box.bg_color = c;
    box.set_corner_radius_all(std::floor(0.3 * std::min(w, h)));
    box.border_color = Pal::darkened(c, 0.35);
    box.border_width[SIDE_LEFT] = box.border_width[SIDE_TOP] = box.border_width[SIDE_RIGHT] = 2;
    // The thicker lower border gives the tile some depth: 3 px at a height of 48, 8 px at 100.
    box.border_width[SIDE_BOTTOM] = std::max(3.0, std::floor(0.08 * h));
    box.anti_aliasing = true;
    draw_style_box(box, tile);
    const QString letters = letters_for(_item);
    const double fs = std::floor(0.38 * h);
    if (letters.isEmpty() || fs < 1) return;
    const ThemeRef theme = UiKit::theme();
    const FontRef font =
        theme && theme->default_font ? theme->default_font : get_theme_font("font");
    const double x = (w - font->string_width(letters, fs)) / 2;
    // Centres the span from ascent to descent, then lifts it by 1 px: at height 48 with ascent 14
    // and descent 4, the baseline is (48 + 10) / 2 - 1 = 28.
    const double base = (h + font->ascent(fs) - font->descent(fs)) / 2 - 1;
    draw_string(*font, QPointF(x, base), letters, fs, Color::white(), 4, Pal::darkened(c, 0.45));
}

}  // namespace tavu
