#pragma once
// The heads-up display of a running expedition, over the map view: clock and tide, riddle,
// talk buttons, bag and talismans, the context action arc and the cell and player menus, the
// event log, and the decision and results cards. It keeps no game state: it reads ExpClient's
// records when the client announces a change and sends ExpClient's commands. One bubble, one
// sheet and one card at most; a sticky card (the share question, the results) refuses the rest.
//
// The frame and modal host are in exp_hud.cpp, the arc and menus in exp_hud_arc.cpp, the bag
// and talismans in exp_hud_bag.cpp, talk sheets and messages in exp_hud_talk.cpp, the event
// log in exp_hud_events.cpp, decisions in exp_hud_cards.cpp, the results card and the
// leaderboard sheet in exp_hud_end_host.cpp.

#include <QHash>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <map>
#include <vector>

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "expedition/exp_hud_bubble.hpp"
#include "expedition/exp_hud_kit.hpp"
#include "services/meta_types.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"

namespace tavu {

class ExpClient;
class ExpHudEnd;
class ExpHudLog;
class ExpHudPips;
class ExpHudRing;
class ExpHudStats;
class ResourcePill;
class RoundButton;
class Timer;
class Tween;

class ExpHud : public CanvasLayer {
    Q_OBJECT
  public:
    static constexpr int LAYER = 20;
    static constexpr const char* SCENE = "scenes/expedition/ExpHud";
    static constexpr double WARN_SECONDS = 20.0;
    static constexpr int COMM_PX = 64;
    static constexpr int ARC_MAX = 5;
    static constexpr int ARC_PRIMARY = 104;
    static constexpr int ARC_BTN = 88;
    static constexpr double DIG_SECONDS = 3.0;
    static constexpr int TAL_PX = 72;
    static constexpr int LOG_MAX = 5;
    static constexpr double LOG_LIFE = 9.0;
    static constexpr double HELP_DELAY = 0.8;
    static constexpr double ROLE_SECONDS = 7.0;
    static constexpr double VOTE_END_SECONDS = 6.0;
    // An answered share question stays closed this long unless the server settles it sooner.
    static constexpr double SHARE_GUARD_MS = 2500.0;
    static constexpr double SHARE_SECONDS = 30.0;
    static constexpr Color CURTAIN = Color::rgb(0x1b6f8c);
    static constexpr Cell NO_CELL{-99, -99};
    // The emote sheet's faces; "!" for an id not in the table.
    static const QHash<QString, QString> EMOTE_GLYPH;
    static inline const QHash<QString, QString>& MOD_ICON = ExpHudKit::MOD_ICON;

    // For the whole program run, whatever HUD comes and goes.
    static inline bool _help_seen = false;
    static inline bool _riddle_open = true;

    static void register_scene();

    ExpHud();
    ~ExpHud() override;

    // One move the arc offers.
    struct Action {
        QString id, icon, text, tone = "primary";
        bool off = false;
        QString tip, item, cool;
        std::function<void()> cb;
    };

    // Shared with the other expedition screens.
    static Label* _text(const QString& text, int size, const Color& color = Color::rgb(0x3B2A1A),
                        int outline = 0);
    static RoundButton* glyph_button(const QString& glyph, int px = 56,
                                     const QString& tone = "neutral");
    // The look of a selectable item tile, shared by the bag and the emote sheet.
    static void tile_styles(Button* button, bool selected, int radius = 20);
    // Where a bubble of `size` touched at `at` goes on a `view` of the safe margins: its top
    // left, whether it hangs below the point, and the tail's x inside it.
    struct BubblePlace {
        QPointF pos;
        bool below = false;
        double tail_x = 0;
    };
    static BubblePlace bubble_place(QPointF at, QSizeF size, QSizeF view);
    // The tide warning's level for L seconds to the next step at device time T seconds.
    static double warn_level(double step_left, double t);

    Q_INVOKABLE void show_cell_menu(tavu::Cell cell, QPointF screen_pos);
    Q_INVOKABLE void show_player_menu(qint64 id, QPointF screen_pos);
    Q_INVOKABLE void toast(const QString& text);
    void close_card();
    void close_popup();
    bool blocks_world_input() const;

    // Hooks of the harnesses, and the operations behind the HUD's own buttons.
    std::vector<Action> _compute_actions(const Json& mine, const Json& me);
    void _confirm(const QString& text, const QString& ok_text, std::function<void()> cb,
                  const QString& tone = "primary");
    void _open_bag();
    void _open_chat();
    void _open_emote();
    void _open_flare(Cell cell);
    void _show_help();
    void _open_huddle();
    void _open_leaderboard();
    void _log(const QString& text, const Color& color, Cell cell = NO_CELL,
              const QString& icon = {});
    int _bag_slots(const Json& bag) const;
    QPointer<ExpHudStats> _stats;

    // What shows now, for the harnesses and tests.
    QString modal_kind() const;
    QString card_kind() const;
    QString sheet_kind() const;
    bool card_sticky() const;
    CenterCard* card() const;
    BottomSheet* sheet() const;
    Control* popup_layer() const { return _popup_layer; }
    ExpHudBubble* bubble() const;
    ExpHudLog* log() const { return _log_box; }
    Control* root() const { return _root; }
    const std::vector<Action>& arc_actions() const { return _arc_acts; }
    std::vector<RoundButton*> arc_buttons() const;
    RoundButton* comm_button(const QString& icon) const;
    RoundButton* bag_button() const { return _bag_btn; }
    ExpHudRing* bag_ring() const { return _bag_ring; }
    RoundButton* hands_button() const { return _hands_btn; }
    std::vector<RoundButton*> talisman_buttons() const;
    ExpHudRing* talisman_ring(const QString& layer) const;
    ExpHudRing* huddle_ring() const { return _huddle_ring; }
    ExpHudPips* pips() const { return _pips; }
    ResourcePill* clock_pill() const { return _clock_pill; }
    ResourcePill* island_pill() const { return _island_pill; }
    ResourcePill* score_pill() const { return _score_pill; }
    Button* mod_button() const { return _mod_btn; }
    Control* riddle_card() const { return _riddle; }
    Control* dig_plate() const { return _dig_plate; }
    ProgressBar* dig_bar() const { return _dig_bar; }
    Button* home_button() const { return _home_btn; }
    Control* role_chip() const { return _role_chip.data(); }
    Button* vote_chip() const { return _vote_chip; }
    ColorRect* curtain() const { return _curtain; }
    ExpHudEnd* end_body() const;
    bool end_shown() const { return _end_shown; }
    int rebuilds_of_arc() const { return _arc_builds; }

    void _ready() override;
    void _process(double delta) override;
    void _unhandled_input(InputEvent& ev) override;

  signals:
    void draw_requested();
    void focus_requested(tavu::Cell cell);
    void move_requested(tavu::Cell cell);

  private:
    ExpClient* _client() const;
    // Device time: the frame clock, monotonic, and driven by the tests.
    double _device_ms() const;
    int64_t _you() const;
    QString _name(const Json& id) const;
    // Runs `fn` once after `seconds` on a timer the HUD owns, so nothing runs once it is gone.
    void _after(double seconds, std::function<void()> fn);

    // Frame (exp_hud.cpp).
    void _build();
    void _build_top();
    void _build_riddle();
    void _build_comm();
    void _on_started();
    void _refresh_static();
    void _refresh_snap();
    void _refresh_comm();
    void _rebuild_mods();
    void _rebuild_riddle();
    void _apply_riddle_fold();
    void _place_log();
    void _place_riddle();
    void _retranslate();
    void _place_top();
    void _set_pill(ResourcePill* pill, const QString& text);
    void _open_sheet(const QString& kind, Control* content, const QString& title,
                     const QString& tone = "primary", double frac = 0.72);
    void _close_sheet();
    void _open_card(const QString& kind, Control* content, const QString& title,
                    const QString& tone = "gold", const QString& hero = {}, bool sticky = false,
                    bool confetti = false);
    void _clear_card_state();

    // Arc and menus (exp_hud_arc.cpp).
    void _refresh_arc();
    void _build_arc();
    void _update_cooldowns();
    void _track_dig();
    void _step_dig(double delta);
    struct MenuItem {
        QString icon, text, tone;
        bool off = false;
        QString tip, badge, cool;
        std::function<void()> cb;
    };
    void _show_bubble(const std::vector<MenuItem>& items, const QString& title, QPointF at);
    void _walk_to(Cell cell);

    // Bag and talismans (exp_hud_bag.cpp).
    void _build_left();
    void _refresh_bag_button();
    void _refresh_hands();
    void _refresh_talismans();
    void _fill_bag();

    // Talk (exp_hud_talk.cpp).
    void _fill_chat(Container* grid);
    void _fire_flare(const QString& color);
    void _on_message(const Json& msg);

    // Log (exp_hud_events.cpp).
    void _on_event(const Json& ev);
    void _on_error(const QString& code, const QString& re);
    void _log_line(const QString& text, const Color& color, Cell cell, const QString& icon,
                   bool parrot);

    // Decisions (exp_hud_cards.cpp) and the end (exp_hud_end_host.cpp).
    void _show_share(double deadline_ms);
    void _share_upkeep();
    void _answer_share(bool yes);
    void _step_share();
    void _on_role(const Json& role);
    void _refresh_role_chip();
    void _on_vote(const Json& vote);
    bool _can_vote() const;
    void _show_vote();
    void _update_vote();
    void _step_vote();
    void _show_vote_end(const Json& result);
    void _on_cleared(const Json& ev);
    void _make_stats();
    void _on_ended(const Json& result);

    // The tree.
    Control* _root = nullptr;
    Control* _safe = nullptr;
    ExpHudLog* _log_box = nullptr;
    VBoxContainer* _top = nullptr;
    ResourcePill* _island_pill = nullptr;
    ResourcePill* _clock_pill = nullptr;
    ResourcePill* _score_pill = nullptr;
    ExpHudPips* _pips = nullptr;
    Button* _mod_btn = nullptr;
    HBoxContainer* _mod_row = nullptr;
    QStringList _mod_descs;
    Control* _dig_plate = nullptr;
    ProgressBar* _dig_bar = nullptr;
    Button* _home_btn = nullptr;
    PanelContainer* _riddle = nullptr;
    Button* _riddle_head = nullptr;
    Label* _riddle_chevron = nullptr;
    ScrollContainer* _riddle_scroll = nullptr;
    MarginContainer* _riddle_room = nullptr;
    VBoxContainer* _riddle_body = nullptr;
    QString _riddle_sig;
    HBoxContainer* _comm_row = nullptr;
    VBoxContainer* _comm = nullptr;
    VBoxContainer* _status = nullptr;
    ExpHudRing* _huddle_ring = nullptr;
    Control* _arc_region = nullptr;
    VBoxContainer* _left = nullptr;
    ColorRect* _curtain = nullptr;
    Control* _popup_layer = nullptr;
    QPointer<ExpHudBubble> _bubble;

    // Modal host.
    QPointer<BottomSheet> _sheet;
    QString _sheet_kind;
    QPointer<CenterCard> _card;
    QString _card_kind;
    bool _card_sticky = false;

    // Frame state.
    bool _end_shown = false;
    int64_t _last_score = 0;
    bool _was_dazed = false;
    double _huddle_until_ms = 0;

    // Arc.
    QString _act_sig;
    std::vector<Action> _arc_acts;
    std::vector<QPointer<RoundButton>> _arc_btns;
    struct CoolRing {
        QPointer<RoundButton> button;
        QPointer<ExpHudRing> ring;
        QString kind;
    };
    std::map<QString, CoolRing> _cool_rings;
    Cell _dug_cell = NO_CELL;
    double _dug_prog = 0;
    int _arc_builds = 0;

    // Bag and talismans.
    RoundButton* _bag_btn = nullptr;
    ExpHudRing* _bag_ring = nullptr;
    RoundButton* _hands_btn = nullptr;
    QString _hands_sig = "\x01";
    HBoxContainer* _tal_row = nullptr;
    QString _tal_sig;
    QHash<QString, QPointer<ExpHudRing>> _tal_rings;
    QPointer<VBoxContainer> _bag_body;
    QString _bag_sig;
    QString _bag_sel;

    // Talk.
    QString _chat_group = "act";
    Cell _flare_cell{-1, -1};

    // Decisions.
    double _share_deadline_ms = 0;
    double _share_opened = 0;
    bool _share_guard = false;
    double _share_answered = 0;
    QPointer<Label> _share_secs;
    QPointer<ExpHudRing> _share_ring;
    QPointer<Label> _vote_secs;
    QPointer<ExpHudRing> _vote_ring;
    QPointer<ProgressBar> _vote_bar;
    QPointer<Label> _vote_tally;
    QPointer<Control> _role_chip;
    Button* _vote_chip = nullptr;
    // The results body (an ExpHudEnd) while its card shows.
    QPointer<Control> _end;
    QPointer<Tween> _cheer;
};

}  // namespace tavu
