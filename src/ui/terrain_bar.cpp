#include "ui/terrain_bar.hpp"

#include "core/build.hpp"
#include "core/terraform.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

const std::vector<std::pair<QString, QString>>& TerrainBar::TOOLS() {
    static const std::vector<std::pair<QString, QString>> tools = {
        {"raise", "terr.raise"}, {"lower", "terr.lower"}, {"grass", "terr.grass"},
        {"sand", "terr.sand"},   {"stone", "terr.stone"}, {"path", "terr.path"},
    };
    return tools;
}

TerrainBar::TerrainBar() : PanelContainer("TerrainBar") {
    set_theme_type_variation("BannerOkPanel");
    mouse_filter = MouseFilter::Stop;
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 10);
    row->mouse_filter = MouseFilter::Ignore;
    add_child(row);
    row->add_child(UiKit::spacer());
    _done = UiKit::chunky_button(UiText::t("terr.done"), "success", "check");
    _done->set_name("Done");
    _done->set_custom_minimum_size(QSizeF(150, 72));
    connect(_done, &Button::pressed, this, &TerrainBar::done_pressed);
    row->add_child(_done);
}

void TerrainBar::set_tool(const QString& t) {
    _tool = t;
}

void TerrainBar::refresh() {
    if (!home::game() || !home::game()->island) return;
    const QString sig = Locale::current();
    if (sig == _sig) return;
    _sig = sig;
    _done->set_text(UiText::t("terr.done"));
}

const TerraformTuning& TerrainBar::cfg() {
    return home::defs().balance.terraform;
}

Amounts TerrainBar::cost_of(const QString& tool) {
    if (tool == "raise") return cfg().raise_cost;
    if (tool == "lower") return {};
    return cfg().paint_cost_of(tool.toStdString());
}

Amounts TerrainBar::refund_of(const QString& tool) {
    return tool == "lower" ? cfg().lower_refund : Amounts{};
}

Json TerrainBar::action_for(const QString& tool, Cell cell) {
    if (tool == "raise" || tool == "lower")
        return Json{{"t", "terraform"}, {"x", cell.x}, {"y", cell.y}, {"op", tool.toStdString()}};
    return Json{{"t", "paint"}, {"x", cell.x}, {"y", cell.y}, {"material", tool.toStdString()}};
}

QString TerrainBar::precheck(const QString& tool, Cell cell) {
    const Game* g = home::game();
    if (!g || !g->island) return {};
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    const TerraformTuning& c = cfg();
    // The rules answer these themselves, and their answer is the clearer one.
    if (!s.in_bounds(cell.x, cell.y) || s.level < c.unlock_level ||
        !s.is_unlocked(cell.x, cell.y) || s.is_flooded(cell.x, cell.y) ||
        s.node_at(cell.x, cell.y) || s.building_at(cell.x, cell.y, defs) != 0) {
        return {};
    }
    const int h = s.height_at(cell.x, cell.y);
    if (tool == "raise") {
        if (h >= c.max_height) return QStringLiteral("terr.max_height");
        if (h == 0 && !Terraform::_touches_land(s, cell.x, cell.y))
            return QStringLiteral("terr.no_shore");
        return {};
    }
    if (tool == "lower") return h == 0 ? QStringLiteral("terr.is_sea") : QString();
    if (!s.is_land(cell.x, cell.y)) return QStringLiteral("terr.not_land");
    const auto& materials = Terraform::MATERIALS();
    const auto it = materials.find(tool.toStdString());
    if (it != materials.end() && s.terrain_at(cell.x, cell.y) == it->second)
        return QStringLiteral("terr.same");
    return {};
}

}  // namespace tavu
