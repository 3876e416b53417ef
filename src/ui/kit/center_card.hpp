#pragma once
// A modal card that pops up in the middle of the screen under a tone-coloured ribbon, with an
// optional hero icon standing on its top edge and a burst of confetti. Its owner closes it;
// a tap on the dimmed backdrop does only when `dismissable`. The content goes back to its
// owner, detached but alive, once the card has closed.

#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/tween.hpp"

namespace tavu {

class CenterCard : public Control {
    Q_OBJECT
  public:
    static constexpr double MAX_WIDTH = 620.0;
    static constexpr double HERO_PX = 112.0;
    // How far the hero stands above the card's top edge.
    static constexpr double HERO_OVERHANG = 62.0;

    static CenterCard* open(Node* host, Control* content, const QString& title,
                            const QString& tone = "gold", const QString& hero_icon = {},
                            bool confetti = false);

    Ref<Control> content;
    QString tone = "gold";
    QString hero;
    bool celebrate = false;
    bool dismissable = false;
    double max_width = MAX_WIDTH;

    void close();
    // Where the content goes back to when the host has closed.
    Node* owner() const { return _owner.data(); }
    void set_title(const QString& text);
    QString title() const { return _title; }
    bool is_closing() const { return _closing; }
    // The screen height the card needs beside its content: its frame, ribbon and the hero
    // standing over its top, with the margin that keeps the centred card clear of the edges.
    double chrome_height() const;

    PanelContainer* card() const { return _card; }
    PanelContainer* ribbon() const { return _ribbon; }
    ColorRect* dim() const { return _dim; }
    TextureRect* hero_picture() const { return _hero; }

  signals:
    void closing();
    void closed();

  protected:
    void _enter_tree() override;

  private:
    CenterCard(Control* content, const QString& title, const QString& tone, const QString& hero,
               bool celebrate);
    void _build();
    void _place_hero();
    void _finish();

    QString _title;
    Ref<Node> _owner;
    ColorRect* _dim = nullptr;
    PanelContainer* _card = nullptr;
    VBoxContainer* _column = nullptr;
    PanelContainer* _ribbon = nullptr;
    Label* _ribbon_label = nullptr;
    TextureRect* _hero = nullptr;
    bool _closing = false, _finished = false, _popped = false;
    QPointer<Tween> _anim;
};

// Where hosted content returns when its host closes: the parent it had before it was shown,
// or, for content that came from another host, that host's owner.
Node* content_owner(Control* content, Node* fallback);
// Gives detached content back to its owner, hidden, or frees it when the owner is gone.
void return_content(Control* content, Node* owner);

}  // namespace tavu
