#pragma once
// The expedition leaderboard: the top runs of the week or of all time, solo or in parties,
// with the player's own standing. It fetches through the expedition client and rebuilds
// itself; the lobby's board tab and the expedition HUD's sheet host it, set `scope` and
// `size_kind` if they like, and call `load_board`. Nothing is kept between widgets.

#include <QString>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class ExpLeaderboard : public VBoxContainer {
    Q_OBJECT
  public:
    static constexpr Color GOLD = Color::rgb(0xFFC83D);
    static constexpr Color SILVER = Color::rgb(0xC9D3DC);
    static constexpr Color BRONZE = Color::rgb(0xE0A06A);
    static constexpr Color SAND = Color::rgb(0xF1E4CC);
    // Screen height a host's header, the switches and the standing take beside the list.
    static constexpr double SCROLL_RESERVE = 330;

    ExpLeaderboard();

    QString scope = QStringLiteral("week");      // "week" or "all"
    QString size_kind = QStringLiteral("solo");  // "solo" or "party"

    // "idle", "loading", "ok" or "offline".
    QString state() const { return _state; }
    const Json& data() const { return _data; }
    int generation() const { return _gen; }

    // Loads the current scope and size; a reply overtaken by a newer load is dropped.
    QCoro::Task<void> load_board();
    // Shows this reply data at once; a load in flight becomes stale.
    void show_data(const Json& data);

    static Color medal_color(int64_t rank);
    // The player's own account id: the logged-in account's, else the expedition client's.
    int64_t own_id() const;

  protected:
    void _enter_tree() override;

  private:
    void _rebuild();
    void _pick(const QString& which, const QString& value);
    Control* _row(const Json& entry, int64_t me);

    QString _state = QStringLiteral("idle");
    Json _data = Json::object();
    int _gen = 0;
};

}  // namespace tavu
