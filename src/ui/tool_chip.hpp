#pragma once
// A terrain tool's chip in the terrain bar: the tool's glyph and name over its cost or refund,
// on a chunky face of its own that turns gold while the tool is the current one.

#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

// The drawn sign of a terrain tool: an up or down arrowhead, or a swatch of the paint.
class ToolGlyph : public Control {
    Q_OBJECT
  public:
    explicit ToolGlyph(const QString& kind = {});
    QString kind;
    void _draw() override;
};

class ToolChip : public Button {
    Q_OBJECT
  public:
    static constexpr QSizeF SIZE{150, 84};

    explicit ToolChip(const QString& tool);

    QString tool() const { return _tool; }
    bool selected() const { return _selected; }
    void set_selected(bool on);
    // The title, the tooltip, and the cost or refund row again.
    void rebuild(const QString& title);
    Label* title_label() const { return _title; }
    HBoxContainer* cost_row() const { return _costs; }

  private:
    void _restyle();
    QString _tool;
    bool _selected = false;
    Label* _title;
    HBoxContainer* _costs;
};

}  // namespace tavu
