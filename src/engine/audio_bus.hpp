#pragma once
// The master audio bus: whatever plays sound reads its mute flag before mixing. The game has
// no sound output yet; advertisements and portal pauses already mute the bus.

namespace tavu {

class AudioBus {
  public:
    static bool master_muted() { return _muted; }
    static void set_master_muted(bool muted) { _muted = muted; }

  private:
    static inline bool _muted = false;
};

}  // namespace tavu
