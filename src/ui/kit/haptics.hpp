#pragma once
// Three short vibrations: taps, successes and errors. Only phone builds vibrate.

namespace tavu {

class Haptics {
  public:
    static inline bool enabled = true;
    static void tap();      // 15 ms
    static void success();  // 30 ms
    static void error();    // 60 ms
};

}  // namespace tavu
