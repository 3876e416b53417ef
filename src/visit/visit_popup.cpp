/*
 * Fills the bubble for one target at a time, a building or a node, looked up by uid or cell in the
 * snapshot it was given. show_building() and show_node() set the target and open the panel;
 * _build() then lays out a header, a status line and the action buttons. _signature() sums up in
 * one string what that content depends on, or GONE when the target is no longer there. Presses
 * leave as signals, and the scene's busy flag and helps left decide which buttons are enabled.
 * set_tail() must come before pop_in(), which uses the tail's side.
 */
#include "visit/visit_popup.hpp"

#include <algorithm>
#include <cmath>

#include "core/sim.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"

namespace tavu {

using home::q;
using home::trf;

namespace {

constexpr double TEXT_MIN_W = 260;

// The minimum width gives the wrapping label a line length to work with, so the bubble doesn't
// shrink around a narrow column of text.
Label* wrapped_line(Container* box, const QString& text, const Color& color,
                    const QString& variation = "SmallLabel") {
    Label* l = UiKit::wrap_label(text, variation, color);
    l->set_name("Status");
    l->set_horizontal_alignment(HAlign::Center);
    l->set_custom_minimum_size(QSizeF(TEXT_MIN_W, 0));
    box->add_child(l);
    return l;
}

Label* note(Container* box, const QString& text, const Color& color) {
    Label* l = home::centred(box, text, "SmallLabel", color);
    l->set_name("Note");
    return l;
}

// Work is paid from the visiting player's energy, not the host's. Without an own island it counts
// as 0, which disables work at any cost above that.
int64_t own_energy() {
    Game* g = home::game();
    return g && g->island ? g->island->energy : 0;
}

// A kind the game data lacks costs one energy.
int64_t work_cost(const QString& kind) {
    const NodeRow* row = home::defs().node(kind.toStdString());
    return row ? row->energy_cost : 1;
}

}  // namespace

// Each help is tested by itself, so a damaged plot with a growing crop gets both water and repair.
// A crop whose ready_at equals now counts as ripe and gets no water.
QStringList VisitPopup::help_kinds(const Building& b, int64_t now) {
    QStringList out;
    if (b.crop && now < b.crop->ready_at) out << "water";
    if (b.damaged_at > 0) out << "repair";
    // One unfinished queue entry is enough; a refinery whose entries have all ended offers nothing
    // to refine.
    if (b.def == "refinery" && std::any_of(b.queue.begin(), b.queue.end(),
                                           [now](const QueueEntry& e) { return e.end > now; })) {
        out << "refine";
    }
    return out;
}

VisitPopup::VisitPopup() {
    set_name("VisitPopup");
    chrome = Chrome::BUBBLE;
    connect(this, &Control::resized, this, [this] { queue_redraw(); });
}

void VisitPopup::show_building(std::shared_ptr<IslandState> s, int64_t building_uid) {
    state = std::move(s);
    uid = building_uid;
    // One target must be cleared when the other is set: _signature() looks at node_cell first
    // while _build() looks for a building first, so a leftover value would make them describe
    // different things.
    node_cell = Cell{-1, -1};
    open();
}

void VisitPopup::show_node(std::shared_ptr<IslandState> s, Cell cell, int64_t helper_share) {
    state = std::move(s);
    uid = 0;
    node_cell = cell;
    share = helper_share;
    open();
}

void VisitPopup::set_tail(double x, bool up) {
    // The scene calls this every frame the popup is visible, so a repaint is asked for only when
    // the tail has really moved or changed sides.
    if (std::abs(x - _tail_x) < 1e-6 && up == _tail_up) return;
    _tail_x = x;
    _tail_up = up;
    queue_redraw();
}

void VisitPopup::pop_in() {
    set_size(get_combined_minimum_size());
    BubbleMenu::pop_in(this, _tail_up);
}

void VisitPopup::_draw() {
    SocialPanel::_draw();
    BubbleMenu::draw_tail(this, _tail_x, _tail_up);
}

const Building* VisitPopup::_building() const {
    // Looked up anew on each call, so no building pointer outlives the snapshot it came from when
    // the scene swaps in another. A uid of 0 means no building is shown.
    return state && uid > 0 ? state->building(uid) : nullptr;
}

const ResourceNode* VisitPopup::_node() const {
    return state && node_cell.x >= 0 ? state->node_at(node_cell.x, node_cell.y) : nullptr;
}

QString VisitPopup::_title() {
    if (const Building* b = _building()) return UiText::name_of(q(b->def));
    if (const ResourceNode* n = _node()) return UiText::name_of(q(n->k));
    return {};
}

QString VisitPopup::_signature() {
    const QString lang = Locale::current();
    const QString flag = busy ? "1" : "0";
    if (node_cell.x >= 0) {
        const ResourceNode* n = _node();
        if (!n) return GONE;
        return QStringList{"node",
                           QString("%1,%2").arg(node_cell.x).arg(node_cell.y),
                           q(n->k) + ":" + QString::number(n->r),
                           QString::number(share),
                           flag,
                           QString::number(own_energy()),
                           lang}
            .join('|');
    }
    const Building* b = _building();
    if (!b) return GONE;
    // help_kinds() depends on the clock, so the string changes when a crop ripens or the last
    // refining ends, even though the snapshot itself hasn't changed.
    return QStringList{QString::number(b->uid),
                       help_kinds(*b, home::now()).join(','),
                       QString::number(helps_left),
                       flag,
                       QString::number(b->damaged_at),
                       b->crop ? QString::number(b->crop->ready_at) : QString("-"),
                       lang}
        .join('|');
}

void VisitPopup::_build(VBoxContainer* box) {
    box->add_theme_constant_override("separation", 6);
    if (const Building* b = _building()) {
        _build_building(box, *b);
    } else if (const ResourceNode* n = _node()) {
        _build_node(box, *n);
    }
}

// Damage comes before the crop, and the crop before refining, so a damaged plot reads as damaged
// however ripe it is. A crop with 0 seconds or less left reads as ready.
QString VisitPopup::_status(const Building& b, int64_t refine_end) const {
    const int64_t now = home::now();
    if (b.damaged_at > 0) return UiText::t("visit.damaged");
    if (b.crop) {
        const QString crop = UiText::name_of(q(b.crop->id));
        const int64_t left = b.crop->ready_at - now;
        return left > 0 ? trf("visit.crop", {crop, UiText::fmt_time(left)})
                        : trf("visit.crop_ready", {crop});
    }
    if (b.def == "refinery" && refine_end > now)
        return trf("visit.refining", {UiText::fmt_time(refine_end - now)});
    return UiText::t("visit.nothing");
}

void VisitPopup::_build_building(VBoxContainer* box, const Building& b) {
    int64_t refine_end = 0;
    // The countdown runs to the last entry: ends 100 and 400 seconds away show 400. An empty queue
    // leaves 0, which never counts as refining.
    for (const QueueEntry& e : b.queue)
        refine_end = std::max(refine_end, e.end);
    BubbleMenu::header(box, UiText::name_of(q(b.def)));
    Label* status = wrapped_line(box, _status(b, refine_end), Color::transparent());
    // The callback finds the building again through _building() instead of keeping b, whose
    // snapshot may have been replaced by the time it runs. refine_end stays as it was when the
    // bubble was built.
    _dyn.push_back([this, status, refine_end] {
        if (const Building* live = _building()) status->set_text(_status(*live, refine_end));
    });

    const QStringList kinds = help_kinds(b, home::now());
    HBoxContainer* row = BubbleMenu::actions_row();
    const qint64 id = b.uid;
    for (const QString& kind : kinds) {
        RoundButton* btn = BubbleMenu::action(
            row, help_icon(kind), UiText::t("visit." + kind), "primary",
            {UiKit::chip("coin", "+" + QString::number(Social::HELP_COINS), "light", 22),
             UiKit::chip("xp", "+" + QString::number(Social::HELP_XP), "light", 22)});
        btn->set_name("help_" + kind);
        // Without helps left the buttons stay visible but disabled, and the note below the row
        // says why.
        btn->set_disabled(busy || helps_left <= 0);
        connect(btn, &Button::pressed, this, [this, kind, id] { emit help_pressed(kind, id); });
    }
    if (b.def == "market_stall") {
        RoundButton* btn = BubbleMenu::action(row, "market", UiText::t("visit.stall"), "gold");
        btn->set_name("stall");
        btn->tooltip_text = UiText::t("visit.open_stall");
        connect(btn, &Button::pressed, this, &VisitPopup::stall_pressed);
    }
    row->set_visible(row->child_count() > 0);
    box->add_child(row);
    // The note appears only where there was something to help with; an intact, idle building
    // doesn't mention helps.
    if (!kinds.isEmpty() && helps_left <= 0) note(box, UiText::t("visit.no_helps"), UiKit::RED);
}

void VisitPopup::_build_node(VBoxContainer* box, const ResourceNode& n) {
    const QString kind = q(n.k);
    BubbleMenu::header(box, UiText::name_of(kind));
    wrapped_line(box, trf("visit.share_pill", {QString::number(share)}), UiKit::GREEN);

    const int64_t now = home::now();
    const int64_t cost = work_cost(kind);
    const int64_t energy = own_energy();
    const bool ready = Sim::node_ready(&n, now);
    QString icon = "hands";
    // The button shows the first of the node's possible drops if that item has a real icon. A kind
    // missing from the game data, an empty drop list or an item without an icon keeps the hands.
    if (home::defs().node(n.k)) {
        const Amounts drops = Sim::max_drops(home::defs(), n.k);
        if (!drops.empty()) {
            const QString first = q(drops.begin()->first);
            if (ItemIcon::has_real(first)) icon = first;
        }
    }
    HBoxContainer* row = BubbleMenu::actions_row();
    RoundButton* btn = BubbleMenu::action(row, icon, UiText::t("visit.work"), "primary",
                                          {BubbleMenu::energy_chip(cost, energy)});
    btn->set_name("work");
    btn->set_disabled(busy || !ready || energy < cost);
    // The cell is copied so the signal names the node this button was built for, even if node_cell
    // has changed since.
    const Cell cell = node_cell;
    connect(btn, &Button::pressed, this, [this, cell] { emit work_pressed(cell); });
    box->add_child(row);
    // A node still regrowing is explained before missing energy, as waiting comes first. With a
    // cost of 2 and an energy of 1, a ready node shows the energy note instead.
    if (!ready) {
        note(box, trf("node.regrow", {UiText::fmt_time(n.r - now)}), UiKit::MUTED);
    } else if (energy < cost) {
        note(box, UiText::t("err.no_energy"), UiKit::RED);
    }
}

}  // namespace tavu
