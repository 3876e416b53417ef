#pragma once
// Small pieces the home panels share: signature parts, the live session's clock, and the
// after-layout restore of a scroll offset.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "engine/containers.hpp"

namespace tavu::panel {

// "3,0,12": held counts for a signature.
QString counts(const std::vector<int64_t>& values);
// The session clock, 0 without a session.
int64_t now();
// Sets the offset once this frame's layout has placed the new content, when the area still
// exists then.
void restore_h_scroll(ScrollContainer* area, double offset);
void restore_v_scroll(ScrollContainer* area, double offset);

}  // namespace tavu::panel
