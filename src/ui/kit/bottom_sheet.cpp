/*
 * Slides a modal sheet up over a dimming layer, hosts a borrowed control in it and hands that
 * control back after sliding out. open() takes the content from its old parent, builds the sheet
 * and adds it to the host; the first entry into the tree starts the slide. Closing passes through
 * _start_closing() and ends in _finish(), which returns the content, emits closed and queues the
 * sheet for deletion. _place() alone positions the panel, from the shown height and the slide
 * offset. A stack shared by the sheets decides which one takes the cancel action.
 */
#include "ui/kit/bottom_sheet.hpp"

#include <algorithm>
#include <cmath>

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_panel.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Sheets in the order they entered the tree; only the stack's top takes the cancel action.
std::vector<Ref<BottomSheet>>& stack() {
    static std::vector<Ref<BottomSheet>> s;
    return s;
}

// Nearest ancestor of the wanted type, searched from the parent up; null for a null node or when
// no ancestor matches.
template <class Host>
Host* host_of(Node* n) {
    for (Node* p = n ? n->parent() : nullptr; p; p = p->parent()) {
        if (auto* h = qobject_cast<Host*>(p)) return h;
    }
    return nullptr;
}

}  // namespace

// Looks past a sheet or card that merely borrows the content, so content moved from a sheet
// straight into a card still goes back to the sheet's owner and not to the sheet's body. Unhosted
// content belongs to its parent, or to the fallback when it has none.
Node* content_owner(Control* content, Node* fallback) {
    if (auto* sheet = host_of<BottomSheet>(content)) return sheet->owner();
    if (auto* card = host_of<CenterCard>(content)) return card->owner();
    return content->parent() ? content->parent() : fallback;
}

// With an owner the content waits hidden beneath it, and the next _build() shows it again; without
// one nobody is left to keep it, so it is queued for deletion.
void return_content(Control* content, Node* owner) {
    if (Node* p = content->parent()) p->remove_child(content);
    if (!owner) {
        content->queue_free();
        return;
    }
    content->hide();
    owner->add_child(content);
}

BottomSheet* BottomSheet::open(Node* host, Control* content, const QString& title,
                               const QString& tone, double frac) {
    if (!host || !content) return nullptr;
    // Worked out while the content still sits in its old host, since the search climbs its
    // ancestors.
    Node* owner = content_owner(content, host);
    // Content still in a sheet sliding out: that sheet finishes now and lets go of it.
    if (auto* old = host_of<BottomSheet>(content)) old->_finish();
    // The parent is read afresh: _finish() may just have put the content under its owner, and
    // other content still sits where it was.
    if (Node* p = content->parent()) p->remove_child(content);
    auto* sheet = new BottomSheet(content, title, tone, frac);
    sheet->_owner = owner;
    // Built before add_child(), because _enter_tree() already measures the panel and sets the dim
    // layer's alpha.
    sheet->_build();
    host->add_child(sheet);
    return sheet;
}

BottomSheet* BottomSheet::open_panel(Node* host, UiPanel* panel, QPointer<BottomSheet>& slot,
                                     QPointer<UiPanel>& shown, QObject* owner) {
    if (BottomSheet* old = slot.data()) {
        // Emptied before close(), which emits closing at once: the old sheet's handler then finds
        // that the slot does not name it and leaves the records alone.
        slot = nullptr;
        old->close();
    }
    // Recorded before open(), which may finish this panel's previous sheet on the spot. That
    // sheet's closed handler then sees the panel shown again and does not close it.
    shown = panel;
    BottomSheet* sheet =
        open(host, panel, panel->title_text(), panel->sheet_tone, panel->sheet_frac);
    slot = sheet;
    QPointer<UiPanel> ref(panel);
    connect(sheet, &BottomSheet::closing, owner, [&slot, &shown, sheet] {
        if (slot != sheet) return;
        slot = nullptr;
        shown = nullptr;
    });
    connect(sheet, &BottomSheet::closed, owner, [&shown, ref] {
        // When panel B replaces A, shown is B by the time A's sheet has slid out, so A closes
        // here. ref is null if the panel was deleted in the meantime.
        if (ref && shown != ref) ref->close();
    });
    connect(panel, &UiPanel::title_changed, sheet, &BottomSheet::set_title);
    panel->open();
    return sheet;
}

// Both records are emptied first, hence the local copy of the panel. If a sheet holds it, the
// closed handler set in open_panel() closes the panel after the slide; otherwise it is closed
// directly.
void BottomSheet::close_panel(QPointer<BottomSheet>& slot, QPointer<UiPanel>& shown) {
    QPointer<UiPanel> panel = shown;
    shown = nullptr;
    if (BottomSheet* s = slot.data()) {
        slot = nullptr;
        s->close();
    } else if (panel) {
        panel->close();
    }
}

// Searches from the newest entry down, passing over sheets that are deleted, closing or queued for
// deletion; null when none is left.
BottomSheet* BottomSheet::top() {
    auto& s = stack();
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (*it && !(*it)->_closing && !(*it)->is_queued_for_deletion()) return it->data();
    }
    return nullptr;
}

BottomSheet::BottomSheet(Control* c, const QString& title, const QString& tone_word, double frac)
    : Control("BottomSheet"), content(c), tone(tone_word), height_frac(frac), _title(title) {
    set_anchors_preset(LayoutPreset::FullRect);
    mouse_filter = MouseFilter::Ignore;
    set_theme(UiKit::theme());
    set_process_unhandled_input(true);
}

void BottomSheet::_build() {
    _dim = new ColorRect(Color(0.025f, 0.09f, 0.12f), "Dim");
    _dim->set_anchors_preset(LayoutPreset::FullRect);
    _dim->mouse_filter = MouseFilter::Stop;
    _dim->set_alpha(0);
    connect(_dim, &Control::gui_input, this, &BottomSheet::_dim_input);
    add_child(_dim);

    _panel = new PanelContainer("Sheet");
    _panel->set_theme_type_variation("SheetPanel");
    _panel->mouse_filter = MouseFilter::Stop;
    add_child(_panel);
    auto* column = new VBoxContainer("Column");
    column->add_theme_constant_override("separation", 0);
    _panel->add_child(column);

    _header = new PanelContainer("Header");
    _header->set_theme_type_variation("SheetHeaderPanel");
    auto box = std::make_shared<StyleBoxFlat>();
    box->bg_color = Pal::face(tone);
    box->corner_radius[CORNER_TOP_LEFT] = box->corner_radius[CORNER_TOP_RIGHT] = 28;
    box->border_width[SIDE_BOTTOM] = 5;
    box->border_color = Pal::edge(tone);
    box->content_margin[SIDE_LEFT] = box->content_margin[SIDE_RIGHT] = 22;
    box->content_margin[SIDE_TOP] = box->content_margin[SIDE_BOTTOM] = 8;
    box->anti_aliasing = true;
    _header->add_theme_stylebox_override("panel", box);
    _header->set_custom_minimum_size(QSizeF(0, HEADER_H));
    _header->mouse_filter = MouseFilter::Stop;
    connect(_header, &Control::gui_input, this, &BottomSheet::_header_input);
    column->add_child(_header);

    // This plain layer stands between the container and the handle, title and close button, so
    // that these are placed by their own anchors and offsets.
    auto* layer = new Control("Layer");
    layer->mouse_filter = MouseFilter::Ignore;
    _header->add_child(layer);
    auto* handle = new ColorRect(Color(1, 1, 1, 0.55f), "Handle");
    handle->mouse_filter = MouseFilter::Ignore;
    handle->set_anchors_preset(LayoutPreset::CenterTop);
    handle->set_offsets(-32, -2, 32, 4);
    layer->add_child(handle);
    _title_label = UiKit::label(_title, "SheetTitleLabel");
    _title_label->set_name("Title");
    _title_label->set_anchors_preset(LayoutPreset::FullRect);
    // The right inset of 84 keeps long titles clear of the close button, which reaches 58 in from
    // the same edge.
    _title_label->set_offsets(12, 0, -84, 0);
    _title_label->set_vertical_alignment(VAlign::Center);
    _title_label->set_ellipsis(true);
    if (tone == "gold") {
        _title_label->add_theme_color_override("font_color", Pal::INK);
        _title_label->add_theme_constant_override("outline_size", 0);
    }
    layer->add_child(_title_label);
    _close = UiKit::round_button("close", {}, 64, "accent");
    _close->set_glyph("x");
    _close->tooltip_text = UiText::t("ui.close");
    _close->set_anchors_preset(LayoutPreset::CenterRight);
    _close->set_offsets(-58, -36, 14, 36);
    connect(_close, &Button::pressed, this, &BottomSheet::close);
    layer->add_child(_close);

    _body = new MarginContainer("Body");
    _body->set_v_size_flags(SIZE_EXPAND_FILL);
    column->add_child(_body);
    if (content) {
        content->set_h_size_flags(SIZE_EXPAND_FILL);
        content->set_v_size_flags(SIZE_EXPAND_FILL);
        content->show();
        _body->add_child(content);
    }
}

void BottomSheet::set_title(const QString& text) {
    _title = text;
    if (_title_label) _title_label->set_text(text);
}

// On a screen 1000 high a share of 0.72 gives 720; content needing 800 raises that to 800, and
// content needing 2000 stops at 960. The lower bound drops below 360 on screens under 420 high,
// which keeps it under the upper bound as std::clamp requires.
double BottomSheet::_height() const {
    const QSizeF vs = tree()->root()->visible_size();
    const double h =
        std::clamp(vs.height() * height_frac, std::min(360.0, vs.height() - 60), vs.height() - 40);
    // Content taller than its share (large text, long languages) raises the sheet rather than
    // pushing its lower part off the screen.
    const double need = _panel ? _panel->get_combined_minimum_size().height() : 0.0;
    return std::max(h, std::min(need, vs.height() - 40));
}

// Content that changes while the sheet is open (a tab, a finished slot) would make its top
// edge jump: the sheet keeps its height, and grows smoothly only when the content needs more.
double BottomSheet::_shown_height() {
    // The first placement takes the wanted height at once, and a smaller want later changes
    // nothing. _grow_to remembers the target, so layouts during the growth don't start it again:
    // shown 500 and wanted 600 starts one tween, and the next call with 600 just returns the
    // current height. The half unit of slack ignores rounding noise.
    const double want = _height();
    if (_shown_h <= 0) {
        _shown_h = _grow_to = want;
    } else if (want > _grow_to + 0.5) {
        _grow_to = want;
        const double from = _shown_h;
        // Not from inside a layout pass.
        call_deferred([self = QPointer<BottomSheet>(this), from, want] {
            // By the time this runs the sheet may be gone or sliding out, and a closing sheet must
            // keep its height.
            if (!self || self->_closing) return;
            if (self->_grow) self->_grow->kill();
            Tween* tw = self->create_tween();
            tw->tween_method([s = self.data()](double v) { s->_set_shown(v); }, from, want, GROW_T)
                .set_trans(Trans::Cubic)
                .set_ease(Ease::Out);
            self->_grow = tw;
        });
    }
    return _shown_h;
}

void BottomSheet::_set_shown(double h) {
    _shown_h = h;
    _place();
}

void BottomSheet::_layout_children() {
    _place();
    Control::_layout_children();
}

void BottomSheet::_place() {
    if (!tree() || !_panel) return;
    const QSizeF vs = tree()->root()->visible_size();
    const SafeArea::Margins m = SafeArea::margins();
    const double h = _shown_height();
    const double room = vs.width() - m.left - m.right;
    const double w = std::min(room, MAX_W);
    const double x = m.left + (room - w) / 2;
    // Offset 0 rests the panel on the screen's bottom edge; an offset equal to its height hides it
    // just below: 1000 - 600 + 600 = 1000.
    _panel->set_position(QPointF(x, vs.height() - h + _offset));
    _panel->set_size(QSizeF(w, h));
    const int bottom = int(std::max(14.0, std::floor(m.bottom - 4)));
    // The bottom margin is the only one that varies, so it stands for all four. The test spares
    // the overrides on the many calls made during layout and animation.
    if (_body->get_theme_constant("margin_bottom") != bottom) {
        _body->add_theme_constant_override("margin_left", 20);
        _body->add_theme_constant_override("margin_right", 20);
        _body->add_theme_constant_override("margin_top", 14);
        _body->add_theme_constant_override("margin_bottom", bottom);
    }
}

void BottomSheet::_resized() {
    // Another screen: the share and the room are new, so the height is worked out afresh.
    if (_grow) _grow->kill();
    // Zero makes _shown_height() adopt the new height at once instead of animating towards it.
    _shown_h = _grow_to = 0;
    _place();
}

void BottomSheet::_set_offset(double value) {
    _offset = value;
    _place();
}

void BottomSheet::_enter_tree() {
    Control::_enter_tree();
    // The unique connection keeps a second entry into the tree from adding the handler twice.
    connect(tree()->root(), &Viewport::size_changed, this, &BottomSheet::_resized,
            Qt::UniqueConnection);
    // The slide in and the place on the stack belong to the first entry only.
    if (_slid_in || _closing) return;
    _slid_in = true;
    stack().emplace_back(this);
    const double h = _shown_height();
    _set_offset(h);
    _dim->set_alpha(0);
    Tween* tw = create_tween();
    tw->set_parallel(true);
    tw->tween_method([this](double v) { _set_offset(v); }, h, 0, OPEN_T)
        .set_trans(Trans::Cubic)
        .set_ease(Ease::Out);
    tw->tween_property(_dim, "alpha", 0.45, OPEN_T);
    _anim = tw;
}

void BottomSheet::_exit_tree() {
    _leave_stack();
    Control::_exit_tree();
}

// Sweeps out entries of deleted sheets as well. _exit_tree() calls this again after a normal close
// and then finds nothing of this sheet.
void BottomSheet::_leave_stack() {
    std::erase_if(stack(), [this](const Ref<BottomSheet>& s) { return !s || s == this; });
}

// The flag and the stack are settled before the signal, so a handler that calls close() returns at
// once and one that calls top() gets another sheet or null.
void BottomSheet::_start_closing() {
    _closing = true;
    _leave_stack();
    kit::shield_input(this);
    emit closing();
    if (_anim) _anim->kill();
}

void BottomSheet::close() {
    if (_closing) return;
    _start_closing();
    if (!is_inside_tree()) {
        _finish();
        return;
    }
    // Freezes the height for the slide: a running growth stops here, and one still deferred gives
    // up on seeing _closing.
    if (_grow) _grow->kill();
    const double h = _shown_height();
    Tween* tw = create_tween();
    tw->set_parallel(true);
    // Starts from the current offset, so a sheet dragged down or caught halfway open leaves from
    // where it is.
    tw->tween_method([this](double v) { _set_offset(v); }, _offset, h + 20, CLOSE_T)
        .set_trans(Trans::Cubic)
        .set_ease(Ease::In);
    tw->tween_property(_dim, "alpha", 0.0, CLOSE_T);
    tw->chain()->tween_callback([this] { _finish(); });
    _anim = tw;
}

// Runs once, at the end of the slide, from close() outside the tree, or from open() when it takes
// the content over. That last path skips close(), so closing is still emitted here ahead of
// closed. The parent test leaves alone content that has already been moved out of the body.
void BottomSheet::_finish() {
    if (_finished) return;
    _finished = true;
    if (!_closing) _start_closing();
    if (_anim) _anim->kill();
    if (content && content->parent() == _body) return_content(content, _owner);
    emit closed();
    queue_free();
}

void BottomSheet::_dim_input(InputEvent& ev) {
    if (_closing || ev.type != InputEvent::Type::Touch || ev.pressed || ev.canceled) return;
    if (ev.index != 0 || !dismissable || !tree()) return;
    // Judged on release, by what lies under the finger then: a touch that began on the dim layer
    // but lifts over the panel closes nothing.
    if (tree()->root()->gui_control_at(ev.position) == _dim) close();
}

// Follows the first finger only; _drag_y is -1 while no drag runs, so a move or release without a
// press does nothing. Pressing at y 300 with offset 0 and dragging to 350 moves the sheet down 50,
// and dragging above 300 leaves it at 0. Released at 50 it slides back, while beyond 90 it closes.
void BottomSheet::_header_input(InputEvent& ev) {
    using T = InputEvent::Type;
    if (_closing || ev.index != 0 || !dismissable) return;
    if (ev.type == T::Touch && ev.pressed) {
        _drag_y = ev.position.y();
        _drag_offset = _offset;
        _header->accept_event();
    } else if (ev.type == T::Drag && _drag_y >= 0) {
        _set_offset(std::max(0.0, _drag_offset + (ev.position.y() - _drag_y)));
        _header->accept_event();
    } else if (ev.type == T::Touch && !ev.pressed && _drag_y >= 0) {
        _drag_y = -1;
        _header->accept_event();
        if (_offset > DRAG_CLOSE) {
            close();
            return;
        }
        if (_anim) _anim->kill();
        Tween* tw = create_tween();
        tw->tween_method([this](double v) { _set_offset(v); }, _offset, 0, 0.16);
        _anim = tw;
    }
}

void BottomSheet::_unhandled_input(InputEvent& ev) {
    if (!ev.is_cancel_pressed() || _closing || top() != this || !dismissable) return;
    // Accepted before closing, since close() takes this sheet off the stack and the one beneath
    // becomes the top; the same event must not close that one too.
    ev.accept();
    close();
}

}  // namespace tavu
