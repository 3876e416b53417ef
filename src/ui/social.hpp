#pragma once
// Helpers the social screens, the visit scene and two home panels share: server calls that log
// in when needed (and once more when the token is refused), adoption of the player's island
// from a social reply, the home refresh after a visit, notice and time texts, the avatar disc,
// the card row and the slider. Class-level only; its one state is the shared grabber picture.

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "services/net.hpp"

namespace tavu {

// A player's round badge: a coloured disc with the name's initial. Ignores the pointer.
class AvatarDisc : public Control {
    Q_OBJECT
  public:
    explicit AvatarDisc(const QString& player_name, double size = 56);
    QString player_name() const { return _player; }
    QString initial() const { return _initial; }
    Color colour() const { return _colour; }
    void _draw() override;

  private:
    QString _player, _initial;
    Color _colour;
};

class Social {
  public:
    static constexpr int STALL_MAX_LISTINGS = 6;
    // A new listing's highest price is sell price × count × this.
    static constexpr int PRICE_FACTOR = 3;
    // A new listing's suggested price is sell price × count × this, rounded, at least 1.
    static constexpr double SUGGEST_FACTOR = 1.2;
    // Shown on help buttons only: the real reward comes in the server's reply.
    static constexpr int HELP_COINS = 5;
    static constexpr int HELP_XP = 3;
    static constexpr int AVATAR_COLOURS = 7;

    // One authenticated call: logs in first without a token; refused as "unauthorized", logs
    // in again and sends it once more. A failed login is the result and nothing is sent.
    static QCoro::Task<NetReply> api(QString method, QString path, std::optional<Json> body = {});
    static QCoro::Task<NetReply> get_api(QString path);
    static QCoro::Task<NetReply> post_api(QString path, Json body = Json::object());
    // Whether the session is online with the account that social calls log in as: only then
    // is a social reply's island the player's own. Offline, the actions that would change the
    // player's island on the server (help, work, buy, list, cancel) do not start.
    static bool session_online();
    // The player's own island from a reply's "state" (and "version"), pending actions replayed
    // over it; data without a dictionary "state" changes nothing, nor does any reply while the
    // session is not online with the account (island.json keeps the offline island).
    static void adopt_state(const Json& data);
    // The account "id" of the last login, 0 before any.
    static qint64 my_id();
    // The text of one server notice; "" for a kind without one.
    static QString notice_text(const Json& notice);
    // "2 Pearl, 3 Cloth" in the map's order; "visit.nothing_mine" for no items.
    static QString items_text(const Json& items);
    // "book.ago" with the time since `at` (unix seconds) on the session clock, never negative.
    static QString ago(int64_t at);
    // A guestbook phrase in the reader's language; the key itself when the catalogue lacks it.
    static QString phrase_text(const QString& key);
    // The disc's colour: the same for one name on every run and device.
    static Color avatar_colour(const QString& name);
    // The first character of the trimmed name, upper-cased; "?" for a blank name.
    static QString avatar_initial(const QString& name);
    static Control* avatar(const QString& name, double size = 56);
    // A full-width card holding a row (spacing 12) for a picture, a text column and buttons.
    static std::pair<PanelContainer*, HBoxContainer*> card_row();
    // Whole steps; a maximum not above the minimum becomes minimum + 1.
    static HSlider* make_slider(int minimum, int maximum, int value);
    // Fetches and adopts the home island, only while the session is online and idle both when
    // asking and when the answer comes.
    static QCoro::Task<void> refresh_home();

  private:
    static TextureRef _grabber_picture();
};

}  // namespace tavu
