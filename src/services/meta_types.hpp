#pragma once
// The rules' value types that travel in signals and variants, declared to Qt in one place.

#include <QMetaType>

#include "core/island_state.hpp"

Q_DECLARE_METATYPE(tavu::Cell)
