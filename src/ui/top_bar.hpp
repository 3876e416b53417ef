#pragma once
// The strip along the top of the home HUD: level, coins, energy and the energy advertisement
// on the left; the day clock, network dot, settings gear and hazard pills on the right; the
// storm and flood banners sliding in between. It reads the island and only emits signals; the
// HUD turns them into panels and actions. Made once by the HUD inside its safe-area box.

#include <QPointer>

#include "core/island_state.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/tween.hpp"
#include "ui/kit/fx.hpp"

namespace tavu {

class DayClock;
class Defs;
class ResourcePill;
class RoundButton;

// The player's level on a star, the progress text and the gold track to the next level.
class LevelBadge : public Button, public FlightTarget {
    Q_OBJECT
  public:
    LevelBadge();
    int level() const { return _level; }
    void set_level(int level);
    double xp_ratio = 0;
    QString xp_text;
    void set_progress_text();
    Label* number_label() const { return _number; }
    Label* progress_label() const { return _progress; }

    Control* icon_node() override { return _star; }
    void bump() override;
    void _draw() override;
    QSizeF _get_minimum_size() const override;

  private:
    double _text_height() const;
    double _track_top() const;
    void _place_progress();

    TextureRect* _star;
    Label* _number;
    Label* _progress;
    QPointer<Tween> _pulse;
    int _level = 0;
};

// Green while the session is online, grey and struck through while it is not.
class NetDot : public Button {
    Q_OBJECT
  public:
    NetDot();
    bool online() const { return _online; }
    void set_online(bool on);
    void _draw() override;

  private:
    bool _online = false;
};

class TopBar : public Control {
    Q_OBJECT
  public:
    static constexpr double SLIDE_SECONDS = 0.35;
    static constexpr double TOAST_IN = 0.15, TOAST_HOLD = 3.2, TOAST_OUT = 0.3;

    TopBar();

    LevelBadge* level_badge = nullptr;
    ResourcePill* coins_pill = nullptr;
    ResourcePill* energy_pill = nullptr;
    RoundButton* energy_ad_btn = nullptr;
    ResourcePill* tide_pill = nullptr;
    ResourcePill* night_pill = nullptr;
    ResourcePill* storage_pill = nullptr;
    ResourcePill* storm_pill = nullptr;
    ResourcePill* flood_pill = nullptr;
    RoundButton* gear_btn = nullptr;
    NetDot* net_btn = nullptr;
    DayClock* day_clock = nullptr;
    bool danger_on = false;
    bool _storm_shown = false, _flood_shown = false;

    void refresh();
    void set_danger(bool on);
    double banners_bottom() const;
    static bool energy_ad_available(const IslandState& s, const Defs& defs);
    static QString storage_warning_text(const IslandState& s, const Defs& defs, const QString& kind,
                                        int64_t now);

    // What the information toast says for a kind now; "" without an island.
    QString toast_text(const QString& kind) const;
    QString toast_kind() const { return _toast_kind; }
    PanelContainer* info_toast() const { return _toast; }
    PanelContainer* storm_banner() const { return _storm_banner; }
    PanelContainer* flood_banner() const { return _flood_banner; }
    Button* storm_prepare_button() const { return _prepare; }
    Button* flood_toggle() const { return _toggle; }
    Button* flood_protect_button() const { return _protect; }
    HBoxContainer* storm_chips() const { return _storm_chips; }
    QString storage_kind() const { return _storage_kind; }
    void toggle_toast(const QString& kind, Control* under);
    void layout_now();

  signals:
    void storm_prepare_pressed();
    void flood_danger_toggled(bool on);
    void flood_protect_pressed();
    void net_pressed();
    void settings_pressed();
    void coins_pressed();
    void energy_pressed();
    void energy_ad_pressed();

  protected:
    void _enter_tree() override;

  private:
    ResourcePill* _small_pill(const QString& icon, const QString& kind);
    PanelContainer* _banner(const QString& icon, Label*& text, Label*& countdown,
                            HBoxContainer*& row);
    void _update_net();
    void _slide(PanelContainer* banner, bool& shown, bool want);
    double _rest_y(PanelContainer* banner) const;
    double _hidden_y(PanelContainer* banner) const;
    void _place_toast();

    HBoxContainer* _left = nullptr;
    VBoxContainer* _right = nullptr;
    PanelContainer* _storm_banner = nullptr;
    PanelContainer* _flood_banner = nullptr;
    Label *_storm_text = nullptr, *_storm_count = nullptr;
    Label *_flood_text = nullptr, *_flood_count = nullptr;
    HBoxContainer* _storm_chips = nullptr;
    Button* _prepare = nullptr;
    Button* _toggle = nullptr;
    Button* _protect = nullptr;
    PanelContainer* _toast = nullptr;
    Label* _toast_label = nullptr;
    QPointer<Control> _toast_under;
    QString _toast_kind;
    QString _storage_kind;
    QString _chips_sig = QStringLiteral("\x02");
    QPointer<Tween> _storm_slide, _flood_slide, _toast_fade;
    bool _connected = false;
};

}  // namespace tavu
