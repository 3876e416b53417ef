#pragma once
// The player's own market stall: up to six listings kept by the server, the form that puts up
// a new one (count and price within the rules, a suggested price), cancelling, and the way to
// the own guestbook. It needs the session online; every listing and cancellation hands back
// the player's island, which is adopted at once.

#include <QPointer>

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/controls.hpp"
#include "ui/social_panel.hpp"

namespace tavu {

class MyStallPanel : public SocialPanel {
    Q_OBJECT
  public:
    static constexpr int64_t MAX_COUNT = 99;

    MyStallPanel();
    void open() override;

    // Item ids on the live island that the stall can take: held, known, with a sell price;
    // in code-point order.
    static std::vector<std::string> sellable();
    static int64_t sell_price(const QString& id);
    static int64_t held(const QString& id);
    // The price rules for n items of sell price s.
    static int64_t suggested_price(int64_t s, int64_t n);
    static int64_t highest_price(int64_t s, int64_t n);
    static int64_t max_count(int64_t held);

    // "main" or "new".
    QString _view = QStringLiteral("main");
    // "loading", "ok" or "offline".
    QString _state = QStringLiteral("loading");
    Json _listings = Json::array();
    bool _busy = false;
    QString _sel;
    int64_t _count = 1;
    int64_t _price = 1;
    int _gen = 0;

    QCoro::Task<void> reload();
    QCoro::Task<void> _list();
    QCoro::Task<void> _cancel(int64_t id);

  signals:
    void guestbook_requested();

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    void _build_main(VBoxContainer* box);
    void _build_new(VBoxContainer* box);
    void _select(const QString& id);
    void _set_count(int64_t n);
    // The form's texts and buttons, and with `slider` its slider, from count and price.
    void _sync_form(bool slider = true);
    void _show_form();
    void _retry();

    Button* _back_button();

    // The form's live parts, rebuilt with the body.
    struct Form {
        QPointer<Label> count, price, hint;
        QPointer<Button> minus, plus;
        QPointer<HSlider> slider;
    };
    Form _form;
};

}  // namespace tavu
