#pragma once
// The island's visual time of day: days of ten real minutes that begin at 08:00 when the
// island is created. `DayCycle` computes the record of a moment; `IslandAmbience`, a child of
// the island view, tints the world's canvas with it every frame. The visual day decides no
// rule: the rules' own night is another clock.

#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavu {

struct TimeOfDay {
    double phase = 0;  // 0 up to 1, 0 being midnight
    std::int64_t day = 1;
    double hour = 0;
    QString key;  // "cycle.dawn", "cycle.day", "cycle.dusk" or "cycle.night"
    double daylight = 1;
    Color tint;
    QString clock;  // "07:12"
};

class DayCycle {
  public:
    static constexpr double DAY_SECONDS = 600.0;
    static constexpr double START_HOUR = 8.0;

    static TimeOfDay sample(std::int64_t created_at, double now);
    static TimeOfDay at_phase(double phase, std::int64_t day = 1);
    static double smooth(double a, double b, double x);
    // The phase "--day-phase=" asks for (the last one wins, clamped to 0..1, text that is not
    // a number reading as 0), or none.
    static std::optional<double> preview_phase(const QStringList& args);
};

class IslandAmbience : public Node2D {
    Q_OBJECT
  public:
    explicit IslandAmbience(const QString& name = "Ambience");

    std::shared_ptr<const IslandState> island;
    double daylight = 1.0;
    std::optional<TimeOfDay> state;
    std::optional<double> preview;
    CanvasModulate* multiply = nullptr;

    // Unix time in seconds, fractions included; the session's offset is added to it.
    static std::function<double()> clock;

    void update_now();
    void _ready() override;
    void _process(double delta) override;
};

}  // namespace tavu
