#pragma once
// The screenshot tool of the expedition's developer scenes: with "--shot=FILE" it waits
// "--at=" seconds (3 by default) from the arming, then for the end of the next drawn frame,
// saves the window as a PNG, prints where and how large, and quits.

#include "engine/node.hpp"

namespace tavu {

class ExpShot : public Node {
    Q_OBJECT
  public:
    static constexpr double DEFAULT_AT = 3.0;

    ExpShot(const QString& path, double at);
    // Without "--shot=" among the options nothing happens.
    static void arm(Node* node);

    void _enter_tree() override;

  private:
    void _shoot();
    QString _path;
    double _at;
    bool _started = false;
};

}  // namespace tavu
