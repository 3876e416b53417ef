// The portal bridge with the real development server: reward claims, the web start with the
// portal-derived identity, the page's server parameter, the portal signature and the
// self-test.

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QUrl>

#include "platform_fixture.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::Fault;
using tavu::test::keep;
using tavu::test::lines_with_prefix;
using tavu::test::LogCapture;

namespace {

// The log is also searched for this text, so it has to be unusual enough not to turn up there by
// chance.
const QString PLAYER = "yp-314159-secret-player";

// Joins the fake page to a server that really answers. The page's events and the frames are driven
// by the test, but network answers take their own time, so the tests wait for a condition instead
// of counting frames.
class PlatformOnline : public tavu::test::PlatformTest {
  protected:
    std::unique_ptr<DevServer> server;

    void SetUp() override {
        PlatformTest::SetUp();
        start_server({});
    }
    void TearDown() override {
        // The session is taken down while its server still runs. The timeout is a static that one
        // test shortens, so it is put back for whichever test comes next.
        PlatformTest::TearDown();
        Net::http_timeout = Net::HTTP_TIMEOUT;
        server.reset();
    }
    // Calling this again replaces the server. The new one is up before the old one is destroyed,
    // so the address has to be read afresh afterwards.
    void start_server(const std::vector<std::string>& args) {
        DevServer::Config config;
        config.args = args;
        server = std::make_unique<DevServer>(config);
        ASSERT_TRUE(server->ok());
    }
    QString server_url() const { return QString::fromStdString(server->base_url()); }

    // A portal page whose SDK starts at once and whose advertisements are watched to the end.
    void go_online_on_portal() {
        page->globals = {"PokiSDK"};
        // This is answered inside the "init" call, so the SDK already counts as started when
        // start() returns. The advertisement's end comes through a timer instead and needs the
        // event loop to run.
        page->init_answer = Json{{"ok", true}, {"host", "poki"}};
        page->ad_answer = true;
        start({"--server=" + server_url(), "--no-update-check"});
        ASSERT_TRUE(run_until([&] { return game()->online; })) << "never went online";
        // Going online asks for the allowance; let that settle first.
        ASSERT_TRUE(run_until([&] { return !platform()->ad_status.empty(); }));
    }

    // Drives frames until the claim is answered. If none comes in time, a failure is recorded and
    // a null value returned, which matches no expected answer.
    Json claim(const QString& placement) {
        std::optional<Json> answer;
        keep(platform()->claim_reward(placement), &answer);
        EXPECT_TRUE(run_until([&] { return answer.has_value(); }, 20.0)) << "no answer";
        return answer.value_or(Json());
    }

    int64_t account_id() const { return to_int(net()->account.value("id", Json(0))); }
    int64_t tickets() const { return Sim::count(*game()->island, "expedition_ticket"); }
    // Reads the server's own copy of the island, as the game's copy alone cannot show that a grant
    // was stored. A state that cannot be parsed gives -1, so the comparison with the expected
    // count fails.
    int64_t server_tickets() const {
        std::optional<IslandState> s =
            IslandState::from_dict(server->island(account_id())["state"], game()->defs.get());
        return s ? Sim::count(*s, "expedition_ticket") : -1;
    }
    // One path can be called with several methods, so both are matched. The order of the server's
    // log is kept, which lets a test compare posts by position.
    std::vector<Json> requests(const char* method, const char* path) const {
        std::vector<Json> out;
        for (const Json& r : server->request_log(path))
            if (r.value("method", "") == method) out.push_back(r);
        return out;
    }
};

TEST_F(PlatformOnline, ARewardIsGrantedOnceEvenWhenItsAnswerIsLost) {
    go_online_on_portal();
    const int64_t before = tickets();
    const Json first = claim("ticket");
    EXPECT_EQ(first, Json({{"ok", true}, {"granted", {{"expedition_ticket", 1}}}}));
    EXPECT_EQ(tickets(), before + 1);
    // The allowance starts at three tickets, and the claim has used one.
    EXPECT_EQ(platform()->ads_left("ticket"), 2);
    EXPECT_EQ(net()->telemetry_queue().back()["name"], "ad_reward");

    // The server grants and its answer never comes: the same reward id is sent once more.
    Fault lost;
    lost.path = "/v1/ads/reward";
    lost.mode = "applied_hang";
    ASSERT_GT(server->fail(lost), 0);
    // Only the post that hangs waits a short while: a busy machine must not time out its retry.
    Net::http_timeout = 1.0;
    std::optional<Json> answer;
    keep(platform()->claim_reward("ticket"), &answer);
    // The claim plays its advertisement first, so its post leaves some frames later. The short
    // timeout has to stay until that post is on its way, or it would not apply to it.
    ASSERT_TRUE(run_until([&] { return net()->requests_in_flight() > 0; }));
    Net::http_timeout = Net::HTTP_TIMEOUT;
    ASSERT_TRUE(run_until([&] { return answer.has_value(); }, 20.0)) << "no answer";
    const Json second = *answer;
    EXPECT_EQ(second["ok"], true);
    EXPECT_EQ(tickets(), before + 2);
    // The server got two posts for this claim and must count them as one, so it too holds two
    // tickets more than at the start, not three.
    EXPECT_EQ(server_tickets(), before + 2);
    const std::vector<Json> posts = requests("POST", "/v1/ads/reward");
    // One post belongs to the first claim and two to the second, the lost one and its retry.
    ASSERT_EQ(posts.size(), 3u);
    auto reward_id = [](const Json& r) {
        return parse_json(r.value("body", "")).value_or(Json::object()).value("reward_id", "");
    };
    // The shared id is what lets the server recognise the retry. A new claim needs a new id, or
    // its reward would be taken for one already given.
    EXPECT_EQ(reward_id(posts[1]), reward_id(posts[2]));
    EXPECT_NE(reward_id(posts[0]), reward_id(posts[1]));
    EXPECT_EQ(reward_id(posts[0]).size(), 24u);

    // The expedition client's "no_ticket" asks for the allowance again.
    const size_t status_reads = requests("GET", "/v1/ads/status").size();
    emit exp()->error("no_ticket", "");
    EXPECT_TRUE(run_until([&] { return requests("GET", "/v1/ads/status").size() > status_reads; }));
}

TEST_F(PlatformOnline, AClaimWithoutAWatchedAdvertisementPostsNothing) {
    go_online_on_portal();
    // With no automatic answer the test ends each advertisement by hand and so chooses what the
    // end says.
    page->ad_answer.reset();
    // An end without "ok" is no reward.
    std::optional<Json> unwatched;
    keep(platform()->claim_reward("ticket"), &unwatched);
    page->deliver("ad_done", Json{{"id", 1}});
    ASSERT_TRUE(unwatched.has_value());
    EXPECT_EQ(*unwatched, Json({{"ok", false}, {"err", "ad_not_watched"}}));
    // While another advertisement plays none can start.
    std::optional<bool> playing;
    // This takes id 2, after the claim above used 1. The claim made meanwhile gets no
    // advertisement and no id.
    keep(platform()->show_interstitial(), &playing);
    std::optional<Json> during;
    keep(platform()->claim_reward("energy"), &during);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ((*during)["err"], "ad_not_watched");
    page->deliver("ad_done", Json{{"id", 2}, {"ok", true}});
    // A post that was sent late would have reached the server's log within this second.
    run_for(1.0);
    EXPECT_TRUE(requests("POST", "/v1/ads/reward").empty());
}

TEST_F(PlatformOnline, AFailedRewardAnswerLeavesTheIslandAsItWas) {
    go_online_on_portal();
    struct Case {
        const char* what;
        Fault fault;
        const char* err;
        bool refreshes;
    };
    // The answer reports success and a grant but brings no island to adopt, so the game must not
    // add the ticket by itself. Its "now" is far from the real time and would shift the clock
    // offset visibly if it were taken over.
    Fault no_state;
    no_state.status = 200;
    no_state.body = Json{{"granted", {{"expedition_ticket", 1}}}, {"now", 5}};
    Fault limit;
    limit.status = 429;
    limit.body = Json{{"err", "ad_limit"}};
    Fault broken;
    broken.status = 503;
    // Only the daily limit asks for the allowance again, since it shows that the game's count of
    // what is left was out of date.
    for (const Case& c : {Case{"an answer without a state", no_state, "invalid", false},
                          Case{"the daily limit", limit, "ad_limit", true},
                          Case{"a server error", broken, "http_503", false}}) {
        Fault f = c.fault;
        f.path = "/v1/ads/reward";
        ASSERT_GT(server->fail(f), 0);
        // Many driven frames may pass: a refresh can adopt the same island again meanwhile.
        const int64_t before = tickets();
        const int64_t offset = game()->time_offset;
        const size_t posts = requests("POST", "/v1/ads/reward").size();
        const size_t status_reads = requests("GET", "/v1/ads/status").size();
        EXPECT_EQ(claim("ticket"), Json({{"ok", false}, {"err", c.err}})) << c.what;
        ASSERT_TRUE(game()->island) << c.what;
        EXPECT_EQ(tickets(), before) << c.what;
        EXPECT_NEAR(static_cast<double>(game()->time_offset), static_cast<double>(offset), 2.0)
            << c.what;
        // An answered failure is final: exactly one post is made, unlike the claim whose answer
        // was lost, which is sent again.
        EXPECT_EQ(requests("POST", "/v1/ads/reward").size(), posts + 1) << c.what;
        auto refreshed = [&] { return requests("GET", "/v1/ads/status").size() > status_reads; };
        if (c.refreshes) {
            EXPECT_TRUE(run_until(refreshed)) << c.what;
        } else {
            // That nothing happens cannot be waited for, so a refresh is given half a second to
            // show up.
            run_for(0.5);
            EXPECT_FALSE(refreshed()) << c.what;
        }
    }
}

TEST_F(PlatformOnline, AWebPageLogsInAsItsPortalPlayerAndRunsTheSelfTest) {
    LogCapture log;
    page->globals = {"YaGames"};
    page->host = "localhost";
    // The address is escaped because it is a value inside another query. The slash added at its
    // end has to be gone again in the base URL checked below.
    page->page_query = "?tavu_selftest=1&server=" + QUrl::toPercentEncoding(server_url() + "/");
    page->init_answer =
        Json{{"ok", true}, {"host", "yandex"}, {"lang", "tr"}, {"player_id", PLAYER.toStdString()}};
    page->ad_answer = true;
    start({"--no-update-check"});  // the page names the server
    ASSERT_TRUE(run_until([&] { return game()->online; }));
    EXPECT_EQ(net()->base_url, server_url());
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the id when it fails.
    EXPECT_TRUE(net()->device_id() == Platform::device_id_for("yandex", PLAYER));

    // Waiting for the network ran many frames of driven time: the run is young again.
    set_clock_ms(1000);
    platform()->loading_finished();
    ASSERT_TRUE(run_until(
        [&] { return lines_with_prefix(log, Platform::SELFTEST_PREFIX).contains("done"); }, 30.0));
    // Both rewards are in by now, so the count is traced backwards: with 5 tickets here, the first
    // reward must have logged 3 -> 4 and the second made it 5.
    const int64_t t = tickets();
    const QStringList lines = lines_with_prefix(log, Platform::SELFTEST_PREFIX);
    // The natural break is refused at this age of the run, yet the interstitial is shown: the time
    // policy binds only natural breaks. Each advertisement adds a pair of state lines, and the
    // tree and the sound must be free again before its result is logged.
    const QStringList expected = {
        "host=yandex sdk_ok=true lang=tr locale=tr",
        "gameplay playing=false want={} had_input=false",
        "natural_break_early=false (policy: none in the first 180 s)",
        "ad_state playing=true tree_paused=true master_muted=true",
        "ad_state playing=false tree_paused=false master_muted=false",
        "interstitial shown=true",
        R"(ad_status={"energy_left":5,"ticket_left":3,"energy_amount":20,"free_ticket":true})",
        "ad_state playing=true tree_paused=true master_muted=true",
        "ad_state playing=false tree_paused=false master_muted=false",
        QString(R"(rewarded ticket={"ok":true,"granted":{"expedition_ticket":1}} tickets %1 -> %2)")
            .arg(t - 2)
            .arg(t - 1),
        "ad_state playing=true tree_paused=true master_muted=true",
        "ad_state playing=false tree_paused=false master_muted=false",
        R"(rewarded ticket again={"ok":true,"granted":{"expedition_ticket":1}})",
        "done",
    };
    // Joined into one text, so a missing, extra or swapped line fails as well, and the message
    // shows the whole run.
    EXPECT_EQ(lines.join('\n').toStdString(), expected.join('\n').toStdString());
    // The credential and what derives it appear in no log line.
    EXPECT_FALSE(log.has(PLAYER));
    EXPECT_FALSE(log.has(net()->device_id()));
    EXPECT_FALSE(log.has(net()->token));
}

TEST_F(PlatformOnline, AWebPageWithoutItsServerWaitsForARetry) {
    page->host = "127.0.0.1";
    // A page on the local machine may name the server, and its choice beats the command line. The
    // command line's server works, so the failure below proves that the page's address was the one
    // tried.
    page->page_query = "server=http://127.0.0.1:9";
    start({"--server=" + server_url(), "--no-update-check"});
    QSignalSpy failed(game(), &Game::connection_failed);
    QSignalSpy mode(game(), &Game::mode_changed);
    ASSERT_TRUE(run_until([&] { return failed.count() > 0; }));
    EXPECT_TRUE(game()->awaiting_connection);
    // The game does not fall back to a local island: no mode is entered and no save is written, so
    // nothing can later compete with the account's island.
    EXPECT_FALSE(game()->island);
    EXPECT_EQ(mode.count(), 0);
    EXPECT_FALSE(QFile::exists(dir.path() + "/island.json"));

    // A page from anywhere else cannot choose the server.
    tree.reset();
    // The query is still the same, so only the host name decides that it is ignored now and the
    // command line's server is used.
    page->host = "evil.example";
    start({"--server=" + server_url(), "--no-update-check"});
    EXPECT_EQ(net()->base_url, server_url());
    ASSERT_TRUE(run_until([&] { return game()->online; }));
}

TEST_F(PlatformOnline, OnAWebPageTheUpdateCheckSkipsTheManifestAndUpdatesByReloading) {
    page->init_answer = Json{{"ok", false}, {"host", "web"}};
    start({"--server=" + server_url(), "--update-check"});
    ASSERT_TRUE(run_until([&] { return !net()->update_info.empty(); }));
    // The version information comes from this one read. The download manifest has no use on a
    // page, where loading it again is the whole update.
    EXPECT_EQ(requests("GET", "/health").size(), 1u);
    EXPECT_TRUE(requests("GET", "/indir/surumler.json").empty());
    net()->open_update_page();
    EXPECT_EQ(page->reloads, 1);
}

TEST_F(PlatformOnline, WithAPortalSecretOnlyTheSignedPlayerLogsIn) {
    const QByteArray secret = "s3cret-of-the-portal";
    // This replaces the server from SetUp, which was started without a secret.
    start_server({"--portal-secret=" + secret.toStdString()});
    const std::string good =
        QMessageAuthenticationCode::hash(PLAYER.toUtf8(), secret, QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    // The wrong signature has 64 hex digits, just like a real one, so it can only be refused for
    // its value and not for its form.
    for (const std::string& sig : {good, std::string(64, '0')}) {
        tree.reset();
        page->globals = {"YaGames"};
        page->init_answer = Json{{"ok", true},
                                 {"host", "yandex"},
                                 {"player_id", PLAYER.toStdString()},
                                 {"signature", sig}};
        // The tree is gone by this point, so the previous session cannot write the file again
        // after its removal.
        QFile::remove(dir.path() + "/net.json");  // a new device each time
        start({"--server=" + server_url(), "--no-update-check"});
        // Either outcome ends the wait; waiting for the online state alone would run into the time
        // limit with the wrong signature.
        ASSERT_TRUE(run_until([&] { return game()->online || game()->awaiting_connection; }));
        EXPECT_EQ(game()->online, sig == good);
        const Json login = server->request_log("/v1/auth/device").back();
        const Json body = parse_json(login.value("body", "")).value_or(Json::object());
        EXPECT_TRUE(body.value("portal_player", "") == PLAYER.toStdString());
        // The game passes the signature on as the page gave it, even the wrong one. Judging it is
        // left to the server, which holds the secret.
        EXPECT_TRUE(body.value("portal_sig", "") == sig);
    }
}

}  // namespace
