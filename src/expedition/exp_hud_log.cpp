/*
 * Builds each log line as a plate holding an optional icon, an optional parrot mark and the text,
 * and lets a tween on the plate fade it in, hold it and free it. The column itself keeps no list:
 * entries() reads the living plates from the children, and both the trimming in add() and lines()
 * work from that. Taps on a plate with a place come out as entry_pressed.
 */
#include "expedition/exp_hud_log.hpp"

#include <QCoreApplication>
#include <QFontDatabase>

#include <algorithm>

#include "engine/style_box.hpp"
#include "engine/tween.hpp"
#include "tutorial/parrot_glyph.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu {

namespace {

const QStringList EMOJI_FAMILIES = {"Apple Color Emoji", "Noto Color Emoji", "Segoe UI Emoji"};

StyleBoxRef plate_box() {
    auto b = std::make_shared<StyleBoxFlat>();
    b->bg_color = Color(0.06f, 0.1f, 0.12f, 0.62f);
    b->set_corner_radius_all(12);
    b->anti_aliasing = true;
    b->content_margin[0] = b->content_margin[2] = 10;
    b->content_margin[1] = b->content_margin[3] = 5;
    return b;
}

}  // namespace

ExpHudLog::ExpHudLog() : VBoxContainer("Log") {
    mouse_filter = MouseFilter::Ignore;
    alignment = Alignment::End;
    add_theme_constant_override("separation", 4);
    set_custom_minimum_size(QSizeF(WIDTH, 0));
}

// Asked of the font database once; a font installed while the program runs is not noticed.
bool ExpHudLog::has_emoji_font() {
    static const bool has = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& f : EMOJI_FAMILIES)
            if (installed.contains(f)) return true;
        return false;
    }();
    return has;
}

// The built font is kept until the theme's default font changes. The weak pointer notices that
// change without keeping the old theme font alive.
FontRef ExpHudLog::font() {
    static FontRef made;
    static std::weak_ptr<Font> from;
    static const bool cleaned = [] {
        // Font metrics must go while the application still stands.
        qAddPostRoutine([] { made.reset(); });
        return true;
    }();
    (void)cleaned;
    const ThemeRef theme = UiKit::theme();
    const FontRef base = theme ? theme->default_font : nullptr;
    if (made && from.lock() == base) return made;
    FontRef f;
    if (base && base->kind() == Font::Kind::File) f = Font::from_file(base->path(), base->weight());
    if (!f) f = Font::system(base ? base->families() : QStringList{}, base ? base->weight() : 700);
    if (base) f->fallbacks = base->fallbacks;
    // Last in the list, so the theme font and its own fallbacks get the first chance at each
    // character.
    f->fallbacks.push_back(Font::system(EMOJI_FAMILIES, 400));
    made = f;
    from = base;
    return made;
}

PanelContainer* ExpHudLog::add(const QString& text, const Color& color, Cell cell,
                               const QString& icon, bool parrot, int max_entries, double life) {
    auto* plate = new PanelContainer("Entry");
    plate->add_theme_stylebox_override("panel", plate_box());
    plate->size_flags_horizontal = SIZE_SHRINK_CENTER;
    // A cell with x at -50 or below stands for no place; y is not looked at.
    const bool tappable = cell.x > -50;
    plate->mouse_filter = tappable ? MouseFilter::Stop : MouseFilter::Ignore;
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 6);
    // The row and the label ignore the pointer so that a touch on the text reaches the plate,
    // where the handler sits.
    row->mouse_filter = MouseFilter::Ignore;
    plate->add_child(row);
    if (!icon.isEmpty() && UiKit::has_icon(icon)) row->add_child(UiKit::icon(icon, 26));
    if (parrot) {
        auto* mark = new ParrotGlyph();
        mark->set_name("Parrot");
        mark->set_custom_minimum_size(QSizeF(22, 26));
        mark->size_flags_vertical = SIZE_SHRINK_CENTER;
        row->add_child(mark);
    }
    Label* l = UiKit::label(text, {}, Pal::mixed(color, CREAM, 0.55));
    l->set_name("Text");
    l->add_theme_font_override("font", font());
    l->add_theme_font_size_override("font_size", UiKit::text_px(18));
    l->set_autowrap(true);
    l->mouse_filter = MouseFilter::Ignore;
    // Short lines stay on one line, at the player's text size and in scripts whose letters
    // are wider than the Latin ones the estimate by length assumes.
    const double k = UiKit::text_px(100) / 100.0;
    const double by_length = k * (10 + 10.5 * static_cast<double>(text.size()));
    const double measured = font()->string_width(text, UiKit::text_px(18)) + 10;
    // The wider of estimate and measurement wins, up to 360: at normal text size 20 letters are
    // estimated at 10 + 210 = 220, while 40 would come to 430 and so wrap at 360.
    l->set_custom_minimum_size(QSizeF(std::min(360.0, std::max(by_length, measured)), 0));
    l->set_h_size_flags(SIZE_EXPAND_FILL);
    l->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(l);
    if (tappable) {
        connect(plate, &Control::gui_input, this, [this, plate, cell](InputEvent& ev) {
            if (ev.type == InputEvent::Type::Touch && ev.pressed) {
                plate->accept_event();
                emit entry_pressed(cell);
            }
        });
    }
    add_child(plate);
    std::vector<PanelContainer*> all = entries();
    // The new plate is already among the children and comes last, so with a limit of at least 1 it
    // survives. Six entries and a limit of 4 drop the two oldest. Removing them first closes the
    // gap at once, as queue_free only deletes later.
    for (size_t i = 0; all.size() - i > static_cast<size_t>(std::max(1, max_entries)); ++i) {
        remove_child(all[i]);
        all[i]->queue_free();
    }
    plate->set_alpha(0);
    Tween* tw = plate->create_tween();
    tw->tween_property(plate, "alpha", 1.0, FADE_IN);
    tw->tween_interval(life);
    tw->tween_property(plate, "alpha", 0.0, FADE_OUT);
    // The guarded pointer turns null if the plate is deleted before its time is up.
    QPointer<PanelContainer> held(plate);
    tw->tween_callback([held] {
        if (held) held->queue_free();
    });
    // The plate frees itself after FADE_IN + life + FADE_OUT, or sooner when trimmed, so a caller
    // must not hold on to the bare pointer.
    return plate;
}

std::vector<PanelContainer*> ExpHudLog::entries() const {
    std::vector<PanelContainer*> out;
    for (Node* n : children()) {
        auto* p = qobject_cast<PanelContainer*>(n);
        // A plate waiting for deletion may still be a child, but no longer counts as an entry.
        if (p && !p->is_queued_for_deletion()) out.push_back(p);
    }
    return out;
}

QStringList ExpHudLog::lines() const {
    QStringList out;
    // Finds the label by the name that add() gives it, so the two have to change together.
    for (PanelContainer* p : entries())
        if (auto* l = p->find_child_of<Label>("Text")) out << l->text();
    return out;
}

}  // namespace tavu
