#pragma once
// The guided first tour of the home island, an overlay above the HUD: a parrot's speech card
// and a golden arrow walk the player through six steps, each ending when the player does what
// it asks or presses Next. `Main` makes one per tour. The class-level record (tutorial.json,
// and for the HUD's one-time flood tip tutorial_tips.json) works without an overlay.

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/canvas_item.hpp"
#include "ui/hud_world.hpp"
#include "ui/kit/safe_area.hpp"

namespace tavu {

class Button;
class Control;
class Game;
class HBoxContainer;
class Hud;
class Label;
class SpeechBubble;
class TutorialArrow;

class Tutorial : public CanvasLayer {
    Q_OBJECT
  public:
    static constexpr int LAYER = 12;
    static constexpr const char* SAVE_PATH = "tutorial.json";
    static constexpr const char* TIPS_PATH = "tutorial_tips.json";
    static constexpr double CARD_W = 470;
    static constexpr int STEP_COUNT = 6;
    // Where the card is placed for when nothing is pointed at.
    static constexpr double FALLBACK_X = 640, FALLBACK_Y = 300;
    // How far the arrow may rise over a caption in its way.
    static constexpr int ARROW_LIFT = 64;

    struct Step {
        const char* key;
        const char* kind;    // "tree", "plot" or "btn"
        const char* button;  // the bottom button's key of a "btn" step
    };
    static constexpr std::array<Step, STEP_COUNT> STEPS{{
        {"tut.a", "tree", ""},
        {"tut.b", "plot", ""},
        {"tut.c", "btn", "ui.inventory"},
        {"tut.d", "btn", "ui.orders"},
        {"tut.e", "btn", "ui.build"},
        {"tut.f", "btn", "exp.button"},
    }};

    // Whether the tutorial's files are written; the home scene copies the session's switch.
    static inline bool persist = true;

    static QString save_path();
    static QString tips_path();
    // A tour starts when "--tutorial" is given or tutorial.json does not say done.
    static bool should_run();
    static bool is_done();
    static void mark_done();
    static bool flood_tip_seen();
    static void mark_flood_tip_seen();
    // Forgets the tips remembered in this run, as at a new start (tests).
    static void reset_run();

    // The nearest ready tree of the starting region to the first farm plot (or the island's
    // centre); (-1, -1) when there is none.
    static Cell find_tree(const IslandState& s, int64_t now);
    // The first empty, finished, undamaged farm plot; (-1, -1) when there is none.
    static Cell find_free_plot(const IslandState& s, int64_t now);
    // The step a tour starts on: the last "--tutorial-step=" clamped to 0..5, 0 without one;
    // a value that is no number reads as 0.
    static int start_step(const QStringList& args);
    // The card's top-left corner for an anchor point by the tour's rule: above or below,
    // whichever keeps the anchor uncovered. `top` is the highest the card may stand. The card
    // leaves that place when it would hide what the step is about (TutorialLayout).
    static QPointF card_position(QPointF anchor, QSizeF card, QSizeF screen,
                                 const SafeArea::Margins& m, double top);

    Tutorial();

    // Handed over before the overlay joins the scene; either may be absent.
    void setup(HudWorld* view, Hud* hud, bool force);
    void next_step();
    void finish();

    int step() const { return _step; }
    Cell target_cell() const { return _target; }
    bool forced() const { return _forced; }
    bool ended() const { return _ended; }
    // Whether the card shows now.
    bool shown() const;

    // The parts, by the node names "Root", "Card", "SpeechBubble", "Text", "Counter",
    // "SkipButton", "NextButton" and "TutorialArrow".
    Control* root() const { return _root; }
    HBoxContainer* card() const { return _card; }
    SpeechBubble* bubble() const { return _bubble; }
    Label* text_label() const { return _text; }
    Label* counter() const { return _counter; }
    Button* skip_button() const { return _skip; }
    Button* next_button() const { return _next; }
    TutorialArrow* arrow() const { return _arrow; }

    // What the card and the parrot must leave in sight this frame, in screen units: the
    // things drawn on the island as they would stand with the world moved by `shift`, and the
    // HUD's own controls.
    std::vector<QRectF> world_rects(QPointF shift = {}) const;
    std::vector<QRectF> hud_rects() const;

    void _process(double delta) override;

  protected:
    void _ready() override;

  private:
    Game* _game() const;
    void _go(int i);
    void _update_target(const IslandState& s, int64_t now);
    // The text's width: CARD_W − 44, or wider (up to `widest`) for a long text.
    void _fit_width(double widest);
    void _place_card(QPointF anchor, double delta);
    // The bubble the step's tap opens on its target: its size, measured on a stand-in.
    QSizeF _bubble_size(Cell c);
    // Where neither the ring nor the arrow may draw.
    std::vector<QRectF> _avoid_rects() const;
    // Turns or lifts the arrow off the captions and other buttons in its way.
    void _aim_arrow();
    void _on_events(const Json& events);
    void _on_panel(const QString& kind);

    Control* _root = nullptr;
    TutorialArrow* _arrow = nullptr;
    HBoxContainer* _card = nullptr;
    SpeechBubble* _bubble = nullptr;
    Label* _text = nullptr;
    Label* _counter = nullptr;
    Button* _skip = nullptr;
    Button* _next = nullptr;

    QPointer<HudWorld> _view;
    QPointer<Hud> _hud;
    bool _forced = false;
    bool _ended = false;
    int _step = -1;
    Cell _target{-1, -1};
    // What the card's width was last fitted to: its text, text size and the screen's width.
    QString _fitted;
    // Where the card stands, kept while it stays clear; held still while the camera glides.
    std::optional<QPointF> _card_at;
    double _glide = 0;
    double _move_wait = 0;
    QSizeF _guess;
    QString _guess_key;
    Control* _probe_holder = nullptr;

    static inline bool _flood_seen_run = false;
};

}  // namespace tavu
