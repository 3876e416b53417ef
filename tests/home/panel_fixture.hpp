#pragma once
// The kit's test tree with a fixed session clock and the island prepared by each test; panels
// shown in a real bottom sheet or centre card, and what they show found by name.

#include <QFile>

#include <functional>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "kit_fixture.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/ui_panel.hpp"

namespace tavu::test {

class PanelTest : public KitTest {
  protected:
    static constexpr int64_t T0 = 1'750'000'000;
    int64_t clock = T0;

    void SetUp() override {
        Game::system_clock = [this] { return clock; };
        KitTest::SetUp();
        ASSERT_TRUE(game()->island);
        ASSERT_TRUE(game()->defs);
    }
    void TearDown() override {
        KitTest::TearDown();
        Game::system_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    }

    IslandState& isl() { return *game()->island; }
    const Defs& defs() { return *game()->defs; }
    // The game data with a change made to its dictionary form.
    void patch_defs(const std::function<void(Json&)>& change) {
        QFile f(QString(TAVU_SOURCE_DIR) + "/data/gamedata.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Json d = Json::parse(f.readAll().toStdString());
        change(d);
        game()->defs = std::make_shared<Defs>(Defs::from_dict(d));
    }
    void changed() { emit game()->state_changed(); }

    int64_t add_building(const std::string& def, int x, int y, int64_t ready_at = 0) {
        Building b;
        b.uid = isl().next_uid++;
        b.def = def;
        b.x = x;
        b.y = y;
        b.ready_at = ready_at;
        isl().buildings[b.uid] = b;
        isl().mark_buildings_changed();
        return b.uid;
    }

    // Opens the panel in a sheet as the HUD does and lets it slide in.
    template <class P>
    P* sheet(P* panel) {
        scene->add_child(panel);
        BottomSheet::open(scene, panel, panel->title_text(), panel->sheet_tone, panel->sheet_frac);
        panel->open();
        run(0.4);
        return panel;
    }
    template <class P>
    P* card(P* panel) {
        scene->add_child(panel);
        panel->open();
        CenterCard::open(scene, panel, panel->title_text(), "primary", "lock");
        run(0.4);
        return panel;
    }

    template <class T = Control>
    T* find(Node* root, const QString& name) {
        return root ? root->find_child_of<T>(name) : nullptr;
    }
    template <class T>
    static void collect(Node* n, std::vector<T*>& out) {
        if (auto* t = qobject_cast<T*>(n)) out.push_back(t);
        for (Node* c : n->children())
            collect(c, out);
    }
    template <class T>
    std::vector<T*> all(Node* root) {
        std::vector<T*> out;
        if (root) collect(root, out);
        return out;
    }
    // Every label text under the node, in tree order.
    QStringList texts(Node* root) {
        QStringList out;
        for (Label* l : all<Label>(root))
            out << l->text();
        for (Button* b : all<Button>(root))
            out << b->text();
        return out;
    }
    Button* button_with(Node* root, const QString& text) {
        for (Button* b : all<Button>(root))
            if (b->text() == text) return b;
        return nullptr;
    }
    QString chip_text(Node* chip) {
        auto* l = find<Label>(chip, "Text");
        return l ? l->text() : QString("<none>");
    }
    // A tap on the middle of the control, as a player's finger.
    void tap_on(Control* c) {
        ASSERT_TRUE(c);
        frame();
        tap(c->global_rect().center());
        frame();
    }
};

}  // namespace tavu::test
