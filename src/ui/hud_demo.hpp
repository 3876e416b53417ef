#pragma once
// The home HUD harness, `tavu --scene=HudDemo --no-save`: the HUD and the island view over a
// prepared sample island, with one panel, card, bubble or feedback state opened by "--open=",
// for looking at it or saving it with "--shot=". It writes nothing in the per-user folder and
// never changes the server's island.

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "core/island_state.hpp"
#include "engine/node.hpp"

namespace tavu {

class Game;
class Hud;
class HudWorld;

class HudDemo : public Node {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "HudDemo";
    // Where taps land without an island view.
    static constexpr double TAP_X = 560, TAP_Y = 330;

    static void register_scene();
    // The refusal of a run that could write the player's files; false (after saying why on
    // the error output) when the options have neither "--no-save" nor "--online".
    static bool check_options(const QStringList& args);
    // The sample inventory's count of an id: 4 plus its 32-bit FNV-1a hash (of the UTF-8 text)
    // modulo 9.
    static int64_t sample_count(const QString& id);
    // The island as the sample table writes it over a fresh island, at `now`.
    static void write_sample(IslandState& s, const Defs& defs, int64_t now);
    // The top cell of the first free w × h footprint (land, unlocked, no node or building),
    // counting `skip` qualifying ones first; (-1, -1) when there is none.
    static Cell free_spot(const IslandState& s, const Defs& defs, int w, int h, int skip = 0);
    // Adds a finished (or, with `ready_at`, an unfinished) building record at the cell.
    static int64_t put_building(IslandState& s, const std::string& def, Cell at,
                                int64_t ready_at = 0);
    // Adds a building at the first free footprint; its uid, or 0 (warned) when none is free.
    static int64_t add_building(IslandState& s, const Defs& defs, const std::string& def,
                                int64_t ready_at = 0);

    // The account and the friends lists of the "friends_demo" state.
    static Json friends_account();
    static Json friends_sample();

    explicit HudDemo(const QStringList& args = {});

    Hud* hud() const { return _hud; }
    HudWorld* view() const { return _view; }
    QString state() const { return _open; }
    // True once the state has opened and its waits have passed.
    bool opened() const { return _opened; }

    void _ready() override;

  private:
    QCoro::Task<void> _start();
    QCoro::Task<void> _open_state();
    QCoro::Task<void> _tap(Cell cell);
    QCoro::Task<bool> _wait(double seconds);
    void _flood_setup();
    Cell _building_cell(const std::string& def, int n) const;
    Game* _game() const;

    QStringList _args;
    QString _open;
    bool _online = false;
    bool _opened = false;
    Hud* _hud = nullptr;
    HudWorld* _view = nullptr;
};

}  // namespace tavu
