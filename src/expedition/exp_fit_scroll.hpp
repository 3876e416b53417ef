#pragma once
// A vertical scroll area that asks for its content's height, but never for more than the
// screen has room for beside what its host puts around it: a short content shows whole with no
// bar, a long one scrolls inside, whether the host gives it a fixed height (a sheet) or only
// what it asks for (a scrolling panel, a centre card).

#include <QPointer>

#include <functional>

#include "engine/containers.hpp"

namespace tavu {

class ExpFitScroll : public ScrollContainer {
    Q_OBJECT
  public:
    // `reserve`: the screen height the host's other parts take; `least`: the smallest height
    // asked for however little room the screen leaves.
    ExpFitScroll(Control* content, double reserve, double least);
    QSizeF _get_minimum_size() const override;
    // Measures the reserve each layout instead, for a host whose parts grow with the text.
    std::function<double()> reserve_of;

  private:
    QPointer<Control> _content;
    double _reserve, _least;
};

}  // namespace tavu
