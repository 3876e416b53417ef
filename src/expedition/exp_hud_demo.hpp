#pragma once
// The expedition HUD harness, `tavu --scene=ExpHudDemo --server=URL`: a real solo (or endless)
// run on the game server under a fresh device id, with the HUD alone over it (over the map
// view too with "--map"), a little made-up traffic in its log, and one state opened by
// "--open=", for looking at it or saving it with "--shot=". The run's start never leaves the
// harness.

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "core/island_state.hpp"
#include "engine/node.hpp"

namespace tavu {

class ExpClient;
class ExpHud;

class ExpHudDemo : public Node {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "ExpHudDemo";

    static void register_scene();

    // The command line, read once; an option given twice counts as its last, but "--go=".
    struct Options {
        QString open;
        // Every "--go=" value, in order.
        QStringList go;
        bool endless = false;
        QString lang;
        bool large_text = false;
        // The whole expedition scene, the map view under the HUD, as the game shows it.
        bool map = false;

        static Options parse(const QStringList& args);
    };

    explicit ExpHudDemo(const QStringList& args = {});
    const Options& options() const { return _opt; }

    ExpHud* hud() const { return _hud; }
    QString state() const { return _opt.open; }

    void _ready() override;

  private:
    QCoro::Task<void> _start();
    QCoro::Task<bool> _wait(double seconds);
    void _traffic();
    Cell _diggable_near(Cell from) const;
    void _open_state();
    ExpClient* _client() const;

    QStringList _args;
    Options _opt;
    ExpHud* _hud = nullptr;
};

}  // namespace tavu
