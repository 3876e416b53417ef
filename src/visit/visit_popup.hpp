#pragma once
// The speech bubble over a tapped building or node of a visited island: the helps the
// building needs, the host's stall for a market stall, or work on a node under an active help
// deal. It only reports the choice; the visit scene sends it, tells the bubble the helps left
// and the busy flag, and places it every frame.

#include <memory>

#include <QHash>
#include <QStringList>

#include "core/island_state.hpp"
#include "services/meta_types.hpp"
#include "ui/social_panel.hpp"

namespace tavu {

class VisitPopup : public SocialPanel {
    Q_OBJECT
  public:
    static inline const QHash<QString, QString> HELP_ICONS{
        {"water", "wave"}, {"repair", "build"}, {"refine", "hands"}};
    static QString help_icon(const QString& kind) { return HELP_ICONS.value(kind, "hands"); }
    // What a help on the building can do now, in the order offered.
    static QStringList help_kinds(const Building& b, int64_t now);

    VisitPopup();

    std::shared_ptr<IslandState> state;
    int64_t helps_left = 0;
    bool busy = false;
    int64_t uid = 0;
    Cell node_cell{-1, -1};
    int64_t share = 0;

    void show_building(std::shared_ptr<IslandState> s, int64_t building_uid);
    void show_node(std::shared_ptr<IslandState> s, Cell cell, int64_t helper_share);
    void set_tail(double x, bool up);
    void pop_in();
    double tail_x() const { return _tail_x; }
    bool tail_up() const { return _tail_up; }

    void _draw() override;

  signals:
    void help_pressed(const QString& kind, qint64 uid);
    void work_pressed(tavu::Cell cell);
    void stall_pressed();

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    const Building* _building() const;
    const ResourceNode* _node() const;
    void _build_building(VBoxContainer* box, const Building& b);
    void _build_node(VBoxContainer* box, const ResourceNode& n);
    QString _status(const Building& b, int64_t refine_end) const;

    double _tail_x = 0;
    bool _tail_up = false;
};

}  // namespace tavu
