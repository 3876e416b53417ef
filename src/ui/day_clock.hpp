#pragma once
// The island's visual time of day in the top bar: a sun or moon glyph and the clock of the
// day cycle that tints the world (not the rules' night). A tap shows the part of the day and
// the day number for a moment. Made and placed by the top bar; it updates itself.

#include <functional>

#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

// A sun with rays by day, a crescent and a star by night.
class SkyGlyph : public Control {
    Q_OBJECT
  public:
    SkyGlyph();
    bool night = false;
    void _draw() override;
};

class DayClock : public PanelContainer {
    Q_OBJECT
  public:
    static constexpr double SHOW_PHASE_SECONDS = 2.5;
    static constexpr double UPDATE_SECONDS = 0.5;

    // Monotonic seconds, and unix seconds with their fraction; tests drive both.
    static std::function<double()> mono_clock;
    static std::function<double()> unix_clock;

    DayClock();

    double preview_phase = -1;
    SkyGlyph* glyph() const { return _glyph; }
    Label* text_label() const { return _text; }
    void update_now();

    void _gui_input(InputEvent& ev) override;
    void _process(double delta) override;

  protected:
    void _enter_tree() override;

  private:
    SkyGlyph* _glyph;
    Label* _text;
    double _phase_until = 0;
    double _acc = 1.0;
    bool _read_options = false;
};

}  // namespace tavu
