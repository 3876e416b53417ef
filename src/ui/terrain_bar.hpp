#pragma once
// The tool bar of the HUD's terrain mode, and the bridge from a terrain tap to the rules:
// `precheck` names a hint when the rules would refuse for a reason the player fixes by picking
// another cell or tool; `action_for` builds the action. The HUD makes one bar, hidden outside
// terrain mode: the energy a terrain action costs, a chip per tool with its cost or refund,
// and the Done button.

#include <QHash>

#include <utility>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class ToolChip;

class TerrainBar : public PanelContainer {
    Q_OBJECT
  public:
    // Tool id and label key, in bar order.
    static const std::vector<std::pair<QString, QString>>& TOOLS();
    // The paint colour of each material's glyph.
    static const QHash<QString, Color>& SWATCH();
    static constexpr QSizeF CHIP_SIZE{150, 84};

    TerrainBar();

    QString tool() const { return _tool; }
    void set_tool(const QString& t);
    void refresh();
    Button* done_button() const { return _done; }
    PanelContainer* energy_chip() const { return _energy; }
    const std::vector<ToolChip*>& chips() const { return _chips; }
    ScrollContainer* strip() const { return _strip; }

    // The "terraform" balance section of the session's game data.
    static const TerraformTuning& cfg();
    static Amounts cost_of(const QString& tool);
    static Amounts refund_of(const QString& tool);
    static Json action_for(const QString& tool, Cell cell);
    // A hint's translation key, or "" when the action should be issued.
    static QString precheck(const QString& tool, Cell cell);

  signals:
    void tool_changed(const QString& tool);
    void done_pressed();

  private:
    void _pick(const QString& tool);

    QString _tool = QStringLiteral("raise");
    QString _sig;
    Button* _done;
    HBoxContainer* _row;
    PanelContainer* _energy = nullptr;
    ScrollContainer* _strip;
    std::vector<ToolChip*> _chips;
};

}  // namespace tavu
