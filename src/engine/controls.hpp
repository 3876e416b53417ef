#pragma once

#include "control.hpp"

#include <QPointer>

namespace tavu {

// Text in the theme's font: one line, wrapped at words (inside a word only between whole
// characters, never through an emoji or an accent), or cut with an ellipsis; at most a number
// of lines, the last one cut with an ellipsis when text was left over. The theme gives its
// colour, outline ("font_outline_color", "outline_size") and an optional shadow
// ("font_shadow_color", offset "shadow_offset_x" / "shadow_offset_y", 1 unit each unless
// given, thickened by "shadow_outline_size").
class Label : public Control {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE set_text)
  public:
    explicit Label(const QString& text = {}, const QString& name = {});
    QString text() const { return _text; }
    void set_text(const QString& t);
    bool autowrap() const { return _wrap; }
    void set_autowrap(bool on);
    bool ellipsis() const { return _ellipsis; }
    void set_ellipsis(bool on);
    // 0 or less: every line.
    int max_lines_visible() const { return _max_lines; }
    void set_max_lines_visible(int n);
    // An unwrapped text too wide for the label is drawn smaller, down to `min_ratio` of its
    // size, before the ellipsis cuts it; 1 (the default) never shrinks. The minimum size stays
    // that of the full size, so a shrunk text never moves its neighbours.
    double shrink_to_fit() const { return _shrink; }
    void set_shrink_to_fit(double min_ratio);
    // The font size the text is drawn at, at the current width.
    int drawn_font_size() const;
    HAlign horizontal_alignment = HAlign::Left;
    VAlign vertical_alignment = VAlign::Top;
    void set_horizontal_alignment(HAlign a) {
        horizontal_alignment = a;
        queue_redraw();
    }
    void set_vertical_alignment(VAlign a) {
        vertical_alignment = a;
        queue_redraw();
    }

    // The lines as drawn at the current width.
    QStringList lines() const;
    double line_height() const;
    // The width of the text on one line, unwrapped.
    double single_line_width() const;

    QStringList theme_kinds() const override { return {"Label"}; }
    QSizeF _get_minimum_size() const override;
    void _draw() override;

  private:
    // A layout pass measures a label several times at the same few widths; breaking the
    // lines again each time is most of what a fresh panel costs.
    QStringList _lay_out(const FontRef& f, double fs, double width, bool wrap) const;
    struct Laid {
        FontRef font;  // held, so that no other font takes its address
        QString text;
        double fs = 0, width = 0;
        bool wrap = false;
        int max_lines = 0;
        QStringList lines;
    };
    mutable Laid _laid[2];
    mutable int _laid_next = 0;
    QString _text;
    bool _wrap = false, _ellipsis = false;
    int _max_lines = 0;
    double _wrapped_at = -1;
    double _shrink = 1.0;
};

class Button;

// Toggle buttons of one group: pressing one releases the others.
class ButtonGroup : public QObject {
    Q_OBJECT
  public:
    bool allow_unpress = false;
    const std::vector<QPointer<Button>>& buttons() const { return _buttons; }
    Button* pressed_button() const;
  signals:
    void pressed(tavu::Button* button);

  private:
    friend class Button;
    std::vector<QPointer<Button>> _buttons;
};

// A push button with six state boxes and font colours, an optional icon and toggle mode.
class Button : public Control {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE set_text)
  public:
    // A finger that stays this close to where it went down is still on the button, even
    // when the button moves under it (a card still popping open).
    static constexpr double TAP_SLOP = 10;
    explicit Button(const QString& text = {}, const QString& name = {});
    QString text() const { return _text; }
    void set_text(const QString& t);
    TextureRef icon() const { return _icon; }
    void set_icon(const TextureRef& t);
    bool flat = false;
    bool expand_icon = false;
    HAlign alignment = HAlign::Center;

    bool toggle_mode = false;
    bool is_pressed() const { return _on; }
    void set_pressed(bool on);
    void set_pressed_no_signal(bool on);
    // Held down by a touch, whether or not it is still over the button.
    bool is_held() const { return _holding; }
    bool is_disabled() const { return _disabled; }
    void set_disabled(bool d);
    void set_button_group(const std::shared_ptr<ButtonGroup>& g);
    std::shared_ptr<ButtonGroup> button_group() const { return _group; }

    // The state box in use now: "normal", "hover", "pressed", "hover_pressed" or "disabled".
    QString draw_state() const;

    QStringList theme_kinds() const override { return {"Button"}; }
    QSizeF _get_minimum_size() const override;
    void _draw() override;
    void _gui_input(InputEvent& ev) override;

  signals:
    void pressed();
    void toggled(bool on);
    void button_down();
    void button_up();

  private:
    void _activate();
    QString _text;
    TextureRef _icon;
    bool _on = false, _holding = false, _inside = false, _disabled = false;
    QPointF _press_at;  // where the finger went down, in screen units
    std::shared_ptr<ButtonGroup> _group;
};

// A picture, scaled by its stretch mode inside the control.
class TextureRect : public Control {
    Q_OBJECT
  public:
    enum class ExpandMode { KeepSize, IgnoreSize };
    enum class Stretch {
        Scale,
        Tile,
        Keep,
        KeepCentered,
        KeepAspect,
        KeepAspectCentered,
        KeepAspectCovered
    };
    explicit TextureRect(const QString& name = {});
    TextureRef texture() const { return _tex; }
    void set_texture(const TextureRef& t);
    ExpandMode expand_mode = ExpandMode::KeepSize;
    Stretch stretch_mode = Stretch::Scale;
    bool flip_h = false, flip_v = false;
    QStringList theme_kinds() const override { return {"TextureRect"}; }
    QSizeF _get_minimum_size() const override;
    void _draw() override;

  private:
    TextureRef _tex;
};

class ColorRect : public Control {
    Q_OBJECT
    Q_PROPERTY(tavu::Color color READ color WRITE set_color)
  public:
    explicit ColorRect(const Color& c = {}, const QString& name = {});
    Color color() const { return _color; }
    void set_color(const Color& c) {
        _color = c;
        queue_redraw();
    }
    void _draw() override;

  private:
    Color _color;
};

class ProgressBar : public Control {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE set_value)
  public:
    explicit ProgressBar(const QString& name = {});
    double min_value = 0, max_value = 100;
    bool show_percentage = true;
    double value() const { return _value; }
    void set_value(double v);
    void set_max(double m);
    double ratio() const;
    QStringList theme_kinds() const override { return {"ProgressBar"}; }
    QSizeF _get_minimum_size() const override;
    void _draw() override;

  private:
    double _value = 0;
};

// A horizontal slider in whole steps of `step` from `min_value` to `max_value`. A touch on the
// track jumps the grabber there and a drag moves it; it never takes keyboard focus. The theme
// gives the track ("slider") and its filled part ("grabber_area", "grabber_area_highlight"
// while held); the grabber is a picture, drawn centred on the value.
class HSlider : public Control {
    Q_OBJECT
  public:
    explicit HSlider(const QString& name = {});
    // Read them; change them through the setters, which keep the value on a step in range.
    double min_value = 0, max_value = 100, step = 1, value = 0;
    bool editable = true;

    void set_min(double m);
    void set_max(double m);
    void set_step(double s);
    void set_value(double v);
    void set_value_no_signal(double v);
    double get_value() const { return value; }
    // The value a touch at this local x stands for.
    double value_at(double x) const;
    bool is_dragging() const { return _dragging; }

    // Pictures of the grabber: normal, while held or hovered, while not editable; a missing
    // one falls back to the normal picture.
    void set_grabber(const TextureRef& normal, const TextureRef& highlight = {},
                     const TextureRef& disabled = {});
    TextureRef grabber() const { return _grabber; }
    // The grabber's centre in local coordinates.
    QPointF grabber_center() const;

    QStringList theme_kinds() const override { return {"HSlider", "Slider"}; }
    QSizeF _get_minimum_size() const override;
    void _draw() override;
    void _gui_input(InputEvent& ev) override;

  signals:
    void value_changed(double value);
    void drag_started();
    void drag_ended(bool value_changed);

  private:
    double _snapped(double v) const;
    bool _assign(double v);
    double _grabber_width() const;
    TextureRef _grabber, _grabber_hl, _grabber_off;
    bool _dragging = false;
    double _drag_from = 0;
};

class HSeparator : public Control {
    Q_OBJECT
  public:
    explicit HSeparator(const QString& name = {});
    QStringList theme_kinds() const override { return {"HSeparator"}; }
    QSizeF _get_minimum_size() const override;
    void _draw() override;
};

// One line of editable text: caret, selection, clipboard, placeholder, length limit, Enter,
// and the platform's input method (the text being composed shows underlined at the caret
// until it is committed).
class LineEdit : public Control {
    Q_OBJECT
  public:
    explicit LineEdit(const QString& name = {});
    QString text() const { return _text; }
    void set_text(const QString& t);
    QString placeholder_text;
    // In code points, as a server counts a name; cut at whole characters. 0: no limit.
    int max_length = 0;
    bool editable = true;
    int caret_column() const { return _caret; }
    void set_caret_column(int c);
    bool has_selection() const { return _sel_from != _sel_to; }
    QString selected_text() const;
    void select(int from, int to);
    void select_all() { select(0, int(_text.size())); }
    void deselect() { _sel_from = _sel_to = _caret; }
    void insert_text_at_caret(const QString& s);
    // The input method's text still being composed; empty when none.
    QString composition() const { return _composition; }
    // Code points of a text (a surrogate pair is one).
    static int code_points(const QString& s);
    // The longest start of `s` made of whole characters (an emoji with its modifiers, a letter
    // with its accents) that holds at most `max` code points.
    static QString fit(const QString& s, int max);

    QStringList theme_kinds() const override { return {"LineEdit"}; }
    bool _text_input_state(TextInputState& out) const override;
    QSizeF _get_minimum_size() const override;
    void _draw() override;
    void _gui_input(InputEvent& ev) override;

  signals:
    void text_changed(const QString& text);
    void text_submitted(const QString& text);

  private:
    void _delete_selection();
    int _column_at(double x) const;
    double _x_of(int column) const;
    QString _text, _composition;
    int _composition_caret = 0;
    int _caret = 0, _sel_from = 0, _sel_to = 0, _anchor = 0;
    double _scroll = 0;
    bool _selecting = false;
};

}  // namespace tavu
