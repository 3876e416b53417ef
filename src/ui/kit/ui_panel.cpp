/*
 * Keeps one frame per panel, a title row above a body, and refills that body when the panel's key
 * changes. open() makes the body on first use, shows the panel and forces a build; later state
 * changes of the game reach refresh(), which asks for the signature. _apply_signature() then picks
 * between _rebuild() and the updaters in _dyn. DialogPanel takes its title and body from setup(),
 * which therefore comes before open().
 */
#include "ui/kit/ui_panel.hpp"

#include <cstdint>

#include "services/game.hpp"
#include "services/locale.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

// The body is not made here: open() reads chrome, use_scroll and panel_size, so a subclass
// constructor or a host can still set them.
UiPanel::UiPanel() {
    set_name("UiPanel");
    mouse_filter = MouseFilter::Stop;
    set_visible(false);
    _root = new VBoxContainer("Root");
    _root->add_theme_constant_override("separation", 10);
    _root->set_v_size_flags(SIZE_EXPAND_FILL);
    add_child(_root);
    _head = new HBoxContainer("Head");
    _root->add_child(_head);
    _title_label = UiKit::label({}, "TitleLabel");
    _title_label->set_name("Title");
    _title_label->set_h_size_flags(SIZE_EXPAND_FILL);
    _title_label->set_ellipsis(true);
    _title_label->set_vertical_alignment(VAlign::Center);
    _head->add_child(_title_label);
    _close_btn = UiKit::round_button("close", {}, 64, "accent");
    _close_btn->set_glyph("x");
    connect(_close_btn, &Button::pressed, this, &UiPanel::close_requested);
    _head->add_child(_close_btn);
    _head->set_visible(false);
    // The panel follows the session once it has been in the tree, however often hosts move it.
    connect(this, &Node::tree_entered, this, [this] {
        if (_connected) return;
        if (Game* g = kit::game()) {
            // Set only once a game was found, so a panel that entered the tree without one tries
            // again at its next entry.
            _connected = true;
            connect(g, &Game::state_changed, this, &UiPanel::refresh);
        }
    });
}

void UiPanel::_apply_chrome() {
    switch (chrome) {
        case Chrome::SHEET:
        case Chrome::CARD:
            set_theme_type_variation("ClearPanel");
            _head->set_visible(false);
            break;
        case Chrome::BUBBLE:
            set_theme_type_variation("BubblePanel");
            _head->set_visible(false);
            break;
        case Chrome::WINDOW:
            set_theme_type_variation({});
            // The label still holds the title of the last build. On a first opening it is empty,
            // and _rebuild() shows the row once the title is known.
            _head->set_visible(!_title_label->text().isEmpty());
            break;
    }
}

void UiPanel::open() {
    _apply_chrome();
    // The body outlives close(), so use_scroll and panel_size count only at the first opening.
    if (!_body) {
        _body = new VBoxContainer("Body");
        _body->add_theme_constant_override("separation", 12);
        _body->set_h_size_flags(SIZE_EXPAND_FILL);
        Control* area = _body;
        if (use_scroll) {
            _scroll = new ScrollContainer("Scroll");
            _scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Disabled;
            _scroll->vertical_scroll_mode = ScrollContainer::ScrollMode::Auto;
            _scroll->scroll_deadzone = 14;
            _scroll->set_h_size_flags(SIZE_EXPAND_FILL);
            _scroll->set_v_size_flags(SIZE_EXPAND_FILL);
            _scroll->add_child(_body);
            area = _scroll;
        } else {
            _body->set_v_size_flags(SIZE_EXPAND_FILL);
        }
        if (chrome != Chrome::SHEET) area->set_custom_minimum_size(panel_size);
        _root->add_child(area);
    }
    // Must come before refresh(), which returns early for a hidden panel.
    set_visible(true);
    // No key equals this, so the refresh below always rebuilds.
    _sig = QStringLiteral("\x02");
    refresh();
}

void UiPanel::close() {
    set_visible(false);
}

void UiPanel::refresh() {
    Game* g = kit::game();
    if (!is_visible() || !g || !g->island || !_body) return;
    const QString s = _signature();
    // A vanished subject only asks the host to close; the old body and key stay as they are.
    if (s == GONE) {
        emit close_requested();
        return;
    }
    _apply_signature(Locale::current() + "|" + s);
}

void UiPanel::_apply_signature(const QString& key) {
    if (key != _sig) {
        // Stored before the build, so a refresh reached from inside it sees an equal key and does
        // not build again.
        _sig = key;
        _rebuild();
        return;
    }
    // Runs over a copy, because an updater that leads to a rebuild clears _dyn during the loop.
    for (const auto& fn : std::vector(_dyn))
        fn();
}

void UiPanel::_rebuild() {
    if (!_body) return;
    ++_rebuilds;
    // Read before the children go, since an emptied body leaves nothing to scroll.
    const double scrolled = _scroll ? _scroll->v_scroll() : 0.0;
    // The old build is freed at the end of the frame, so a handler of it that is still
    // running in this frame finds its controls intact.
    for (Node* c : std::vector(_body->children())) {
        _body->remove_child(c);
        c->queue_free();
    }
    // The old updaters may point at controls that are about to be freed, so they go before
    // _build() registers new ones.
    _dyn.clear();
    const QString title = _title();
    _title_label->set_text(title);
    _head->set_visible(!title.isEmpty() && chrome == Chrome::WINDOW);
    if (title != _announced) {
        _announced = title;
        emit title_changed(title);
    }
    _build(_body);
    // Fills in the live values at once instead of at the next state change.
    for (const auto& fn : std::vector(_dyn))
        fn();
    if (chrome != Chrome::SHEET) {
        call_deferred([this] { set_size(QSizeF(0, 0)); });
    }
    if (_scroll) {
        // The callback runs later, when the scroll area may already be gone, hence the guarded
        // reference. The offset waits for layout because the new content has no height before it.
        Ref<ScrollContainer> scroll(_scroll);
        call_after_layout([scroll, scrolled] {
            if (scroll) scroll->set_v_scroll(scrolled);
        });
    }
}

// The row already sits in the scroll area, so the caller adds only the first of the pair to the
// tree and fills the second.
std::pair<ScrollContainer*, HBoxContainer*> UiPanel::carousel(double sep) {
    auto* scroll = new ScrollContainer("Carousel");
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Auto;
    scroll->vertical_scroll_mode = ScrollContainer::ScrollMode::Auto;
    scroll->scroll_deadzone = 14;
    scroll->set_h_size_flags(SIZE_EXPAND_FILL);
    scroll->set_v_size_flags(SIZE_EXPAND_FILL);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", int(sep));
    row->set_v_size_flags(SIZE_EXPAND_FILL);
    scroll->add_child(row);
    return {scroll, row};
}

VBoxContainer* UiPanel::empty_state(const QString& icon_name, const QString& text, double min_h) {
    auto* box = new VBoxContainer("EmptyState");
    box->alignment = BoxContainer::Alignment::Center;
    box->set_custom_minimum_size(QSizeF(0, min_h));
    box->set_v_size_flags(SIZE_EXPAND_FILL);
    box->mouse_filter = MouseFilter::Ignore;
    if (!icon_name.isEmpty()) {
        TextureRect* pic = UiKit::icon(icon_name, 88);
        pic->set_alpha(0.55);
        box->add_child(pic);
    }
    Label* l = UiKit::wrap_label(text, "MutedLabel");
    l->set_horizontal_alignment(HAlign::Center);
    box->add_child(l);
    return box;
}

DialogPanel::DialogPanel() {
    set_name("DialogPanel");
    chrome = Chrome::CARD;
    _close_btn->set_visible(false);
}

void DialogPanel::setup(const QString& title, Builder builder) {
    _dialog_title = title;
    _builder = std::move(builder);
    // A real key always contains "|", so the empty one differs from it and the next refresh() or
    // open() rebuilds, even for an equal title and the same builder type.
    _sig.clear();
}

// State changes do not alter this key, so they never run the builder again. Two lambdas of one
// type with different captures also give the same key, which is why setup() clears _sig.
QString DialogPanel::_signature() {
    // Any value that stays the same for one builder serves; its type's identity does.
    const auto id = _builder ? reinterpret_cast<std::uintptr_t>(&_builder.target_type()) : 0;
    return "static:" + _dialog_title + QString::number(qulonglong(id));
}

void DialogPanel::_build(VBoxContainer* box) {
    box->add_theme_constant_override("separation", 14);
    if (_builder) _builder(box);
    Button* ok = UiKit::chunky_button(UiText::t("ui.ok"), "primary");
    ok->set_custom_minimum_size(QSizeF(260, 68));
    ok->size_flags_horizontal = SIZE_SHRINK_CENTER;
    // OK only emits the request; the host has to connect it to whatever closes the dialog.
    connect(ok, &Button::pressed, this, &UiPanel::close_requested);
    box->add_child(ok);
}

}  // namespace tavu
