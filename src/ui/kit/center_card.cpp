/*
 * Shows content on a card in the middle of the screen over a dimming layer, with a title ribbon,
 * an optional picture at the top and optional confetti. open() borrows the content, builds the
 * children and adds the whole to its host; the first entry into the tree runs the pop in. The
 * picture sits outside the card, so _place_hero() keeps copying the card's place, scale and alpha
 * to it. close() fades everything out and ends in _finish(), which returns the content, emits
 * closed and queues deletion.
 */
#include "ui/kit/center_card.hpp"

#include <cmath>

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/fx.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu {

CenterCard* CenterCard::open(Node* host, Control* content, const QString& title,
                             const QString& tone, const QString& hero_icon, bool confetti) {
    if (!host) return nullptr;
    // Asked before the content is detached, because the search climbs its ancestors.
    Node* owner = content ? content_owner(content, host) : host;
    // A host still holding the content keeps running without it.
    if (content) {
        if (Node* p = content->parent()) p->remove_child(content);
    }
    auto* card = new CenterCard(content, title, tone, hero_icon, confetti);
    card->_owner = owner;
    // The children must exist before add_child(), since _enter_tree() sizes and animates them.
    card->_build();
    host->add_child(card);
    return card;
}

CenterCard::CenterCard(Control* c, const QString& title, const QString& tone_word,
                       const QString& hero_icon, bool confetti)
    : Control("CenterCard"),
      content(c),
      tone(tone_word),
      hero(hero_icon),
      celebrate(confetti),
      _title(title) {
    set_anchors_preset(LayoutPreset::FullRect);
    mouse_filter = MouseFilter::Ignore;
    set_theme(UiKit::theme());
}

void CenterCard::_build() {
    _dim = new ColorRect(Color(0.06f, 0.04f, 0.02f), "Dim");
    _dim->set_anchors_preset(LayoutPreset::FullRect);
    _dim->mouse_filter = MouseFilter::Stop;
    _dim->set_alpha(0);
    connect(_dim, &Control::gui_input, this, [this](InputEvent& ev) {
        if (_closing || !dismissable || ev.type != InputEvent::Type::Touch || ev.pressed ||
            ev.canceled || !tree()) {
            return;
        }
        // Checked on release, so a finger that slid from the dim layer onto the card closes
        // nothing.
        if (tree()->root()->gui_control_at(ev.position) == _dim) close();
    });
    add_child(_dim);

    auto* center = new CenterContainer("Center");
    center->set_anchors_preset(LayoutPreset::FullRect);
    center->mouse_filter = MouseFilter::Ignore;
    add_child(center);
    _card = new PanelContainer("Card");
    _card->set_theme_type_variation("DialogCardPanel");
    _card->mouse_filter = MouseFilter::Stop;
    // Scaling works from the pivot, which has to follow the size to stay in the card's middle as
    // the content grows or shrinks.
    connect(_card, &Control::resized, this, [this] {
        _card->set_pivot_offset(QPointF(_card->size().width() / 2, _card->size().height() / 2));
        _place_hero();
    });
    center->add_child(_card);
    _column = new VBoxContainer("Column");
    _column->add_theme_constant_override("separation", 12);
    _card->add_child(_column);
    // Room inside the card for the lower part of the picture, which overlaps its top edge.
    if (!hero.isEmpty()) _column->add_child(UiKit::vspacer(34));

    _ribbon = new PanelContainer("Ribbon");
    auto box = std::make_shared<StyleBoxFlat>();
    box->bg_color = Pal::face(tone);
    box->set_corner_radius_all(18);
    box->border_width[SIDE_BOTTOM] = 5;
    box->border_color = Pal::edge(tone);
    box->content_margin[SIDE_LEFT] = box->content_margin[SIDE_RIGHT] = 24;
    box->content_margin[SIDE_TOP] = 6;
    box->content_margin[SIDE_BOTTOM] = 8;
    box->anti_aliasing = true;
    _ribbon->add_theme_stylebox_override("panel", box);
    _ribbon->size_flags_horizontal = SIZE_SHRINK_CENTER;
    _ribbon->mouse_filter = MouseFilter::Ignore;
    _ribbon_label = UiKit::label(_title, "RibbonLabel");
    _ribbon_label->set_horizontal_alignment(HAlign::Center);
    _ribbon->add_child(_ribbon_label);
    _ribbon->set_visible(!_title.isEmpty());
    _column->add_child(_ribbon);

    if (content) {
        content->set_h_size_flags(SIZE_EXPAND_FILL);
        content->show();
        _column->add_child(content);
    }
    if (!hero.isEmpty()) {
        _hero = UiKit::icon(hero, int(HERO_PX));
        _hero->set_name("Hero");
        _hero->set_size(QSizeF(HERO_PX, HERO_PX));
        // Added to this control after the card's container, so the picture draws over the card and
        // can stick out above it without taking part in the column's layout.
        add_child(_hero);
    }
    // The notices that came with a card (loot, a flood's end) must not hide its picture.
    Toast::keep_clear(_card);
    if (_hero) Toast::keep_clear(_hero);
}

void CenterCard::set_title(const QString& text) {
    _title = text;
    if (!_ribbon) return;
    _ribbon_label->set_text(text);
    _ribbon->set_visible(!text.isEmpty());
}

void CenterCard::_enter_tree() {
    Control::_enter_tree();
    // After the frame's animations and layout, so the hero matches the card it is drawn with.
    if (_hero) {
        connect(tree(), &SceneTree::frame_prepared, this, &CenterCard::_place_hero,
                Qt::UniqueConnection);
    }
    // The pop in belongs to the first entry only; a card closed before it entered the tree skips
    // it as well.
    if (_popped || _closing) return;
    _popped = true;
    const double screen_w = tree()->root()->visible_size().width();
    // Leaves 64 units of the screen's width free: a screen 400 wide allows a card of at most 336.
    // A height of 0 leaves that side to the content.
    _card->set_custom_minimum_size(QSizeF(std::min(max_width, screen_w - 64), 0));
    _card->set_scale(QPointF(0.6, 0.6));
    _card->set_alpha(0);
    _dim->set_alpha(0);
    Tween* tw = create_tween();
    tw->set_parallel(true);
    tw->tween_property(_dim, "alpha", 0.5, 0.2);
    tw->tween_property(_card, "alpha", 1.0, 0.14);
    tw->tween_property(_card, "scale", QPointF(1, 1), 0.38)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    _anim = tw;
    _place_hero();
    if (celebrate) {
        Haptics::success();
        call_deferred([this] {
            // Where the centring puts the card, whether or not layout has run yet.
            const QSizeF area = parent_anchor_rect().size();
            const QSizeF m = _card->get_combined_minimum_size();
            // An area 800 high and a card 500 high put the top edge at 150, so the confetti starts
            // at y 170.
            const double top = std::floor((area.height() - m.height()) / 2);
            Fx::confetti(this, QPointF(area.width() / 2, top + 20));
        });
    }
}

// The pivot is the card's centre measured from the picture's own top, which lies 62 above the
// card: for a card 400 high that is 62 + 200 = 262. Card and picture thus scale about the same
// point and stay together through the pop and the fade. Does nothing on a card without a picture.
void CenterCard::_place_hero() {
    if (!_hero || !_card) return;
    const QRectF r = _card->rect();
    _hero->set_position(QPointF(r.center().x() - HERO_PX / 2, r.top() - 62));
    _hero->set_pivot_offset(QPointF(HERO_PX / 2, 62 + r.height() / 2));
    _hero->set_scale(_card->scale());
    _hero->set_alpha(_card->alpha());
}

void CenterCard::close() {
    if (_closing) return;
    // Raised before the signal, so a handler that calls close() again returns at once.
    _closing = true;
    kit::shield_input(this);
    emit closing();
    if (_anim) _anim->kill();
    if (!is_inside_tree()) {
        // Outside the tree there is nothing to animate, so the content goes back at once.
        _finish();
        return;
    }
    Tween* tw = create_tween();
    tw->set_parallel(true);
    tw->tween_property(_dim, "alpha", 0.0, 0.16);
    tw->tween_property(_card, "alpha", 0.0, 0.14);
    tw->tween_property(_card, "scale", QPointF(0.85, 0.85), 0.16);
    // Chained behind the parallel tweens, so the content stays on the card until the fade is over.
    tw->chain()->tween_callback([this] { _finish(); });
    _anim = tw;
}

void CenterCard::_finish() {
    if (_finished) return;
    _finished = true;
    if (_anim) _anim->kill();
    // Content that another sheet or card has taken in the meantime has a different parent and must
    // not be pulled out of it. Returning it before the signal lets handlers of closed find it back
    // under its owner.
    if (content && content->parent() == _column) return_content(content, _owner);
    emit closed();
    queue_free();
}

}  // namespace tavu
