#pragma once
// The island view of a visit: the home view drawing a state handed to it instead of the
// player's own island. It runs no avatar tasks, attends no sites, offers no placement and
// shows no effects of the home island's events; the avatar still walks to tapped cells. The
// visit scene owns it and hands it every snapshot it loads.

#include <memory>

#include "world/island_view.hpp"

namespace tavu {

class VisitIslandView : public IslandView {
    Q_OBJECT
  public:
    explicit VisitIslandView(const QString& name = "VisitIslandView");

    std::shared_ptr<IslandState> visit_state;

    void show_state(std::shared_ptr<IslandState> state);

    bool uses_tasks() const override { return false; }
    void begin_placement(const QString&) override {}
    void _on_state_changed() override;
    void _on_events(const Json&) override {}
};

}  // namespace tavu
