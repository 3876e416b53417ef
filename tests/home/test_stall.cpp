// Market stalls against a stand-in server: the price and count rules, the new-listing form,
// when a new listing can be started, listing, cancelling and buying with the returned island
// adopted, the offline note, a host's prices against the visitor's coins, and a superseded
// reload's late answer.

#include "social_fixture.hpp"
#include "ui/my_stall_panel.hpp"
#include "ui/stall_panel.hpp"

using namespace tavu;
using namespace tavu::test;
using tavu::devtest::ScriptedPeer;

namespace {

// What a stall shows: the peer's account is 7.
const std::string MINE = "/v1/market/7";

Json listing(int64_t id, const std::string& item, int64_t count, int64_t price) {
    return Json{{"id", id}, {"item", item}, {"count", count}, {"price", price}, {"at", T0}};
}

class StallTest : public SocialTest {
  protected:
    void SetUp() override {
        SocialTest::SetUp();
        online_as_peer();
        // Sell prices: torch 5, rope 4; a small chest has none.
        island().inventory = Amounts{{"torch", 150}, {"rope", 1}, {"small_chest", 3}};
    }

    MyStallPanel* stall() { return hud->_stall; }

    MyStallPanel* open_own(const Json& listings = Json::array(), int times = -1) {
        peer->on("GET", MINE, Json{{"listings", listings}}, 200, times);
        hud->open_stall();
        EXPECT_TRUE(settle([&] { return stall()->_state == "ok"; }));
        frame();
        return stall();
    }
    void open_form() {
        press(stall(), "New");
        ASSERT_EQ(stall()->_view, "new");
    }

    template <class T = Control>
    T* named(Node* root, const QString& name) {
        return root->find_child_of<T>(name);
    }
    QString text_of(Node* root, const QString& name) {
        auto* l = named<Label>(root, name);
        return l ? l->text() : QString("<none>");
    }
    Button* button(Node* root, const QString& name) { return named<Button>(root, name); }
    // A press as the player's finger gives it: only on an enabled button.
    void press(Node* root, const QString& name) {
        Button* b = button(root, name);
        ASSERT_TRUE(b) << name;
        ASSERT_FALSE(b->is_disabled()) << name;
        emit b->pressed();
        frame();
    }
    HSlider* slider() { return named<HSlider>(stall(), "Slider"); }

    // A server's copy of the island with one change.
    Json state_with(const std::function<void(IslandState&)>& change) {
        IslandState s = island();
        change(s);
        return Json{{"state", s.to_dict()}, {"version", 3}};
    }
};

}  // namespace

TEST(StallRules, PricesAndCounts) {
    struct Case {
        int64_t s, n, suggested, highest;
    };
    for (const Case& c : std::vector<Case>{
             {5, 1, 6, 15},
             {5, 4, 24, 60},
             {1, 1, 1, 3},    // 1.2 rounds down
             {2, 3, 7, 18},   // 7.2
             {4, 2, 10, 24},  // 9.6 rounds up
             {0, 5, 1, 0},    // never below one coin
             {3, 99, 356, 891},
         }) {
        EXPECT_EQ(MyStallPanel::suggested_price(c.s, c.n), c.suggested) << c.s << "×" << c.n;
        EXPECT_EQ(MyStallPanel::highest_price(c.s, c.n), c.highest) << c.s << "×" << c.n;
    }
    EXPECT_EQ(MyStallPanel::max_count(150), 99);
    EXPECT_EQ(MyStallPanel::max_count(99), 99);
    EXPECT_EQ(MyStallPanel::max_count(7), 7);
    EXPECT_EQ(MyStallPanel::max_count(1), 1);
}

// The form starts on the first sellable item; a single one held locks the count; holding 150
// stops at 99; each count change puts the price back to the suggestion and the slider's top
// to the highest price; the slider sets the price in whole coins.
TEST_F(StallTest, NewListingForm) {
    open_own();
    open_form();
    MyStallPanel* p = stall();
    EXPECT_FALSE(button(p, "Item_small_chest")) << "no sell price";
    EXPECT_EQ(p->_sel, "rope");
    EXPECT_EQ(text_of(p, "Count"), "Count 1");
    EXPECT_EQ(text_of(p, "Price"), "Price 5");
    EXPECT_EQ(text_of(p, "Hint"), "Suggested 5   Max 12");
    EXPECT_TRUE(button(p, "Minus")->is_disabled());
    EXPECT_TRUE(button(p, "Plus")->is_disabled()) << "one rope held";
    EXPECT_EQ(button(p, "Item_rope")->theme_type_variation(), "PrimaryButton");
    EXPECT_EQ(button(p, "Item_torch")->text(), "×150");

    press(p, "Item_torch");
    EXPECT_EQ(p->_sel, "torch");
    EXPECT_EQ(button(p, "Item_torch")->theme_type_variation(), "PrimaryButton");
    EXPECT_FALSE(button(p, "Minus")->is_disabled() && button(p, "Plus")->is_disabled());
    for (int i = 0; i < 3; ++i)
        press(p, "Plus");
    EXPECT_EQ(p->_count, 4);
    EXPECT_EQ(p->_price, 24);
    EXPECT_EQ(slider()->get_value(), 24);
    EXPECT_EQ(slider()->max_value, 60);

    slider()->set_value(50);
    EXPECT_EQ(p->_price, 50);
    EXPECT_EQ(text_of(p, "Price"), "Price 50");
    press(p, "Minus");
    EXPECT_EQ(p->_count, 3);
    EXPECT_EQ(p->_price, 18) << "the suggestion for the new count";
    EXPECT_EQ(slider()->get_value(), 18);
    EXPECT_EQ(slider()->max_value, 45);
    EXPECT_EQ(text_of(p, "Hint"), "Suggested 18   Max 45");

    for (int i = 0; i < 120 && !button(p, "Plus")->is_disabled(); ++i)
        press(p, "Plus");
    EXPECT_EQ(p->_count, 99);
    EXPECT_TRUE(button(p, "Plus")->is_disabled());
    EXPECT_EQ(text_of(p, "Count"), "Count 99");

    // A rebuild keeps the form's values within the rules.
    p->_price = 5000;
    island().inventory.set("rope", 2);
    changed();
    EXPECT_EQ(p->_count, 99);
    EXPECT_EQ(p->_price, 5 * 99 * 3);
    EXPECT_EQ(slider()->get_value(), 5 * 99 * 3);
}

// The selected item sold or eaten meanwhile: the form moves to the first sellable item.
TEST_F(StallTest, SelectionNoLongerSellable) {
    island().inventory.set("rope", 0);
    island().inventory.set("wood", 8);
    open_own();
    open_form();
    press(stall(), "Item_torch");
    press(stall(), "Plus");
    ASSERT_EQ(stall()->_count, 2);
    island().inventory.set("torch", 0);
    changed();
    EXPECT_EQ(stall()->_sel, "wood");
    EXPECT_EQ(stall()->_count, 1);
    EXPECT_EQ(stall()->_price, 1);
    EXPECT_FALSE(button(stall(), "Item_torch"));

    island().inventory.set("wood", 0);
    changed();
    EXPECT_TRUE(shows(stall(), "You have nothing to sell right now."));
    press(stall(), "Back");
    EXPECT_EQ(stall()->_view, "main");
}

// "New listing" needs a free slot and something to sell.
TEST_F(StallTest, WhenANewListingCanStart) {
    struct Case {
        int listings;
        bool sellable, enabled;
    };
    for (const Case& c : std::vector<Case>{{5, true, true}, {6, true, false}, {0, false, false}}) {
        SCOPED_TRACE(c.listings);
        peer = std::make_unique<ScriptedPeer>();
        net()->base_url = QString::fromStdString(peer->base_url());
        net()->token.clear();
        if (!c.sellable) island().inventory = Amounts{{"small_chest", 3}};
        Json list = Json::array();
        for (int i = 0; i < c.listings; ++i)
            list.push_back(listing(i + 1, "torch", 1, 5));
        open_own(list);
        EXPECT_EQ(text_of(stall(), "Slots"), QString("Listings %1/6").arg(c.listings));
        EXPECT_EQ(!button(stall(), "New")->is_disabled(), c.enabled);
        if (!c.sellable) {
            const int builds = stall()->rebuild_count();
            island().inventory.set("rope", 2);
            changed();
            EXPECT_FALSE(button(stall(), "New")->is_disabled()) << "rope came in";
            EXPECT_EQ(stall()->rebuild_count(), builds);
        }
        int cancels = 0;
        for (Button* b : all_of<Button>(stall()))
            cancels += b->is_inside_tree() && b->name() == "Cancel";
        EXPECT_EQ(cancels, c.listings);
        hud->close_modal();
        run(0.5);
    }
}

// The own stall needs the session online: going offline replaces it, and opening it offline
// asks the server nothing.
TEST_F(StallTest, OfflineReplacesTheOwnStall) {
    open_own(Json::array({listing(1, "torch", 2, 9)}));
    EXPECT_TRUE(shows(stall(), "Torch ×2"));
    game()->online = false;
    changed();
    EXPECT_TRUE(shows(stall(), "Your stall opens when you're online."));
    EXPECT_FALSE(shows(stall(), "Torch ×2"));

    hud->close_modal();
    run(0.5);
    const size_t calls = peer->calls().size();
    hud->open_stall();
    idle(200);
    EXPECT_EQ(stall()->_state, "offline");
    EXPECT_TRUE(shows(stall(), "Your stall opens when you're online."));
    EXPECT_EQ(peer->calls().size(), calls);
}

// In a session that started offline, listing and cancelling say "offline": neither is sent,
// and no server island replaces the offline one.
TEST_F(StallTest, AnOfflineSessionNeitherListsNorCancels) {
    open_own(Json::array({listing(31, "rope", 3, 9)}));
    game()->online = false;
    game()->online_account = 0;
    island().coins = 123;
    const auto before = game()->island;
    peer->on("POST", "/v1/market/list", state_with([](IslandState& s) { s.coins = 777; }));
    peer->on("POST", "/v1/market/cancel", state_with([](IslandState& s) { s.coins = 777; }));
    stall()->_sel = "torch";
    for (const char* path : {"/v1/market/list", "/v1/market/cancel"}) {
        if (std::string(path) == "/v1/market/list") {
            stall()->_list();
        } else {
            stall()->_cancel(31);
        }
        idle(300);
        EXPECT_TRUE(peer->calls_to(path).empty()) << path;
        EXPECT_EQ(game()->island, before) << path;
        EXPECT_EQ(island().coins, 123) << path;
    }
    EXPECT_TRUE(toasts().contains(UiText::err_text("offline")));
}

// A failed load shows the note with a retry that loads again.
TEST_F(StallTest, FailedLoadAndRetry) {
    peer->on("GET", MINE, Json{{"err", "boom"}}, 500, 1);
    peer->on("GET", MINE, Json{{"listings", Json::array({listing(4, "rope", 1, 3)})}});
    hud->open_stall();
    ASSERT_TRUE(settle([&] { return stall()->_state == "offline"; }));
    frame();
    EXPECT_TRUE(shows(stall(), "Can't reach the server. Check your connection and try again."));
    press(stall(), "Retry");
    ASSERT_TRUE(settle([&] { return stall()->_state == "ok"; }));
    frame();
    EXPECT_TRUE(shows(stall(), "Rope ×1"));
}

// Listing posts the form's values, adopts the island the server hands back, toasts, goes
// back to the listings and loads them again; a refusal keeps the form as it was.
TEST_F(StallTest, ListAdoptsTheReturnedIsland) {
    open_own();
    open_form();
    press(stall(), "Item_torch");
    press(stall(), "Plus");
    // Held back, so the panel is seen busy while it waits.
    peer->on("POST", "/v1/market/list", Json{{"err", "stall_full"}}, 409, 1, 300);
    press(stall(), "List");
    EXPECT_TRUE(button(stall(), "List")->is_disabled()) << "busy";
    ASSERT_TRUE(settle([&] { return !stall()->_busy; }));
    frame();
    EXPECT_TRUE(toasts().contains(UiText::err_text("stall_full")));
    EXPECT_EQ(stall()->_view, "new");
    EXPECT_EQ(stall()->_sel, "torch");
    EXPECT_EQ(stall()->_count, 2);

    peer->on("POST", "/v1/market/list",
             state_with([](IslandState& s) { s.inventory.set("torch", 148); }));
    const size_t loads = peer->calls_to(MINE).size();
    press(stall(), "List");
    ASSERT_TRUE(settle([&] { return peer->calls_to(MINE).size() > loads; }));
    frame();
    const auto posts = peer->calls_to("/v1/market/list");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts.back().body, (Json{{"item", "torch"}, {"count", 2}, {"price", 12}}));
    EXPECT_TRUE(posts.back().authorized);
    EXPECT_EQ(Sim::count(island(), "torch"), 148);
    EXPECT_EQ(game()->version, 3);
    EXPECT_TRUE(toasts().contains("Listed on your stall!"));
    EXPECT_EQ(stall()->_view, "main");
    EXPECT_TRUE(stall()->_sel.isEmpty());
}

TEST_F(StallTest, CancelAdoptsTheReturnedIsland) {
    open_own(Json::array({listing(31, "rope", 3, 9)}), 1);
    peer->on("POST", "/v1/market/cancel",
             state_with([](IslandState& s) { s.inventory.set("rope", 4); }));
    peer->on("GET", MINE, Json{{"listings", Json::array()}});
    press(stall(), "Cancel");
    ASSERT_TRUE(settle([&] { return shows(stall(), "Nothing on the stall yet."); }));
    EXPECT_EQ(peer->calls_to("/v1/market/cancel").at(0).body, (Json{{"id", 31}}));
    EXPECT_EQ(Sim::count(island(), "rope"), 4);
    EXPECT_TRUE(toasts().contains("Listing taken down."));
}

// A host's item name is shown as it is, placeholders and all, with the count after it.
TEST_F(StallTest, AListingsTitleShowsTheItemNameAsItIs) {
    for (const char* item : {"%1", "x%2y", "%1%2", "{1}", "rope"}) {
        auto [card, row] = StallPanel::listing_card(listing(1, item, 3, 9), Color::white());
        const Label* name = card->find_child_of<Label>("Name");
        ASSERT_NE(name, nullptr) << item;
        const QString shown = std::string(item) == "rope" ? "Rope" : QString(item);
        EXPECT_EQ(name->text(), shown + " ×3") << item;
        delete card;
    }
}

// A superseded load's late answer changes nothing.
TEST_F(StallTest, StaleReloadDropped) {
    peer->on("GET", MINE, Json{{"listings", Json::array({listing(1, "rope", 1, 2)})}}, 200, 1, 600);
    peer->on("GET", MINE, Json{{"listings", Json::array({listing(2, "torch", 5, 20)})}});
    hud->open_stall();
    ASSERT_TRUE(settle([&] { return peer->calls_to(MINE).size() == 1; }));
    stall()->reload();
    ASSERT_TRUE(settle([&] { return stall()->_state == "ok"; }));
    idle(900);
    EXPECT_EQ(stall()->_listings, Json::array({listing(2, "torch", 5, 20)}));
    EXPECT_TRUE(shows(stall(), "Torch ×5"));
    EXPECT_FALSE(shows(stall(), "Rope ×1"));
}

// A host's stall prices each listing against the visitor's coins; buying adopts the island
// handed back, toasts and tells the visit; a failed reload keeps the visit's listings.
TEST_F(StallTest, HostStall) {
    island().coins = 100;
    auto* host = new StallPanel();
    scene->add_child(host);
    int bought = 0;
    QObject::connect(host, &StallPanel::bought, [&] { ++bought; });
    QObject::connect(host, &SocialPanel::toast, hud, &Hud::notify);
    const Json visit = Json::array({listing(5, "torch", 2, 100), listing(6, "rope", 1, 101)});
    host->setup(9, "Mara", visit);
    peer->on("GET", "/v1/market/9", Json{{"err", "down"}}, 500, 1);
    EXPECT_EQ(host->title_text(), "Mara's stall");
    BottomSheet::open(scene, host, host->title_text(), host->sheet_tone, host->sheet_frac);
    host->open();
    ASSERT_TRUE(settle([&] { return peer->calls_to("/v1/market/9").size() == 1; }));
    idle(100);
    EXPECT_EQ(host->_state, "ok");
    EXPECT_EQ(host->_listings, visit);
    EXPECT_TRUE(shows(host, "Your coins: 100"));

    auto cards = all_of<PanelContainer>(host);
    std::vector<Control*> listings;
    for (PanelContainer* c : cards)
        if (c->name() == "Listing") listings.push_back(c);
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(named<Label>(listings[0], "Price")->get_theme_color("font_color"), UiKit::GREEN)
        << "coins reach it";
    EXPECT_FALSE(button(listings[0], "Buy")->is_disabled());
    EXPECT_EQ(named<Label>(listings[1], "Price")->get_theme_color("font_color"), UiKit::RED)
        << "one coin short";
    EXPECT_TRUE(button(listings[1], "Buy")->is_disabled());

    peer->on("POST", "/v1/market/buy", state_with([](IslandState& s) {
                 s.coins = 0;
                 s.inventory.set("torch", 152);
             }));
    peer->on("GET", "/v1/market/9", Json{{"listings", Json::array({listing(6, "rope", 1, 101)})}});
    press(listings[0], "Buy");
    ASSERT_TRUE(settle([&] { return host->_listings.size() == 1; }));
    frame();
    EXPECT_EQ(peer->calls_to("/v1/market/buy").at(0).body, (Json{{"id", 5}}));
    EXPECT_EQ(bought, 1);
    EXPECT_EQ(island().coins, 0);
    EXPECT_EQ(Sim::count(island(), "torch"), 152);
    EXPECT_TRUE(toasts().contains("Bought 2 Torch!"));
    EXPECT_TRUE(shows(host, "Your coins: 0"));
}
