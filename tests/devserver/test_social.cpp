// Friends, help deals, market stalls, guestbooks and visits on the development server, and the
// notices they leave for the other player.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/sim.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::HttpReply;
using tavu::devtest::Login;

namespace {

// Clock value in seconds that SetUp gives the server before each fixture test, so expected times
// can be written as exact offsets. Read as Unix time it is 08:00 UTC (1,800,000,000 = 20,833 ×
// 86,400 + 28,800), so T0 - 3600 and T0 + 3 * 3600 fall on the same UTC day, while T0 + 86400 is
// the next one.
constexpr int64_t T0 = 1'800'000'000;

// Builds a 32-digit hex device id: eight digits carry n, the other 24 are the same for everyone.
// The same n gives the same string, which is how a test logs in again as an earlier player;
// device(1) starts with 50c10001.
std::string device(int n) {
    // 8 + 24 hex digits plus the terminating zero.
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0x50c10000u + static_cast<unsigned>(n), 3u);
    return buf;
}

// Loads the game data on the first call and keeps it for the whole run, so references and item
// lookups taken from it stay valid in every test.
const Defs& defs() {
    static std::shared_ptr<Defs> d =
        Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return *d;
}

// Decodes the "state" member shared by island replies from the game routes and from the control
// call. A state that does not parse is recorded as a failure and replaced by a default island, so
// the caller carries on instead of dereferencing an empty optional.
IslandState state_of(const Json& reply) {
    std::optional<IslandState> s = IslandState::from_dict(reply.value("state", Json()), &defs());
    EXPECT_TRUE(s.has_value());
    return s ? *s : IslandState{};
}

// Runs the fixture tests against one server process that lives for the whole suite. Isolation
// comes from SetUp, which resets the data and the clock before each test, so a test has to create
// its own players and may move the clock freely. Game calls go through post and get with a
// player's token; the calls made directly on server() arrange or inspect state without playing it
// through.
class SocialTest : public ::testing::Test {
  protected:
    // Started once per suite, not per test; only the reset in SetUp is repeated.
    static void SetUpTestSuite() { server_ = new DevServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // These are fatal checks: if the server is down or cannot be reset, gtest skips the test body,
    // so no test runs on data left by the one before.
    void SetUp() override {
        ASSERT_TRUE(server().ok());
        ASSERT_TRUE(server().reset());
        ASSERT_TRUE(server().set_clock(T0));
    }

    static DevServer& server() { return *server_; }

    // Logs in as the player of device n. It returns a value, so it can only use the non-fatal
    // EXPECT: after a failed login the test goes on with an unusable Login, and later failures may
    // be mere consequences.
    static Login login(int n, const std::string& name = "") {
        Login l = server().login(device(n), name);
        EXPECT_TRUE(l.ok);
        return l;
    }
    // Two players who are friends.
    static std::pair<Login, Login> friends(const std::string& a = "Ada",
                                           const std::string& b = "Bo") {
        // Takes device numbers 1 and 2, so a test that needs a third player logs in with 3. The
        // friendship is made by the control call, without a request and an accept.
        Login x = login(1, a);
        Login y = login(2, b);
        EXPECT_TRUE(server().befriend(x.account_id, y.account_id));
        return {x, y};
    }

    // Sends the call as the given player; the token is what tells the server who is acting.
    static HttpReply post(const Login& l, const std::string& path, const Json& body) {
        return server().post(path, body, l.token);
    }
    static HttpReply get(const Login& l, const std::string& path) {
        return server().get(path, l.token);
    }
    // The notices the player's next island answer delivers.
    static Json notices(const Login& l) {
        // Reading also delivers: notices handed out here are gone from the next answer. Tests with
        // several steps rely on this, because each call then shows only what happened since the
        // last one.
        return get(l, "/v1/island").json.value("notices", Json::array());
    }

    // Reads the stored island through the control call, so a test can compare it with what a game
    // route answered.
    static IslandState island(int64_t account) { return state_of(server().island(account)); }
    // Replaces the whole stored island, so callers read it with island(), edit the copy and write
    // it back. Writing an old copy would undo whatever the server changed in between. A failed
    // ASSERT leaves only this helper, not the test that called it.
    static void put_island(int64_t account, const IslandState& s) {
        ASSERT_GT(server().set_island(account, s.to_dict()), 0);
    }

    // A plain pointer because the server must start and stop in the suite hooks, not during static
    // construction and destruction.
    static inline DevServer* server_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Friends

TEST_F(SocialTest, FriendRequestByCodeThenAccept) {
    Login a = login(1, "Ada");
    Login b = login(2, "Bo");
    // Spaces and lower case are forgiven: codes are typed by hand.
    std::string typed = " " + b.account.value("friend_code", "") + " ";
    // The cast to unsigned char matters: std::tolower is undefined for negative char values.
    for (char& ch : typed)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    HttpReply sent = post(a, "/v1/friends/request", Json{{"code", typed}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json.value("status", ""), "pending");

    // Both sides are read before the accept: one pending request appears as outgoing for the
    // sender and as incoming for the receiver, each entry naming the other player.
    Json mine = get(a, "/v1/friends").json;
    Json theirs = get(b, "/v1/friends").json;
    EXPECT_EQ(mine["outgoing"],
              Json::array({Json{{"id", b.account_id}, {"name", "Bo"}, {"trust", 0}}}));
    EXPECT_EQ(theirs["incoming"],
              Json::array({Json{{"id", a.account_id}, {"name", "Ada"}, {"trust", 0}}}));
    EXPECT_EQ(mine["friends"], Json::array());

    // The accept names the player who asked; there is no separate request id.
    ASSERT_EQ(post(b, "/v1/friends/accept", Json{{"id", a.account_id}}).status, 200);
    // Accepting must clear the pending entry on both sides as well as add the friend, so each
    // player's three lists are checked.
    for (const Login& l : {a, b}) {
        Json lists = get(l, "/v1/friends").json;
        EXPECT_EQ(lists["friends"].size(), 1u);
        EXPECT_EQ(lists["incoming"], Json::array());
        EXPECT_EQ(lists["outgoing"], Json::array());
    }
    EXPECT_EQ(
        post(a, "/v1/friends/request", Json{{"code", b.account.value("friend_code", "")}}).err(),
        "already_friends");
}

// When each player has asked the other, nobody needs to accept: the second request finds the first
// one waiting and completes it.
TEST_F(SocialTest, CrossingRequestsMakeFriendsAtOnce) {
    Login a = login(1);
    Login b = login(2);
    // Leaves a request from b to a waiting, so the post below crosses it.
    ASSERT_TRUE(server().request_friend(b.account_id, a.account_id));
    HttpReply r =
        post(a, "/v1/friends/request", Json{{"code", b.account.value("friend_code", "")}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json.value("status", ""), "accepted");
    EXPECT_EQ(get(b, "/v1/friends").json["friends"].size(), 1u);
}

// Separates three kinds of refusal: malformed input and acting on oneself answer 400, while a
// well-formed id or code that leads nowhere answers 404.
TEST_F(SocialTest, FriendCallsRefuseBadInput) {
    Login a = login(1);
    Login b = login(2);
    const std::string own = a.account.value("friend_code", "");
    struct Case {
        std::string path;
        Json body;
        int status;
        std::string err;
    };
    // Ids must be positive whole JSON numbers: the string form, 1.5 and -3 are all refused.
    // Removing tells a known player who is no friend (not_friends) from an id nobody has
    // (not_found). For reports, an unlisted reason and a 40-character context are each tried with
    // the other fields valid.
    const std::vector<Case> cases = {
        {"/v1/friends/request", Json{{"code", ""}}, 400, "invalid"},
        {"/v1/friends/request", Json{{"code", std::string(17, 'A')}}, 400, "invalid"},
        {"/v1/friends/request", Json{{"code", 12345}}, 400, "invalid"},
        {"/v1/friends/request", Json{{"code", own}}, 400, "self"},
        {"/v1/friends/request", Json{{"code", "NOONE-22222"}}, 404, "not_found"},
        {"/v1/friends/accept", Json{{"id", b.account_id}}, 404, "not_found"},
        {"/v1/friends/accept", Json{{"id", std::to_string(b.account_id)}}, 400, "invalid"},
        {"/v1/friends/accept", Json{{"id", 1.5}}, 400, "invalid"},
        {"/v1/friends/accept", Json{{"id", -3}}, 400, "invalid"},
        {"/v1/friends/remove", Json{{"id", b.account_id}}, 404, "not_friends"},
        {"/v1/friends/remove", Json{{"id", 999999}}, 404, "not_found"},
        {"/v1/block", Json{{"id", a.account_id}}, 400, "self"},
        {"/v1/report", Json{{"target", b.account_id}, {"reason", "rude"}, {"context", "friends"}},
         400, "invalid"},
        {"/v1/report",
         Json{{"target", b.account_id}, {"reason", "spam"}, {"context", std::string(40, 'x')}}, 400,
         "invalid"},
    };
    // Non-fatal checks keep the loop going, and the printed path and body show which case failed.
    for (const Case& c : cases) {
        HttpReply r = post(a, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << dump_json(c.body);
        EXPECT_EQ(r.err(), c.err) << c.path << " " << dump_json(c.body);
    }
    // The same target with an accepted reason and a short context goes through, although the two
    // are not friends. This shows that the refusals above came from the reason and the context.
    EXPECT_EQ(post(a, "/v1/report",
                   Json{{"target", b.account_id}, {"reason", "spam"}, {"context", "friends"}})
                  .status,
              200);
}

TEST_F(SocialTest, RemoveAndBlockEndTheFriendshipAndItsDeal) {
    auto [a, b] = friends();
    // Arguments are host, helper and share. With no state given the deal is active, as the work
    // tests rely on.
    ASSERT_GT(server().add_deal(a.account_id, b.account_id, 50), 0);
    // One side removes, and the other side's lists are read, since the friendship and the deal
    // must vanish for both.
    ASSERT_EQ(post(a, "/v1/friends/remove", Json{{"id", b.account_id}}).status, 200);
    EXPECT_EQ(get(b, "/v1/friends").json["friends"], Json::array());
    EXPECT_EQ(get(b, "/v1/help/deals").json["deals"], Json::array());

    // A blocked player cannot ask again, and is not told why.
    ASSERT_EQ(post(a, "/v1/block", Json{{"id", b.account_id}}).status, 200);
    // The code is a real one, yet the answer is the same as for a code nobody has.
    HttpReply again =
        post(b, "/v1/friends/request", Json{{"code", a.account.value("friend_code", "")}});
    EXPECT_EQ(again.err(), "not_found");
    // The block also binds the control call, so a test cannot befriend two players across one.
    EXPECT_FALSE(server().befriend(a.account_id, b.account_id));
}

// ---------------------------------------------------------------------------------------
// Help deals

TEST_F(SocialTest, DealOfferCounterAcceptAndEndReachTheOtherSide) {
    // Follows a single deal through its life: offer, counter-offer, acceptance, end. After each
    // step the other side's notices are read, which also empties them, so every later check
    // expects exactly one new notice.
    auto [helper, host] = friends("Ada", "Bo");
    // The share is not free: 30 is refused, while 50 and 25 are accepted below.
    EXPECT_EQ(
        post(helper, "/v1/help/invite", Json{{"friend", host.account_id}, {"share", 30}}).err(),
        "invalid");
    // The player who sends the invite becomes the helper, and the friend named in it becomes the
    // host.
    ASSERT_EQ(
        post(helper, "/v1/help/invite", Json{{"friend", host.account_id}, {"share", 50}}).status,
        200);
    // A new share does not replace the pending offer; a second invite is refused while the first
    // one stands.
    EXPECT_EQ(
        post(helper, "/v1/help/invite", Json{{"friend", host.account_id}, {"share", 25}}).err(),
        "deal_exists");

    Json deals = get(host, "/v1/help/deals").json["deals"];
    ASSERT_EQ(deals.size(), 1u);
    const Json& d = deals[0];
    // The defaults in these reads are values the checks below do not expect, so a missing field
    // fails instead of passing by chance. For work_count that is why -1 is used where 0 is
    // expected.
    const int64_t id = d.value("id", int64_t{0});
    EXPECT_EQ(d["host"], Json({{"id", host.account_id}, {"name", "Bo"}}));
    EXPECT_EQ(d["helper"], Json({{"id", helper.account_id}, {"name", "Ada"}}));
    EXPECT_EQ(d.value("share", -1), 50);
    EXPECT_EQ(d.value("state", ""), "pending");
    EXPECT_EQ(d.value("proposed_by", int64_t{0}), helper.account_id);
    EXPECT_EQ(d.value("work_count", -1), 0);
    // Both parties get the identical entry; neither sees a version turned to their own side.
    EXPECT_EQ(get(helper, "/v1/help/deals").json["deals"], deals);

    // Expects exactly one notice and returns it. An empty list gives a null Json, so the
    // comparison that follows fails cleanly instead of reading past the end.
    auto event_of = [](const Json& list) {
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? Json() : list[0];
    };
    EXPECT_EQ(event_of(notices(host)), Json({{"t", "help_deal"},
                                             {"from", "Ada"},
                                             {"event", "invite"},
                                             {"share", 50},
                                             {"deal", id}}));

    // Only the side that did not make the standing offer answers it.
    EXPECT_EQ(post(helper, "/v1/help/respond", Json{{"deal", id}, {"accept", true}}).err(),
              "not_your_turn");
    // An accept that names another share is a counter-offer, not an acceptance: 50 becomes 25, the
    // deal stays pending and proposed_by moves to the host, which makes it the helper's turn.
    ASSERT_EQ(
        post(host, "/v1/help/respond", Json{{"deal", id}, {"accept", true}, {"share", 25}}).status,
        200);
    Json counter = event_of(notices(helper));
    EXPECT_EQ(counter.value("event", ""), "counter");
    EXPECT_EQ(counter.value("share", -1), 25);
    EXPECT_EQ(get(helper, "/v1/help/deals").json["deals"][0].value("proposed_by", int64_t{0}),
              host.account_id);

    // An accept without a share takes the standing offer, so the deal becomes active at 25 and not
    // at the 50 first proposed.
    ASSERT_EQ(post(helper, "/v1/help/respond", Json{{"deal", id}, {"accept", true}}).status, 200);
    EXPECT_EQ(event_of(notices(host)).value("event", ""), "accept");
    Json active = get(host, "/v1/help/deals").json["deals"][0];
    EXPECT_EQ(active.value("state", ""), "active");
    EXPECT_EQ(active.value("share", -1), 25);
    // Once the deal is active there is no offer left to answer, so even a refusal finds nothing;
    // an active deal is closed through the end route.
    EXPECT_EQ(post(host, "/v1/help/respond", Json{{"deal", id}, {"accept", false}}).err(),
              "no_deal");

    ASSERT_EQ(post(host, "/v1/help/end", Json{{"deal", id}}).status, 200);
    EXPECT_EQ(event_of(notices(helper)).value("event", ""), "end");
    EXPECT_EQ(get(helper, "/v1/help/deals").json["deals"], Json::array());
    // Ending removes the deal, so a second end answers like one for an id that never existed.
    EXPECT_EQ(post(host, "/v1/help/end", Json{{"deal", id}}).err(), "no_deal");
}

TEST_F(SocialTest, DeclinedOfferIsGoneAndOnlyFriendsOrPartiesReachDeals) {
    auto [helper, host] = friends();
    Login stranger = login(3);
    // Seeded as pending. The host can answer it below, so it stands as an offer made by the
    // helper.
    const int64_t id = server().add_deal(host.account_id, helper.account_id, 50, "pending");
    ASSERT_GT(id, 0);
    EXPECT_EQ(
        post(stranger, "/v1/help/invite", Json{{"friend", host.account_id}, {"share", 50}}).err(),
        "not_friends");
    // An outsider gets the same no_deal as for an unknown id, so the answer does not reveal that
    // the deal exists.
    EXPECT_EQ(post(stranger, "/v1/help/respond", Json{{"deal", id}, {"accept", true}}).err(),
              "no_deal");
    EXPECT_EQ(post(stranger, "/v1/help/end", Json{{"deal", id}}).err(), "no_deal");
    // A deal id sent as a string is refused as malformed before any lookup.
    EXPECT_EQ(post(host, "/v1/help/respond", Json{{"deal", "1"}, {"accept", true}}).err(),
              "invalid");

    // The refused calls above must have left the offer as it was, or the host could not decline it
    // here.
    ASSERT_EQ(post(host, "/v1/help/respond", Json{{"deal", id}, {"accept", false}}).status, 200);
    EXPECT_EQ(notices(helper)[0].value("event", ""), "decline");
    EXPECT_EQ(get(host, "/v1/help/deals").json["deals"], Json::array());
}

// ---------------------------------------------------------------------------------------
// Market stalls

TEST_F(SocialTest, ListingBuyingAndCancellingMoveGoodsAndCoins) {
    auto [seller, buyer] = friends("Ada", "Bo");
    IslandState s = island(seller.account_id);
    // Added on top of whatever a new island holds, so later counts are compared with this copy and
    // not with a fixed 10.
    Sim::give(s, "wheat", 10);
    const int64_t seller_coins = s.coins;
    put_island(seller.account_id, s);

    // The highest price allowed: three times the sell price for the whole lot. The price covers
    // all four pieces together, so a sell price of 2 would allow 24. MarketRefusals tries one coin
    // more.
    const int64_t max_price = defs().items.find("wheat")->sell_price * 4 * 3;
    HttpReply listed = post(seller, "/v1/market/list",
                            Json{{"item", "wheat"}, {"count", 4}, {"price", max_price}});
    ASSERT_EQ(listed.status, 200) << listed.body;
    // Goods leave the storage when they are listed, not when they are sold.
    EXPECT_EQ(Sim::count(state_of(listed.json), "wheat"), Sim::count(s, "wheat") - 4);
    // The reply must carry the island exactly as it was stored, with its version, so that a client
    // can go on from it without another read.
    EXPECT_TRUE(state_of(listed.json) == island(seller.account_id));
    // The two defaults differ on purpose: if both sides lacked a version, equal defaults would let
    // the check pass.
    EXPECT_EQ(listed.json.value("version", int64_t{0}),
              server().island(seller.account_id).value("version", int64_t{-1}));
    // This second lot stays unsold, so it can be cancelled at the end.
    ASSERT_EQ(
        post(seller, "/v1/market/list", Json{{"item", "wheat"}, {"count", 2}, {"price", 3}}).status,
        200);

    // Listings come in the order they were made, which lets the test tell the two ids apart.
    // Seller and buyer see the same list.
    Json listings = get(buyer, "/v1/market/" + std::to_string(seller.account_id)).json["listings"];
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[0].value("item", ""), "wheat");
    EXPECT_EQ(listings[0].value("count", 0), 4);
    EXPECT_EQ(listings[0].value("price", 0), max_price);
    EXPECT_EQ(get(seller, "/v1/market/" + std::to_string(seller.account_id)).json["listings"],
              listings);
    const int64_t first = listings[0].value("id", int64_t{0});
    const int64_t second = listings[1].value("id", int64_t{0});

    EXPECT_EQ(post(seller, "/v1/market/buy", Json{{"id", first}}).err(), "self");
    // Only the seller may cancel; anyone else is told the listing does not exist.
    EXPECT_EQ(post(buyer, "/v1/market/cancel", Json{{"id", first}}).err(), "no_listing");

    // Taken just before the purchase, so the differences below come from the purchase alone.
    IslandState before = island(buyer.account_id);
    HttpReply bought = post(buyer, "/v1/market/buy", Json{{"id", first}});
    ASSERT_EQ(bought.status, 200) << bought.body;
    IslandState after = state_of(bought.json);
    EXPECT_EQ(after.coins, before.coins - max_price);
    EXPECT_EQ(Sim::count(after, "wheat"), Sim::count(before, "wheat") + 4);
    // The coins reach the seller's stored island at the moment of sale; the seller does not have
    // to collect them.
    EXPECT_EQ(island(seller.account_id).coins, seller_coins + max_price);
    EXPECT_EQ(notices(seller), Json::array({Json{{"t", "sold_to_friend"},
                                                 {"buyer", "Bo"},
                                                 {"count", 4},
                                                 {"item", "wheat"},
                                                 {"coins", max_price}}}));
    // A lot is sold whole and only once.
    EXPECT_EQ(post(buyer, "/v1/market/buy", Json{{"id", first}}).err(), "no_listing");

    HttpReply cancelled = post(seller, "/v1/market/cancel", Json{{"id", second}});
    ASSERT_EQ(cancelled.status, 200);
    // Six pieces were listed, four were sold and two came back, so the count is four below the
    // start: 10 pieces would go to 4 while both lots were out and end at 6.
    EXPECT_EQ(Sim::count(state_of(cancelled.json), "wheat"), Sim::count(s, "wheat") - 4);
    EXPECT_EQ(get(seller, "/v1/market/" + std::to_string(seller.account_id)).json["listings"],
              Json::array());
}

// Fills the storage the item goes to, as the rules count it.
void fill_storage(IslandState& s, const std::string& item) {
    // The item decides which storage is filled, and it must exist in the game data because the
    // lookup is dereferenced at once.
    const std::string kind = defs().items.find(item)->storage;
    // Gives exactly the room that is left: with a cap of 50 and 12 used, 38 pieces. What is used
    // counts everything in that storage, not only this item. Only the caller's copy changes; it
    // still has to be written back with put_island.
    Sim::give(s, item, Sim::storage_cap(s, defs(), kind, T0) - Sim::storage_used(s, defs(), kind));
}

TEST_F(SocialTest, CancelledGoodsComeBackOnlyWhenTheyFit) {
    auto [seller, friend_] = friends("Ada", "Bo");
    IslandState s = island(seller.account_id);
    Sim::give(s, "wheat", 4);
    put_island(seller.account_id, s);
    ASSERT_EQ(post(seller, "/v1/market/list", Json{{"item", "wheat"}, {"count", 4}, {"price", 5}})
                  .status,
              200);
    // Read again because listing took four pieces out on the server. Writing back the older copy
    // would put them in storage while they are also on the stall.
    s = island(seller.account_id);
    fill_storage(s, "wheat");
    put_island(seller.account_id, s);
    const Json listings =
        get(seller, "/v1/market/" + std::to_string(seller.account_id)).json["listings"];
    ASSERT_EQ(listings.size(), 1u);
    // The same request is sent twice. That the second one works shows the refused cancel kept the
    // listing under its id.
    const Json cancel{{"id", listings[0]["id"]}};
    // The listing waits for room rather than pushing the storage over.
    EXPECT_EQ(post(seller, "/v1/market/cancel", cancel).err(), "storage_full");
    // A refused cancel must not change anything on the stored island.
    EXPECT_TRUE(island(seller.account_id) == s);
    // Takes out all wheat, so the four pieces counted at the end can only be the ones from the
    // listing.
    Sim::take_all(s, Amounts{{"wheat", Sim::count(s, "wheat")}});
    put_island(seller.account_id, s);
    HttpReply back = post(seller, "/v1/market/cancel", cancel);
    ASSERT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(Sim::count(state_of(back.json), "wheat"), 4);
}

TEST_F(SocialTest, AFullHostsShareOfAWorkWaitsAtTheDock) {
    auto [helper, host] = friends("Ada", "Bo");
    IslandState s = island(host.account_id);
    Cell tree;
    // Picks the first tree on unlocked ground. If there is none, the cell keeps its initial value,
    // which the ASSERT_GE after the loop is there to catch.
    for (const auto& [index, node] : s.nodes) {
        const Cell c = s.cell_of(index);
        if (node.k == "tree" && s.is_unlocked(c.x, c.y)) {
            tree = c;
            break;
        }
    }
    ASSERT_GE(tree.x, 0);
    // Leaves no room where wood goes, so the host's share has to go elsewhere.
    fill_storage(s, "wood");
    // An emptied dock means that any wood found there afterwards came from this one work.
    s.dock.clear();
    put_island(host.account_id, s);
    // With a share of 0 the helper keeps nothing and the whole yield is the host's.
    ASSERT_GT(server().add_deal(host.account_id, helper.account_id, 0), 0);
    HttpReply worked = post(helper, "/v1/visit/" + std::to_string(host.account_id) + "/work",
                            Json{{"x", tree.x}, {"y", tree.y}});
    ASSERT_EQ(worked.status, 200) << worked.body;
    const IslandState after = island(host.account_id);
    EXPECT_EQ(Sim::count(after, "wood"), Sim::count(s, "wood"));
    // Summed over all entries, since the dock is a list and the same item could appear in more
    // than one.
    int64_t docked_wood = 0;
    for (const DockEntry& e : after.dock)
        if (e.item == "wood") docked_wood += e.count;
    // The reply reports the host's items in full even though they are waiting at the dock, and the
    // two amounts must agree: nothing is lost and nothing is counted twice.
    EXPECT_EQ(docked_wood, worked.json["host_items"].value("wood", int64_t{0}));
    EXPECT_GE(docked_wood, 1);
    // A tree may drop more than wood, so both storages are checked against their caps.
    for (const char* kind : {"pantry", "barn"})
        EXPECT_LE(Sim::storage_used(after, defs(), kind), Sim::storage_cap(after, defs(), kind, T0));
}

TEST_F(SocialTest, MarketRefusals) {
    auto [seller, buyer] = friends();
    Login stranger = login(3);
    IslandState s = island(seller.account_id);
    // Replaces the inventory instead of adding to it, so the seller holds exactly 10 and asking
    // for 11 is one too many.
    s.inventory = Amounts{{"wheat", 10}};
    put_island(seller.account_id, s);
    const int64_t wheat_price = defs().items.find("wheat")->sell_price;

    struct Case {
        Json body;
        int status;
        std::string err;
    };
    // Count 11 is allowed but not in stock, hence 409, while 100 is refused as invalid although
    // only 10 are held: the range is checked before the stock. The second case asks one coin more
    // than three times the sell price of two pieces.
    const std::vector<Case> cases = {
        {Json{{"item", "wheat"}, {"count", 11}, {"price", 1}}, 409, "missing_items"},
        {Json{{"item", "wheat"}, {"count", 2}, {"price", wheat_price * 2 * 3 + 1}}, 400, "invalid"},
        {Json{{"item", "wheat"}, {"count", 0}, {"price", 1}}, 400, "invalid"},
        {Json{{"item", "wheat"}, {"count", 100}, {"price", 1}}, 400, "invalid"},
        {Json{{"item", "wheat"}, {"count", 1}, {"price", 0}}, 400, "invalid"},
        {Json{{"item", "no_such_item"}, {"count", 1}, {"price", 1}}, 400, "invalid"},
        {Json{{"item", "wheat"}, {"count", "1"}, {"price", 1}}, 400, "invalid"},
    };
    for (const Case& c : cases) {
        HttpReply r = post(seller, "/v1/market/list", c.body);
        EXPECT_EQ(r.status, c.status) << dump_json(c.body);
        EXPECT_EQ(r.err(), c.err) << dump_json(c.body);
    }
    // None of the refused listings took any goods.
    EXPECT_EQ(Sim::count(island(seller.account_id), "wheat"), 10);

    // Six listings fill the stall. They also use up six of the ten pieces.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(
            post(seller, "/v1/market/list", Json{{"item", "wheat"}, {"count", 1}, {"price", 1}})
                .status,
            200);
    }
    EXPECT_EQ(
        post(seller, "/v1/market/list", Json{{"item", "wheat"}, {"count", 1}, {"price", 1}}).err(),
        "stall_full");
    // 10 - 6 = 4: the refused seventh listing did not take its piece.
    EXPECT_EQ(Sim::count(island(seller.account_id), "wheat"), 4);

    // The control call adds a listing even though the stall is full, and returns its id.
    const int64_t dear = server().add_listing(seller.account_id, "wheat", 1, 500);
    IslandState poor = island(buyer.account_id);
    // One coin short of the price of 500, to test the exact limit.
    poor.coins = 499;
    put_island(buyer.account_id, poor);
    EXPECT_EQ(post(buyer, "/v1/market/buy", Json{{"id", dear}}).err(), "no_coins");
    EXPECT_EQ(island(buyer.account_id).coins, 499);
    EXPECT_EQ(post(stranger, "/v1/market/buy", Json{{"id", dear}}).err(), "not_friends");
    EXPECT_EQ(get(stranger, "/v1/market/" + std::to_string(seller.account_id)).err(),
              "not_friends");
    // The id in the path must be a positive whole number; the last one has twenty digits and does
    // not fit in 64 bits.
    for (const char* bad : {"abc", "0", "-2", "1.5", "99999999999999999999"})
        EXPECT_EQ(get(buyer, std::string("/v1/market/") + bad).err(), "invalid") << bad;
}

// ---------------------------------------------------------------------------------------
// Guestbook

TEST_F(SocialTest, GuestbookTakesOnlyTheFivePhrases) {
    auto [visitor, host] = friends("Ada", "Bo");
    Login stranger = login(3);
    const std::string path = "/v1/visit/" + std::to_string(host.account_id) + "/guestbook";
    // A wrong type is answered like a wrong phrase, so a number also gives unknown_phrase and not
    // invalid.
    for (const Json& bad : {Json("gb.rude"), Json(""), Json(3), Json("<b>hi</b>")})
        EXPECT_EQ(post(visitor, path, Json{{"phrase", bad}}).err(), "unknown_phrase") << bad;
    EXPECT_EQ(post(stranger, path, Json{{"phrase", "gb.hello"}}).err(), "not_friends");

    const std::vector<std::string> phrases = {"gb.hello", "gb.nice_island", "gb.thanks",
                                              "gb.see_you", "gb.wow"};
    // A day apart: one signer has one entry a day.
    for (size_t i = 0; i < phrases.size(); ++i) {
        // Moves the clock one whole day per signature, from T0 to T0 + 345,600 for the fifth.
        // Without this, each signature would replace the one before and the book would hold one
        // entry.
        ASSERT_TRUE(server().set_clock(T0 + static_cast<int64_t>(i) * 86400));
        ASSERT_EQ(post(visitor, path, Json{{"phrase", phrases[i]}}).status, 200) << phrases[i];
    }
    Json book = get(host, "/v1/guestbook").json["guestbook"];
    ASSERT_EQ(book.size(), phrases.size());
    // Newest first.
    EXPECT_EQ(book[0], Json({{"name", "Ada"}, {"phrase", "gb.wow"}, {"at", T0 + 4 * 86400}}));
    // The first signature is last in the list, and it is still kept after four days.
    EXPECT_EQ(book[4].value("phrase", ""), "gb.hello");
    // A signature goes only into the book of the player visited, not into the signer's own.
    EXPECT_EQ(get(visitor, "/v1/guestbook").json["guestbook"], Json::array());
    // Nor does the control route seed a phrase the game would not show.
    EXPECT_FALSE(server().sign_guestbook(host.account_id, "Pina", "gb.rude"));
    EXPECT_FALSE(server().sign_guestbook(host.account_id, "Pina", "<b>hi</b>"));
    // The count is unchanged, so the refused control calls left nothing behind.
    EXPECT_EQ(get(host, "/v1/guestbook").json["guestbook"].size(), phrases.size());
}

TEST_F(SocialTest, ASignerHasOneEntryADayInABook) {
    auto [ada, bo] = friends("Ada", "Bo");
    Login cy = login(3, "Cy");
    ASSERT_TRUE(server().befriend(cy.account_id, bo.account_id));
    const std::string path = "/v1/visit/" + std::to_string(bo.account_id) + "/guestbook";
    // An hour before T0 but on the same UTC day, so Cy's entry is older than all of Ada's and
    // would be the first to go if the book overflowed.
    ASSERT_TRUE(server().set_clock(T0 - 3600));
    ASSERT_EQ(post(cy, path, Json{{"phrase", "gb.thanks"}}).status, 200);
    // Sixty signatures in a day once pushed everyone else out of the book.
    const char* phrases[] = {"gb.hello", "gb.wow", "gb.see_you"};
    // Each of the sixty signatures is answered with 200: signing again on the same day is not
    // refused, it replaces the earlier entry.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(server().set_clock(T0 + i));
        ASSERT_EQ(post(ada, path, Json{{"phrase", phrases[i % 3]}}).status, 200);
    }
    // Picks out one signer's entries, so the checks do not depend on how entries of different
    // players are ordered.
    auto entries_of = [&](const Json& book, const std::string& name) {
        Json out = Json::array();
        for (const Json& e : book)
            if (e.value("name", "") == name) out.push_back(e);
        return out;
    };
    Json book = get(bo, "/v1/guestbook").json["guestbook"];
    // Only the last signature remains: i = 59 gives 59 % 3 = 2, so the phrase is gb.see_you and
    // the time T0 + 59.
    EXPECT_EQ(entries_of(book, "Ada"),
              Json::array({Json{{"name", "Ada"}, {"phrase", phrases[59 % 3]}, {"at", T0 + 59}}}));
    EXPECT_EQ(entries_of(book, "Cy").size(), 1u);
    // Another day, another entry.
    ASSERT_TRUE(server().set_clock(T0 + 86400));
    ASSERT_EQ(post(ada, path, Json{{"phrase", "gb.hello"}}).status, 200);
    EXPECT_EQ(entries_of(get(bo, "/v1/guestbook").json["guestbook"], "Ada").size(), 2u);
}

// ---------------------------------------------------------------------------------------
// Visits

TEST_F(SocialTest, VisitAnswersTheHostsIslandStallAndBook) {
    auto [visitor, host] = friends("Ada", "Bo");
    ASSERT_GT(server().add_listing(host.account_id, "wheat", 3, 9), 0);
    // The control call takes a bare name and a time of its own; nobody called Pina has logged in
    // here.
    ASSERT_TRUE(server().sign_guestbook(host.account_id, "Pina", "gb.thanks", T0 - 60));
    HttpReply r = get(visitor, "/v1/visit/" + std::to_string(host.account_id));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["host"].value("name", ""), "Bo");
    // The full daily allowance, as no help has been given yet.
    EXPECT_EQ(r.json.value("helps_left", -1), 3);
    // Visitor and control call see the same island. The clock has not moved since the reset, so no
    // time passes between the two reads.
    EXPECT_TRUE(state_of(r.json) == island(host.account_id));
    EXPECT_EQ(r.json["listings"].size(), 1u);
    EXPECT_EQ(r.json["guestbook"],
              Json::array({Json{{"name", "Pina"}, {"phrase", "gb.thanks"}, {"at", T0 - 60}}}));
}

TEST_F(SocialTest, AVisitShowsTheHostsIslandAfterTheWorldTick) {
    auto [visitor, host] = friends("Ada", "Bo");
    // Confirms the starting point; without it the check at the end would not show that the visit
    // moved the tick.
    ASSERT_EQ(island(host.account_id).last_tick, T0);
    // Only the clock moves here. The host does not log in or act, so the visit itself has to bring
    // the island up to date.
    ASSERT_TRUE(server().set_clock(T0 + 3 * 3600));
    HttpReply r = get(visitor, "/v1/visit/" + std::to_string(host.account_id));
    ASSERT_EQ(r.status, 200);
    // As a help or a work would find it: hazards, orders and the dock brought up to now.
    EXPECT_EQ(state_of(r.json).last_tick, T0 + 3 * 3600);
}

TEST_F(SocialTest, VisitRefusesBadIdsStrangersAndSelf) {
    Login a = login(1);
    Login stranger = login(2);
    struct Case {
        std::string id;
        int status;
        std::string err;
    };
    // The id is read strictly: 1e3 is refused and not taken as 1000. A well-formed id is then
    // either unknown (404), a player who is no friend (403) or the caller (400).
    const std::vector<Case> cases = {
        {"abc", 400, "invalid"},
        {"0", 400, "invalid"},
        {"-1", 400, "invalid"},
        {"1e3", 400, "invalid"},
        {"99999999999999999999", 400, "invalid"},
        {"424242", 404, "not_found"},
        {std::to_string(stranger.account_id), 403, "not_friends"},
        {std::to_string(a.account_id), 400, "self"},
    };
    for (const Case& c : cases) {
        // Each bad id is tried on the plain visit and on its three actions, 8 × 4 = 32 calls,
        // because all four routes must refuse in the same way.
        for (const std::string& tail : {std::string(), std::string("/help"), std::string("/work"),
                                        std::string("/guestbook")}) {
            const std::string path = "/v1/visit/" + c.id + tail;
            // One body holds the fields of all three actions, so a refusal is about the id and not
            // about a missing field. It also shows that the id is checked first: working for a
            // stranger answers not_friends, not no_deal.
            HttpReply r = tail.empty() ? get(a, path)
                                       : post(a, path,
                                              Json{{"help", "water"},
                                                   {"uid", 1},
                                                   {"x", 1},
                                                   {"y", 1},
                                                   {"phrase", "gb.hello"}});
            EXPECT_EQ(r.status, c.status) << path;
            EXPECT_EQ(r.err(), c.err) << path;
        }
    }
}

TEST_F(SocialTest, HelpsChangeTheHostsIslandPayTheVisitorAndRunOut) {
    auto [visitor, host] = friends("Ada", "Bo");
    IslandState s = island(host.account_id);
    // The new buildings take the next free uids, and next_uid is moved past them below, so the
    // server will not hand out the same uid again.
    const int64_t next = s.next_uid;
    Building plot;
    plot.uid = next;
    plot.def = "farm_plot";
    plot.x = plot.y = 1;
    plot.crop = Crop{"wheat", T0 + 400};
    // A non-zero time marks the building as damaged since then; a repair sets it back to 0.
    plot.damaged_at = T0 - 10;
    Building refinery;
    refinery.uid = next + 1;
    refinery.def = "refinery";
    refinery.x = 3;
    refinery.y = 1;
    // Three cases in one queue: an entry far enough off to be shortened in full, one that would
    // end in the past and one already finished.
    refinery.queue = {
        {"ref_iron_bar", T0 + 1000}, {"ref_iron_bar", T0 + 300}, {"ref_iron_bar", T0 - 5}};
    s.buildings[plot.uid] = plot;
    s.buildings[refinery.uid] = refinery;
    s.next_uid = next + 2;
    put_island(host.account_id, s);
    const int64_t coins = island(visitor.account_id).coins;
    const int64_t xp = island(visitor.account_id).xp;

    const std::string path = "/v1/visit/" + std::to_string(host.account_id) + "/help";
    // None of the three refusals uses up a help: the first success below still leaves two of
    // three.
    EXPECT_EQ(post(visitor, path, Json{{"help", "dance"}, {"uid", plot.uid}}).err(), "invalid");
    EXPECT_EQ(post(visitor, path, Json{{"help", "water"}, {"uid", 999}}).err(), "no_building");
    EXPECT_EQ(post(visitor, path, Json{{"help", "refine"}, {"uid", plot.uid}}).err(),
              "nothing_to_help");

    // Gives the day's three helps, one of each kind. Repairing the same plot that was just watered
    // is allowed.
    HttpReply water = post(visitor, path, Json{{"help", "water"}, {"uid", plot.uid}});
    ASSERT_EQ(water.status, 200) << water.body;
    EXPECT_EQ(water.json["reward"], Json({{"coins", 5}, {"xp", 3}}));
    EXPECT_EQ(water.json.value("helps_left", -1), 2);
    ASSERT_EQ(post(visitor, path, Json{{"help", "repair"}, {"uid", plot.uid}}).status, 200);
    ASSERT_EQ(post(visitor, path, Json{{"help", "refine"}, {"uid", refinery.uid}}).status, 200);

    IslandState helped = island(host.account_id);
    // Read after both the watering and the repair: the crop is ready 100 seconds sooner, at T0 +
    // 300 instead of T0 + 400.
    EXPECT_EQ(helped.building(plot.uid)->crop->ready_at, T0 + 400 - 100);
    EXPECT_EQ(helped.building(plot.uid)->damaged_at, 0);
    std::vector<int64_t> ends;
    for (const QueueEntry& e : helped.building(refinery.uid)->queue)
        ends.push_back(e.end);
    // Refining takes up to 600 seconds off each unfinished entry but never moves it before now: T0
    // + 1000 becomes T0 + 400, T0 + 300 stops at T0, and the finished one stays at T0 - 5.
    EXPECT_EQ(ends, (std::vector<int64_t>{T0 + 400, T0, T0 - 5}));
    // Three helps at 5 coins and, below, 3 xp each.
    EXPECT_EQ(island(visitor.account_id).coins, coins + 15);
    EXPECT_EQ(island(visitor.account_id).xp, xp + 9);

    Json got = notices(host);
    // One notice per help, in the order given; the refused attempts left none.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], Json({{"t", "helped"}, {"from", "Ada"}, {"help", "water"}}));
    EXPECT_EQ(got[2].value("help", ""), "refine");
    // Trust rose by one for each help, starting from 0.
    EXPECT_EQ(get(host, "/v1/friends").json["friends"][0].value("trust", 0), 3);

    // The allowance is shared by all kinds of help, so a fourth one is refused with 429 whichever
    // kind it is.
    HttpReply none = post(visitor, path, Json{{"help", "water"}, {"uid", plot.uid}});
    EXPECT_EQ(none.status, 429);
    EXPECT_EQ(none.err(), "no_helps_left");
    EXPECT_EQ(
        get(visitor, "/v1/visit/" + std::to_string(host.account_id)).json.value("helps_left", -1),
        0);
    // A new day, new helps.
    ASSERT_TRUE(server().set_clock(T0 + 86400));
    EXPECT_EQ(
        get(visitor, "/v1/visit/" + std::to_string(host.account_id)).json.value("helps_left", -1),
        3);
}

TEST_F(SocialTest, RepairHelpHoldsProductionBackByTheTimeItStoodDamaged) {
    auto [visitor, host] = friends();
    IslandState s = island(host.account_id);
    Building refinery;
    // Takes the uid and moves the counter past it in one step.
    refinery.uid = s.next_uid++;
    refinery.def = "refinery";
    refinery.x = refinery.y = 2;
    // Damaged for 100 seconds by now. The first queue entry ended before that, the second was
    // still running.
    refinery.damaged_at = T0 - 100;
    refinery.queue = {{"ref_iron_bar", T0 - 200}, {"ref_iron_bar", T0 + 50}};
    s.buildings[refinery.uid] = refinery;
    put_island(host.account_id, s);
    ASSERT_EQ(post(visitor, "/v1/visit/" + std::to_string(host.account_id) + "/help",
                   Json{{"help", "repair"}, {"uid", refinery.uid}})
                  .status,
              200);
    const IslandState helped = island(host.account_id);
    const Building* after = helped.building(refinery.uid);
    // Fatal, because the pointer is used right below.
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->damaged_at, 0);
    EXPECT_EQ(after->queue[0].end, T0 - 200);  // done before the damage
    // Production stood still for the 100 seconds of damage, so the end moves from T0 + 50 to T0 +
    // 150.
    EXPECT_EQ(after->queue[1].end, T0 + 150);
}

TEST_F(SocialTest, AFloodOfNoticesKeepsOnlyTheNewest) {
    auto [helper, host] = friends("Ada", "Bo");
    // Each round leaves the host two notices, an invite and an end, so 240 are written in all. The
    // offer must be ended every time, or the next invite would be refused with deal_exists.
    for (int i = 0; i < 120; ++i) {
        HttpReply invited =
            post(helper, "/v1/help/invite", Json{{"friend", host.account_id}, {"share", 50}});
        ASSERT_EQ(invited.status, 200) << i;
        ASSERT_EQ(post(helper, "/v1/help/end", Json{{"deal", invited.json["deal"]["id"]}}).status,
                  200);
    }
    const Json delivered = notices(host);
    // Only the last 50 survive. That is 25 whole rounds, which is why the oldest one kept is an
    // invite and the newest an end.
    EXPECT_EQ(delivered.size(), 50u);
    EXPECT_EQ(delivered.back().value("event", ""), "end");
    EXPECT_EQ(delivered.front().value("event", ""), "invite");
    EXPECT_EQ(notices(host), Json::array());
}

TEST_F(SocialTest, WorkSplitsTheYieldUnderAnActiveDealOnly) {
    auto [helper, host] = friends("Ada", "Bo");
    const std::string path = "/v1/visit/" + std::to_string(host.account_id) + "/work";
    IslandState s = island(host.account_id);
    Cell tree;
    for (const auto& [index, node] : s.nodes) {
        Cell c = s.cell_of(index);
        if (node.k == "tree" && s.is_unlocked(c.x, c.y)) {
            tree = c;
            break;
        }
    }
    ASSERT_GE(tree.x, 0);
    const Json at{{"x", tree.x}, {"y", tree.y}};

    // The same request is repeated while the deals change around it, so only the deal can explain
    // the different answers.
    EXPECT_EQ(post(helper, path, at).err(), "no_deal");
    ASSERT_GT(server().add_deal(host.account_id, helper.account_id, 50, "pending"), 0);
    EXPECT_EQ(post(helper, path, at).err(), "no_deal");
    // The host of a deal does not work their own island through it.
    ASSERT_GT(server().add_deal(helper.account_id, host.account_id, 50), 0);
    // Here the player asking is the host of the active deal, which gives them no right to work on
    // the other island.
    EXPECT_EQ(post(helper, path, at).err(), "no_deal");
    // The first deal that is both active and in the right direction; from here on, refusals are
    // about the cell.
    ASSERT_GT(server().add_deal(host.account_id, helper.account_id, 50), 0);
    EXPECT_EQ(post(helper, path, Json{{"x", "1"}, {"y", 2}}).err(), "invalid");
    // A negative coordinate is a valid number, so it is answered as a cell with no node and not as
    // malformed input.
    EXPECT_EQ(post(helper, path, Json{{"x", -1}, {"y", 2}}).err(), "no_node");

    // Both islands are read after the refusals and just before the one work that counts.
    const IslandState host_before = island(host.account_id);
    const IslandState mine_before = island(helper.account_id);
    HttpReply r = post(helper, path, at);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json host_items = r.json["host_items"];
    const Json helper_items = r.json["helper_items"];
    IslandState host_after = island(host.account_id);
    IslandState mine_after = state_of(r.json);
    // The answer carries the helper's own island, not the host's, and it must match what was
    // stored.
    EXPECT_TRUE(mine_after == island(helper.account_id));
    // Added over both shares, because the helper's half of a single piece rounds down to 0 and all
    // the wood is then the host's.
    int64_t wood = 0;
    for (const Json* items : {&host_items, &helper_items})
        wood += items->value("wood", int64_t{0});
    EXPECT_GE(wood, 1);  // a tree always drops wood
    // The helper keeps half of each item, rounded down.
    for (const auto& [item, n] : host_items.items()) {
        const int64_t kept = helper_items.value(item, int64_t{0});
        // The total is rebuilt from both shares. If 5 pieces dropped, the helper keeps 5 * 50 /
        // 100 = 2 and the host gets 3, so the odd piece goes to the host.
        EXPECT_EQ(kept, (n.get<int64_t>() + kept) * 50 / 100) << item;
        EXPECT_EQ(Sim::count(host_after, item), Sim::count(host_before, item) + n.get<int64_t>());
    }
    for (const auto& [item, n] : helper_items.items())
        EXPECT_EQ(Sim::count(mine_after, item), Sim::count(mine_before, item) + n.get<int64_t>());
    // The helper pays the energy for the work, at the node's normal cost.
    EXPECT_EQ(mine_after.energy, mine_before.energy - defs().node("tree")->energy_cost);
    // The node on the host's island now holds the time at which it is ready again, which is why
    // the repeated work at the end answers not_ready.
    EXPECT_EQ(host_after.node_at(tree.x, tree.y)->r, T0 + defs().node("tree")->respawn_seconds);

    // Exactly one notice: the refused attempts did not reach the host. It lists the host's share
    // only.
    EXPECT_EQ(notices(host),
              Json::array({Json{{"t", "worked"}, {"from", "Ada"}, {"items", host_items}}}));
    EXPECT_EQ(get(helper, "/v1/help/deals").json["deals"][0].value("work_count", 0), 1);
    EXPECT_EQ(post(helper, path, at).err(), "not_ready");
}

// ---------------------------------------------------------------------------------------
// The seeded neighbour

TEST(SocialSeed, NeighbourBefriendsEveryPlayerWithADealOnce) {
    // Needs a server started with its own flag, so it does not use the shared one. The clock is
    // not set here, so times are compared with server_now().
    DevServer server(DevServer::Config{.args = {"--seed-friend"}});
    ASSERT_TRUE(server.ok());
    Login a = server.login(device(1));
    ASSERT_TRUE(a.ok);
    // The login alone has made this friendship; the test never sends a request.
    Json friends = server.get("/v1/friends", a.token).json["friends"];
    ASSERT_EQ(friends.size(), 1u);
    const int64_t marlo = friends[0].value("id", int64_t{0});
    EXPECT_EQ(friends[0].value("name", ""), "Marlo");

    HttpReply visit = server.get("/v1/visit/" + std::to_string(marlo), a.token);
    ASSERT_EQ(visit.status, 200);
    IslandState s = state_of(visit.json);
    const int64_t now = server.server_now();
    ASSERT_EQ(s.buildings_of("market_stall").size(), 1u);
    EXPECT_LE(s.buildings_of("market_stall")[0]->ready_at, now);
    // One single plot must be both growing and damaged, so that it can be watered as well as
    // repaired.
    bool plot_to_help = false;
    for (const Building* b : s.buildings_of("farm_plot"))
        plot_to_help = plot_to_help || (b->crop && b->crop->ready_at > now && b->damaged_at > 0);
    EXPECT_TRUE(plot_to_help);
    EXPECT_EQ(visit.json["listings"].size(), 1u);
    EXPECT_EQ(visit.json["guestbook"].size(), 1u);

    Json deals = server.get("/v1/help/deals", a.token).json["deals"];
    ASSERT_EQ(deals.size(), 1u);
    // The neighbour is the host, so the new player is the helper and can work on his island from
    // the start.
    EXPECT_EQ(deals[0]["host"].value("id", int64_t{0}), marlo);
    EXPECT_EQ(deals[0].value("state", ""), "active");
    // This is the player's own book: the neighbour has signed it.
    Json book = server.get("/v1/guestbook", a.token).json["guestbook"];
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0].value("name", ""), "Marlo");

    // An ended deal stays ended at the next login; a second player gets a deal of their own.
    ASSERT_EQ(server.post("/v1/help/end", Json{{"deal", deals[0]["id"]}}, a.token).status, 200);
    // The same device leads back to the same account. The login must not renew the ended deal or
    // sign the book a second time.
    Login again = server.login(device(1));
    EXPECT_EQ(server.get("/v1/help/deals", again.token).json["deals"], Json::array());
    EXPECT_EQ(server.get("/v1/guestbook", again.token).json["guestbook"].size(), 1u);
    Login b = server.login(device(2));
    EXPECT_EQ(server.get("/v1/help/deals", b.token).json["deals"].size(), 1u);
    // Seeding again returns the account that already exists instead of making another neighbour.
    EXPECT_EQ(server.seed_neighbour().value("id", int64_t{0}), marlo);

    // A player who removed him keeps him removed: no new friendship, deal or signature.
    ASSERT_EQ(server.post("/v1/friends/remove", Json{{"id", marlo}}, b.token).status, 200);
    // Two logins in a row, so that a neighbour brought back only on a later login would also be
    // noticed. The one signature from the first login stays in the book.
    for (int i = 0; i < 2; ++i) {
        Login back = server.login(device(2));
        EXPECT_EQ(server.get("/v1/friends", back.token).json["friends"], Json::array());
        EXPECT_EQ(server.get("/v1/help/deals", back.token).json["deals"], Json::array());
        EXPECT_EQ(server.get("/v1/guestbook", back.token).json["guestbook"].size(), 1u);
    }
}

// Plays six hours with a new visitor each hour, each using up a growing crop and a damage, and
// expects the neighbour to offer both again an hour later.
TEST(SocialSeed, TheNeighbourKeepsANeedOpenForVisitors) {
    DevServer server(DevServer::Config{.args = {"--seed-friend"}});
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(server.set_clock(T0));
    Login a = server.login(device(1));
    const int64_t marlo = server.seed_neighbour().value("id", int64_t{0});
    const std::string visit = "/v1/visit/" + std::to_string(marlo);
    // Needs that help would find: a crop still growing, something damaged.
    auto needs = [&](int64_t now) {
        const IslandState s = state_of(server.get(visit, a.token).json);
        std::vector<std::pair<std::string, int64_t>> out;
        for (const auto& [uid, b] : s.buildings) {
            if (b.crop && b.crop->ready_at > now) out.emplace_back("water", uid);
            if (b.damaged_at > 0) out.emplace_back("repair", uid);
        }
        return out;
    };
    // Every help a visitor can give is given, for hours on end and by several visitors.
    for (int hour = 0; hour < 6; ++hour) {
        const int64_t now = T0 + hour * 3600;
        ASSERT_TRUE(server.set_clock(now));
        // A device not used before, 10 to 15 over the six hours, so that each visitor arrives with
        // a full allowance of helps.
        Login visitor = server.login(device(10 + hour));
        ASSERT_TRUE(server.befriend(visitor.account_id, marlo));
        // Taken before this visitor helps, so from the second hour on it shows whether the needs
        // met an hour earlier have been replaced.
        auto open = needs(now);
        bool water = false;
        bool repair = false;
        for (const auto& [kind, uid] : open) {
            water = water || kind == "water";
            repair = repair || kind == "repair";
        }
        EXPECT_TRUE(water) << "hour " << hour;
        EXPECT_TRUE(repair) << "hour " << hour;
        // Gives at most one help of each kind, which stays within the three a day.
        for (const char* kind : {"repair", "water"}) {
            for (const auto& [k, uid] : open) {
                // Skips to the first entry of the wanted kind; the break after the post keeps it
                // to one help.
                if (k != kind) continue;
                EXPECT_EQ(server.post(visit + "/help", Json{{"help", kind}, {"uid", uid}},
                                      visitor.token)
                              .status,
                          200)
                    << kind << " at hour " << hour;
                break;
            }
        }
    }
}

TEST_F(SocialTest, ControlSeedsTheNeighbourOnRequest) {
    Login a = login(1);
    // Asks for the neighbour for one account, on the shared server that runs without the flag.
    Json n = server().seed_neighbour(a.account_id);
    // A null answer would mean that seeding failed, and the reads below would make no sense.
    ASSERT_FALSE(n.is_null());
    EXPECT_EQ(n.value("name", ""), "Marlo");
    EXPECT_EQ(get(a, "/v1/friends").json["friends"][0].value("id", int64_t{0}),
              n.value("id", int64_t{0}));
    // Nobody logs in as the neighbour; without --seed-friend no deal comes with it.
    EXPECT_EQ(get(a, "/v1/help/deals").json["deals"], Json::array());
}

}  // namespace
