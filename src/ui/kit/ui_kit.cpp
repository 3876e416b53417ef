/*
 * Builds the small ready-made controls that screens are put together from, and supplies the icons
 * and the theme they are drawn with. Larger pieces are made of smaller ones: a cost row holds cost
 * chips, and a chip holds a label and a picture. Icon lookups pass through found_icon and a
 * bounded cache, and a drawn disc stands in for a picture that cannot be found. The theme is
 * loaded on first use and kept in one static slot until reset_theme. Owned counts are read from
 * the island when a control is built, so a cost row must be built again to show later changes.
 */
#include "ui/kit/ui_kit.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

#include "core/defs.hpp"
#include "core/sim.hpp"
#include "engine/engine.hpp"
#include "engine/missing_assets.hpp"
#include "engine/tween.hpp"
#include "services/game.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/theme_builder.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

namespace {

// Under a key no icon name can have.
const QString PLAY_KEY = QStringLiteral("\x01play");

// The second static's initialiser runs once, so the clean-up is registered once however often the
// cache is asked for. The routine calls icon_cache() again only at shutdown, when both statics are
// already set.
kit::BoundedCache<TextureRef>& icon_cache() {
    static kit::BoundedCache<TextureRef> c(UiKit::CACHE_LIMIT);
    static const bool cleaned = [] {
        // The cache holds images: empty it while the application still stands.
        qAddPostRoutine([] { icon_cache().clear(); });
        return true;
    }();
    (void)cleaned;
    return c;
}

namespace {
// Returns a null image when the file is not a valid SVG; load_icon turns that into a null texture.
QImage render_icon(const QString& path) {
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    const int px = UiKit::ICON_PX;
    QSizeF view = svg.viewBoxF().size();
    // A drawing without a view box falls back to its default size, then to a square. The size is a
    // divisor just below, so it must not be empty.
    if (view.isEmpty()) view = QSizeF(svg.defaultSize());
    if (view.isEmpty()) view = QSizeF(px, px);
    // The smaller ratio keeps the whole drawing inside the square. A 200 by 100 view fills the
    // full width and half the height, and is centred with a quarter of the square free above and
    // below.
    const double k = std::min(px / view.width(), px / view.height());
    const QSizeF fit = view * k;
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&p, QRectF(QPointF((px - fit.width()) / 2, (px - fit.height()) / 2), fit));
    p.end();
    return img;
}
}  // namespace

// The name goes into the path as it is, so the caller must have checked it first, as found_icon
// does. Null means that there is no file or that it cannot be drawn.
TextureRef load_icon(const QString& name) {
    const QString path = Engine::res_path("assets/icons/" + name + ".svg");
    if (!QFile::exists(path)) return nullptr;
    const QImage img = render_icon(path);
    if (img.isNull()) return nullptr;
    // In the shared page of glyphs and boxes, so a control's icon, face and text batch; drawn
    // again from the file when the page must show it again.
    return Atlas::shared().add(img, [path] { return render_icon(path); });
}

// Draws a disc with a darker rim. The centre is 31.5 because pixel indexes run from 0 to 63. The
// radius is 28.16, so pixels further out than 22.16 take the rim colour, and alpha falls from 1 to
// 0 over the last pixel: at distance 27.66 it is 0.5.
QImage placeholder_image() {
    QImage img(64, 64, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    const double r = 0.44 * 64;
    const QColor ring(0xB9, 0xA6, 0x8A), fill(0xEF, 0xE3, 0xCF);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const double d = std::hypot(x - 31.5, y - 31.5);
            const double a = std::clamp(r - d, 0.0, 1.0);
            if (a <= 0) continue;
            QColor c = d > r - 6 ? ring : fill;
            c.setAlphaF(float(a));
            img.setPixelColor(x, y, c);
        }
    }
    return img;
}

// Each side() is a cross product whose sign tells on which side of an edge the point lies. The
// point is outside only when both signs occur, so the corners may run either way round, and a
// point on an edge counts as inside.
bool in_triangle(double px, double py, const QPointF& a, const QPointF& b, const QPointF& c) {
    auto side = [&](const QPointF& p, const QPointF& q) {
        return (q.x() - p.x()) * (py - p.y()) - (q.y() - p.y()) * (px - p.x());
    };
    const double d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
    const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Draws a white triangle with a dark rim, smoothed by testing 16 points in each pixel. The rim
// triangle contains the fill triangle, so the fill is tested first and the rim gets only what is
// left.
QImage play_image() {
    QImage img(36, 36, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    const QPointF f[3] = {{8, 5}, {31, 18}, {8, 31}};
    const QPointF r[3] = {{5.5, 2}, {34.5, 18}, {5.5, 34}};
    const Color ink(0.23f, 0.16f, 0.10f);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 36; ++x) {
            int fill = 0, rim = 0;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    // Sample points sit in the middle of a 4 by 4 grid, at 0.125, 0.375, 0.625 and
                    // 0.875 of the pixel.
                    const double sx = x + (i + 0.5) / 4, sy = y + (j + 0.5) / 4;
                    if (in_triangle(sx, sy, f[0], f[1], f[2])) {
                        ++fill;
                    } else if (in_triangle(sx, sy, r[0], r[1], r[2])) {
                        ++rim;
                    }
                }
            }
            // Skips pixels no sample hit; this also keeps the division below from being by zero.
            if (fill + rim == 0) continue;
            const Color c = Pal::mixed(Color::white(), ink, double(rim) / (fill + rim));
            // Rim samples weigh 0.55, so the rim is partly see-through. With 8 fill and 8 rim
            // samples the colour is an even mix and alpha is (8 + 4.4) / 16 = 0.775.
            img.setPixelColor(x, y, QColor::fromRgbF(c.r, c.g, c.b, float(fill + 0.55 * rim) / 16));
        }
    }
    return img;
}

// What theme() remembers between calls: the loaded theme, the empty one given out while loading
// fails, the time of the last try in milliseconds (-1 for no try yet), and whether the failure has
// been logged.
struct ThemeSlot {
    ThemeRef theme;
    ThemeRef empty;
    std::int64_t last_try = -1;
    bool logged = false;
};

ThemeSlot& theme_slot() {
    static ThemeSlot s;
    return s;
}

}  // namespace

Label* UiKit::label(const QString& text, const QString& variation, const Color& color) {
    auto* l = new Label(text);
    if (!variation.isEmpty()) l->set_theme_type_variation(variation);
    // A colour with zero alpha means no override, so the label keeps the colour its theme gives
    // it.
    if (color.a > 0) l->add_theme_color_override("font_color", color);
    return l;
}

Label* UiKit::wrap_label(const QString& text, const QString& variation, const Color& color) {
    Label* l = label(text, variation, color);
    l->set_autowrap(true);
    l->set_h_size_flags(SIZE_EXPAND_FILL);
    return l;
}

Control* UiKit::spacer() {
    auto* c = new Control("Spacer");
    c->mouse_filter = MouseFilter::Ignore;
    c->set_h_size_flags(SIZE_EXPAND_FILL);
    return c;
}

// A height of zero or less makes a spacer that takes up the free room; a positive one gives a
// fixed minimum height.
Control* UiKit::vspacer(double height) {
    auto* c = new Control("VSpacer");
    c->mouse_filter = MouseFilter::Ignore;
    if (height <= 0) {
        c->set_v_size_flags(SIZE_EXPAND_FILL);
    } else {
        c->set_custom_minimum_size(QSizeF(0, height));
    }
    return c;
}

PanelContainer* UiKit::card() {
    auto* c = new PanelContainer("Card");
    c->set_theme_type_variation("CardPanel");
    return c;
}

ProgressBar* UiKit::bar(const QString& variation, double value, double maximum, double min_height) {
    auto* b = new ProgressBar("Bar");
    if (!variation.isEmpty()) b->set_theme_type_variation(variation);
    b->show_percentage = false;
    // Keeps the range from being empty when the maximum is 0. Any maximum below 1 is raised as
    // well, so a value of 0.25 out of 0.5 is shown against 1.
    b->set_max(std::max(maximum, 1.0));
    b->set_value(value);
    b->set_custom_minimum_size(QSizeF(0, min_height));
    b->set_h_size_flags(SIZE_EXPAND_FILL);
    b->mouse_filter = MouseFilter::Ignore;
    return b;
}

// The layout is relied on elsewhere: cost_chip and add_reward_chips put their picture into child
// 0, the row, and cost_row finds the label by the name "Text". A tone other than "dark", "ok" or
// "bad", such as "light", gets the plain panel.
PanelContainer* UiKit::chip(const QString& icon_name, const QString& text, const QString& tone,
                            int icon_size) {
    auto* panel = new PanelContainer("Chip");
    panel->set_theme_type_variation(tone == "dark"  ? "ChipDarkPanel"
                                    : tone == "ok"  ? "ChipOkPanel"
                                    : tone == "bad" ? "ChipBadPanel"
                                                    : "ChipPanel");
    panel->mouse_filter = MouseFilter::Ignore;
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 4);
    row->mouse_filter = MouseFilter::Ignore;
    panel->add_child(row);
    if (!icon_name.isEmpty()) {
        // An icon file is preferred; a name without one is taken as an item and drawn by ItemIcon.
        row->add_child(has_icon(icon_name) ? static_cast<Control*>(icon(icon_name, icon_size))
                                           : ItemIcon::make(icon_name, icon_size));
    }
    const Color colour = tone == "ok" ? GREEN : tone == "bad" ? RED : Color::transparent();
    Label* l = label(text, tone == "dark" ? "ChipLightLabel" : "ChipLabel", colour);
    l->set_name("Text");
    l->set_vertical_alignment(VAlign::Center);
    row->add_child(l);
    return panel;
}

// Without an island the owned count is 0. Owning 3 of 5 gives "3/5" in the bad tone, or "! 3/5"
// when cb_marks is on, so the state can be read without colour. With show_owned off, only the need
// is shown, in the plain tone.
PanelContainer* UiKit::cost_chip(const QString& id, int64_t need, bool show_owned, int icon_size) {
    const IslandState* s = kit::island();
    const int64_t have = s ? Sim::count(*s, id.toStdString()) : 0;
    const bool ok = have >= need;
    QString text = show_owned ? QString("%1/%2").arg(have).arg(need) : QString::number(need);
    if (show_owned) {
        UserPrefs::ensure_loaded();
        if (UserPrefs::cb_marks) text.prepend(ok ? "+ " : "! ");
    }
    PanelContainer* c = chip({}, text, show_owned ? (ok ? "ok" : "bad") : "light", icon_size);
    // The chip is made without an icon so that the item's picture can go in here, at index 0,
    // ahead of the text.
    c->child(0)->add_child(ItemIcon::make(id, icon_size), 0);
    c->tooltip_text = UiText::name_of(id);
    return c;
}

FlowContainer* UiKit::cost_row(const Json& cost, bool show_owned, int icon_size, bool with_names) {
    auto* row = new FlowContainer("CostRow");
    row->add_theme_constant_override("h_separation", 8);
    row->add_theme_constant_override("v_separation", 6);
    row->set_h_size_flags(SIZE_EXPAND_FILL);
    row->mouse_filter = MouseFilter::Ignore;
    // A cost that is not an object gives an empty row, not null, so callers can add the result
    // without a check.
    if (!cost.is_object()) return row;
    for (const auto& [key, n] : cost.items()) {
        const QString id = QString::fromStdString(key);
        PanelContainer* c = cost_chip(id, to_int(n), show_owned, icon_size);
        if (with_names) {
            auto* text = c->find_child_of<Label>("Text");
            // The name goes in front of the finished text, so any mark stays next to the count, as
            // in the name followed by "! 3/5".
            text->set_text(UiText::name_of(id) + " " + text->text());
        }
        row->add_child(c);
    }
    return row;
}

FlowContainer* UiKit::cost_row(const Amounts& cost, bool show_owned, int icon_size,
                               bool with_names) {
    // Converted to the same Json form, so both overloads build their chips in one place.
    return cost_row(kit::to_dict(cost), show_owned, icon_size, with_names);
}

namespace {

// The reward chips of a row: "+" and the count after the reward's icon.
void add_reward_chips(Container* row, const Json& rewards, int icon_size) {
    // Anything but an object adds no chips and leaves the row empty.
    if (!rewards.is_object()) return;
    for (const auto& [key, n] : rewards.items()) {
        const QString id = QString::fromStdString(key);
        PanelContainer* c = UiKit::chip({}, "+" + QString::number(to_int(n)), "light", icon_size);
        Control* pic = (id == "xp" || id == "energy")
                           ? static_cast<Control*>(UiKit::icon(id, icon_size))
                           : ItemIcon::make(id, icon_size);
        // The ids "xp" and "energy" use icon files and the others go through ItemIcon. Index 0
        // puts the picture before the count.
        c->child(0)->add_child(pic, 0);
        row->add_child(c);
    }
}

}  // namespace

FlowContainer* UiKit::reward_row(const Json& rewards, int icon_size) {
    auto* row = new FlowContainer("RewardRow");
    row->add_theme_constant_override("h_separation", 10);
    row->add_theme_constant_override("v_separation", 6);
    row->set_h_size_flags(SIZE_EXPAND_FILL);
    row->mouse_filter = MouseFilter::Ignore;
    add_reward_chips(row, rewards, icon_size);
    return row;
}

// Takes the same chips as reward_row, but in one centred line that does not wrap.
HBoxContainer* UiKit::reward_hbox(const Json& rewards, int icon_size) {
    auto* row = new HBoxContainer("RewardRow");
    row->add_theme_constant_override("separation", 10);
    row->alignment = BoxContainer::Alignment::Center;
    row->mouse_filter = MouseFilter::Ignore;
    add_reward_chips(row, rewards, icon_size);
    return row;
}

// Each option is a key, a caption and, if wanted, an icon name. on_pick gets the key of the
// pressed tab and may be empty.
PanelContainer* UiKit::segmented(const QList<QStringList>& options, const QString& current,
                                 std::function<void(const QString&)> on_pick) {
    auto* panel = new PanelContainer("Segmented");
    panel->set_theme_type_variation("SegmentPanel");
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 4);
    panel->add_child(row);
    auto group = std::make_shared<ButtonGroup>();
    // Held by shared pointer, so all the tabs call the same function object and it lives as long
    // as their handlers.
    auto pick = std::make_shared<std::function<void(const QString&)>>(std::move(on_pick));
    for (const QStringList& o : options) {
        // An option without both key and caption is left out.
        if (o.size() < 2) continue;
        const QString key = o[0];
        auto* b = new Button(o[1], "Tab_" + key);
        b->set_theme_type_variation("TabButton");
        b->toggle_mode = true;
        b->set_button_group(group);
        // Set without the signal, so building the row does not call on_pick. When current matches
        // no key, no tab starts pressed.
        b->set_pressed_no_signal(key == current);
        b->focus_mode = FocusMode::None;
        b->set_custom_minimum_size(QSizeF(150, 56));
        b->set_h_size_flags(SIZE_EXPAND_FILL);
        if (o.size() > 2 && !o[2].isEmpty()) {
            b->set_icon(icon_texture(o[2]));
            b->add_theme_constant_override("icon_max_width", 32);
        }
        QObject::connect(b, &Button::pressed, b, [pick, key] {
            if (*pick) (*pick)(key);
        });
        press_fx(b);
        row->add_child(b);
    }
    return panel;
}

TextureRect* UiKit::icon(const QString& name, int size) {
    auto* r = new TextureRect("Icon");
    r->set_texture(icon_texture(name));
    // The texture's own size is ignored, so the minimum size set below decides how large the icon
    // is.
    r->expand_mode = TextureRect::ExpandMode::IgnoreSize;
    r->stretch_mode = TextureRect::Stretch::KeepAspectCentered;
    r->texture_filter = TextureFilter::Linear;
    r->set_custom_minimum_size(QSizeF(size, size));
    r->size_flags_horizontal = SIZE_SHRINK_CENTER;
    r->size_flags_vertical = SIZE_SHRINK_CENTER;
    r->mouse_filter = MouseFilter::Ignore;
    return r;
}

Button* UiKit::chunky_button(const QString& text, const QString& tone, const QString& icon_name) {
    auto* b = new Button(text);
    // An unknown tone falls back to the primary look. A tone mapped to BUTTON_KIND needs no
    // variation, so the name is cleared and the button keeps its basic type.
    QString v = TONE_VARIATION.value(tone, "PrimaryButton");
    if (v == QLatin1String(Pal::BUTTON_KIND)) v.clear();
    if (!v.isEmpty()) b->set_theme_type_variation(v);
    b->set_custom_minimum_size(QSizeF(0, 64));
    b->focus_mode = FocusMode::None;
    if (!icon_name.isEmpty()) b->set_icon(icon_texture(icon_name));
    press_fx(b);
    return b;
}

Button* UiKit::button(const QString& text, const QString& variation, const QSizeF& min_size) {
    auto* b = new Button(text);
    if (!variation.isEmpty()) b->set_theme_type_variation(variation);
    b->set_custom_minimum_size(min_size);
    b->focus_mode = FocusMode::None;
    press_fx(b);
    return b;
}

// Does nothing for null or for a control that is not a button. The property marks a button already
// set up; a second call would connect the handlers again and give two vibrations for each press.
void UiKit::press_fx(Control* control) {
    auto* b = qobject_cast<Button*>(control);
    if (!b || b->property("tavu_press_fx").toBool()) return;
    b->setProperty("tavu_press_fx", true);
    // One press animation at most: a new press or release replaces the running one.
    auto running = std::make_shared<QPointer<Tween>>();
    auto animate = [b, running](double to, double seconds, Trans trans) {
        // Worked out at each press and release, because the button's size can change after this
        // set-up.
        b->set_pivot_offset(QPointF(b->size().width() / 2, b->size().height() / 2));
        // Two tweens on the same scale would work against each other when a release follows a
        // press quickly.
        if (*running) (*running)->kill();
        Tween* tw = b->create_tween();
        tw->tween_property(b, "scale", QPointF(to, to), seconds)
            .set_trans(trans)
            .set_ease(Ease::Out);
        *running = tw;
    };
    QObject::connect(b, &Button::button_down, b, [animate] {
        Haptics::tap();
        animate(0.92, 0.07, Trans::Quad);
    });
    QObject::connect(b, &Button::button_up, b, [animate] { animate(1.0, 0.32, Trans::Elastic); });
}

// Rounds to the nearest pixel: with a scale of 1.25, a base of 18 would give 22.5 and so 23.
int UiKit::text_px(int base) {
    UserPrefs::ensure_loaded();
    const double k = UserPrefs::text_large ? UserPrefs::TEXT_SCALE_LARGE : 1.0;
    return static_cast<int>(std::lround(base * k));
}

// Lists the owned count for each key of the cost, in the cost's own order: 3 of the first and none
// of the second gives {3, 0}. The needed amounts are not part of it, so two results can be
// compared only for the same cost. Without an island each count is 0.
std::vector<int64_t> UiKit::counts_sig(const Json& cost) {
    std::vector<int64_t> out;
    if (!cost.is_object()) return out;
    const IslandState* s = kit::island();
    for (const auto& [key, n] : cost.items()) {
        (void)n;
        out.push_back(s ? Sim::count(*s, key) : 0);
    }
    return out;
}

std::vector<int64_t> UiKit::counts_sig(const Amounts& cost) {
    return counts_sig(kit::to_dict(cost));
}

// Adds the notice, the cost and the button straight to the box. Whether the button is enabled is
// decided once, here, so the box must be filled again after the stock changes.
void UiKit::add_repair(Container* box, int64_t uid, std::function<void()> done) {
    const Defs* d = kit::defs();
    const Amounts cost = d ? d->balance.storm.repair_cost : Amounts{};
    box->add_child(wrap_label(UiText::t("repair.info"), {}, RED));
    box->add_child(cost_row(cost));
    Button* b = chunky_button(UiText::t("repair.button"), "primary", "build");
    const IslandState* s = kit::island();
    b->set_disabled(!s || !Sim::has_all(*s, cost));
    QObject::connect(b, &Button::pressed, b, [uid, done = std::move(done)] {
        // The game and the building's cell are looked up when the button is pressed, not when it
        // is built, as either may have changed by then. done runs only when the action succeeds.
        Game* g = kit::game();
        if (!g) return;
        Json action = Json::object();
        action["t"] = "repair";
        action["uid"] = uid;
        const ActionResult r = g->act_at(g->building_cell(uid), action);
        if (r.ok && done) done();
    });
    box->add_child(b);
}

RoundButton* UiKit::round_button(const QString& icon_name, const QString& caption, int px,
                                 const QString& tone) {
    auto* b = new RoundButton();
    b->setup(icon_name, caption, px, tone);
    return b;
}

RoundButton* UiKit::icon_button(const QString& icon_name, const QString& tone, int px) {
    return round_button(icon_name, {}, px, tone);
}

ResourcePill* UiKit::pill(const QString& icon_name, const QString& text, bool plus) {
    auto* p = new ResourcePill();
    p->setup(icon_name, text, plus);
    return p;
}

// A target that already has a badge gets the new text on it, so repeated calls do not stack
// badges. Returns null for a null target.
Badge* UiKit::badge(Control* target, const QString& text) {
    if (!target) return nullptr;
    auto* b = target->find_child_of<Badge>("Badge", false);
    if (!b) {
        b = new Badge();
        // The lookup above goes by this name; without it the next call would add a second badge.
        b->set_name("Badge");
        target->add_child(b);
    }
    b->set_text(text);
    return b;
}

// Drawn on first use and then shared by all callers.
TextureRef UiKit::placeholder_texture() {
    static const TextureRef t = Texture::from_image(placeholder_image());
    return t;
}

TextureRef UiKit::icon_texture(const QString& name) {
    if (TextureRef t = found_icon(name)) return t;
    // An unsafe name is refused, not missing.
    if (kit::is_safe_name(name)) MissingAssets::picture("assets/icons/" + name + ".svg");
    return placeholder_texture();
}

TextureRef UiKit::found_icon(const QString& name) {
    // Only a safe name reaches the file system or the cache.
    if (!kit::is_safe_name(name)) return nullptr;
    auto& cache = icon_cache();
    // A hit may hold null: names without a usable file are cached too, so the disk is not asked
    // again for them while the entry stays.
    if (const TextureRef* hit = cache.find(name)) return *hit;
    TextureRef t = load_icon(name);
    cache.put(name, t);
    return t;
}

// Loads the icon if needed, so an icon() call right after it finds the texture in the cache.
bool UiKit::has_icon(const QString& name) {
    return found_icon(name) != nullptr;
}

// Tries the icon file first, then the item picture. Unlike icon_texture, it does not itself report
// a missing icon file.
TextureRef UiKit::any_texture(const QString& name) {
    if (TextureRef t = found_icon(name)) return t;
    if (TextureRef t = ItemIcon::texture_for(name)) return t;
    return placeholder_texture();
}

// Shares the bounded cache with the icons, so it is drawn again after reload_icons or once its
// entry has been dropped.
TextureRef UiKit::play_icon() {
    auto& cache = icon_cache();
    if (const TextureRef* hit = cache.find(PLAY_KEY); hit && *hit) return *hit;
    TextureRef t = Texture::from_image(play_image());
    cache.put(PLAY_KEY, t);
    return t;
}

// Forgets the names found missing as well, so a file added since then is picked up at the next
// lookup.
void UiKit::reload_icons() {
    icon_cache().clear();
}

size_t UiKit::icon_cache_size() {
    return icon_cache().size();
}

// Gives the loaded theme, or a shared empty one when loading fails, so callers always get an
// object. A control that was handed the empty theme has to ask again after a later try succeeds.
ThemeRef UiKit::theme() {
    ThemeSlot& s = theme_slot();
    if (s.theme) return s.theme;
    const std::int64_t now = Engine::msec();
    // Failed loads are tried again at most once a second, as many controls may ask in one frame.
    // After a failure at 5000, a call at 5999 gets the empty theme and one at 6000 reads the file
    // again.
    if (s.last_try < 0 || now - s.last_try >= 1000) {
        s.last_try = now;
        if (ThemeRef t = ThemeBuilder::load()) {
            // The fallbacks go in before the theme is stored or made the default, so nobody
            // receives it without them.
            ThemeBuilder::add_runtime_fallbacks(t);
            s.theme = t;
            DefaultTheme::set(t);
            return t;
        }
        if (!s.logged) {
            s.logged = true;
            qWarning("UiKit: cannot load the theme %s", ThemeBuilder::THEME_PATH);
        }
    }
    if (!s.empty) s.empty = std::make_shared<Theme>();
    return s.empty;
}

void UiKit::reset_theme() {
    ThemeSlot& s = theme_slot();
    // The default is cleared only while it is still this theme; one set from elsewhere stays. The
    // fresh slot lets the next theme() call try at once and log a failure again.
    if (s.theme && DefaultTheme::get() == s.theme) DefaultTheme::set(nullptr);
    s = ThemeSlot{};
}

}  // namespace tavu
