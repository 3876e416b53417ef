/*
 * All three vibrations pass through buzz(), which drops them when switched off or off a phone.
 */
#include "ui/kit/haptics.hpp"

#include "engine/device.hpp"

namespace tavu {

namespace {
void buzz(int ms) {
    if (Haptics::enabled && Device::is_phone()) Device::vibrate(ms);
}
}  // namespace

void Haptics::tap() {
    buzz(15);
}

void Haptics::success() {
    buzz(30);
}

void Haptics::error() {
    buzz(60);
}

}  // namespace tavu
