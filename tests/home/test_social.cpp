// The social helpers: calls that log in once and once more when refused, adopting an island
// from a reply, the idle-only home refresh, time and phrase texts, the avatar disc, and the
// slider's bounds, taps and drags.

#include "social_fixture.hpp"
#include "ui/social.hpp"
#include "ui/social_panel.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

using SocialHelpers = SocialTest;

const Json UNAUTHORIZED{{"err", "unauthorized"}};

// A social panel whose signature the test sets, counting its live updates.
class ProbePanel : public SocialPanel {
  public:
    QString sig = "a";
    int updates = 0;

  protected:
    QString _signature() override { return sig; }
    void _build(VBoxContainer* box) override {
        box->add_child(message("note"));
        _dyn.push_back([this] { ++updates; });
    }
};

}  // namespace

TEST_F(SocialHelpers, CallsLogInWhenNeededAndRetryOnceAfterARefusedToken) {
    struct Case {
        const char* what;
        bool token;             // a token is held before the call
        int refusals;           // "unauthorized" answers before the real one (-1: every one)
        const char* login_err;  // logins refused with this error
        int calls, logins;
        const char* err;  // "" for success
    };
    const Case cases[] = {
        {"no token: log in, then call", false, 0, "", 1, 1, ""},
        {"no token and the login fails: nothing is sent", false, 0, "banned", 0, 1, "banned"},
        {"a stale token: one fresh login, sent again", true, 1, "", 2, 1, ""},
        {"refused twice: the second refusal", true, -1, "", 2, 1, "unauthorized"},
        {"refused, and the fresh login fails", true, 1, "banned", 1, 1, "banned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer = std::make_unique<devtest::ScriptedPeer>();
        net()->base_url = QString::fromStdString(peer->base_url());
        net()->token = c.token ? "stale" : "";
        if (c.refusals != 0) peer->on("GET", "/v1/guestbook", UNAUTHORIZED, 401, c.refusals);
        peer->on("GET", "/v1/guestbook", Json{{"guestbook", Json::array()}});
        peer->refuse_logins(c.login_err);
        const NetReply r = await(Social::get_api("/v1/guestbook"));
        EXPECT_EQ(r.ok, std::string(c.err).empty());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(int(peer->calls().size()), c.calls);
        EXPECT_EQ(peer->logins(), c.logins);
        // Whatever was sent after a login carried its token.
        if (c.calls > 0 && std::string(c.login_err).empty()) {
            EXPECT_TRUE(peer->calls().back().authorized);
        }
    }
}

TEST_F(SocialHelpers, OtherFailuresAreNotRetriedAndPostsCarryTheirBody) {
    peer->on("POST", "/v1/visit/3/guestbook", Json{{"err", "too_soon"}}, 409);
    const NetReply r = await(Social::post_api("/v1/visit/3/guestbook", Json{{"phrase", "gb.wow"}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "too_soon");
    ASSERT_EQ(peer->calls().size(), 1u);
    EXPECT_EQ(peer->calls()[0].method, "POST");
    EXPECT_EQ(peer->calls()[0].body, (Json{{"phrase", "gb.wow"}}));
    EXPECT_EQ(Social::my_id(), 7);
}

TEST_F(SocialHelpers, MyIdIsZeroBeforeAnyLogin) {
    EXPECT_EQ(Social::my_id(), 0);
}

TEST_F(SocialHelpers, AdoptStateTakesOnlyADictionaryState) {
    // Online with the account the social calls log in as.
    net()->account = Json{{"id", 7}};
    online_as_peer();
    Game* g = game();
    g->time_offset = 40;
    g->version = 5;
    Json server = island().to_dict();
    server["coins"] = island().coins + 123;
    const int64_t coins = island().coins;
    int notices = 0;
    QObject::connect(g, &Game::notices_received, g, [&] { ++notices; });
    for (const Json& data : {Json::object(), Json{{"state", Json::array()}},
                             Json{{"state", "island"}}, Json{{"version", 9}}, Json::array()}) {
        const auto before = g->island;
        Social::adopt_state(data);
        EXPECT_EQ(g->island, before) << data.dump();
        EXPECT_EQ(g->version, 5);
    }
    // Adopted over pending actions too, without the reply's notices or a clock change.
    g->_pending.push_back(Json{{"op_id", "a1"}, {"action", Json{{"t", "nothing_known"}}}});
    Social::adopt_state(Json{{"state", server},
                             {"version", 12},
                             {"now", T0 + 9999},
                             {"notices", Json::array({Json{{"t", "expedition_loot"}}})}});
    EXPECT_EQ(island().coins, coins + 123);
    EXPECT_EQ(g->version, 12);
    EXPECT_EQ(g->time_offset, 40);
    EXPECT_EQ(notices, 0);
    Social::adopt_state(Json{{"state", server}});
    EXPECT_EQ(g->version, 0);
}

// The minute's read of the island goes out, the player acts, and the batch's answer comes
// back before the read's: the read is older than what the player sees (a reconnect showed
// XP 1, then 0) and is dropped.
TEST_F(SocialHelpers, AReadOfTheIslandThatABatchsAnswerOvertookIsDropped) {
    net()->account = Json{{"id", 7}};
    online_as_peer();
    Game* g = game();
    g->set_process(true);
    const Json before = island().to_dict();
    Json after = before;
    after["xp"] = island().xp + 5;
    peer->on("GET", "/v1/island", Json{{"state", before}, {"version", 3}}, 200, -1, 800);
    peer->on("POST", "/v1/island/actions",
             Json{{"state", after}, {"version", 4}, {"results", Json::array()}});
    run(Game::REFRESH_SECONDS - 0.5);
    ASSERT_TRUE(settle([&] { return !peer->calls_to("/v1/island").empty(); }))
        << "the minute's read";
    Cell tree{-1, -1};
    for (const auto& [index, node] : island().nodes) {
        const Cell c = island().cell_of(index);
        if (node.k == "tree" && island().is_unlocked(c.x, c.y) && node.r <= g->now()) tree = c;
    }
    ASSERT_GE(tree.x, 0);
    ASSERT_TRUE(g->act(Json{{"t", "gather"}, {"x", tree.x}, {"y", tree.y}}).ok);
    ASSERT_TRUE(settle([&] { return g->version == 4; })) << "the batch's answer";
    idle(1200);
    ASSERT_EQ(peer->calls_to("/v1/island").size(), 1u);
    EXPECT_EQ(g->version, 4);
    EXPECT_EQ(island().xp, after["xp"].get<int64_t>());
}

TEST_F(SocialHelpers, OnlyAnOnlineSessionOfTheSameAccountAdoptsAReply) {
    Json server = island().to_dict();
    server["coins"] = 777;
    island().coins = 123;
    struct Case {
        const char* what;
        bool online;
        int64_t session_account, login_account;
        bool adopted;
    };
    const Case cases[] = {
        {"an offline session whose social call logged in by itself", false, 0, 7, false},
        {"online, but the login now speaks for another account", true, 7, 8, false},
        {"online before any account was known", true, 0, 7, false},
        {"online with that account", true, 7, 7, true},
    };
    for (const Case& c : cases) {
        island().coins = 123;
        game()->online = c.online;
        game()->online_account = c.session_account;
        net()->account = Json{{"id", c.login_account}};
        EXPECT_EQ(Social::session_online(), c.adopted) << c.what;
        Social::adopt_state(Json{{"state", server}, {"version", 4}});
        EXPECT_EQ(island().coins, c.adopted ? 777 : 123) << c.what;
    }
}

TEST_F(SocialHelpers, HomeRefreshRunsOnlyWhileOnlineAndIdle) {
    Game* g = game();
    Json server = island().to_dict();
    server["coins"] = island().coins + 50;
    const Json reply{{"state", server}, {"version", 3}, {"now", T0}};
    peer->on("GET", "/v1/island", reply);
    struct Case {
        const char* what;
        bool online, pending, inflight;
    };
    for (const Case& c : {Case{"offline", false, false, false}, Case{"pending", true, true, false},
                          Case{"in flight", true, false, true}}) {
        g->online = c.online;
        g->_pending.clear();
        if (c.pending) g->_pending.push_back(Json{{"op_id", "p"}, {"action", Json::object()}});
        g->_inflight = c.inflight;
        EXPECT_TRUE(await(Social::refresh_home()));
        EXPECT_TRUE(peer->calls().empty()) << c.what;
    }
    g->_pending.clear();
    g->_inflight = false;
    EXPECT_TRUE(await(Social::refresh_home()));
    EXPECT_EQ(peer->calls().size(), 1u);
    EXPECT_EQ(g->version, 3);
    EXPECT_EQ(island().coins, server["coins"].get<int64_t>());
}

TEST_F(SocialHelpers, HomeRefreshDropsAnAnswerOvertakenByABatch) {
    Game* g = game();
    g->online = true;
    g->version = 2;
    Json server = island().to_dict();
    server["coins"] = island().coins + 50;
    peer->on("GET", "/v1/island", Json{{"state", server}, {"version", 3}}, 200, -1, 150);
    bool done = false;
    auto wait = [](bool* flag) -> QCoro::Task<void> {
        co_await Social::refresh_home();
        *flag = true;
    };
    wait(&done);
    // A batch leaves while the answer is on its way.
    ASSERT_TRUE(settle([&] { return !peer->calls().empty(); }));
    g->_inflight = true;
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_EQ(g->version, 2);
    g->_inflight = false;

    // The batch was answered before the read: its island is the newer one.
    done = false;
    wait(&done);
    ASSERT_TRUE(settle([&] { return peer->calls().size() == 2; }));
    Json newer = island().to_dict();
    newer["coins"] = island().coins + 70;
    ASSERT_TRUE(g->_adopt(Json{{"state", newer}, {"version", 4}}));
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_EQ(g->version, 4);
    EXPECT_EQ(island().coins, newer["coins"].get<int64_t>());
}

TEST_F(SocialHelpers, AgoAndPhraseTexts) {
    const QString ago = UiText::t("book.ago");
    EXPECT_EQ(Social::ago(T0 - 125), Locale::format(ago, {UiText::fmt_time(125)}));
    // A time ahead of the session clock reads as just now.
    EXPECT_EQ(Social::ago(T0 + 600), Locale::format(ago, {UiText::fmt_time(0)}));
    game()->time_offset = 60;
    EXPECT_EQ(Social::ago(T0), Locale::format(ago, {UiText::fmt_time(60)}));
    EXPECT_EQ(Social::phrase_text("gb.wow"), UiText::t("gb.wow"));
    EXPECT_NE(Social::phrase_text("gb.wow"), "gb.wow");
    EXPECT_EQ(Social::phrase_text("gb.unheard_of"), "gb.unheard_of");
}

TEST_F(SocialHelpers, TheAvatarDiscShowsAnInitialInAColourFixedByTheName) {
    struct Case {
        QString name, initial;
    };
    for (const Case& c :
         {Case{"mira", "M"}, Case{"  onni ", "O"}, Case{"", "?"}, Case{"   ", "?"},
          Case{"ölü", "Ö"},
          Case{QString::fromUtf8("\U0001F41F fish"), QString::fromUtf8("\U0001F41F")}}) {
        auto* disc = qobject_cast<AvatarDisc*>(Social::avatar(c.name, 48));
        ASSERT_TRUE(disc);
        EXPECT_EQ(disc->initial(), c.initial) << c.name;
        EXPECT_EQ(disc->custom_minimum_size(), QSizeF(48, 48));
        EXPECT_EQ(disc->mouse_filter, MouseFilter::Ignore);
        delete disc;
    }
    // The colour is part of what other players recognise: it must not move between versions.
    EXPECT_EQ(Social::avatar_colour("Mira"), Color::rgb(0xE09A00));
    EXPECT_EQ(Social::avatar_colour("Onni"), Color::rgb(0x9B7BE0));
    EXPECT_EQ(Social::avatar_colour("Mira"), Social::avatar_colour("Mira"));
}

TEST_F(SocialHelpers, SliderBounds) {
    struct Case {
        int min, max, value;
        double want_max, want_value;
    };
    for (const Case& c : {Case{1, 10, 4, 10, 4}, Case{5, 5, 5, 6, 5}, Case{5, 2, 9, 6, 6},
                          Case{1, 10, 20, 10, 10}, Case{1, 10, -3, 10, 1}}) {
        HSlider* s = Social::make_slider(c.min, c.max, c.value);
        EXPECT_EQ(s->min_value, c.min);
        EXPECT_EQ(s->max_value, c.want_max);
        EXPECT_EQ(s->get_value(), c.want_value);
        EXPECT_EQ(s->step, 1);
        EXPECT_EQ(s->focus_mode, FocusMode::None);
        delete s;
    }
    // A step that does not divide the range stops at the last whole step.
    HSlider s;
    s.set_max(10);
    s.set_step(3);
    s.set_value(10);
    EXPECT_EQ(s.get_value(), 9);
    s.set_min(2);
    EXPECT_EQ(s.get_value(), 8);
}

TEST_F(SocialHelpers, SliderFollowsTapsAndDragsInWholeSteps) {
    HSlider* s = Social::make_slider(1, 11, 3);
    s->set_position(QPointF(100, 400));
    s->set_size(QSizeF(544, 52));
    scene->add_child(s);
    frame();
    std::vector<double> seen;
    QObject::connect(s, &HSlider::value_changed, s, [&](double v) { seen.push_back(v); });
    const double y = 426, left = 100 + 22, right = 100 + 544 - 22;
    // A touch on the track jumps there; a drag past the end stops at the maximum.
    push(InputEvent::touch(QPointF(left + 250, y), true));
    EXPECT_EQ(s->get_value(), 6);
    push(InputEvent::drag(QPointF(left + 260, y), QPointF(10, 0)));
    EXPECT_EQ(s->get_value(), 6);
    push(InputEvent::drag(QPointF(right + 80, y), QPointF(400, 0)));
    EXPECT_EQ(s->get_value(), 11);
    push(InputEvent::drag(QPointF(0, y), QPointF(-700, 0)));
    EXPECT_EQ(s->get_value(), 1);
    push(InputEvent::touch(QPointF(0, y), false));
    EXPECT_EQ(seen, (std::vector<double>{6, 11, 1}));
    EXPECT_FALSE(s->has_focus());
    // A drag after the release moves nothing; the value set quietly says nothing.
    push(InputEvent::drag(QPointF(right, y), QPointF(400, 0)));
    EXPECT_EQ(s->get_value(), 1);
    s->set_value_no_signal(4.4);
    EXPECT_EQ(s->get_value(), 4);
    EXPECT_EQ(seen.size(), 3u);
    // Not editable: taps pass it by.
    s->editable = false;
    tap(QPointF(right, y));
    EXPECT_EQ(s->get_value(), 4);
}

TEST_F(SocialHelpers, TheSocialPanelRefreshNeedsNoHomeIsland) {
    auto* panel = new ProbePanel();
    scene->add_child(panel);
    panel->refresh();  // never opened: no body yet
    EXPECT_EQ(panel->rebuild_count(), 0);
    // A visit shows another player's island: the own one may be missing.
    game()->island.reset();
    panel->open();
    EXPECT_EQ(panel->rebuild_count(), 1);
    panel->refresh();
    EXPECT_EQ(panel->rebuild_count(), 1);
    EXPECT_EQ(panel->updates, 2);
    panel->sig = "b";
    panel->refresh();
    EXPECT_EQ(panel->rebuild_count(), 2);
    panel->close();
    panel->sig = "c";
    panel->refresh();
    EXPECT_EQ(panel->rebuild_count(), 2);
    int close_asks = 0;
    QObject::connect(panel, &UiPanel::close_requested, panel, [&] { ++close_asks; });
    panel->open();
    panel->sig = UiPanel::GONE;
    panel->refresh();
    EXPECT_EQ(close_asks, 1);
}
