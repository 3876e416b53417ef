/*
 * Turns a run's result into the body of the results card and saves that result as a logbook
 * picture. setup() keeps the statistics and calls update(), which drops the old children and has
 * _build() make new ones: a scrolling middle with the sections, then the status line and the
 * buttons. save_logbook() is a coroutine that may outlast a rebuild, so _saving and _last_message
 * live in the object and the new widgets are set from them. The pointers to the current widgets
 * are replaced with each rebuild, and a finished save reports through whichever are there by then.
 */
#include "expedition/exp_hud_end.hpp"

#include <QDir>
#include <QMetaMethod>

#include <algorithm>

#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
#include <QDesktopServices>
#include <QUrl>
#endif

#include "engine/render_target.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_fit_scroll.hpp"
#include "expedition/exp_hud_kit.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/logbook_card.hpp"
#include "services/exp_client.hpp"
#include "services/files.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// True for a boolean true or any number but zero, so true, 1 and 0.5 count. A missing value, a
// null or a string such as "true" does not.
bool truthy(const Json* v) {
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    return is_number(*v) && to_real(*v) != 0.0;
}

// A missing key reads as 0, so callers need no check of their own.
int64_t int_of(const Json& obj, const char* key) {
    const Json* v = find_key(obj, key);
    return v ? to_int(*v) : 0;
}

const Json& object_of(const Json& obj, const char* key) {
    // Static because a reference to it is returned: a local object would be gone by the time the
    // caller read it.
    static const Json empty = Json::object();
    const Json* v = find_key(obj, key);
    return v && v->is_object() ? *v : empty;
}

Label* big_digits(int64_t n, const Color& colour) {
    Label* l = UiKit::label(QString::number(n), "CardTitleLabel", colour);
    l->add_theme_font_size_override("font_size", UiKit::text_px(44));
    l->set_horizontal_alignment(HAlign::Center);
    return l;
}

Label* centred(Label* l) {
    l->set_horizontal_alignment(HAlign::Center);
    return l;
}

// A value drawn smaller on its one line while that still fits, and wrapped at words only once
// even the smallest size would cut it: a long language at large text keeps every count, and
// the short ones keep their single line.
void keep_whole(Label* l) {
    l->set_ellipsis(true);
    // The label is also the connection's context, so the handler goes away with it.
    QObject::connect(l, &Control::resized, l, [l] {
        const double room = l->size().width();
        // Before the first layout there is no width to measure against.
        if (room <= 0) return;
        // Wrapping goes off before measuring, so that the font size asked for next is the one used
        // for a single line.
        l->set_autowrap(false);
        const FontRef f = l->get_theme_font("font");
        // Half a pixel of slack absorbs rounding: in a room of 120, a text of 120.4 counts as
        // fitting and one of 120.6 as cut. Without a font nothing counts as cut.
        const bool cut = f && f->string_width(l->text(), l->drawn_font_size()) > room + 0.5;
        l->set_ellipsis(!cut);
        l->set_autowrap(cut);
    });
}

// The nearest enclosing screen that shows toasts.
Node* toast_host(Node* from) {
    for (Node* n = from; n; n = n->parent()) {
        // Looked up by signature in the meta-object, so the host's class need not be known here.
        // The method must be a slot or invokable to be found, and the answer is -1 where there is
        // none.
        if (n->metaObject()->indexOfMethod("toast(QString)") >= 0) return n;
    }
    return nullptr;
}

}  // namespace

ExpHudEnd::ExpHudEnd() : VBoxContainer("ExpHudEnd") {
    add_theme_constant_override("separation", 14);
    set_h_size_flags(SIZE_EXPAND_FILL);
}

// save_logbook() holds its own share of this flag, so it can still read it after the object is
// gone.
ExpHudEnd::~ExpHudEnd() {
    *_alive = false;
}

// Null when none were given or once they have been freed, as this body does not own them.
ExpHudStats* ExpHudEnd::stats() const {
    return _stats.data();
}

bool ExpHudEnd::is_marooned(const Json& result) {
    return truthy(find_key(result, "marooned"));
}

QString ExpHudEnd::title_for(const Json& result) {
    return UiText::t(is_marooned(result) ? "exp.marooned.title" : "exp.end.title");
}

void ExpHudEnd::setup(const Json& result, ExpHudStats* stats) {
    // Stored before update(), because the build reads it to decide whether there is a statistics
    // card.
    _stats = stats;
    update(result);
}

void ExpHudEnd::update(const Json& result) {
    // Anything but an object becomes an empty one, so the lookups that follow find nothing and the
    // body still builds.
    _result = result.is_object() ? result : Json::object();
    // A picture being made keeps its target: it shows the result it started with.
    const std::vector<Node*> kids = children();
    for (Node* k : kids) {
        if (qobject_cast<RenderTarget*>(k)) continue;
        // Taken out at once, so the old parts do not share the layout with the new ones, and freed
        // later. The loop runs over a copy of the list because this call changes the original.
        remove_child(k);
        k->queue_free();
    }
    _build();
}

void ExpHudEnd::_build() {
    auto* content = new VBoxContainer("Content");
    content->add_theme_constant_override("separation", 12);
    content->set_h_size_flags(SIZE_EXPAND_FILL);
    _content = content;
    const bool marooned = is_marooned(_result);
    if (marooned) {
        content->add_child(centred(UiKit::wrap_label(UiText::t("exp.marooned.body"))));
    }
    // Shown for a marooned player too, while the loot is left out for one.
    const Json* endless = find_key(_result, "endless");
    if (endless && endless->is_object()) _add_endless(*endless);
    if (!marooned) _add_loot();
    if (_stats) _add_stats();
    // Room for the scroll bar beside the cards.
    auto* room = new MarginContainer("Room");
    room->add_theme_constant_override("margin_right", 12);
    room->set_h_size_flags(SIZE_EXPAND_FILL);
    room->add_child(content);
    // The middle scrolls once it would not fit: the buttons under it always show.
    auto* scroll = new ExpFitScroll(room, SCROLL_RESERVE, 180);
    // Large text and long words make the ribbon and buttons taller than any fixed guess.
    scroll->reserve_of = [this, scroll] { return _reserve_beside(scroll); };
    add_child(scroll);

    // Starts with the last message, so a rebuild after a save does not lose it. With no message
    // the line is hidden and _reserve_beside() leaves it out.
    Label* status = centred(UiKit::wrap_label(_last_message, "MutedLabel"));
    status->set_name("Status");
    status->set_visible(!_last_message.isEmpty());
    add_child(status);
    _status = status;
    _add_buttons();
}

// Adds the card's own height, the least height of each visible child other than the scroll, and
// the gaps between them. Outside a CenterCard the fixed reserve is used.
double ExpHudEnd::_reserve_beside(const Control* scroll) const {
    const CenterCard* card = nullptr;
    for (const Node* n = parent(); n && !card; n = n->parent())
        card = qobject_cast<const CenterCard*>(n);
    if (!card) return SCROLL_RESERVE;
    double h = card->chrome_height();
    int shown = 0;
    for (Node* n : children()) {
        auto* c = qobject_cast<Control*>(n);
        if (!c || !c->is_visible()) continue;
        ++shown;
        // The scroll counts towards the gaps but not the height, as its height is what this sum
        // decides.
        if (c != scroll) h += c->get_combined_minimum_size().height();
    }
    // One gap fewer than the children shown: with a separation of 14, the scroll, status and
    // buttons give 28, and 14 while the status is hidden.
    if (shown > 1) h += get_theme_constant("separation") * (shown - 1);
    return h;
}

void ExpHudEnd::_add_endless(const Json& endless) {
    auto* row = new HBoxContainer("Endless");
    row->add_theme_constant_override("separation", 16);
    auto tile = [&](const QString& icon, int64_t n, const Color& colour, const QString& caption) {
        PanelContainer* card = UiKit::card();
        card->set_h_size_flags(SIZE_EXPAND_FILL);
        auto* line = new HBoxContainer();
        line->alignment = BoxContainer::Alignment::Center;
        line->add_theme_constant_override("separation", 12);
        line->add_child(UiKit::icon(icon, 56));
        auto* col = new VBoxContainer();
        col->add_theme_constant_override("separation", 0);
        col->add_child(big_digits(n, colour));
        col->add_child(centred(UiKit::label(caption, "MutedLabel")));
        line->add_child(col);
        card->add_child(line);
        row->add_child(card);
    };
    tile("expedition", int_of(endless, "islands"), UiKit::PRIMARY_DARK,
         UiText::t("exp.end.islands"));
    tile("trophy", int_of(endless, "score"), UiKit::GOLD_DARK, UiText::t("exp.endless.score"));
    _content->add_child(row);
}

void ExpHudEnd::_add_loot() {
    const Json& items = object_of(_result, "items");
    const int64_t coins = int_of(_result, "coins");
    // Coins alone are enough to leave this line out. The chips further down are added either way.
    if (items.empty() && coins == 0) {
        _content->add_child(centred(UiKit::label(UiText::t("exp.end.nothing"), "MutedLabel")));
    }
    auto* loot = new FlowContainer("Loot");
    loot->set_alignment(FlowContainer::Alignment::Center);
    loot->add_theme_constant_override("h_separation", 10);
    loot->add_theme_constant_override("v_separation", 10);
    std::vector<std::string> ids;
    for (const auto& [id, n] : items.items()) {
        (void)n;
        ids.push_back(id);
    }
    // Sorted so that the order of the tiles depends on the ids alone, not on the order in the
    // result.
    std::sort(ids.begin(), ids.end());
    for (const std::string& key : ids) {
        const QString id = QString::fromStdString(key);
        // The badge pins itself to a plain control's corner; a container would lay it out.
        auto* tile = new Control("Tile_" + id);
        tile->set_custom_minimum_size(QSizeF(TILE, TILE));
        tile->tooltip_text = UiText::name_of(id);
        PanelContainer* card = UiKit::card();
        card->set_anchors_preset(LayoutPreset::FullRect);
        // The card covers the whole tile and would otherwise take the hover meant for the tile's
        // tooltip.
        card->mouse_filter = MouseFilter::Ignore;
        ItemIcon* pic = ItemIcon::make(id, 48);
        pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
        pic->size_flags_vertical = SIZE_SHRINK_CENTER;
        card->add_child(pic);
        tile->add_child(card);
        UiKit::badge(tile, "x" + QString::number(to_int(items[key])));
        loot->add_child(tile);
    }
    _content->add_child(loot);

    auto* chips = new HBoxContainer("Chips");
    chips->alignment = BoxContainer::Alignment::Center;
    chips->add_theme_constant_override("separation", 10);
    chips->add_child(UiKit::chip("coin", "+" + QString::number(coins)));
    chips->add_child(UiKit::chip("xp", "+" + QString::number(int_of(_result, "xp"))));
    const int64_t trust = int_of(_result, "trust_delta");
    // Only the plus has to be added, since a negative number brings its own sign: 3 gives "+3", 0
    // gives "+0" and -2 gives "-2".
    const QString signed_trust = (trust >= 0 ? "+" : "") + QString::number(trust);
    PanelContainer* trust_chip = UiKit::chip(
        "friends", ExpHudKit::tr("exp.end.trust", {signed_trust}), trust >= 0 ? "ok" : "bad");
    trust_chip->set_name("Trust");
    chips->add_child(trust_chip);
    _content->add_child(chips);

    const Json& bonus = object_of(_result, "bonus");
    if (!bonus.empty()) {
        auto* row = new FlowContainer("Bonus");
        row->set_alignment(FlowContainer::Alignment::Center);
        row->add_theme_constant_override("h_separation", 10);
        row->add_child(UiKit::chip("trophy", UiText::t("exp.end.bonus"), "ok"));
        FlowContainer* rewards = UiKit::reward_row(bonus);
        // Moves the chips over so they wrap in one row with the bonus label. Each removal shifts
        // the rest down, so the first child is taken until none are left.
        while (rewards->child_count() > 0) {
            Node* c = rewards->child(0);
            rewards->remove_child(c);
            row->add_child(c);
        }
        // Deleted only once empty, as it never joined the tree and the chips now belong to the
        // other row.
        delete rewards;
        _content->add_child(row);
    }

    int64_t cursed = int_of(_result, "cursed");
    // Without a positive count of its own, the result's cursed gold is counted from the items:
    // three "cursed_gold" brought home show as 3.
    if (cursed <= 0) cursed = int_of(items, "cursed_gold");
    if (cursed > 0) {
        Label* warn = centred(UiKit::wrap_label(
            ExpHudKit::tr("exp.end.cursed", {qlonglong(cursed)}), {}, UiKit::RED));
        warn->set_name("Cursed");
        _content->add_child(warn);
    }
}

// Call only while _stats is set, as _build() does: it is used here without a check.
void ExpHudEnd::_add_stats() {
    PanelContainer* card = UiKit::card();
    card->set_name("Stats");
    auto* col = new VBoxContainer();
    col->add_theme_constant_override("separation", 6);
    col->add_child(UiKit::label(UiText::t("exp.log.title"), "CardTitleLabel"));
    auto* grid = new GridContainer(2, "Grid");
    grid->add_theme_constant_override("h_separation", 18);
    grid->add_theme_constant_override("v_separation", 4);
    for (const auto& [label, value] : _stats->lines()) {
        // The label over its value: the empty digs' value is too long to stand beside it.
        auto* cell = new VBoxContainer();
        cell->set_h_size_flags(SIZE_EXPAND_FILL);
        cell->add_theme_constant_override("separation", 0);
        Label* name = UiKit::label(label, "SmallLabel");
        name->set_ellipsis(true);
        name->set_custom_minimum_size(QSizeF(60, 0));
        cell->add_child(name);
        Label* shown = UiKit::label(value);
        shown->set_name("Value");
        // The text may shrink to 0.7 of its size before keep_whole() turns to wrapping.
        shown->set_shrink_to_fit(0.7);
        shown->set_custom_minimum_size(QSizeF(60, 0));
        keep_whole(shown);
        cell->add_child(shown);
        grid->add_child(cell);
    }
    col->add_child(grid);
    card->add_child(col);
    _content->add_child(card);
}

// A marooned player gets a watch button in place of the save button. The leaderboard button needs
// an endless result, and the way home is always there.
void ExpHudEnd::_add_buttons() {
    auto* row = new HBoxContainer("Buttons");
    row->add_theme_constant_override("separation", 12);
    auto add = [&](const QString& key, const QString& tone, const QString& icon) {
        Button* b = UiKit::chunky_button(UiText::t(key), tone, icon);
        // The translation key doubles as the node's name, so a button can be found whatever the
        // language.
        b->set_name(key);
        b->set_h_size_flags(SIZE_EXPAND_FILL);
        row->add_child(b);
        return b;
    };
    if (is_marooned(_result)) {
        Button* watch = add("exp.end.watch", "neutral", "emote");
        connect(watch, &Button::pressed, this, &ExpHudEnd::watch_pressed);
        // Cleared so that a save finishing after this rebuild has no button to enable.
        _save = nullptr;
    } else {
        Button* save = add("exp.log.save", "neutral", "share");
        // A rebuild during a save makes a new button, which must start disabled too.
        // _show_status() enables whichever button is current.
        save->set_disabled(_saving);
        connect(save, &Button::pressed, this, [this] { save_logbook(); });
        _save = save;
    }
    const Json* endless = find_key(_result, "endless");
    if (endless && endless->is_object()) {
        Button* board = add("exp.end.leaderboard", "gold", "trophy");
        connect(board, &Button::pressed, this, &ExpHudEnd::leaderboard_pressed);
    }
    Button* home = add("exp.end.home", "primary", "back");
    connect(home, &Button::pressed, this, &ExpHudEnd::home_pressed);
    add_child(row);
}

// A second call during a save returns at once. The card is built from the result before the wait,
// so an update() meanwhile does not change the picture.
QCoro::Task<void> ExpHudEnd::save_logbook() {
    if (_saving) co_return;
    _saving = true;
    if (_save) _save->set_disabled(true);
    // Copied into the coroutine, which can then test it without touching the object.
    const std::shared_ptr<bool> alive = _alive;
    const ExpClient* client = tree() ? tree()->service_as<ExpClient>("ExpClient") : nullptr;
    // A copy, so it does not depend on the client during the wait. Without a client it is empty.
    const Json start = client ? client->start : Json::object();
    Control* card = LogbookCard::build(_result, _stats.data(), start);
    const QImage image = co_await LogbookCard::render(this, card);
    // The body may have been freed while the picture was made.
    if (!*alive) co_return;
    const QString path = LogbookCard::save_png(image);
    QString message;
    // An empty path is how a failed write is told.
    if (path.isEmpty()) {
        message = UiText::t("exp.log.save_failed");
    } else {
        // The player's own folder names their account: only the part inside it is shown.
        const QString shown = QDir(files::user_dir()).relativeFilePath(path);
        message = ExpHudKit::tr("exp.log.saved", {shown});
    }
    // Cleared before the status is shown, so a listener of save_finished finds the body ready for
    // another save.
    _saving = false;
    _show_status(message);
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    if (!path.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

// Stores the message first, for later rebuilds, then writes it to the current status line, enables
// the save button, raises a toast if an enclosing screen can show one, and emits the signal last.
void ExpHudEnd::_show_status(const QString& message) {
    _last_message = message;
    if (_status) {
        _status->set_text(message);
        _status->show();
    }
    if (_save) _save->set_disabled(false);
    if (Node* host = toast_host(parent())) {
        // Called by name, matching how toast_host() found it.
        QMetaObject::invokeMethod(host, "toast", Q_ARG(QString, message));
    }
    emit save_finished(message);
}

}  // namespace tavu
