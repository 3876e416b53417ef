#pragma once
// A host's market stall inside a visit: the host's listings, priced against the visitor's own
// coins, and the purchase of one. The visit scene sets it up from its visit reply each time it
// opens it; its calls log in when needed and every purchase hands back the visitor's island.

#include <utility>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "ui/social_panel.hpp"

namespace tavu {

class StallPanel : public SocialPanel {
    Q_OBJECT
  public:
    StallPanel();

    // Takes the host and the listings of the visit reply.
    void setup(qint64 host_id, const QString& host_name, const Json& listings);
    void open() override;

    // The listings of a reply, only the well-formed ones (an integer "id" and an item id).
    static Json listings_of(const Json& data);
    // One listing's card: its picture, "Name ×n" and its price in `price_colour`; the caller
    // adds its button to the returned row.
    static std::pair<PanelContainer*, HBoxContainer*> listing_card(const Json& listing,
                                                                   const Color& price_colour);
    // The visitor's own coins, 0 without a home island.
    static int64_t own_coins();

    qint64 _host_id = 0;
    QString _host_name;
    Json _listings = Json::array();
    // "ok" or "offline".
    QString _state = QStringLiteral("ok");
    bool _busy = false;
    int _gen = 0;

    QCoro::Task<void> reload();
    QCoro::Task<void> _buy(Json listing);

  signals:
    void bought();

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;
};

}  // namespace tavu
