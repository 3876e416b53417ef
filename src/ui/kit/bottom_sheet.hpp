#pragma once
// A modal sheet that slides up from the bottom of the screen under a tone-coloured header with
// a drag handle, the title and a close button. It hosts any control and gives it back to its
// owner, detached but alive, once it has closed, so screens keep their panels for next time.

#include <vector>

#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/tween.hpp"

namespace tavu {

class RoundButton;
class UiPanel;

class BottomSheet : public Control {
    Q_OBJECT
  public:
    static constexpr double OPEN_T = 0.25;
    static constexpr double CLOSE_T = 0.18;
    static constexpr double HEADER_H = 80.0;
    static constexpr double MAX_W = 1440.0;
    static constexpr double DRAG_CLOSE = 90.0;
    static constexpr double GROW_T = 0.2;

    static BottomSheet* open(Node* host, Control* content, const QString& title,
                             const QString& tone = "primary", double frac = 0.72);
    // The most recently shown sheet that still exists and is not closing.
    // For a screen that shows one panel at a time in a sheet, `slot` and `shown` being its
    // records of both: closes the sheet in `slot` and opens `panel` in a new one under `host`.
    // When that sheet starts closing the screen forgets both; once it has closed, the panel
    // closes unless the screen shows it again meanwhile. The sheet follows the panel's title.
    // `owner` is the screen.
    static BottomSheet* open_panel(Node* host, UiPanel* panel, QPointer<BottomSheet>& slot,
                                   QPointer<UiPanel>& shown, QObject* owner);
    // Closes that screen's sheet, or the panel it shows when no sheet holds it.
    static void close_panel(QPointer<BottomSheet>& slot, QPointer<UiPanel>& shown);
    static BottomSheet* top();
    static bool any_open() { return top() != nullptr; }

    Ref<Control> content;
    QString tone = "primary";
    double height_frac = 0.72;
    bool dismissable = true;

    void close();
    // Where the content goes back to when the host has closed.
    Node* owner() const { return _owner.data(); }
    void set_title(const QString& text);
    QString title() const { return _title; }
    bool is_closing() const { return _closing; }
    double slide_offset() const { return _offset; }

    PanelContainer* panel() const { return _panel; }
    PanelContainer* header() const { return _header; }
    Label* title_label() const { return _title_label; }
    RoundButton* close_button() const { return _close; }
    ColorRect* dim() const { return _dim; }
    MarginContainer* body() const { return _body; }

    void _unhandled_input(InputEvent& ev) override;
    void _layout_children() override;

  signals:
    void closing();
    void closed();

  protected:
    void _enter_tree() override;
    void _exit_tree() override;

  private:
    BottomSheet(Control* content, const QString& title, const QString& tone, double frac);
    void _build();
    void _place();
    double _height() const;
    double _shown_height();
    void _set_shown(double h);
    void _resized();
    void _set_offset(double value);
    void _start_closing();
    void _finish();
    void _leave_stack();
    void _header_input(InputEvent& ev);
    void _dim_input(InputEvent& ev);

    QString _title;
    Ref<Node> _owner;
    ColorRect* _dim = nullptr;
    PanelContainer* _panel = nullptr;
    PanelContainer* _header = nullptr;
    Label* _title_label = nullptr;
    RoundButton* _close = nullptr;
    MarginContainer* _body = nullptr;
    double _offset = 0;
    // The height while open: 0 until first placed; it grows (animated) but never shrinks.
    double _shown_h = 0, _grow_to = 0;
    QPointer<Tween> _grow;
    bool _closing = false, _finished = false, _slid_in = false;
    QPointer<Tween> _anim;
    double _drag_y = -1, _drag_offset = 0;
};

}  // namespace tavu
