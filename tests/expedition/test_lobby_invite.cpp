// The party invitation banner on the home screen: what it says, how long it stays, join and
// decline, and which invitations the HUD lets through (friends only, never in a room).

#include "home/social_fixture.hpp"

#include "expedition/exp_hud_kit.hpp"
#include "expedition/exp_lobby_invite.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

constexpr int64_t ME_ACCOUNT = 7;

class InviteBanner : public SocialTest {
  protected:
    QStringList opened;

    void SetUp() override {
        SocialTest::SetUp();
        QObject::connect(hud, &Hud::panel_opened, hud, [this](const QString& k) { opened << k; });
        peer->on("GET", "/v1/friends",
                 Json{{"friends", Json::array({Json{{"id", 3}, {"name", "Mira"}}})},
                      {"incoming", Json::array()},
                      {"outgoing", Json::array()}});
    }

    ExpLobbyInvite* banner() {
        std::vector<ExpLobbyInvite*> all = all_of<ExpLobbyInvite>(hud);
        return all.size() == 1 ? all[0] : nullptr;
    }
    // An invitation as the expedition client announces it, waited on until the HUD decided.
    void invite(qint64 party, const Json& from) {
        const size_t calls = peer->calls_to("/v1/friends").size();
        emit exp->party_invited(party, from);
        settle([&] { return peer->calls_to("/v1/friends").size() > calls; });
        idle(100);
    }
};

}  // namespace

TEST_F(InviteBanner, OnlyAFriendsInvitationShowsAndNeverInARoom) {
    ASSERT_TRUE(banner());
    EXPECT_FALSE(banner()->is_visible());
    invite(9, Json{{"id", 44}, {"name", "Stranger"}});
    EXPECT_FALSE(banner()->is_visible()) << "not a friend";
    invite(9, Json{{"name", "Nobody"}});
    EXPECT_FALSE(banner()->is_visible()) << "no inviter";
    invite(9, Json{{"id", 3}, {"name", "Mira"}});
    ASSERT_TRUE(banner()->is_visible());
    EXPECT_EQ(banner()->party(), 9);
    EXPECT_EQ(banner()->text_label()->text(), ExpHudKit::tr("exp.invite.text", {QStringLiteral("Mira")}));

    emit banner()->decline_button()->pressed();
    frame();
    EXPECT_FALSE(banner()->is_visible());
    exp->in_room = true;
    emit exp->party_invited(10, Json{{"id", 3}, {"name", "Mira"}});
    idle(300);
    EXPECT_FALSE(banner()->is_visible());
    EXPECT_EQ(exp->joins, 0);  // declining sent nothing
}

TEST_F(InviteBanner, ANamelessOrOddNameReadsAsPlainText) {
    ExpLobbyInvite* b = banner();
    ASSERT_TRUE(b);
    struct Case {
        Json from;
        QString shown;
    };
    const Case cases[] = {
        {Json{{"id", 3}}, "?"},
        {Json{{"id", 3}, {"name", "  "}}, "?"},
        {Json{{"id", 3}, {"name", 17}}, "?"},
        {Json{{"id", 3}, {"name", "%s <b>%d</b>"}}, "%s <b>%d</b>"},
    };
    for (const Case& c : cases) {
        b->show_invite(5, c.from);
        EXPECT_EQ(b->text_label()->text(), ExpHudKit::tr("exp.invite.text", {c.shown})) << c.from.dump();
    }
}

TEST_F(InviteBanner, ItStaysThirtySecondsAndALaterInvitationStartsAgainAndIsTheOneJoined) {
    ExpLobbyInvite* b = banner();
    ASSERT_TRUE(b);
    b->show_invite(1, Json{{"name", "Mira"}});
    run(20);
    b->show_invite(2, Json{{"name", "Onni"}});
    run(29.5);
    ASSERT_TRUE(b->is_visible());
    emit b->join_button()->pressed();
    EXPECT_FALSE(b->is_visible());
    run(0.3);
    EXPECT_EQ(exp->joins, 1);
    EXPECT_EQ(opened, QStringList{"lobby"});

    b->show_invite(3, Json{{"name", "Kai"}});
    run(29.9);
    EXPECT_TRUE(b->is_visible());
    run(0.2);
    EXPECT_FALSE(b->is_visible());
    EXPECT_EQ(exp->joins, 1);  // nothing sent when it lapses
}

TEST_F(InviteBanner, AnAcceptedInvitationWithoutAConnectionToastsOffline) {
    exp->connects = false;
    ExpLobbyInvite* b = banner();
    b->show_invite(4, Json{{"name", "Mira"}});
    emit b->join_button()->pressed();
    run(0.3);
    EXPECT_EQ(exp->joins, 0);
    EXPECT_TRUE(toasts().contains(UiText::t("exp.lobby.offline")));
    EXPECT_TRUE(opened.isEmpty());
}

// A game that logs in only after its home screen was made (the online start) still opens
// the expedition socket, so that invitations reach it.
TEST_F(InviteBanner, ALoginAfterTheHomeScreenOpensTheExpeditionSocket) {
    const int before = exp->connect_calls;
    emit net()->logged_in(Json{{"id", ME_ACCOUNT}});
    frame();
    EXPECT_EQ(exp->connect_calls, before + 1);
    exp->in_room = true;
    emit net()->logged_in(Json{{"id", ME_ACCOUNT}});
    frame();
    EXPECT_EQ(exp->connect_calls, before + 1);
}
