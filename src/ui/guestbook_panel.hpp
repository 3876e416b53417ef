#pragma once
// A guestbook sheet: the fixed phrases visitors left. Either the player's own book, loaded from
// the server at each opening (the home HUD), or a host's book filled from the visit reply and
// signable once per opening (the visit scene). Phrases travel as catalogue keys, so no free
// text is ever exchanged; an entry with any key but the five greetings is not shown.

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "ui/social_panel.hpp"

namespace tavu {

class Button;

class GuestbookPanel : public SocialPanel {
    Q_OBJECT
  public:
    // The phrase keys, in button order.
    static inline const QStringList GREETINGS = {"gb.hello", "gb.nice_island", "gb.thanks",
                                                 "gb.see_you", "gb.wow"};

    GuestbookPanel();

    // The player's own book: nothing shown until the load at opening answers.
    void setup_mine();
    // A host's book with the entries of the visit's last load.
    void setup_host(qint64 host_id, const QString& host_name, const Json& entries);
    void open() override;

    // The own book's load; a newer one drops the answer of an older one.
    QCoro::Task<void> reload();
    // Signs a host's book with the phrase key; ignored on the own book and while busy.
    QCoro::Task<void> sign(QString phrase);

    qint64 host_id() const { return _host_id; }
    const QString& host_name() const { return _host_name; }
    bool is_mine() const { return _host_id == 0; }
    // "loading", "ok" or "offline".
    const QString& state() const { return _state; }
    const Json& entries() const { return _entries; }
    bool busy() const { return _busy; }
    bool sent() const { return _sent; }
    // The phrase buttons of the last build, in order (none on the own book).
    const std::vector<Button*>& phrase_buttons() const { return _phrase_buttons; }

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    void _entry_row(VBoxContainer* box, const Json& entry);

    qint64 _host_id = 0;
    QString _host_name;
    Json _entries = Json::array();
    QString _state = QStringLiteral("loading");
    bool _busy = false;
    bool _sent = false;
    int _gen = 0;
    int _setups = 0;
    std::vector<Button*> _phrase_buttons;
};

}  // namespace tavu
