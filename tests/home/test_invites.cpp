// Party invitations from the home screen against a stand-in expedition client: in a room, no
// connection, no party in time, the HUD gone mid-wait, two flows at once, and acceptance.

#include "home_fixture.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Records the key of each panel the HUD reports opened, so a test can tell an opened lobby from a
// flow that stopped short.
class Invites : public HomeTest {
  protected:
    QStringList opened;
    void SetUp() override {
        HomeTest::SetUp();
        // The HUD is the connection's context object, so the connection goes when it does. A HUD
        // made later with make_hud() isn't recorded in `opened`.
        QObject::connect(hud, &Hud::panel_opened, hud, [this](const QString& k) { opened << k; });
    }
};

}  // namespace

TEST_F(Invites, AFriendIsInvitedIntoANewParty) {
    exp->party_after = 10;
    hud->_on_invite_requested(42, "Mira");
    EXPECT_EQ(exp->creates, 1);
    // The request returns before there is a party: the create has gone out, and the invitation
    // must wait for the party to arrive.
    EXPECT_TRUE(exp->invited.empty()) << "waits for the party state";
    run(0.5);
    EXPECT_EQ(exp->invited, std::vector<int64_t>{42});
    EXPECT_EQ(toasts(), QStringList{UiText::t("fr.invite_sent")});
    EXPECT_EQ(opened, QStringList{"lobby"});
}

TEST_F(Invites, NothingIsSentAfterAFailure) {
    struct Case {
        const char* what;
        bool in_room, connects;
        int party_after;
        const char* toast;
    };
    const Case cases[] = {
        {"in an expedition room", true, true, 1, "exp.lobby.leave_first"},
        {"no connection", false, false, 1, "exp.lobby.offline"},
        {"no party in 5 s", false, true, -1, "fr.invite_failed"},
    };
    for (const Case& c : cases) {
        exp->in_room = c.in_room;
        exp->connects = c.connects;
        exp->party_after = c.party_after;
        // An empty party again, so that the last case really has to wait for one.
        exp->party = Json::object();
        hud->_on_invite_requested(7, {});
        frame();
        if (c.party_after < 0) {
            // Brackets the 5 s limit: after 4.9 s the failure toast must not be up yet, and 0.3 s
            // more, about 5.2 s in all, is past it.
            run(4.9);
            EXPECT_FALSE(toasts().contains(UiText::t(c.toast))) << "not yet";
            run(0.3);
        }
        EXPECT_TRUE(exp->invited.empty()) << c.what;
        EXPECT_TRUE(toasts().contains(UiText::t(c.toast))) << c.what << toasts().join("|");
        EXPECT_TRUE(opened.isEmpty()) << c.what;
        run(3);  // the toasts go
    }
    exp->in_room = false;
}

TEST_F(Invites, TwoFlowsAtOnceMakeOneParty) {
    exp->party_after = 20;
    hud->_on_invite_requested(1, {});
    // The second request comes before the first one's party exists. It must wait for that party,
    // not create another, and both friends are then invited in the order asked.
    hud->_on_invite_requested(2, {});
    run(0.6);
    EXPECT_EQ(exp->creates, 1);
    EXPECT_EQ(exp->invited, (std::vector<int64_t>{1, 2}));
}

TEST_F(Invites, AHudFreedMidWaitDoesNothingMore) {
    // The first HUD goes while the connection is still pending, so not even the create may follow.
    exp->connect_frames = 5;
    hud->_on_invite_requested(3, {});
    hud->queue_free();
    hud = nullptr;
    run(1);
    EXPECT_EQ(exp->creates, 0);
    EXPECT_TRUE(exp->invited.empty());

    make_hud();
    // The second goes one stage later: the create is out, the party isn't there yet, and the
    // invitation must never be sent.
    exp->party_after = 30;
    hud->_on_invite_requested(3, {});
    run(0.1);
    EXPECT_EQ(exp->creates, 1);
    hud->queue_free();
    hud = nullptr;
    run(1);
    EXPECT_TRUE(exp->invited.empty());
}

TEST_F(Invites, AcceptingAnInvitationJoinsAndOpensTheLobby) {
    exp->connects = false;
    hud->_on_invite_accepted(99);
    frame();
    // Offline, the flow stops before the join. The second try on the same invitation shows that
    // the failure leaves nothing behind that blocks it.
    EXPECT_EQ(exp->joins, 0);
    EXPECT_TRUE(toasts().contains(UiText::t("exp.lobby.offline")));
    exp->connects = true;
    hud->_on_invite_accepted(99);
    frame();
    EXPECT_EQ(exp->joins, 1);
    EXPECT_EQ(opened, QStringList{"lobby"});
}

TEST_F(Invites, InvitationsArriveNowhereWhileTheBannerSlotIsEmpty) {
    emit exp->party_invited(5, Json{{"name", "Mira"}});
    frame();
    EXPECT_FALSE(hud->blocks_world_input());
    EXPECT_TRUE(opened.isEmpty());
}
