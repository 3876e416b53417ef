/*
 * Lays out the terrain tools once in the constructor and keeps their texts and prices current in
 * refresh(), which does nothing without a game and an island. A chip press goes through _pick(),
 * which moves the selection and emits tool_changed. The static methods work from a tool id and the
 * game data, not from the bar: cost_of() and refund_of() supply the chips, while precheck() and
 * action_for() take the tapped cell.
 */
#include "ui/terrain_bar.hpp"

#include "core/build.hpp"
#include "core/terraform.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/tool_chip.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

const std::vector<std::pair<QString, QString>>& TerrainBar::TOOLS() {
    static const std::vector<std::pair<QString, QString>> tools = {
        {"raise", "terr.raise"}, {"lower", "terr.lower"}, {"grass", "terr.grass"},
        {"sand", "terr.sand"},   {"stone", "terr.stone"}, {"path", "terr.path"},
    };
    return tools;
}

// Has no entry for "raise" and "lower", whose glyphs are drawn as triangles.
const QHash<QString, Color>& TerrainBar::SWATCH() {
    static const QHash<QString, Color> colours = {
        {"grass", Color::rgb(0x6CC24A)},
        {"sand", Color::rgb(0xECD591)},
        {"stone", Color::rgb(0x9AA3AD)},
        {"path", Color::rgb(0xB98C5A)},
    };
    return colours;
}

TerrainBar::TerrainBar() : PanelContainer("TerrainBar") {
    set_theme_type_variation("BannerOkPanel");
    // Taps between the chips stop at the bar and do not reach what lies behind it.
    mouse_filter = MouseFilter::Stop;
    // Its hints come as toasts, and the player reads them while choosing a tool.
    Toast::keep_clear(this);
    _row = new HBoxContainer("Row");
    _row->add_theme_constant_override("separation", 10);
    _row->mouse_filter = MouseFilter::Ignore;
    add_child(_row);
    _strip = new ScrollContainer("Tools");
    _strip->horizontal_scroll_mode = ScrollContainer::ScrollMode::Auto;
    _strip->vertical_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    _strip->scroll_deadzone = 14;
    _strip->set_h_size_flags(SIZE_EXPAND_FILL);
    // The strip does not scroll vertically, so it must be tall enough for a whole chip: 84 + 4 =
    // 88.
    _strip->set_custom_minimum_size(QSizeF(0, CHIP_SIZE.height() + 4));
    auto* chips = new HBoxContainer("Chips");
    chips->add_theme_constant_override("separation", 10);
    _strip->add_child(chips);
    for (const auto& [tool, key] : TOOLS()) {
        auto* chip = new ToolChip(tool);
        chip->set_selected(tool == _tool);
        const QString id = tool;
        connect(chip, &Button::pressed, this, [this, id] { _pick(id); });
        chips->add_child(chip);
        _chips.push_back(chip);
    }
    _row->add_child(_strip);
    _done = UiKit::chunky_button(UiText::t("terr.done"), "success", "check");
    _done->set_name("Done");
    _done->set_custom_minimum_size(QSizeF(150, 72));
    _done->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(_done, &Button::pressed, this, &TerrainBar::done_pressed);
    _row->add_child(_done);
}

// Emits nothing, so code that sets the tool does not trigger its own tool_changed handler; only a
// press that changes the tool does that.
void TerrainBar::set_tool(const QString& t) {
    _tool = t;
    for (ToolChip* chip : _chips)
        chip->set_selected(chip->tool() == t);
}

// The chip's press feedback has already given the tap vibration, for the current tool too.
void TerrainBar::_pick(const QString& tool) {
    if (tool == _tool) return;
    set_tool(tool);
    emit tool_changed(tool);
}

void TerrainBar::refresh() {
    const Game* g = home::game();
    if (!g || !g->island) return;
    const TerraformTuning& c = cfg();
    // Energy equal to the cost is enough: 5 left at a cost of 5 shows the chip as "ok", 4 shows it
    // as "bad".
    const bool enough = g->island->energy >= c.energy;
    UserPrefs::ensure_loaded();
    // The colour-blind marks and the title's size are part of the chips too.
    QStringList parts{Locale::current(), enough ? "1" : "0", UserPrefs::cb_marks ? "1" : "0",
                      QString::number(UiKit::text_px(20))};
    for (const auto& [tool, key] : TOOLS())
        parts << home::counts(UiKit::counts_sig(cost_of(tool)));
    const QString sig = parts.join('|');
    // Rebuilds only on a change. _sig starts empty and a joined signature holds at least its
    // separators, so the first call gets past this and gives the chips their titles and prices.
    if (sig == _sig) return;
    _sig = sig;
    _done->set_text(UiText::t("terr.done"));
    // Null until the first rebuild. The old chip leaves the row before it is queued for deletion,
    // so it does not stand beside its replacement.
    if (_energy) {
        _row->remove_child(_energy);
        _energy->queue_free();
    }
    _energy = UiKit::chip("energy", QString::number(c.energy), enough ? "ok" : "bad", 30);
    _energy->set_name("Energy");
    _energy->tooltip_text = UiText::t("ui.energy");
    _energy->size_flags_vertical = SIZE_SHRINK_CENTER;
    // Index 0 keeps the energy ahead of the tools and the Done button, although it is added after
    // them.
    _row->add_child(_energy, 0);
    // Pairs chips and labels by index, which holds because the constructor made the chips in the
    // order of TOOLS().
    for (size_t i = 0; i < _chips.size(); ++i)
        _chips[i]->rebuild(UiText::t(TOOLS()[i].second));
}

const TerraformTuning& TerrainBar::cfg() {
    return home::defs().balance.terraform;
}

// Ids other than "raise" and "lower" are taken as paint materials. Lowering costs no items and
// gives some back instead, see refund_of().
Amounts TerrainBar::cost_of(const QString& tool) {
    if (tool == "raise") return cfg().raise_cost;
    if (tool == "lower") return {};
    return cfg().paint_cost_of(tool.toStdString());
}

Amounts TerrainBar::refund_of(const QString& tool) {
    return tool == "lower" ? cfg().lower_refund : Amounts{};
}

// Raise and lower share one action type and differ in "op"; the rest name a material. "sand" on
// cell (3, 4) gives t "paint", x 3, y 4, material "sand".
Json TerrainBar::action_for(const QString& tool, Cell cell) {
    if (tool == "raise" || tool == "lower")
        return Json{{"t", "terraform"}, {"x", cell.x}, {"y", cell.y}, {"op", tool.toStdString()}};
    return Json{{"t", "paint"}, {"x", cell.x}, {"y", cell.y}, {"material", tool.toStdString()}};
}

// An empty result means "issue the action", not "it will succeed". The bounds test stands first in
// the long condition, so the cell lookups after it run only for cells on the map.
QString TerrainBar::precheck(const QString& tool, Cell cell) {
    const Game* g = home::game();
    // Without an island or game data the rules refuse on their own terms.
    if (!g || !g->island || !g->defs) return {};
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    const TerraformTuning& c = cfg();
    // The rules answer these themselves, and their answer is the clearer one.
    if (!s.in_bounds(cell.x, cell.y) || s.level < c.unlock_level ||
        !s.is_unlocked(cell.x, cell.y) || s.is_flooded(cell.x, cell.y) ||
        s.node_at(cell.x, cell.y) || s.building_at(cell.x, cell.y, defs) != 0) {
        return {};
    }
    // Height 0 counts as sea here. With a max_height of 3, raising a cell at 3 gives the height
    // hint, one at 2 passes, and one at 0 passes only if it touches land.
    const int h = s.height_at(cell.x, cell.y);
    if (tool == "raise") {
        if (h >= c.max_height) return QStringLiteral("terr.max_height");
        if (h == 0 && !Terraform::_touches_land(s, cell.x, cell.y))
            return QStringLiteral("terr.no_shore");
        return {};
    }
    if (tool == "lower") return h == 0 ? QStringLiteral("terr.is_sea") : QString();
    // Only the paint tools get this far, as both height tools have returned.
    if (!s.is_land(cell.x, cell.y)) return QStringLiteral("terr.not_land");
    const auto& materials = Terraform::MATERIALS();
    const auto it = materials.find(tool.toStdString());
    // A tool id missing from the table gets no hint and is left to the rules.
    if (it != materials.end() && s.terrain_at(cell.x, cell.y) == it->second)
        return QStringLiteral("terr.same");
    return {};
}

}  // namespace tavu
