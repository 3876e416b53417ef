/*
 * Builds the parts of a speech bubble and works out where the bubble goes, keeping no state
 * between calls. header() and action() fill containers that the caller passes in. place() returns
 * a position along with the tail's offset and side, which are the values draw_tail() takes, and
 * the side also suits pop_in(), so that tail and growth both point at the anchor.
 */
#include "ui/kit/bubble_menu.hpp"

#include <algorithm>

#include "engine/tween.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu {

Label* BubbleMenu::header(Container* box, const QString& title, const QString& status,
                          const Color& status_col) {
    Label* t = UiKit::label(title, "CardTitleLabel");
    t->set_name("Title");
    t->set_horizontal_alignment(HAlign::Center);
    box->add_child(t);
    Label* s = UiKit::label(status, "SmallLabel", status_col);
    s->set_name("Status");
    s->set_horizontal_alignment(HAlign::Center);
    s->set_visible(!status.isEmpty());
    box->add_child(s);
    return s;
}

HBoxContainer* BubbleMenu::actions_row() {
    auto* row = new HBoxContainer("Actions");
    row->alignment = BoxContainer::Alignment::Center;
    row->add_theme_constant_override("separation", 14);
    row->mouse_filter = MouseFilter::Ignore;
    return row;
}

RoundButton* BubbleMenu::action(Container* row, const QString& icon_name, const QString& caption,
                                const QString& tone, const std::vector<Control*>& chips, int px) {
    auto* tile = new VBoxContainer("Tile");
    tile->add_theme_constant_override("separation", 2);
    tile->alignment = BoxContainer::Alignment::Begin;
    tile->mouse_filter = MouseFilter::Ignore;
    RoundButton* b = UiKit::round_button(icon_name, caption, px, tone);
    b->size_flags_horizontal = SIZE_SHRINK_CENTER;
    b->size_flags_vertical = SIZE_SHRINK_BEGIN;
    tile->add_child(b);
    if (!chips.empty()) {
        auto* under = new HBoxContainer("Chips");
        under->alignment = BoxContainer::Alignment::Center;
        under->add_theme_constant_override("separation", 4);
        under->mouse_filter = MouseFilter::Ignore;
        for (Control* c : chips) {
            // Null entries are skipped, so a caller can leave out a chip without rebuilding its
            // list.
            if (c) under->add_child(c);
        }
        tile->add_child(under);
    }
    row->add_child(tile);
    return b;
}

PanelContainer* BubbleMenu::energy_chip(int64_t cost, int64_t have) {
    // Having exactly the cost counts as enough.
    return UiKit::chip("energy", QString::number(cost), have >= cost ? "ok" : "bad", 24);
}

BubbleMenu::Place BubbleMenu::place(QPointF anchor, QSizeF size, QSizeF screen, double top,
                                    double right_clear) {
    const SafeArea::Margins m = SafeArea::margins();
    Place p;
    // The inner max keeps the bounds in order when the bubble is wider than the room; it then
    // starts at the left margin.
    const double x =
        std::clamp(anchor.x() - size.width() / 2, m.left,
                   std::max(m.left, screen.width() - size.width() - m.right - right_clear));
    // With a height of 120 and a top of 80, an anchor at y 300 gives 300 - 120 - 34 = 146, above
    // it. An anchor at y 200 would give 46, over the limit, so the bubble goes below at 256.
    double y = anchor.y() - size.height() - 34;
    if (y < top) {
        y = anchor.y() + 56;
        p.below = true;
    }
    y = std::clamp(y, top, std::max(top, screen.height() - size.height() - m.bottom));
    p.pos = QPointF(x, y);
    // Measured after clamping, so the tail still points at the anchor when the bubble was pushed
    // sideways: with no margins, an anchor at x 20 and a width of 160 give x 0 and a tail at 20.
    p.tail_x = anchor.x() - x;
    return p;
}

void BubbleMenu::draw_tail(CanvasItem* control, double tail_x, bool below) {
    auto* ctl = qobject_cast<Control*>(control);
    if (!ctl) return;
    const double w = ctl->size().width();
    // Clear of the rounded corners; a bubble narrower than that takes its middle.
    const double x = w >= 68 ? std::clamp(tail_x, 34.0, w - 34) : w / 2;
    // The white rim is 5 wider on each side and 6 longer than the fill, and is drawn first so that
    // its edge shows around it. Both bases start a few units inside the bubble, which leaves no
    // gap at the seam.
    QPointF fill[3], rim[3];
    if (below) {
        fill[0] = {x - 17, 6};
        fill[1] = {x + 17, 6};
        fill[2] = {x, -20};
        rim[0] = {x - 22, 4};
        rim[1] = {x + 22, 4};
        rim[2] = {x, -26};
    } else {
        const double y = ctl->size().height();
        fill[0] = {x - 17, y - 6};
        fill[1] = {x + 17, y - 6};
        fill[2] = {x, y + 20};
        rim[0] = {x - 22, y - 4};
        rim[1] = {x + 22, y - 4};
        rim[2] = {x, y + 26};
    }
    control->draw_colored_polygon(rim, Color::white());
    control->draw_colored_polygon(fill, Pal::PANEL);
}

void BubbleMenu::pop_in(Control* control, bool from_below) {
    if (!control) return;
    const QSizeF s = control->size();
    // The pivot lies on the edge nearest the anchor, the top for a bubble below it and the bottom
    // otherwise, so the bubble grows out of that point. The size is read now, so the control must
    // already have its final one.
    control->set_pivot_offset(QPointF(s.width() / 2, from_below ? 0 : s.height()));
    control->set_scale(QPointF(0.5, 0.5));
    control->set_alpha(0);
    Tween* tw = control->create_tween();
    tw->set_parallel(true);
    tw->tween_property(control, "scale", QPointF(1, 1), 0.28)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    tw->tween_property(control, "alpha", 1.0, 0.12);
}

}  // namespace tavu
