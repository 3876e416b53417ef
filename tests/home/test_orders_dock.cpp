// The order board's chips, buttons and waits, and the dock's lots, hold times and collect-all.

#include "core/dock.hpp"
#include "core/sim.hpp"
#include "panel_fixture.hpp"
#include "ui/dock_panel.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/orders_panel.hpp"
#include "ui/user_prefs.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

OrderSlot order(Amounts items, int64_t coins = 40, int64_t xp = 9) {
    OrderSlot o;
    o.active = true;
    o.items = std::move(items);
    o.coins = coins;
    o.xp = xp;
    return o;
}

OrderSlot waiting(int64_t until) {
    OrderSlot o;
    o.wait_until = until;
    return o;
}

class OrdersTest : public PanelTest {
  protected:
    OrdersPanel* panel = nullptr;
    void SetUp() override {
        PanelTest::SetUp();
        isl().inventory = Amounts{{"wood", 5}, {"stone", 1}};
        isl().orders = {order({{"wood", 3}}), order({{"wood", 3}, {"stone", 3}}),
                        waiting(clock + 200)};
    }
    Control* slot(int i) { return find(panel, QString("Slot%1").arg(i)); }
    QStringList chips(int i) {
        QStringList out;
        for (Control* c : all<Control>(slot(i)))
            if (c->name() == "Count") out << chip_text(c);
        return out;
    }
};

}  // namespace

// Held counts capped at the need, green with a check when met, red without; the colour-blind
// marks prefix them.
TEST_F(OrdersTest, ChipsAndDeliverButtons) {
    EXPECT_EQ(OrdersPanel::count_text(5, 3), "3/3");
    EXPECT_EQ(OrdersPanel::count_text(1, 3), "1/3");
    panel = sheet(new OrdersPanel());
    EXPECT_EQ(panel->title_text(), "Orders");
    QStringList states;
    for (int i = 0; i < 3; ++i)
        states << slot(i)->property("order_state").toString();
    EXPECT_EQ(states, (QStringList{"active", "active", "waiting"}));
    EXPECT_EQ(chips(1), (QStringList{"3/3", "1/3"}));
    const auto counts = all<Control>(slot(1));
    std::vector<Control*> count_chips;
    for (Control* c : counts)
        if (c->name() == "Count") count_chips.push_back(c);
    EXPECT_EQ(count_chips[0]->theme_type_variation(), "ChipOkPanel");
    EXPECT_FALSE(all<TextureRect>(count_chips[0]).empty());
    EXPECT_EQ(count_chips[1]->theme_type_variation(), "ChipBadPanel");
    EXPECT_TRUE(all<TextureRect>(count_chips[1]).empty());
    EXPECT_FALSE(find<Button>(slot(0), "Deliver")->is_disabled());
    EXPECT_TRUE(find<Button>(slot(1), "Deliver")->is_disabled());

    UserPrefs::set_cb_marks(true);
    panel->open();
    EXPECT_EQ(chips(1), (QStringList{"+ 3/3", "! 1/3"}));
}

// Delivering and discarding wait as the rules say, counting down without rebuilding; a held
// count that changes rebuilds.
TEST_F(OrdersTest, DeliverDiscardAndWaits) {
    panel = sheet(new OrdersPanel());
    tap_on(find(slot(0), "Deliver"));
    EXPECT_EQ(isl().inventory.get("wood"), 2);
    frame();
    EXPECT_EQ(slot(0)->property("order_state").toString(), "waiting");
    EXPECT_EQ(find<Label>(slot(0), "Wait")->text(), "New order in 01:00");
    EXPECT_EQ(chips(1), (QStringList{"2/3", "1/3"}));
    const int builds = panel->rebuild_count();
    clock += 1;
    changed();
    EXPECT_EQ(panel->rebuild_count(), builds);
    EXPECT_EQ(find<Label>(slot(0), "Wait")->text(), "New order in 00:59");

    tap_on(find(slot(1), "Discard"));
    frame();
    const int64_t cooldown = defs().balance.orders.discard_cooldown_seconds;
    EXPECT_EQ(find<Label>(slot(1), "Wait")->text(), "New order in " + UiText::fmt_clock(cooldown));
}

TEST_F(OrdersTest, NoSlots) {
    isl().orders.clear();
    panel = sheet(new OrdersPanel());
    EXPECT_TRUE(texts(panel).contains("No orders yet."));
    EXPECT_EQ(panel->cards_scroll(), nullptr);
}

namespace {

class DockTest : public PanelTest {
  protected:
    DockPanel* panel = nullptr;
    QStringList failures;
    void SetUp() override {
        PanelTest::SetUp();
        QObject::connect(game(), &Game::action_failed, [this](const Json& a, const QString& e) {
            failures << QString::fromStdString(a.dump()) + " " + e;
        });
        isl().inventory.clear();
    }
    // Room left in the barn, the store of wood and stone.
    int64_t room() {
        return Sim::storage_cap(isl(), defs(), "barn", clock) -
               Sim::storage_used(isl(), defs(), "barn");
    }
    void lots(std::initializer_list<std::pair<const char*, int64_t>> items) {
        for (const auto& [id, n] : items)
            Dock::add(isl(), defs(), Amounts{{id, n}}, clock);
    }
};

}  // namespace

// Lots are tried in order against the storage as it fills: the first takes room the second
// needed, which is skipped; the third still fits. One failure is announced for the skip.
TEST_F(DockTest, CollectAllInOrder) {
    const int64_t r = room();
    lots({{"wood", r - 2}, {"stone", 3}, {"wood", 2}});
    EXPECT_EQ(DockPanel::collect_all(), 2);
    ASSERT_EQ(isl().dock.size(), 1u);
    EXPECT_EQ(isl().dock[0].item, "stone");
    EXPECT_EQ(isl().inventory.get("wood"), r);
    EXPECT_EQ(failures, QStringList{R"({"t":"dock_collect"} storage_full)"});

    failures.clear();
    isl().inventory.clear();
    EXPECT_EQ(DockPanel::collect_all(), 1);
    EXPECT_TRUE(failures.isEmpty());
}

// Hold times in red under an hour; the collect button off while a lot doesn't fit; one lot
// has no collect-all; the last lot collected closes the sheet.
TEST_F(DockTest, LotsAndClosing) {
    lots({{"pearl", 2}, {"wood", room() + 1}});
    isl().dock[0].expires_at = clock + 3599;
    isl().dock[1].expires_at = clock + 7200;
    panel = sheet(new DockPanel());
    EXPECT_EQ(panel->title_text(), "Dock");
    auto left = [&](int i) {
        return find<Label>(find(find(panel, QString("Lot%1").arg(i)), "Left"), "Text");
    };
    EXPECT_EQ(left(0)->text(), "59 min 59 s left");
    EXPECT_EQ(q(left(0)->get_theme_color("font_color")), q(UiKit::RED));
    EXPECT_EQ(left(1)->text(), "2 h left");
    EXPECT_NE(q(left(1)->get_theme_color("font_color")), q(UiKit::RED));
    EXPECT_TRUE(find<Button>(find(panel, "Lot1"), "Collect")->is_disabled());
    EXPECT_TRUE(find(panel, "CollectAll"));

    int asks = 0;
    QObject::connect(panel, &UiPanel::close_requested, [&] { ++asks; });
    isl().dock.pop_back();
    changed();
    frame();
    EXPECT_FALSE(find(panel, "CollectAll"));
    tap_on(find(find(panel, "Lot0"), "Collect"));
    EXPECT_EQ(isl().inventory.get("pearl"), 2);
    EXPECT_EQ(asks, 1);
}
