#pragma once

#include "control.hpp"

namespace tavu {

// A control that places its children; they keep their own minimum sizes and size flags.
class Container : public Control {
    Q_OBJECT
  public:
    explicit Container(const QString& name = {});
    // Places the child inside r by its size flags.
    static void fit_child_in_rect(Control* child, const QRectF& r);
    void _layout_children() override;
    virtual void _sort_children() {}

  protected:
    std::vector<Control*> _visible_children() const;
};

class BoxContainer : public Container {
    Q_OBJECT
  public:
    enum class Alignment { Begin, Center, End };
    BoxContainer(bool vertical, const QString& name = {});
    bool vertical;
    Alignment alignment = Alignment::Begin;
    QStringList theme_kinds() const override;
    QSizeF _get_minimum_size() const override;
    void _sort_children() override;
};

class VBoxContainer : public BoxContainer {
    Q_OBJECT
  public:
    explicit VBoxContainer(const QString& name = {}) : BoxContainer(true, name) {}
};

class HBoxContainer : public BoxContainer {
    Q_OBJECT
  public:
    explicit HBoxContainer(const QString& name = {}) : BoxContainer(false, name) {}
};

class GridContainer : public Container {
    Q_OBJECT
  public:
    explicit GridContainer(int columns = 1, const QString& name = {});
    int columns;
    QStringList theme_kinds() const override { return {"GridContainer"}; }
    QSizeF _get_minimum_size() const override;
    void _sort_children() override;
};

// Children left to right, wrapping onto further lines where the width ends. A line with no
// expanding child stands at the start, the centre or the end of the width.
class FlowContainer : public Container {
    Q_OBJECT
  public:
    using Alignment = BoxContainer::Alignment;
    explicit FlowContainer(const QString& name = {});
    Alignment alignment = Alignment::Begin;
    void set_alignment(Alignment a) {
        alignment = a;
        _queue_layout();
    }
    QStringList theme_kinds() const override { return {"HFlowContainer", "FlowContainer"}; }
    QSizeF _get_minimum_size() const override;
    void _sort_children() override;
    int line_count() const { return _lines; }

  private:
    // Line breaks for a width: the index of the first child of each line.
    std::vector<size_t> _breaks(const std::vector<Control*>& kids, double width) const;
    int _lines = 0;
};

class MarginContainer : public Container {
    Q_OBJECT
  public:
    explicit MarginContainer(const QString& name = {});
    QStringList theme_kinds() const override { return {"MarginContainer"}; }
    QSizeF _get_minimum_size() const override;
    void _sort_children() override;
    QRectF margins_rect() const;
};

class CenterContainer : public Container {
    Q_OBJECT
  public:
    explicit CenterContainer(const QString& name = {});
    QStringList theme_kinds() const override { return {"CenterContainer"}; }
    QSizeF _get_minimum_size() const override;
    void _sort_children() override;
};

// Its children inside the "panel" style box's content margins, drawn over the box.
class PanelContainer : public Container {
    Q_OBJECT
  public:
    explicit PanelContainer(const QString& name = {});
    QStringList theme_kinds() const override { return {"PanelContainer"}; }
    QSizeF _get_minimum_size() const override;
    void _sort_children() override;
    void _draw() override;
};

// A plain control that draws the "panel" style box.
class Panel : public Control {
    Q_OBJECT
  public:
    explicit Panel(const QString& name = {});
    QStringList theme_kinds() const override { return {"Panel"}; }
    void _draw() override;
};

// Shows a part of one larger child: drag to scroll (past a dead zone, so short drags stay taps
// on what is inside), the wheel, trackpad pans, and themed bars. A container may style its own
// bars: stylebox overrides named "h_scroll", "h_grabber", "h_grabber_highlight",
// "h_grabber_pressed" (and "v_..." for the vertical bar) come first, then the theme type
// named by h_scroll_bar_type / v_scroll_bar_type ("HScrollBar" / "VScrollBar" when empty).
class ScrollContainer : public Container {
    Q_OBJECT
    Q_PROPERTY(double scroll_vertical READ v_scroll WRITE set_v_scroll)
    Q_PROPERTY(double scroll_horizontal READ h_scroll WRITE set_h_scroll)
  public:
    enum class ScrollMode { Disabled, Auto, AlwaysShow, NeverShow };
    explicit ScrollContainer(const QString& name = {});
    ScrollMode horizontal_scroll_mode = ScrollMode::Auto;
    ScrollMode vertical_scroll_mode = ScrollMode::Auto;
    double scroll_deadzone = 0;
    double wheel_step = 64;
    QString h_scroll_bar_type, v_scroll_bar_type;
    // The bars' thickness in units; 0 takes it from their style boxes (at least 6).
    double h_scroll_bar_thickness = 0, v_scroll_bar_thickness = 0;

    double v_scroll() const { return _scroll.y(); }
    double h_scroll() const { return _scroll.x(); }
    void set_v_scroll(double v);
    void set_h_scroll(double v);
    QPointF max_scroll() const;

    QStringList theme_kinds() const override { return {"ScrollContainer"}; }
    QSizeF _get_minimum_size() const override;
    void _sort_children() override;
    void _draw() override;
    void _gui_input(InputEvent& ev) override;
    bool _gui_intercept(InputEvent& ev) override;

  signals:
    void scroll_started();
    void scroll_ended();

  private:
    Control* _content() const;
    void _clamp();
    QPointF _scroll;
    QPointF _press_pos, _press_scroll;
    bool _candidate = false, _dragging = false;
};

}  // namespace tavu
