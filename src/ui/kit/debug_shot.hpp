#pragma once
// The screenshot hook for tooling: with "--shot=FILE" the running screen is saved as a PNG
// after "--shot-delay=" seconds (1.5 by default) and the game quits; a picture that could not
// be written is said on the error output and quits with status 1. Harness scenes and the
// home HUD call `install` when they start; the hook node lives under the root until the end.

#include "engine/node.hpp"

namespace tavu {

class DebugShot : public Node {
    Q_OBJECT
  public:
    static constexpr double DEFAULT_DELAY = 1.5;

    DebugShot(const QString& path, double delay);
    const QString& path() const { return _path; }
    double delay() const { return _delay; }

    // Arms the hook when the options ask for it; only the first arming call of a run counts.
    static void install(Node* host);
    // Forgets that a hook was armed in this run (tests).
    static void reset();
    // Saves the window's last frame; the result code and the image size, (0, 0) when none.
    // Only a path ending in ".png" is written: anything else fails.
    static int save(const QString& path, QSize* size = nullptr);

    void _enter_tree() override;

  signals:
    // After the line is printed, with the exit status the game quits with.
    void finished(int status);

  private:
    void _shoot();
    QString _path;
    double _delay;
    bool _started = false;
};

}  // namespace tavu
