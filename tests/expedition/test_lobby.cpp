// The expedition lobby against a scripted server: the tab it opens on, the loadout, the party
// with the leader's switches, matchmaking, the ticket and advertisement rows, refusals shown as
// toasts, and replies that come after the lobby closed.

#include <QPointer>

#include "lobby_fixture.hpp"

#include "expedition/exp_leaderboard.hpp"

using namespace tavu;
using namespace tavu::lobbytest;

namespace {

// The shape of one entry in the friends reply. The id is what the lobby's control names are built
// from, as in "Friend_3".
Json friend_record(int64_t id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"trust", 0}};
}

}  // namespace

// The tab is chosen once, at each opening, from the state at that moment. A change that comes
// later leaves the tab where it is, so a player is not pulled away from what they are doing.
TEST_F(LobbyTest, ItOpensOnThePartyWhileInOneOnTheQueueWhileQueuedElseOnSolo) {
    open();
    EXPECT_EQ(lobby->_tab, "solo");
    lobby->close();

    // The three seconds pass while the lobby is closed. A clock that counted from the start of the
    // queue would show 00:03 after reopening instead of 00:00.
    exp()->queued = true;
    run(3);
    lobby->open();
    EXPECT_EQ(lobby->_tab, "match");
    // However long the connection takes, no time passes on the queue clock meanwhile.
    ASSERT_TRUE(
        settle([&] { return lobby->_state == "ok" && lobby->_friends_state == "ok"; }, 0.0));
    ASSERT_TRUE(find<Label>("QueueClock"));
    EXPECT_EQ(find<Label>("QueueClock")->text(), "00:00");  // counted from this opening
    // The extra 0.05 s keeps the clock clear of the boundary between two whole seconds, so that
    // rounding cannot leave it at 00:01.
    run(2.05);
    EXPECT_EQ(find<Label>("QueueClock")->text(), "00:02");
    lobby->close();

    exp()->queued = false;
    // A party of one, with the player as leader, is enough to open on the party tab.
    party(ME, {ME});
    lobby->open();
    EXPECT_EQ(lobby->_tab, "party");
    lobby->close();

    // A party that arrives after the opening, as after an accepted invitation, keeps the tab.
    from_server("party.closed", Json::object(), [&] { return exp()->party.empty(); });
    lobby->open();
    party(3, {3, ME});
    EXPECT_EQ(lobby->_tab, "solo");
}

// Without a shovel in hand the loadout stays empty, the label for the basic one appears, and the
// run is still requested with an empty object. With one held, opening the lobby puts it in and the
// label goes.
TEST_F(LobbyTest, TheLoadoutStartsWithAShovelAndCountsUpToWhatIsHeldAndFour) {
    hold("shovel", 0);
    open();
    EXPECT_TRUE(lobby->_loadout.empty());
    EXPECT_TRUE(find<Label>("BasicShovel"));
    press("exp.lobby.solo_go");
    ASSERT_TRUE(wait_sent("exp.solo"));
    EXPECT_EQ(sent("exp.solo")[0]["d"], (Json{{"loadout", Json::object()}}));
    lobby->close();

    hold("shovel", 1);
    lobby->open();
    EXPECT_EQ(lobby->clean_loadout(), (Json{{"shovel", 1}}));
    EXPECT_FALSE(find<Label>("BasicShovel"));

    struct Case {
        int64_t held;
        int64_t most;
    };
    // The limit is the smaller of the amount held and four: 7 held gives 4, 2 held gives 2, and 4
    // meets both limits at once.
    for (const Case c : {Case{7, 4}, Case{2, 2}, Case{4, 4}}) {
        hold("torch", c.held);
        lobby->refresh();
        // Nine rounds are more than the limit allows, so the loop ends at a disabled plus and not
        // by running out. The card is looked up again in each round, because a rebuild of the
        // lobby replaces its controls and an old pointer would dangle.
        for (int i = 0; i < 9; ++i) {
            Control* card = find<Control>("Item_torch");
            ASSERT_TRUE(card);
            auto* plus = card->find_child_of<Button>("Plus");
            ASSERT_TRUE(plus);
            if (plus->is_disabled()) break;
            emit plus->pressed();
            frame();
        }
        EXPECT_EQ(lobby->_loadout["torch"], c.most) << c.held;
        // Back to zero, so that the next case counts up from nothing instead of starting at the
        // previous limit.
        lobby->_loadout["torch"] = 0;
        lobby->refresh();
    }
    // Minus stops at nothing.
    lobby->_loadout["torch"] = 1;
    lobby->refresh();
    Control* card = find<Control>("Item_torch");
    ASSERT_TRUE(card);
    auto* minus = card->find_child_of<Button>("Minus");
    ASSERT_TRUE(minus);
    emit minus->pressed();
    frame();
    // The zero stays in _loadout as an entry, and clean_loadout leaves it out, so the cleaned
    // loadout names just the shovel.
    EXPECT_EQ(lobby->_loadout["torch"], 0);
    EXPECT_EQ(lobby->clean_loadout(), (Json{{"shovel", 1}}));
}

// The four tools come first in their fixed order whether held or not. Foods follow, sorted by id,
// and one with an amount of zero is left out like one that was never held.
TEST_F(LobbyTest, FoodsFollowTheToolsByIdOnlyWhileHeld) {
    hold("pumpkin", 2);
    hold("bread", 1);
    hold("berry", 0);
    const QStringList ids = lobby->loadout_ids();
    EXPECT_EQ(ids.mid(0, 4), ExpLobbyPanel::LOADOUT_TOOLS);
    QStringList foods = ids.mid(4);
    EXPECT_TRUE(foods.contains("pumpkin") && foods.contains("bread"));
    EXPECT_FALSE(foods.contains("berry"));
    QStringList sorted = foods;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(foods, sorted);
    for (const QString& f : foods)
        EXPECT_GT(lobby->held(f), 0) << f.toStdString();
}

// Follows a leader through three party sizes. The traitor game needs three players and excludes
// the endless one, and the start message has to carry what the switches say at that moment.
TEST_F(LobbyTest, TheLeadersSwitchesAndTheStartOfAParty) {
    friends = Json::array({friend_record(3, "Mira")});
    open();
    party(ME, {ME, 3});
    // Set by hand, since a party that arrives while the lobby is open does not change the tab.
    lobby->_tab = "party";
    lobby->refresh();
    // Two of a traitor minimum of three: the traitor switch is off limits and explained.
    auto* traitor = find<Button>("exp.lobby.mode_traitor");
    auto* endless = find<Button>("exp.lobby.mode_endless");
    ASSERT_TRUE(traitor && endless);
    EXPECT_TRUE(traitor->is_disabled());
    EXPECT_FALSE(endless->is_disabled());
    EXPECT_TRUE(find<Label>("TraitorInfo"));
    EXPECT_TRUE(find<Button>("Kick_3"));

    party(ME, {ME, 3, 4});
    // Fetched again because the new party rebuilt the tab. The pointer taken for the party of two
    // must not be used any more.
    traitor = find<Button>("exp.lobby.mode_traitor");
    ASSERT_FALSE(traitor->is_disabled());
    traitor->set_pressed(true);
    frame();
    EXPECT_TRUE(lobby->_party_traitor);
    // Endless turns the traitor game off and locks it.
    find<Button>("exp.lobby.mode_endless")->set_pressed(true);
    frame();
    EXPECT_TRUE(lobby->_party_endless);
    EXPECT_FALSE(lobby->_party_traitor);
    EXPECT_TRUE(find<Button>("exp.lobby.mode_traitor")->is_disabled());
    press("exp.lobby.start");
    ASSERT_TRUE(wait_sent("party.start"));
    // The loadout goes out directly before the start, so the server has the leader's current
    // choice when the run begins. The two last types are compared because connecting has already
    // sent messages of its own.
    const std::vector<std::string> types = sent_types();
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[types.size() - 2], "lobby.loadout");
    EXPECT_EQ(sent("party.start")[0]["d"], (Json{{"traitor", false}, {"endless", true}}));

    // A party that shrinks keeps the leader's traitor choice, locked, and asks for it.
    find<Button>("exp.lobby.mode_endless")->set_pressed(false);
    frame();
    find<Button>("exp.lobby.mode_traitor")->set_pressed(true);
    frame();
    party(ME, {ME, 3});
    EXPECT_TRUE(find<Button>("exp.lobby.mode_traitor")->is_pressed());
    EXPECT_TRUE(find<Button>("exp.lobby.mode_traitor")->is_disabled());
    press("exp.lobby.start");
    // Waits for a second start, as the one from the endless choice is still in the list. Index 1
    // below is this new one.
    ASSERT_TRUE(wait_sent("party.start", 2));
    EXPECT_EQ(sent("party.start")[1]["d"], (Json{{"traitor", true}, {"endless", false}}));

    press("Kick_3");
    ASSERT_TRUE(wait_sent("party.kick"));
    EXPECT_EQ(sent("party.kick")[0]["d"], (Json{{"id", 3}}));
}

// With player 3 as leader, both switches and the start button are disabled, the button says who is
// being waited for, and there is no kick button. Inviting stays open to a member while there is
// room.
TEST_F(LobbyTest, AMemberWaitsForTheLeaderAndAFullPartyInvitesNoMore) {
    friends = Json::array({friend_record(3, "Mira"), friend_record(4, "Onni"),
                           friend_record(5, "Kai"), friend_record(6, "Leilani")});
    open();
    party(3, {3, ME});
    lobby->_tab = "party";
    lobby->refresh();
    EXPECT_TRUE(find<Button>("exp.lobby.mode_endless")->is_disabled());
    EXPECT_TRUE(find<Button>("exp.lobby.mode_traitor")->is_disabled());
    Button* start = find<Button>("exp.lobby.start");
    EXPECT_TRUE(start->is_disabled());
    EXPECT_EQ(start->text(), UiText::t("exp.lobby.wait_leader"));
    EXPECT_FALSE(find<Button>("Kick_3"));

    // Presence: who is online can be invited.
    from_server("presence", Json{{"online", {4.0, 5}}},
                [&] { return lobby->_online == std::set<int64_t>{4, 5}; });
    // Searches anew on each call, because presence and party changes rebuild the friend rows. A
    // friend without a row gives null instead of a crash.
    auto invite_of = [&](int64_t id) {
        Control* card = find<Control>("Friend_" + QString::number(id));
        return card ? card->find_child_of<Button>("Invite") : nullptr;
    };
    ASSERT_TRUE(invite_of(4) && invite_of(6));
    EXPECT_FALSE(invite_of(4)->is_disabled());
    EXPECT_TRUE(invite_of(6)->is_disabled());  // offline
    EXPECT_EQ(invite_of(3)->text(), UiText::t("exp.lobby.in_party"));
    EXPECT_TRUE(invite_of(3)->is_disabled());
    emit invite_of(4)->pressed();
    ASSERT_TRUE(wait_sent("party.invite"));
    EXPECT_EQ(sent("party.invite")[0]["d"], (Json{{"id", 4}}));
    EXPECT_EQ(toasts.back(), UiText::t("exp.lobby.invited"));

    // Four players fill the party. Friend 4 is online and outside it, so a full party is what
    // disables that button, while friend 5 is disabled for being a member and the label says so.
    party(3, {3, ME, 5, 6});
    for (int64_t id : {4, 5})
        EXPECT_TRUE(invite_of(id)->is_disabled()) << id;
    EXPECT_EQ(invite_of(5)->text(), UiText::t("exp.lobby.in_party"));
}

TEST_F(LobbyTest, QuickMatchSendsTheLoadoutTwiceThenJoinsInTheCurrentLanguage) {
    open();
    lobby->_tab = "match";
    lobby->refresh();
    press("exp.lobby.quick");
    ASSERT_TRUE(wait_sent("mm.join"));
    const std::vector<std::string> types = sent_types();
    ASSERT_GE(types.size(), 3u);
    // Comparing the last three types ignores what connecting sent before, and pins the order: the
    // loadout twice, then the request to join.
    EXPECT_EQ(std::vector<std::string>(types.end() - 3, types.end()),
              (std::vector<std::string>{"lobby.loadout", "lobby.loadout", "mm.join"}));
    EXPECT_EQ(sent("mm.join")[0]["d"], (Json{{"lang", "en"}}));
    // The server's answer alone brings up the clock, with no refresh by hand. The cancel button
    // used next belongs to this queued state.
    from_server("mm.queued", Json::object(), [&] { return exp()->queued; });
    EXPECT_TRUE(find<Label>("QueueClock"));
    press("exp.lobby.cancel");
    ASSERT_TRUE(wait_sent("mm.leave"));
}

// The match content is what is left when no other tab id fits. An unknown id therefore shows a
// working page, but no tab button is marked as chosen.
TEST_F(LobbyTest, AnUnlistedTabShowsTheMatchContent) {
    open();
    lobby->_tab = "somewhere";
    lobby->refresh();
    EXPECT_TRUE(find<Button>("exp.lobby.quick"));
    for (const auto& t : ExpLobbyPanel::TABS) {
        auto* tab = find<Button>("Tab_" + QString(t.id));
        ASSERT_TRUE(tab);
        EXPECT_FALSE(tab->is_pressed()) << t.id;
    }
}

// The board tab makes a new board with every rebuild of the lobby, back at this week and solo.
TEST_F(LobbyTest, TheBoardStartsAgainAtTheWeekAndSoloWhenTheLobbyChanges) {
    open();
    press("Tab_board");
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a held amount", [&] { hold("torch", 2); }},
        {"the party", [&] { party(ME, {ME}); }},
    };
    for (const auto& [what, change] : changes) {
        // A QPointer turns null when its object is destroyed, so it can tell a new board from the
        // old one with its fields reset. A plain pointer would dangle after the change.
        QPointer<ExpLeaderboard> before = find<ExpLeaderboard>("Leaderboard");
        ASSERT_TRUE(before) << what;
        // Both fields are moved off their defaults first, or a board that was never replaced would
        // pass the checks below.
        before->scope = "all";
        before->size_kind = "party";
        change();
        // Gives the rebuild and the deletion of the old board time to happen.
        run(0.1);
        EXPECT_FALSE(before) << what;
        ExpLeaderboard* now = find<ExpLeaderboard>("Leaderboard");
        ASSERT_TRUE(now) << what;
        EXPECT_EQ(now->scope, "week") << what;
        EXPECT_EQ(now->size_kind, "solo") << what;
    }
    EXPECT_EQ(lobby->_tab, "board");
}

// Covers three moments: open, closed and open again. The second refusal has no "re" field and must
// toast all the same, with the general text for its unknown code.
TEST_F(LobbyTest, RefusalsToastWhileOpenAndARunStartClosesIt) {
    open();
    from_server("err", Json{{"code", "no_ticket"}, {"re", "exp.solo"}},
                [&] { return !toasts.isEmpty(); });
    EXPECT_EQ(toasts, QStringList{UiText::t("err.exp.no_ticket")});
    from_server("err", Json{{"code", "odd_code"}}, [&] { return toasts.size() == 2; });
    EXPECT_EQ(toasts.back(), UiText::t("err.unknown"));
    lobby->close();
    // Sent directly and followed by a fixed wait, because a refusal that must be ignored leaves no
    // change to wait for.
    peer->send("err", Json{{"code", "no_ticket"}});
    run(0.5);
    EXPECT_EQ(toasts.size(), 2);
    // Closing the lobby by a call to close() is not counted. The count goes up when the lobby
    // closes itself, as it does for the run start below.
    EXPECT_EQ(closes, 0);
    lobby->open();
    ASSERT_TRUE(settle([&] { return lobby->_state == "ok"; }, 0.0));
    from_server("exp.start", Json{{"you", ME}, {"size", 8}, {"t0", 0}, {"seed", 1}},
                [&] { return exp()->in_room; });
    EXPECT_EQ(closes, 1);
}

// The row needs everything at once: advertisements on this platform, the free run known to be
// used, at least one ticket left to win, no ticket in hand, and a tab other than the board. Each
// case after the first takes away one of these. A missing "free_ticket" counts as not known, which
// hides the row just as true does.
TEST_F(LobbyTest, TheTicketAdvertisementRowShowsOnlyWhenATicketCanBeWon) {
    open();
    platform()->fake_ads = true;
    struct Case {
        const char* what;
        Json status;
        int64_t tickets;
        QString tab;
        bool shown;
    };
    const Json used_up{{"free_ticket", false}, {"ticket_left", 2}};
    const Case cases[] = {
        {"free run used, ads left", used_up, 0, "solo", true},
        {"a ticket held", used_up, 1, "solo", false},
        {"the free run not used", Json{{"free_ticket", true}, {"ticket_left", 2}}, 0, "solo",
         false},
        {"free run unknown", Json{{"ticket_left", 2}}, 0, "solo", false},
        {"no advertisement left", Json{{"free_ticket", false}, {"ticket_left", 0}}, 0, "solo",
         false},
        {"on the board", used_up, 0, "board", false},
        {"no status yet", Json::object(), 0, "solo", false},
    };
    for (const Case& c : cases) {
        platform()->ad_status = c.status;
        hold("expedition_ticket", c.tickets);
        lobby->_tab = c.tab;
        lobby->refresh();
        EXPECT_EQ(find<Control>("TicketAd") != nullptr, c.shown) << c.what;
    }
    // The data is again that of the case that showed the row, so the platform switch is the sole
    // reason for it to be gone.
    platform()->fake_ads = false;
    platform()->ad_status = used_up;
    hold("expedition_ticket", 0);
    lobby->_tab = "solo";
    lobby->refresh();
    EXPECT_FALSE(find<Control>("TicketAd")) << "no advertisements here";

    // The ticket chip, pale red when neither a free run nor a ticket is left.
    lobby->_tickets = Json{{"free_left", 0}, {"free_per_day", 1}};
    lobby->refresh();
    Control* chip = find<Control>("Tickets");
    ASSERT_TRUE(chip);
    EXPECT_TRUE(shows(QString("Free today: 0/1 · Tickets: 0")));
    EXPECT_NE(chip->self_modulate(), Color::white());
    hold("expedition_ticket", 2);
    lobby->refresh();
    EXPECT_EQ(find<Control>("Tickets")->self_modulate(), Color::white());
}

// Answers that arrive after the lobby closed change nothing, and one that arrives after the
// lobby is gone with its home screen is dropped without harm.
TEST_F(LobbyTest, RepliesAfterTheLobbyClosedAreDropped) {
    friends = Json::array({friend_record(3, "Mira")});
    // The reply is delayed so that the lobby can close while the request is still under way.
    peer->on("GET", "/v1/friends", Json{{"friends", friends}}, 200, 1, 400);
    lobby->open();
    ASSERT_TRUE(settle([&] { return lobby->_friends_state == "loading"; }));
    lobby->close();
    // Long enough for the late reply to arrive. The state still says "loading" because the closed
    // lobby did not take the answer, and the list stays empty for the same reason.
    run(1.0);
    EXPECT_EQ(lobby->_friends_state, "loading");
    EXPECT_TRUE(lobby->_friends.empty());

    // A connection attempt overtaken by a newer one is dropped.
    peer->expect("hello").send("welcome", Json{{"player_id", ME}});
    exp()->my_id = 0;
    lobby->open();
    // The number goes up with each attempt to connect, which lets the answer to the first one be
    // recognised as outdated when the second has already begun.
    const int first = lobby->_gen;
    lobby->connect_now();
    EXPECT_EQ(lobby->_gen, first + 1);
    ASSERT_TRUE(settle([&] { return lobby->_state == "ok"; }, 0.0));

    // An advertisement that ends after the lobby was freed with its home screen.
    platform()->fake_ads = true;
    game()->online = true;
    lobby->watch_ad();
    EXPECT_TRUE(platform()->ad_playing);
    // Deleted while the advertisement is still playing, so its end finds no lobby. The pointer is
    // cleared because the fixture holds it too and must not use a freed object.
    delete lobby;
    lobby = nullptr;
    // The reward is still claimed from the server without the lobby. The half second after this
    // leaves time for the answer to arrive with nobody to show it to.
    ASSERT_TRUE(settle([&] {
        return !platform()->ad_playing && !peer->calls_to("/v1/ads/reward").empty();
    }));
    run(0.5);
    game()->online = false;
}

// Offline, the lobby replaces its tabs with a message and a retry button. The scripted welcome has
// to be in place before the button is pressed, or the new attempt would have no answer and the
// state would not return to "ok".
TEST_F(LobbyTest, AClosedSocketTakesTheLobbyOfflineWithARetry) {
    open();
    peer->close();
    ASSERT_TRUE(settle([&] { return lobby->_state == "offline"; }));
    EXPECT_TRUE(shows(UiText::t("exp.lobby.offline")));
    EXPECT_TRUE(find<Button>("fr.retry"));
    EXPECT_FALSE(find<Button>("Tab_solo"));
    peer->expect("hello").send("welcome", Json{{"player_id", ME}});
    press("fr.retry");
    ASSERT_TRUE(settle([&] { return lobby->_state == "ok"; }, 0.0));
}
