/*
 * Works out the wanted height anew at each query from the content, the visible screen and the
 * reserve, so no cached size can go stale.
 */
#include "expedition/exp_fit_scroll.hpp"

#include <algorithm>

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"

namespace tavu {

ExpFitScroll::ExpFitScroll(Control* content, double reserve, double least)
    : ScrollContainer("Scroll"), _content(content), _reserve(reserve), _least(least) {
    horizontal_scroll_mode = ScrollMode::Disabled;
    // Short drags stay taps on what is inside.
    scroll_deadzone = 14;
    add_child(content);
}

QSizeF ExpFitScroll::_get_minimum_size() const {
    const QSizeF base = ScrollContainer::_get_minimum_size();
    const double want = _content ? _content->get_combined_minimum_size().height() : 0;
    const double screen = tree() ? tree()->root()->visible_size().height() : want;
    // With `_least` 200, a reserve of 300 and a screen 800 high, a content of 900 asks for 500,
    // while one of 120 asks for 120.
    return {base.width(), std::min(want, std::max(_least, screen - (reserve_of ? reserve_of() : _reserve)))};
}

}  // namespace tavu
