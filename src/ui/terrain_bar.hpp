#pragma once
// The tool bar of the HUD's terrain mode, and the bridge from a terrain tap to the rules:
// `precheck` names a hint when the rules would refuse for a reason the player fixes by picking
// another cell or tool; `action_for` builds the action. The HUD makes one bar, hidden outside
// terrain mode. Until its tool chips exist it shows its Done button.

#include <utility>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class TerrainBar : public PanelContainer {
    Q_OBJECT
  public:
    // Tool id and label key, in bar order.
    static const std::vector<std::pair<QString, QString>>& TOOLS();

    TerrainBar();

    QString tool() const { return _tool; }
    void set_tool(const QString& t);
    void refresh();
    Button* done_button() const { return _done; }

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
    QString _tool = QStringLiteral("raise");
    QString _sig;
    Button* _done;
};

}  // namespace tavu
