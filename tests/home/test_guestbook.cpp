// The guestbook: the own book loaded at each opening and never signable, a host's book from
// the visit reply signed once per opening, failures, and a superseded load's late answer.

#include "social_fixture.hpp"
#include "support/devserver_harness.hpp"
#include "ui/guestbook_panel.hpp"
#include "ui/home_util.hpp"
#include "ui/social.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

Json entry(const char* name, const char* phrase, int64_t at) {
    Json e{{"phrase", phrase}, {"at", at}};
    if (name) e["name"] = name;
    return e;
}

class Guestbook : public SocialTest {
  protected:
    QStringList told;

    GuestbookPanel* own() { return hud->guestbook_panel(); }
    GuestbookPanel* open_own() {
        hud->open_guestbook();
        EXPECT_TRUE(settle([&] { return own()->state() != "loading"; }));
        run(0.4);
        return own();
    }
    // A host's book in a sheet of its own, as the visit scene shows it.
    GuestbookPanel* open_host(GuestbookPanel* book, const Json& entries, qint64 host = 42) {
        if (!book->parent()) {
            scene->add_child(book);
            QObject::connect(book, &SocialPanel::toast, book,
                             [this](const QString& t) { told << t; });
        }
        book->setup_host(host, "Mira", entries);
        BottomSheet::open(scene, book, book->title_text(), book->sheet_tone, book->sheet_frac);
        book->open();
        run(0.4);
        return book;
    }
    static std::vector<bool> enabled(GuestbookPanel* book) {
        std::vector<bool> out;
        for (Button* b : book->phrase_buttons())
            out.push_back(!b->is_disabled());
        return out;
    }
    // The names and phrases of the entry rows, in order.
    static QStringList rows(GuestbookPanel* book) {
        QStringList out;
        for (Node* card : book->body()->children()) {
            if (card->name() != "Entry" || card->is_queued_for_deletion()) continue;
            out << card->find_child_of<Label>("Name")->text() + ": " +
                       card->find_child_of<Label>("Phrase")->text();
        }
        return out;
    }
};

}  // namespace

TEST_F(Guestbook, TheOwnBookLoadsAtOpeningAndCannotBeSigned) {
    peer->on("GET", "/v1/guestbook",
             Json{{"guestbook", Json::array({entry("Mira", "gb.thanks", T0 - 125),
                                             entry(nullptr, "gb.wow", T0), 5})}},
             200, -1, 100);
    hud->open_guestbook();
    frame();
    EXPECT_TRUE(shows(own(), UiText::t("fr.loading")));
    ASSERT_TRUE(settle([&] { return own()->state() == "ok"; }));
    frame();
    EXPECT_EQ(own()->title_text(), UiText::t("book.title"));
    // A name-less entry reads "?", and what is not an entry at all is left out.
    EXPECT_EQ(rows(own()),
              (QStringList{"Mira: " + UiText::t("gb.thanks"), "?: " + UiText::t("gb.wow")}));
    EXPECT_TRUE(shows(own(), Social::ago(T0 - 125)));
    EXPECT_TRUE(own()->phrase_buttons().empty());
    EXPECT_FALSE(shows(own(), UiText::t("book.pick")));
    EXPECT_TRUE(await(own()->sign("gb.wow")));
    EXPECT_TRUE(peer->calls_to("/v1/visit/0/guestbook").empty());
    // Each opening loads it again.
    hud->close_modal();
    run(0.5);
    open_own();
    EXPECT_EQ(peer->calls_to("/v1/guestbook").size(), 2u);
}

// Entries come from peers: only the five greetings are shown, in either book; anything else
// is skipped, so a peer cannot put its own words (or another screen's text) into the book.
TEST_F(Guestbook, OnlyTheFiveGreetingsAreShown) {
    const Json entries = Json::array({
        entry("Ada", "gb.from_the_future", T0),
        entry("Bo", "fr.offline", T0),
        entry("Cy", "<b>hi</b>", T0),
        entry("Di", "%1", T0),
        entry("Ed", "", T0),
        Json{{"name", "Fa"}, {"phrase", 5}, {"at", T0}},
        Json{{"name", "Gu"}, {"at", T0}},
        entry("Hu", "gb.see_you", T0 - 60),
    });
    const QStringList shown{"Hu: " + UiText::t("gb.see_you")};
    peer->on("GET", "/v1/guestbook", Json{{"guestbook", entries}});
    EXPECT_EQ(rows(open_own()), shown);
    auto* book = new GuestbookPanel();
    EXPECT_EQ(rows(open_host(book, entries)), shown);
    EXPECT_EQ(book->entries().size(), 1u);
}

TEST_F(Guestbook, TheOwnBookWithoutEntriesOrWithoutAServer) {
    struct Case {
        const char* what;
        Json reply;
        int status;
        const char* note;
    };
    const Case cases[] = {
        {"no entries", Json{{"guestbook", Json::array()}}, 200, "book.empty"},
        {"no list at all", Json::object(), 200, "book.empty"},
        {"a server error", Json{{"err", "boom"}}, 500, "fr.offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer = std::make_unique<devtest::ScriptedPeer>();
        net()->base_url = QString::fromStdString(peer->base_url());
        peer->on("GET", "/v1/guestbook", c.reply, c.status);
        open_own();
        EXPECT_TRUE(shows(own(), UiText::t(c.note)));
        hud->close_modal();
        run(0.5);
    }
}

TEST_F(Guestbook, AHostsBookIsSignedOncePerOpening) {
    peer->on("POST", "/v1/visit/42/guestbook", Json::object(), 200, -1, 400);
    auto* book = new GuestbookPanel();
    const Json visit_entries = Json::array({entry("Onni", "gb.hello", T0 - 3600)});
    open_host(book, visit_entries);
    EXPECT_EQ(book->title_text(), "Mira - " + UiText::t("book.title"));
    EXPECT_TRUE(peer->calls().empty());  // filled from the visit, not loaded
    ASSERT_EQ(book->phrase_buttons().size(), 5u);
    EXPECT_EQ(book->phrase_buttons()[4]->text(), UiText::t("gb.wow"));
    EXPECT_EQ(enabled(book), std::vector<bool>(5, true));

    tap(book->phrase_buttons()[4]);
    frame();
    // While the signature is on its way no second one can start.
    EXPECT_TRUE(book->busy());
    EXPECT_EQ(enabled(book), std::vector<bool>(5, false));
    book->sign("gb.hello");
    ASSERT_TRUE(settle([&] { return !book->busy(); }));
    frame();
    const auto posts = peer->calls_to("/v1/visit/42/guestbook");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, (Json{{"phrase", "gb.wow"}}));
    EXPECT_TRUE(posts[0].authorized);
    EXPECT_EQ(told, QStringList{UiText::t("book.signed")});
    EXPECT_EQ(rows(book),
              (QStringList{"Peer: " + UiText::t("gb.wow"), "Onni: " + UiText::t("gb.hello")}));
    EXPECT_EQ(enabled(book), std::vector<bool>(5, false));

    // Opened again, it shows the visit's entries as loaded, and may be signed again.
    BottomSheet::top()->close();
    run(0.5);
    open_host(book, visit_entries);
    EXPECT_EQ(rows(book), QStringList{"Onni: " + UiText::t("gb.hello")});
    EXPECT_EQ(enabled(book), std::vector<bool>(5, true));
}

TEST_F(Guestbook, ARefusedSignatureSaysWhyAndLeavesThePhrasesOpen) {
    peer->on("POST", "/v1/visit/42/guestbook", Json{{"err", "too_soon"}}, 409);
    auto* book = open_host(new GuestbookPanel(), Json::array());
    EXPECT_TRUE(shows(book, UiText::t("book.empty")));
    EXPECT_TRUE(await(book->sign("gb.thanks")));
    frame();
    EXPECT_EQ(told, QStringList{UiText::err_text("too_soon")});
    EXPECT_FALSE(book->sent());
    EXPECT_TRUE(book->entries().empty());
    EXPECT_EQ(enabled(book), std::vector<bool>(5, true));
}

TEST_F(Guestbook, ASupersededLoadIsDropped) {
    peer->on("GET", "/v1/guestbook", Json{{"guestbook", Json::array({entry("Old", "gb.wow", T0)})}},
             200, 1, 300);
    peer->on("GET", "/v1/guestbook",
             Json{{"guestbook", Json::array({entry("New", "gb.wow", T0)})}});
    hud->open_guestbook();
    own()->reload();
    ASSERT_TRUE(settle([&] { return own()->state() == "ok"; }));
    idle(500);
    ASSERT_EQ(own()->entries().size(), 1u);
    EXPECT_EQ(own()->entries()[0]["name"], "New");
}

TEST_F(Guestbook, TheOwnBooksLateAnswerLeavesAHostsBookAlone) {
    peer->on("GET", "/v1/guestbook",
             Json{{"guestbook", Json::array({entry("Mine", "gb.wow", T0)})}}, 200, -1, 200);
    hud->open_guestbook();
    ASSERT_TRUE(settle([&] { return !peer->calls().empty(); }));
    // The same panel now shows a host's book before the own one's answer is in.
    own()->setup_host(42, "Mira", Json::array({entry("Onni", "gb.hello", T0)}));
    own()->open();
    idle(400);
    EXPECT_EQ(own()->state(), "ok");
    EXPECT_EQ(rows(own()), QStringList{"Onni: " + UiText::t("gb.hello")});
}

// The whole road against the development server: the own book as the server keeps it, and a
// signature that lands in the neighbour's book.
TEST_F(Guestbook, AgainstTheDevServer) {
    devtest::DevServer server;
    ASSERT_TRUE(server.ok());
    net()->base_url = QString::fromStdString(server.base_url());
    net()->set_device_id(Net::_random_hex(16));
    ASSERT_TRUE(await(Social::get_api("/v1/guestbook")).ok);
    const int64_t me = Social::my_id();
    ASSERT_GT(me, 0);
    const Json neighbour = server.seed_neighbour(me);
    const int64_t host = home::int_of(neighbour, "id");
    ASSERT_GT(host, 0);
    ASSERT_TRUE(server.sign_guestbook(me, "Aino", "gb.thanks"));

    open_own();
    EXPECT_TRUE(rows(own()).contains("Aino: " + UiText::t("gb.thanks"))) << rows(own()).join("; ");
    hud->close_modal();
    run(0.5);

    const QString visit = QString("/v1/visit/%1").arg(host);
    const NetReply loaded = await(Social::get_api(visit));
    ASSERT_TRUE(loaded.ok) << loaded.err;
    auto* book = open_host(new GuestbookPanel(), loaded.data["guestbook"], host);
    tap(book->phrase_buttons()[1]);
    ASSERT_TRUE(settle([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QStringList{UiText::t("book.signed")});
    const NetReply again = await(Social::get_api(visit));
    ASSERT_TRUE(again.ok);
    const std::string mine = home::str(net()->account, "name");
    bool found = false;
    for (const Json& e : again.data["guestbook"])
        found =
            found || (home::str(e, "phrase") == "gb.nice_island" && home::str(e, "name") == mine);
    EXPECT_TRUE(found) << again.data["guestbook"].dump();
}
