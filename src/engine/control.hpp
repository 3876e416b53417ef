#pragma once

#include "canvas_item.hpp"
#include "input.hpp"
#include "theme.hpp"

#include <QRectF>
#include <QSizeF>

#include <map>

namespace tavu {

enum class MouseFilter { Stop, Pass, Ignore };
enum class FocusMode { None, Click, All };
enum class GrowDirection { Begin, End, Both };

// Size flags: how a control uses the space a container gives it.
enum SizeFlag : int {
    SIZE_SHRINK_BEGIN = 0,
    SIZE_FILL = 1,
    SIZE_EXPAND = 2,
    SIZE_EXPAND_FILL = 3,
    SIZE_SHRINK_CENTER = 4,
    SIZE_SHRINK_END = 8,
};

enum class LayoutPreset {
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    CenterLeft,
    CenterTop,
    CenterRight,
    CenterBottom,
    Center,
    LeftWide,
    TopWide,
    RightWide,
    BottomWide,
    VCenterWide,
    HCenterWide,
    FullRect,
};

// A rectangle of the interface: laid out by anchors and offsets or by its container, sized no
// smaller than its minimum, styled by the theme, and fed pointer input in its own coordinates.
// Scale, rotation and colour multiply go about the pivot and reach its children.
class Control : public CanvasItem {
    Q_OBJECT
    Q_PROPERTY(QPointF position READ position WRITE set_position)
    Q_PROPERTY(double x READ x WRITE set_x)
    Q_PROPERTY(double y READ y WRITE set_y)
    Q_PROPERTY(QSizeF size READ size WRITE set_size)
    Q_PROPERTY(QPointF scale READ scale WRITE set_scale)
    Q_PROPERTY(double rotation READ rotation WRITE set_rotation)
    Q_PROPERTY(QPointF pivot_offset READ pivot_offset WRITE set_pivot_offset)
    Q_PROPERTY(QSizeF custom_minimum_size READ custom_minimum_size WRITE set_custom_minimum_size)

  public:
    explicit Control(const QString& name = {});
    // What the base destructors see is no longer a control.
    ~Control() override { _control = false; }

    QPointF position() const { return _rect.topLeft(); }
    void set_position(const QPointF& p);
    double x() const { return _rect.x(); }
    double y() const { return _rect.y(); }
    void set_x(double v) { set_position(QPointF(v, _rect.y())); }
    void set_y(double v) { set_position(QPointF(_rect.x(), v)); }
    QSizeF size() const { return _rect.size(); }
    void set_size(const QSizeF& s);
    QRectF rect() const { return _rect; }
    // The control's own rectangle in its local coordinates.
    QRectF local_rect() const { return {QPointF(0, 0), _rect.size()}; }
    // In the interface's screen units (after every ancestor's transform).
    QRectF global_rect() const;
    QPointF global_position() const { return global_rect().topLeft(); }

    QPointF scale() const { return _scale; }
    void set_scale(const QPointF& s);
    double rotation() const { return _rotation; }
    void set_rotation(double r);
    QPointF pivot_offset() const { return _pivot; }
    void set_pivot_offset(const QPointF& p);

    QSizeF custom_minimum_size() const { return _custom_min; }
    void set_custom_minimum_size(const QSizeF& s);
    // The larger of the custom minimum and what the content needs.
    QSizeF get_combined_minimum_size() const;
    virtual QSizeF _get_minimum_size() const { return {}; }
    // Tells containers above that the minimum changed.
    void update_minimum_size();
    // Internal: while the viewport lays out, each minimum is worked out once per pass (and
    // again when the control's own size or anything below it changes), not once per asker.
    static void _begin_layout_pass();
    static void _end_layout_pass();

    int size_flags_horizontal = SIZE_FILL;
    int size_flags_vertical = SIZE_FILL;
    double size_flags_stretch_ratio = 1.0;
    void set_h_size_flags(int f);
    void set_v_size_flags(int f);
    void set_stretch_ratio(double r);

    double anchor[4] = {0, 0, 0, 0};  // left, top, right, bottom as fractions of the parent
    double offset[4] = {0, 0, 0, 0};  // pixels added to the anchored edges
    GrowDirection grow_horizontal = GrowDirection::End;
    GrowDirection grow_vertical = GrowDirection::End;
    void set_anchors_preset(LayoutPreset p, bool keep_offsets = false);
    void set_anchors_and_offsets_preset(LayoutPreset p);
    void set_offsets(double left, double top, double right, double bottom);

    bool clip_contents = false;
    MouseFilter mouse_filter = MouseFilter::Stop;
    FocusMode focus_mode = FocusMode::None;
    QString tooltip_text;

    // Theme: the nearest theme up the tree, the variation chain within it, then the kind.
    ThemeRef theme() const { return _theme; }
    void set_theme(const ThemeRef& t);
    QString theme_type_variation() const { return _variation; }
    void set_theme_type_variation(const QString& v);
    // The control kinds this class is styled as, most specific first; fixed for the life of
    // the control (lookups cache what they resolve).
    virtual QStringList theme_kinds() const { return {"Control"}; }

    Color get_theme_color(const QString& name, const QString& type = {}) const;
    int get_theme_constant(const QString& name, const QString& type = {}) const;
    FontRef get_theme_font(const QString& name = QStringLiteral("font"),
                           const QString& type = {}) const;
    // The theme's size, raised to the viewport's smallest readable size.
    int get_theme_font_size(const QString& name = QStringLiteral("font_size"),
                            const QString& type = {}) const;
    StyleBoxRef get_theme_stylebox(const QString& name, const QString& type = {}) const;
    bool has_theme_color(const QString& name, const QString& type = {}) const;
    bool has_theme_constant(const QString& name, const QString& type = {}) const;

    std::map<QString, Color> color_overrides;
    std::map<QString, int> constant_overrides;
    std::map<QString, FontRef> font_overrides;
    std::map<QString, int> font_size_overrides;
    std::map<QString, StyleBoxRef> stylebox_overrides;
    void add_theme_color_override(const QString& n, const Color& c);
    void add_theme_constant_override(const QString& n, int v);
    void add_theme_font_override(const QString& n, const FontRef& f);
    void add_theme_font_size_override(const QString& n, int v);
    void add_theme_stylebox_override(const QString& n, const StyleBoxRef& b);
    void remove_theme_color_override(const QString& n);

    // Input arrives here in local coordinates; accept_event() stops it.
    virtual void _gui_input(InputEvent& /*event*/) {}
    // Called for a pointer gesture bound for a descendant; returning true takes the gesture
    // over (the descendant gets a canceled release). Scroll areas use it for drag-to-scroll.
    virtual bool _gui_intercept(InputEvent& /*event*/) { return false; }
    void accept_event();
    bool has_point(const QPointF& local) const { return local_rect().contains(local); }
    bool is_hovered() const { return _hovered; }

    bool has_focus() const;
    void grab_focus();
    void release_focus();

    // What a control that edits text tells the platform's input method while it has the
    // focus: its text, the caret and selection anchor in it, and the caret's rectangle in
    // local coordinates (where the candidate window goes). False for controls that take no
    // text, which then get no composition.
    struct TextInputState {
        QString text;
        int caret = 0, anchor = 0;
        QRectF caret_rect;
    };
    virtual bool _text_input_state(TextInputState& /*out*/) const { return false; }

    // Internal, for the viewport and containers.
    void _set_rect(const QRectF& r);
    void _set_hovered(bool h);
    virtual void _notify_theme_changed();
    void _fit_anchors(const QRectF& parent);
    virtual void _layout_children();
    QTransform local_transform() const override;
    QPointF sort_position() const override { return position(); }
    // The rectangle that children of a non-container anchor against.
    QRectF parent_anchor_rect() const;

  signals:
    void resized();
    void minimum_size_changed();
    void size_flags_changed();
    void mouse_entered();
    void mouse_exited();
    void focus_entered();
    void focus_exited();
    void gui_input(tavu::InputEvent& event);
    void theme_changed();

  protected:
    void _enter_tree() override;
    void _child_added(Node* child) override;
    void _child_removed(Node* child) override;
    void _queue_layout();
    // Lookups by item kind walk the same chain; `get` reads one kind's table.
    template <class T, class Get>
    bool _lookup(const QString& type, Get get, T& out) const;

  private:
    // The themes above the control and the types a lookup reads in them, in order, for one
    // type argument (empty: the control's own variation and kinds). Kept until a theme, a
    // variation or any node's parent changes.
    struct Resolved {
        QString type;
        std::uint64_t theme_epoch = 0, parent_epoch = 0;
        std::vector<const Theme*> themes;
        std::vector<const ThemeType*> types;
    };
    const Resolved& _resolve(const QString& type) const;
    bool _same_themes_above(const std::vector<const Theme*>& themes) const;
    int _theme_font_size(const QString& name, const QString& type) const;
    mutable std::vector<Resolved> _resolved;

    QRectF _rect;
    QPointF _scale{1, 1}, _pivot;
    double _rotation = 0;
    QSizeF _custom_min;
    mutable QSizeF _min_memo, _min_memo_at;
    mutable std::uint64_t _min_memo_pass = 0;
    ThemeRef _theme;
    QString _variation;
    bool _hovered = false;
};

// The project-wide theme that controls fall back to when none of their ancestors has one.
namespace DefaultTheme {
ThemeRef get();
void set(const ThemeRef& t);
}  // namespace DefaultTheme

}  // namespace tavu
