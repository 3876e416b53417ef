/*
 * Shows what one locked region asks for and sends the unlock action. The region is kept as an
 * index and looked up again for the signature and the content, which share the same conditions:
 * level, cost and a border with unlocked land. `_asked_close` links the two ways the card can ask
 * to close, so one opening leads to one request from the button's handler at most.
 */
#include "ui/region_panel.hpp"

#include "core/build.hpp"
#include "core/sim.hpp"
#include "services/game.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Null without an island or for an index outside its regions, negative ones included. A non-null
// result therefore also tells the callers that the island exists.
const Region* region_row(const IslandState* s, int64_t r) {
    if (!s || r < 0 || r >= static_cast<int64_t>(s->regions.size())) return nullptr;
    return &s->regions[static_cast<size_t>(r)];
}

}  // namespace

RegionPanel::RegionPanel() {
    set_name("RegionPanel");
    chrome = Chrome::CARD;
    panel_size = QSizeF(520, 0);
    connect(this, &UiPanel::close_requested, this, [this] { _asked_close = true; });
}

// The same card is opened again and again, so an earlier close request must be forgotten here, or
// the next unlock wouldn't ask to close.
void RegionPanel::open() {
    _asked_close = false;
    UiPanel::open();
}

void RegionPanel::show_region(int64_t r) {
    region = r;
    open();
}

QString RegionPanel::_title() {
    // Indexes start at 0 and the player's numbering at 1: region 0 is shown as 1.
    return home::trf("region.title", {QString::number(region + 1)});
}

QString RegionPanel::_signature() {
    const IslandState* s = kit::island();
    const Region* row = region_row(s, region);
    if (!row || s->is_region_unlocked(region)) return GONE;
    return QStringList{QString::number(region), QString::number(s->level),
                       home::counts(UiKit::counts_sig(row->cost)),
                       Build::region_unlockable(*s, region) ? "1" : "0"}
        .join('|');
}

void RegionPanel::_build(VBoxContainer* box) {
    const IslandState* s = kit::island();
    const Region* row = region_row(s, region);
    if (!row) return;
    const bool level_ok = s->level >= row->level;
    const bool paid = Sim::has_all(*s, row->cost);
    const bool borders = Build::region_unlockable(*s, region);

    Label* info = UiKit::wrap_label(UiText::t("region.info"), "MutedLabel");
    info->set_horizontal_alignment(HAlign::Center);
    box->add_child(info);

    PanelContainer* level =
        UiKit::chip("xp", home::trf("region.level_req", {QString::number(row->level)}),
                    level_ok ? "ok" : "bad");
    level->set_name("Level");
    level->size_flags_horizontal = SIZE_SHRINK_CENTER;
    box->add_child(level);

    FlowContainer* cost = UiKit::cost_row(row->cost, true, 36);
    cost->set_alignment(FlowContainer::Alignment::Center);
    box->add_child(cost);

    Button* unlock = UiKit::chunky_button(UiText::t("region.unlock"), "primary", "lock");
    unlock->set_name("Unlock");
    unlock->set_custom_minimum_size(QSizeF(280, 68));
    unlock->size_flags_horizontal = SIZE_SHRINK_CENTER;
    unlock->set_disabled(!(borders && level_ok && paid));
    // The press unlocks the region this button was built for, even if `region` has changed since.
    const int64_t r = region;
    connect(unlock, &Button::pressed, this, [this, r] {
        Game* g = kit::game();
        if (!g) return;
        // The unlock's own state change usually asks already: once is enough.
        if (g->act(Json{{"t", "unlock_region"}, {"region", r}}).ok && !_asked_close) {
            emit close_requested();
        }
    });
    box->add_child(unlock);

    // The neighbour hint appears when the border is the one thing still missing. A level or cost
    // that falls short is left to the chips above.
    if (level_ok && paid && !borders) {
        Label* need =
            UiKit::wrap_label(UiText::t("region.need_neighbor"), "SmallLabel", UiKit::RED);
        need->set_name("NeedNeighbor");
        need->set_horizontal_alignment(HAlign::Center);
        box->add_child(need);
    }
}

}  // namespace tavu
