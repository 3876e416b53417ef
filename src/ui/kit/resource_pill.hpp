#pragma once
// The top-bar counter: an icon overlapping the left end of a dark rounded bar that holds a
// value, an optional green plus disc at the right end, and a count-up that can wait for the
// flying reward icons to arrive.

#include <functional>

#include "engine/controls.hpp"
#include "engine/tween.hpp"
#include "ui/kit/fx.hpp"

namespace tavu {

class ResourcePill : public Button, public FlightTarget {
    Q_OBJECT
  public:
    static constexpr double BAR_H = 46.0;
    static constexpr double HIT_H = 72.0;
    static constexpr double COUNT_SECONDS = 0.45;

    ResourcePill();

    QString icon_name;
    bool show_plus = false;
    int icon_px = 56;  // set before setup
    double min_bar_w = 96.0;
    int value = 0;
    Label* _label = nullptr;

    using Format = std::function<QString(int)>;

    void setup(const QString& icon, const QString& text, bool plus = false);
    void set_value_text(const QString& text);
    void set_value(int n, const Format& fmt = {}, bool animate = true);
    // The next animated count waits until this many seconds from now (frame clock).
    void hold(double seconds);
    void bump() override;
    Control* icon_node() override { return _icon; }
    void set_icon_name(const QString& name);
    void set_extra(Control* control);
    void set_plus(bool on);

    QSizeF _get_minimum_size() const override { return _fit; }
    void _draw() override;

  private:
    QRectF _bar_rect() const;
    double _now_ms() const;
    void _refit();
    void _relayout();

    TextureRect* _icon = nullptr;
    Ref<Control> _extra;
    QPointer<Tween> _count;
    QPointer<Tween> _pulse;
    double _hold_until_ms = 0;
    QSizeF _fit{0, HIT_H};
};

}  // namespace tavu
