#pragma once
// The friends sheet: the player's name and friend code, adding a friend by code, friend
// requests, the friends with their visit, party, help and menu buttons, the open help deals
// with their offer and counter-offer views, and per friend a report, block or remove menu.
// Made once by the home HUD; it talks to the server itself and keeps the server's view.

#include <QStringList>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "services/net.hpp"
#include "ui/kit/ui_panel.hpp"

namespace tavu {

class Net;

class FriendsPanel : public UiPanel {
    Q_OBJECT
  public:
    static inline const QStringList REASONS = {"spam", "toxic", "cheat", "name", "other"};
    static constexpr std::array<int, 5> SHARES = {0, 25, 50, 75, 100};
    static constexpr int CODE_CHARS = 16;
    static constexpr int NAME_CHARS = 24;
    // From this viewport width on the friend rows and report reasons stand in two columns.
    static constexpr double WIDE = 1180;

    FriendsPanel();

    void open() override;
    // Rebuilds only for a new signature; the panel has no live parts.
    void refresh() override;
    QCoro::Task<void> reload();
    // A reload is still waiting for an answer (superseded ones included).
    bool reloading() const { return _reloads > 0; }

    // A record's trimmed "name", "?" when it has none.
    static QString shown_name(const Json& record);
    // "fr.err." + code, else "fr.err.unknown".
    static QString err_text(const QString& code);

    // What a deal row shows for the player `me`: its text and its buttons' keys, in order.
    struct DealLook {
        QString text;
        QStringList buttons;
    };
    static DealLook deal_look(const Json& deal, qint64 me);

    // The harness and the tests reach these directly.
    Json _data;
    QString _state = QStringLiteral("loading");
    QString _view = QStringLiteral("main");
    Json _target = Json::object();
    Json _deals = Json::array();
    int _share = 50;
    bool _busy = false;
    QString _code_text;
    QString _name_text;
    int _gen = 0;

  signals:
    void toast(const QString& text);
    void visit_requested(qint64 id, const QString& name);
    void invite_requested(qint64 id, const QString& name);

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    int _reloads = 0;
    Net* _net() const;
    void _rebuild_now();
    void _go(const QString& view, const Json& target = Json::object());

    QCoro::Task<NetReply> _call(QString method, QString path, std::optional<Json> body = {});
    // Refused (nothing) while busy; otherwise busy while it logs in and sends.
    QCoro::Task<std::optional<NetReply>> _send(QString method, QString path, Json body);
    // One request, its toast and the reload after it; whether it succeeded.
    QCoro::Task<bool> _act(QString method, QString path, Json body, QString ok_key);
    // The same, back to the main view after a success.
    QCoro::Task<void> _act_back(QString path, Json body, QString ok_key);
    QCoro::Task<void> _add_code();
    QCoro::Task<void> _rename();
    void _copy_code();

    void _build_main(VBoxContainer* box);
    void _build_rename(VBoxContainer* box);
    void _build_menu(VBoxContainer* box);
    void _build_report(VBoxContainer* box);
    Control* _own_card();
    Control* _add_card();
    VBoxContainer* _name_column(const QString& name, Control* below);
    Control* _name_block(const Json& entry);
    Control* _friend_row(const Json& entry);
    Control* _request_row(const Json& entry, bool incoming);
    Label* _section(const QString& key, size_t count);
    Button* _request_button(const QString& key, const QString& tone, const QString& icon = {});

    // The deal rows and the two deal views.
    Control* _deal_row(const Json& deal);
    void _build_deal(VBoxContainer* box);
    void _build_counter(VBoxContainer* box);
    Control* _share_picker();
    void _offer_view(VBoxContainer* box, const QString& heading, const QString& question,
                     Button* send);
    Control* _back_button();
    bool _wide() const;
};

}  // namespace tavu
