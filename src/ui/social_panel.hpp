#pragma once
// The base of the guestbook, the stall panels and the visit popup. Unlike the base panel it
// needs no home island to refresh (a visit shows another player's), and each panel puts the
// locale into its own signature. Hosts show its toasts.

#include "ui/kit/ui_panel.hpp"

namespace tavu {

class SocialPanel : public UiPanel {
    Q_OBJECT
  public:
    using UiPanel::UiPanel;
    // Hidden or not yet opened: nothing. A signature of GONE asks the host to close it; a new
    // one rebuilds the body, an equal one runs the live updaters.
    void refresh() override;
    // A wrapped, centred muted note at least this high: the loading and offline notes.
    static Label* message(const QString& text, double min_height = 200);

  signals:
    void toast(const QString& text);
};

}  // namespace tavu
