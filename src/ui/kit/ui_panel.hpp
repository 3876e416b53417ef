#pragma once
// The base of every panel: how it is dressed for the way it is shown (its chrome), how its
// content is built, and when it is rebuilt. A panel is created once by its screen and reused;
// it rebuilds only when its signature (prefixed by the language) changes, and otherwise runs
// the live updaters its build registered. The node tree owns it, never the kit.

#include <functional>
#include <utility>
#include <vector>

#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class RoundButton;

class UiPanel : public PanelContainer {
    Q_OBJECT
  public:
    enum class Chrome { SHEET, BUBBLE, CARD, WINDOW };
    // The signature of a panel whose subject is gone.
    static inline const QString GONE = QStringLiteral("\x01gone");

    UiPanel();

    Chrome chrome = Chrome::SHEET;
    bool use_scroll = false;
    QString sheet_tone = "primary";
    double sheet_frac = 0.72;
    QSizeF panel_size{0, 0};

    virtual void open();
    virtual void close();
    virtual void refresh();
    QString title_text() { return _title(); }

    // A horizontally scrolling row: [scroll area, row].
    static std::pair<ScrollContainer*, HBoxContainer*> carousel(double sep = 16);
    static VBoxContainer* empty_state(const QString& icon_name, const QString& text,
                                      double min_h = 200);

    VBoxContainer* body() const { return _body; }
    ScrollContainer* scroll() const { return _scroll; }
    Label* title_label() const { return _title_label; }
    RoundButton* close_button() const { return _close_btn; }
    int rebuild_count() const { return _rebuilds; }

  signals:
    void close_requested();
    void title_changed(const QString& text);

  protected:
    virtual QString _title() { return {}; }
    virtual QString _signature() { return {}; }
    virtual void _build(VBoxContainer* /*box*/) {}
    void _rebuild();
    // A key unlike the last rebuilds the body; the same key runs the live updaters.
    void _apply_signature(const QString& key);

    QString _sig;
    std::vector<std::function<void()>> _dyn;
    VBoxContainer* _body = nullptr;
    RoundButton* _close_btn = nullptr;

  private:
    void _apply_chrome();
    VBoxContainer* _root;
    HBoxContainer* _head;
    Label* _title_label;
    ScrollContainer* _scroll = nullptr;
    QString _announced;
    bool _connected = false;
    int _rebuilds = 0;
};

// The panel of the home HUD's notice dialogs: a title, a body filled by the caller's builder,
// and an OK button; shown in a centre card without a close button.
class DialogPanel : public UiPanel {
    Q_OBJECT
  public:
    using Builder = std::function<void(VBoxContainer*)>;

    DialogPanel();
    void setup(const QString& title, Builder builder);

  protected:
    QString _title() override { return _dialog_title; }
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    QString _dialog_title;
    Builder _builder;
};

}  // namespace tavu
