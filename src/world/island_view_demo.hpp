#pragma once
// The island view harness, `tavu --scene=IslandViewDemo --no-save [options]`: the home island
// view alone over the session's island, with options to unlock land, fake a flood, set the
// camera, start a placement, reshape ground, highlight cells and print timings. Taps and
// placements only print their lines; no action is issued.

#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"

#include <QStringList>

#include <optional>

namespace tavu {

class IslandView;

class IslandViewDemo : public Node2D {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "IslandViewDemo";

    // The options are read from the command line unless given.
    explicit IslandViewDemo(const QStringList& args = {});

    // The refusal without "--no-save": the message, and true when it was refused.
    static bool refuses(const QString& scene, const QStringList& args);
    // "x,y" as a cell, or none.
    static std::optional<Cell> parse_cell(const QString& text);
    // The fake flood of level `level` over `s`, lasting 4350 s from `now`.
    static void fake_flood(IslandState& s, std::int64_t level, std::int64_t now);
    // The ground around `c` reshaped: a path row, a stone step and a hole of sea.
    static void reshape(IslandState& s, Cell c);

    IslandView* view() const { return _view; }
    bool perf() const { return _perf; }

    void _ready() override;
    void _process(double delta) override;

  private:
    void _apply_view_options();
    void _rebuild_timing();
    void _reshape_now(Cell c);

    QStringList _args;
    IslandView* _view = nullptr;
    bool _perf = false;
    double _acc = 0;
};

}  // namespace tavu
