// The friends sheet against a stand-in server: loading and offline notes, the friend code
// field, renaming, overlapping reloads, the busy flag, and help deals.

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>

#include "social_fixture.hpp"
#include "support/devserver_harness.hpp"
#include "ui/friends_panel.hpp"
#include "ui/home_util.hpp"
#include "ui/social.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// One person as the server lists them, used for friends and for incoming requests alike.
Json entry(int64_t id, const char* name, int trust = 10) {
    return Json{{"id", id}, {"name", name}, {"trust", trust}};
}

// The answer to `/v1/friends`, with all three lists present even when they are empty.
Json lists(Json friends, Json incoming = Json::array(), Json outgoing = Json::array()) {
    return Json{{"friends", std::move(friends)},
                {"incoming", std::move(incoming)},
                {"outgoing", std::move(outgoing)}};
}

// The peer logs the player in as account 7.
constexpr int64_t ME = 7;

// A help deal between two accounts. Whichever side isn't `ME` is called Mira, whatever its id.
// `proposed_by` is the side that made the latest offer, so while the deal is pending the other
// side has to answer it.
Json deal(int64_t id, const char* state, int64_t host, int64_t helper, int64_t proposed_by,
          int share = 50, int works = 0) {
    return Json{{"id", id},
                {"host", Json{{"id", host}, {"name", host == ME ? "Peer" : "Mira"}}},
                {"helper", Json{{"id", helper}, {"name", helper == ME ? "Peer" : "Mira"}}},
                {"share", share},
                {"state", state},
                {"proposed_by", proposed_by},
                {"work_count", works}};
}

// Fixture for the sheet against a scripted peer. A test first tells the peer its answers, then
// presses buttons, waits with `settled()` and checks the view, the toasts and the bodies that were
// sent. Nothing is answered until the event loop runs, so checks made before `settled()` see the
// request under way.
class Friends : public SocialTest {
  protected:
    // Belongs to the hud, and can be read only after the base `SetUp` has made one.
    FriendsPanel* panel = nullptr;

    void SetUp() override {
        SocialTest::SetUp();
        panel = hud->_friends;
    }

    // The request and the reload after it are over.
    bool settled() {
        // Both are needed: `_busy` covers the request itself and `reloading()` the fetch of the
        // lists that follows it. The result has to be checked, as the wait can run out.
        return settle([this] { return !panel->_busy && !panel->reloading(); });
    }

    // Opens the sheet on these lists; the answers hold for every later reload unless a
    // count is given.
    void open_with(const Json& data, const Json& deals = Json::array(), int times = -1) {
        // The answers are set before the sheet opens because opening it starts the load. With a
        // count of 1 they are used up by that load, and a test can then give others for the next
        // reload.
        peer->on("GET", "/v1/friends", data, 200, times);
        peer->on("GET", "/v1/help/deals", Json{{"deals", deals}}, 200, times);
        hud->open_friends();
        ASSERT_TRUE(settled());
        ASSERT_EQ(panel->_state, "ok");
        frame();
    }

    // Looks in the sheet as it is now. A rebuild can replace buttons and fields, so a test asks
    // again by name after anything that rebuilds.
    template <class T = Control>
    T* named(const QString& name) {
        return panel->find_child_of<T>(name);
    }
    Button* button(const QString& name) { return named<Button>(name); }
    LineEdit* code_field() { return named<LineEdit>("CodeField"); }

    // Sends one key event for each UTF-16 unit to whatever has the focus, so the field must be
    // tapped first. An emoji would arrive in two halves; the test with emoji sets its text
    // directly.
    void type(const QString& text) {
        for (QChar c : text)
            push(InputEvent::key_event(Qt::Key_unknown, true, QString(c)));
        frame();
    }
    void key(int k) {
        push(InputEvent::key_event(k, true));
        frame();
    }
    // Emits the signal itself instead of tapping, so it works wherever the button is scrolled to,
    // and on a disabled button too. Whether a button is enabled has to be checked separately.
    void press(Button* b) {
        ASSERT_TRUE(b);
        emit b->pressed();
        frame();
    }
    // The bodies of all calls to one path in the order they arrived. Comparing the whole list also
    // proves that no extra call was made.
    std::vector<Json> bodies(const std::string& path) {
        std::vector<Json> out;
        for (const auto& c : peer->calls_to(path))
            out.push_back(c.body);
        return out;
    }
};

QString tr(const char* key) {
    return UiText::t(key);
}

}  // namespace

TEST_F(Friends, AnUnreachableServerShowsLoadingThenOfflineWithRetry) {
    // A port that nothing listens on any more: the refusal comes back a little later.
    QTcpServer gone;
    // Listening and closing again gives a port number that was free a moment ago, so the
    // connection is refused instead of reaching some other server.
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const quint16 port = gone.serverPort();
    gone.close();
    net()->base_url = QString("http://127.0.0.1:%1").arg(port);
    hud->open_friends();
    // Checked without waiting: the loading state has to be there as soon as the sheet opens,
    // before the refusal can arrive.
    EXPECT_EQ(panel->_state, "loading");
    EXPECT_TRUE(shows(panel, tr("fr.loading")));
    ASSERT_TRUE(settle([this] { return panel->_state == "offline"; }));
    EXPECT_TRUE(shows(panel, tr("fr.offline")));
    ASSERT_TRUE(button("fr.retry"));

    // The same sheet is pointed at a peer that answers. Only the retry button starts the new load.
    net()->base_url = QString::fromStdString(peer->base_url());
    peer->on("GET", "/v1/friends", lists(Json::array({entry(2, "Mira", 92)})));
    peer->on("GET", "/v1/help/deals", Json{{"deals", Json::array()}});
    tap(button("fr.retry"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel->_state, "ok");
    EXPECT_TRUE(shows(panel, "Mira"));
    EXPECT_TRUE(shows(panel, UiText::t("fr.trust").replace("{0}", "92")));
    EXPECT_TRUE(shows(panel, QString("%1 (1)").arg(tr("fr.friends")).toUpper()));
}

TEST_F(Friends, ARefusedTokenIsReplacedByANewLoginAndTheListStillLoads) {
    // The peer uses up the single refusal first and then falls back to the standing answer. The
    // opening logs in once and the refused token makes it log in again, which gives the two logins
    // below, and the player sees only the finished list.
    peer->on("GET", "/v1/friends", Json{{"err", "unauthorized"}}, 401, 1);
    peer->on("GET", "/v1/friends", lists(Json::array()));
    hud->open_friends();
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel->_state, "ok");
    EXPECT_EQ(peer->logins(), 2);
    EXPECT_TRUE(net()->is_logged_in());
    EXPECT_TRUE(shows(panel, tr("fr.none_friends")));
}

namespace {

// Waits for a request in the background so that several can be under way at once. The reply is
// stored before `done` is set, so a caller that sees the flag can read the reply. Both pointers
// must stay valid until then.
QCoro::Task<void> reply_into(QCoro::Task<NetReply> task, NetReply* out, bool* done) {
    *out = co_await std::move(task);
    *done = true;
}

}  // namespace

// Each login costs the account one of the few tokens the server keeps: screens that need one
// at the same moment, or see one token refused together, share a single login.
TEST_F(Friends, ScreensLoggingInOrRefusedTogetherShareOneLogin) {
    peer->on("GET", "/v1/help/deals", Json{{"deals", Json::array()}});
    struct Phase {
        const char* what;
        QString token;  // what the session holds before the screens ask
        bool refused;
    };
    const Phase phases[] = {{"none logged in yet", QString(), false},
                            {"a token the server forgot", QStringLiteral("forgotten-token"), true}};
    // Counts over both phases, as the peer never starts again from zero: 1 login is expected after
    // the first phase and 2 after the second.
    int logins = 0;
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.what);
        const Json answers[] = {lists(Json::array({entry(2, "Mira")})),
                                Json{{"entries", Json::array()}},
                                Json{{"listings", Json::array()}}};
        const char* paths[] = {"/v1/friends", "/v1/guestbook/7", "/v1/market/7"};
        for (size_t i = 0; i < 3; ++i) {
            // In the second phase each of the three paths refuses once and then answers once. All
            // of these answers are used up within their phase, so none is left over for the next.
            if (p.refused) peer->on("GET", paths[i], Json{{"err", "unauthorized"}}, 401, 1);
            peer->on("GET", paths[i], answers[i], 200, 1);
        }
        // An empty token makes every screen need a login before it can ask. A filled one is sent
        // as it is and is found out only by the refusal.
        net()->token = p.token;
        // All three out before any answer comes.
        hud->open_friends();
        NetReply book, stall;
        bool book_done = false, stall_done = false;
        reply_into(Social::get_api(paths[1]), &book, &book_done);
        reply_into(Social::get_api(paths[2]), &stall, &stall_done);
        // `book` and `stall` live in this round of the loop, so both replies must be in before it
        // ends.
        ASSERT_TRUE(settle([&] { return book_done && stall_done; }));
        ASSERT_TRUE(settled());
        // Three screens with a login each would raise the count by 3 in a phase; one is allowed.
        EXPECT_EQ(peer->logins(), ++logins);
        EXPECT_TRUE(book.ok) << book.err;
        EXPECT_TRUE(stall.ok) << stall.err;
        EXPECT_EQ(panel->_state, "ok");
        EXPECT_EQ(net()->token, QString::fromStdString(peer->options().token));
        // Closed so that the next phase opens the sheet anew and loads again, and waited for so
        // that no request of this phase runs into it.
        hud->close_modal();
        ASSERT_TRUE(settled());
    }
}

TEST_F(Friends, TheCodeFieldUpperCasesInPlaceAndHoldsSixteen) {
    open_with(lists(Json::array()));
    LineEdit* field = code_field();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->max_length, 16);
    EXPECT_EQ(field->placeholder_text, tr("fr.add_placeholder"));
    tap(field);
    // Traced: the field holds KELPF-2QX, two steps left put the caret at 7, right after the 2, and
    // typing 7k there gives KELPF-27KQX with the caret at 9. Changing the text to upper case must
    // not throw the caret to the end.
    type("kelpf-2qx");
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    type("7k");
    EXPECT_EQ(field->text(), "KELPF-27KQX");
    EXPECT_EQ(field->caret_column(), 9) << "the caret stays after what was typed";
    // Eleven characters are in the field, so five of the eight fit. They go in at the caret,
    // before QX, and the rest are dropped.
    type("abcdefgh");
    EXPECT_EQ(field->text().size(), 16) << "a seventeenth character cannot be typed";
    EXPECT_EQ(field->text(), "KELPF-27KABCDEQX");
    // The panel keeps its own copy of the typed code, and sending reads that copy, so the two must
    // agree after every key.
    EXPECT_EQ(panel->_code_text, field->text());
}

TEST_F(Friends, AddingByCodeTrimsSendsAndEmptiesTheField) {
    struct Case {
        const char* typed;
        Json reply;
        const char* toast;  // nullptr: nothing is sent
    };
    const Case cases[] = {
        {"  kelpf-7k2qx ", Json{{"status", "accepted"}}, "fr.now_friends"},
        {"abc", Json{{"status", "pending"}}, "fr.sent"},
        {"abc", Json::object(), "fr.sent"},
        {"   ", Json::object(), nullptr},
    };
    open_with(lists(Json::array()));
    // The number of requests expected so far. The blank row leaves it as it is, the others raise
    // it by one.
    size_t sent = 0;
    for (const Case& c : cases) {
        peer->on("POST", "/v1/friends/request", c.reply, 200, 1);
        tap(code_field());
        type(c.typed);
        key(Qt::Key_Return);
        ASSERT_TRUE(settled()) << c.typed;
        const auto calls = peer->calls_to("/v1/friends/request");
        if (!c.toast) {
            EXPECT_EQ(calls.size(), sent) << "a blank code sends nothing";
            // Both the field and the panel's copy are emptied by hand, since nothing was sent that
            // would have done it.
            code_field()->set_text({});
            panel->_code_text.clear();
            continue;
        }
        ASSERT_EQ(calls.size(), ++sent) << c.typed;
        // The first row is typed with spaces and in lower case, and has to arrive as KELPF-7K2QX.
        EXPECT_EQ(calls.back().body,
                  (Json{{"code", QString(c.typed).trimmed().toUpper().toStdString()}}));
        EXPECT_TRUE(toasts().contains(tr(c.toast))) << c.typed << toasts().join("|");
        EXPECT_EQ(code_field()->text(), "") << "a sent code leaves the field";
        // Gives the toast time to go. The second and third rows expect the same text, and an old
        // toast must not count for the new row.
        run(3);
    }
}

TEST_F(Friends, AFailedRequestShowsItsOwnErrorTextOrTheGeneralOne) {
    struct Case {
        Json reply;
        int status;
        const char* key;
    };
    const Case cases[] = {
        {Json{{"err", "not_found"}}, 404, "fr.err.not_found"},
        {Json{{"err", "self"}}, 400, "fr.err.self"},
        {Json{{"err", "no_such_code_text"}}, 400, "fr.err.unknown"},
        {Json(), 502, "fr.err.unknown"},  // "http_502"
    };
    open_with(lists(Json::array()));
    for (const Case& c : cases) {
        // Each failure is given once, so every row meets its own. A code without a text of its own
        // and an answer without any `err` both end in the general text.
        peer->on("POST", "/v1/friends/request", c.reply, c.status, 1);
        tap(code_field());
        type("KELPF");
        press(button("fr.add"));
        ASSERT_TRUE(settled());
        EXPECT_TRUE(toasts().contains(tr(c.key))) << c.key << ": " << toasts().join("|");
        EXPECT_EQ(code_field()->text(), "KELPF") << "a refused code stays to be mended";
        code_field()->set_text({});
        panel->_code_text.clear();
        run(3);
    }
    // Being offline can't be scripted as an answer of the peer, so its text is asked for directly.
    EXPECT_EQ(FriendsPanel::err_text("offline"), tr("fr.err.offline"));
}

TEST_F(Friends, RenamingTrimsAndABlankNameSendsNothing) {
    open_with(lists(Json::array()));
    peer->on("PATCH", "/v1/me", Json{{"account", Json::object()}});
    press(button("EditName"));
    LineEdit* field = named<LineEdit>("NameField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Peer");
    EXPECT_EQ(field->max_length, 24);
    // Setting the text from code is followed by emitting `text_changed`, which is how the panel
    // learns of the new text.
    field->set_text("   ");
    emit field->text_changed(field->text());
    press(button("fr.save"));
    // Checked without waiting: a blank name starts no request at all, and the rename view stays
    // open for another try.
    EXPECT_FALSE(panel->_busy);
    EXPECT_TRUE(peer->calls_to("/v1/me").empty());
    EXPECT_EQ(panel->_view, "rename");

    field->set_text("  Aino of the Reef  ");
    emit field->text_changed(field->text());
    tap(field);
    // The Enter key has to save just as the button does. The field needs the focus for it, hence
    // the tap before.
    key(Qt::Key_Enter);
    ASSERT_TRUE(settled());
    EXPECT_EQ(bodies("/v1/me"), (std::vector<Json>{Json{{"name", "Aino of the Reef"}}}));
    EXPECT_EQ(panel->_view, "main");
    // The peer's answer carries an empty account, so the new name shown here can only be the one
    // that was sent, without its spaces.
    EXPECT_EQ(net()->account["name"], "Aino of the Reef");
    EXPECT_TRUE(shows(panel, "Aino of the Reef"));
    EXPECT_TRUE(toasts().contains(tr("fr.renamed")));
}

TEST_F(Friends, ANameOfEmojiIsCountedAsTheServerCountsIt) {
    open_with(lists(Json::array()));
    peer->on("PATCH", "/v1/me", Json{{"account", Json::object()}});
    press(button("EditName"));
    LineEdit* field = named<LineEdit>("NameField");
    ASSERT_TRUE(field);
    // Fourteen code points in twenty-seven UTF-16 units: once cut inside the last emoji.
    const QString name = "A" + QString::fromUtf8("\U0001F334").repeated(13);
    // The name is over the limit of 24 in UTF-16 units, 1 + 13 × 2 = 27, but under it in code
    // points, 1 + 13 = 14. Cut at 24 units it would end in half of the twelfth emoji, so it has to
    // stay whole.
    field->set_text(name);
    emit field->text_changed(field->text());
    EXPECT_EQ(field->text(), name);
    press(button("fr.save"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(bodies("/v1/me"), (std::vector<Json>{Json{{"name", name.toStdString()}}}));
}

TEST_F(Friends, OnlyTheLaterOfTwoReloadsCounts) {
    // The answers are good for one load only, the opening's, so that the reloads below meet the
    // ones set next.
    open_with(lists(Json::array()), Json::array(), 1);
    // The first reload's answer is held back past the second's.
    peer->on("GET", "/v1/friends", lists(Json::array({entry(2, "Old")})), 200, 1, 400);
    peer->on("GET", "/v1/friends", lists(Json::array({entry(3, "New")})));
    peer->on("GET", "/v1/help/deals", Json{{"deals", Json::array()}});
    panel->reload();
    // The second request must reach the peer after the first, to get the quicker answer.
    ASSERT_TRUE(settle([this] { return peer->calls_to("/v1/friends").size() == 2; }));
    panel->reload();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shows(panel, "New"));
    EXPECT_FALSE(shows(panel, "Old")) << "the superseded answer arrived and was dropped";
    // The data is checked as well as the screen, as a late answer could overwrite it without a
    // rebuild that shows it.
    EXPECT_EQ(panel->_data["friends"], Json::array({entry(3, "New")}));
}

TEST_F(Friends, TypingNeverRebuilds) {
    open_with(lists(Json::array({entry(2, "Mira")})));
    LineEdit* field = code_field();
    tap(field);
    // Traced: ab gives AB, the left key puts the caret at 1, and the c typed after the refreshes
    // makes ACB with the caret at 2.
    type("ab");
    key(Qt::Key_Left);
    const int builds = panel->rebuild_count();
    // Neither a change of the island nor a refresh may rebuild the sheet here. A rebuild would put
    // a new field in place of the one being typed in, which would lose its focus and caret.
    changed();
    panel->refresh();
    type("c");
    EXPECT_EQ(panel->rebuild_count(), builds);
    EXPECT_EQ(code_field(), field);
    EXPECT_EQ(field->text(), "ACB");
    EXPECT_EQ(field->caret_column(), 2);
}

TEST_F(Friends, WhileBusyRequestButtonsAreOffButBackReportAndCancelWork) {
    open_with(lists(Json::array({entry(2, "Mira")}), Json::array({entry(6, "Tavita")})),
              Json::array({deal(1, "active", 2, ME, 2)}));
    // The answer is held back by 600 so that the sheet stays busy while all the buttons are looked
    // at.
    peer->on("POST", "/v1/friends/accept", Json::object(), 200, 1, 600);
    press(button("fr.accept"));
    ASSERT_TRUE(panel->_busy);
    for (const char* name : {"fr.add", "Refresh", "fr.accept", "fr.decline", "fr.visit",
                             "fr.invite", "fr.help_btn", "fr.menu", "deal.go", "deal.end"}) {
        // The lists and the deal above are chosen so that every one of these buttons exists: an
        // active deal in which the player helps brings both `deal.go` and `deal.end`.
        ASSERT_TRUE(button(name)) << name;
        EXPECT_TRUE(button(name)->is_disabled()) << name;
    }
    EXPECT_FALSE(button("EditName")->is_disabled());
    // Opening the rename view and leaving it again sends nothing, so both work during a request;
    // only saving is off.
    press(button("EditName"));
    EXPECT_TRUE(button("fr.save")->is_disabled());
    EXPECT_FALSE(button("fr.cancel")->is_disabled());
    press(button("fr.cancel"));
    EXPECT_EQ(panel->_view, "main");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(toasts().contains(tr("fr.accepted")));

    // From a friend's menu: blocking is under way, reporting and going back still work.
    press(button("fr.menu"));
    peer->on("POST", "/v1/block", Json::object(), 200, 1, 600);
    press(button("fr.block"));
    ASSERT_TRUE(panel->_busy);
    EXPECT_TRUE(button("fr.remove")->is_disabled());
    EXPECT_FALSE(button("fr.report")->is_disabled());
    press(button("fr.report"));
    EXPECT_EQ(panel->_view, "report");
    // The report view can be opened while the block is under way, but a reason would send a
    // request, so each of them is off.
    for (const QString& r : FriendsPanel::REASONS)
        EXPECT_TRUE(button("fr.report_" + r)->is_disabled()) << r;
    EXPECT_FALSE(button("fr.back")->is_disabled());
    press(button("fr.back"));
    EXPECT_EQ(panel->_view, "menu");
    // The sheet stands in the friend's menu when the block's answer arrives, and that friend is no
    // longer one to show a menu for.
    ASSERT_TRUE(settled());
    EXPECT_EQ(panel->_view, "main") << "a block returns to the main view";
    EXPECT_EQ(bodies("/v1/block"), (std::vector<Json>{Json{{"id", 2}}}));
}

TEST_F(Friends, ASecondActionWhileBusySendsNothing) {
    open_with(lists(Json::array(), Json::array({entry(6, "Tavita")})));
    peer->on("POST", "/v1/friends/accept", Json::object(), 200, 1, 400);
    // Both buttons are fetched before the first press, because the press may rebuild the sheet.
    Button* accept = button("fr.accept");
    Button* decline = button("fr.decline");
    // A second press in the same frame reaches a button of the build before the busy one.
    emit accept->pressed();
    // Emitting the signal passes by the disabled state, so it is the busy flag, tested inside the
    // action, that has to stop this one. Declining would have called the path checked below.
    emit decline->pressed();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(peer->calls_to("/v1/friends/remove").empty());
    EXPECT_EQ(peer->calls_to("/v1/friends/accept").size(), 1u);
}

TEST_F(Friends, ReportingSendsTheReasonAndGoesBack) {
    open_with(lists(Json::array({entry(2, "Mira")})));
    peer->on("POST", "/v1/report", Json::object());
    press(button("fr.menu"));
    EXPECT_TRUE(shows(panel, "Mira"));
    press(button("fr.report"));
    EXPECT_TRUE(shows(panel, tr("fr.report") + ": Mira"));
    // The part of the button's name after `fr.report_` is the reason that is sent. After a report
    // the sheet goes to the main view, not back to the menu it came from.
    press(button("fr.report_cheat"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(
        bodies("/v1/report"),
        (std::vector<Json>{Json{{"target", 2}, {"reason", "cheat"}, {"context", "friends"}}}));
    EXPECT_EQ(panel->_view, "main");
    EXPECT_TRUE(toasts().contains(tr("fr.reported")));
}

TEST_F(Friends, FriendRowsAskForVisitsAndInvitations) {
    open_with(lists(Json::array({entry(2, "Mira")})));
    // The sheet only asks for a visit or an invitation and leaves the rest to whoever listens, so
    // the test watches the signals and no requests.
    QSignalSpy visits(panel, &FriendsPanel::visit_requested);
    QSignalSpy invites(panel, &FriendsPanel::invite_requested);
    press(button("fr.visit"));
    press(button("fr.invite"));
    ASSERT_EQ(visits.size(), 1);
    EXPECT_EQ(visits[0][0].toLongLong(), 2);
    EXPECT_EQ(visits[0][1].toString(), "Mira");
    ASSERT_EQ(invites.size(), 1);
    EXPECT_EQ(invites[0][0].toLongLong(), 2);
}

TEST_F(Friends, TheCodeButtonCopiesTheFriendCode) {
    open_with(lists(Json::array()));
    ASSERT_TRUE(button("CopyCode"));
    EXPECT_EQ(button("CopyCode")->text(), "PEER0000");
    press(button("CopyCode"));
    // The copy is compared only where a clipboard exists; the toast is expected either way.
    if (QClipboard* cb = QGuiApplication::clipboard()) {
        EXPECT_EQ(cb->text(), "PEER0000");
    }
    EXPECT_TRUE(toasts().contains(tr("fr.copied")));
}

TEST_F(Friends, EachDealRowShowsItsStateAndButtons) {
    auto fmt = [](const char* key, QStringList args) {
        return Locale::format(UiText::t(key), args);
    };
    struct Case {
        const char* what;
        Json deal;
        QString text;
        QStringList buttons;
    };
    // The answers open to the side that didn't make the latest offer. They are the same for host
    // and helper; only the sentence differs.
    const QStringList respond{"deal.accept", "deal.counter", "deal.decline"};
    const Case cases[] = {
        {"my own offer waits",
         deal(1, "pending", 2, ME, ME, 25),
         fmt("deal.waiting", {"Mira", "25"}),
         {"deal.end"}},
        {"an offer to help me", deal(1, "pending", ME, 2, 2, 75),
         fmt("deal.counter_in", {"Mira", "75"}), respond},
        {"an invitation to help", deal(1, "pending", 2, ME, 2),
         fmt("deal.incoming", {"Mira", "50"}), respond},
        {"active, I host",
         deal(1, "active", ME, 2, 2),
         fmt("deal.active_host", {"Mira", "50"}),
         {"deal.end"}},
        {"active, I help, worked thrice",
         deal(1, "active", 2, ME, ME, 50, 3),
         fmt("deal.active_helper", {"Mira", "50"}) + " · " + fmt("deal.worked_n", {"3"}),
         {"deal.go", "deal.end"}},
        {"another state",
         deal(1, "ended", 2, ME, 2),
         fmt("deal.waiting", {"Mira", "50"}),
         {"deal.end"}},
        {"nothing known", Json::object(), fmt("deal.waiting", {"?", "0"}), {"deal.end"}},
    };
    for (const Case& c : cases) {
        // `deal_look` works from the deal and the player's account id alone, so no sheet is
        // opened. Pending and proposed by the other side gives the three answers, active gives the
        // running texts, and everything else falls back to waiting with `deal.end`. An empty deal
        // reads as ? for the name and 0 for the share.
        const FriendsPanel::DealLook look = FriendsPanel::deal_look(c.deal, ME);
        EXPECT_EQ(look.text, c.text) << c.what;
        EXPECT_EQ(look.buttons, c.buttons) << c.what;
    }
}

TEST_F(Friends, DealViewsStartAtTheirShareAndSendIt) {
    open_with(lists(Json::array({entry(2, "Mira")})),
              Json::array({deal(9, "pending", ME, 2, 2, 75)}));
    peer->on("POST", "/v1/help/respond", Json::object());
    peer->on("POST", "/v1/help/invite", Json{{"err", "deal_exists"}}, 400);

    press(button("deal.counter"));
    EXPECT_EQ(panel->_view, "counter");
    // A counter-offer starts from the 75 that was proposed, not from the usual half.
    EXPECT_EQ(panel->_share, 75);
    std::vector<Button*> options;
    for (Button* b : all_of<Button>(panel))
        if (b->name().startsWith("Tab_")) options.push_back(b);
    ASSERT_EQ(options.size(), 5u);
    EXPECT_EQ(options[0]->text(), "0%");
    EXPECT_TRUE(button("Tab_75")->is_pressed());
    // Picking a share changes only the view and its info text. Nothing is sent until the send
    // button is pressed.
    press(button("Tab_25"));
    EXPECT_EQ(panel->_share, 25);
    EXPECT_TRUE(shows(panel, Locale::format(tr("deal.share_info"), {"25"})));
    press(button("deal.send_counter"));
    ASSERT_TRUE(settled());
    // A counter-offer uses the same call as an acceptance: `accept` is true and the share that
    // comes with it differs from the one proposed.
    EXPECT_EQ(bodies("/v1/help/respond"),
              (std::vector<Json>{Json{{"deal", 9}, {"accept", true}, {"share", 25}}}));
    EXPECT_EQ(panel->_view, "main");

    // A new invitation starts at half, whatever was picked before; a refusal stays in the view.
    press(button("fr.help_btn"));
    EXPECT_EQ(panel->_view, "deal");
    EXPECT_TRUE(button("Tab_50")->is_pressed());
    press(button("deal.invite_btn"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(bodies("/v1/help/invite"), (std::vector<Json>{Json{{"friend", 2}, {"share", 50}}}));
    EXPECT_EQ(panel->_view, "deal");
    EXPECT_TRUE(toasts().contains(tr("fr.err.deal_exists")));
}

TEST_F(Friends, DealRowsActAndGoToTheHost) {
    // The deal is answered just once, so the reload after ending it meets the failing answer given
    // further down, while the friends list keeps loading.
    open_with(lists(Json::array()), Json::array({deal(4, "active", 2, ME, 2)}), 1);
    peer->on("GET", "/v1/friends", lists(Json::array()));
    QSignalSpy visits(panel, &FriendsPanel::visit_requested);
    press(button("deal.go"));
    // Going to work is a visit to the host, whose id and name come from the deal. The friends list
    // is empty here, so the row can't depend on it.
    ASSERT_EQ(visits.size(), 1);
    EXPECT_EQ(visits[0][0].toLongLong(), 2);
    EXPECT_EQ(visits[0][1].toString(), "Mira");

    // The deals call fails after the end: the last known deals stay.
    peer->on("POST", "/v1/help/end", Json::object());
    peer->on("GET", "/v1/help/deals", Json{{"err", "server"}}, 500);
    press(button("deal.end"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(bodies("/v1/help/end"), (std::vector<Json>{Json{{"deal", 4}}}));
    EXPECT_TRUE(toasts().contains(tr("deal.ended")));
    // Even the deal just ended stays in the list, because no newer list arrived to replace it.
    EXPECT_EQ(panel->_deals.size(), 1u);
}

namespace {

class FriendsHarness : public SocialTest {
  protected:
    // The demo scene brings its own hud, so the fixture must not make one as well.
    bool with_hud() const override { return false; }
};

}  // namespace

TEST_F(FriendsHarness, TheSampleStandsInForTheLoadTheOpeningStarted) {
    // Already logged in, so the opening's load is sent at once; its answer comes after the
    // sample and is dropped.
    net()->token = QString::fromStdString(peer->options().token);
    // The delay of 300 makes this empty list arrive after the sample is in place, which is the
    // order the test is about.
    peer->on("GET", "/v1/friends", lists(Json::array()), 200, -1, 300);
    peer->on("GET", "/v1/help/deals", Json{{"deals", Json::array()}});
    auto* demo = new HudDemo({"--no-save", "--no-world", "--open=friends_demo"});
    scene->add_child(demo);
    ASSERT_TRUE(settle([&] { return demo->opened(); }));
    FriendsPanel* panel = demo->hud()->_friends;
    // Waits until the late answer has come in. Without this the checks below would pass before it
    // had any chance to replace the sample.
    ASSERT_TRUE(settle([&] { return !panel->reloading(); }));
    EXPECT_EQ(panel->_state, "ok");
    EXPECT_EQ(panel->_data, HudDemo::friends_sample());
    EXPECT_EQ(peer->calls_to("/v1/friends").size(), 1u) << "its answer came and was dropped";
    const QStringList shown = texts(panel);
    // The sample replaces the account too, so the name and code on the sheet aren't those of the
    // peer's login.
    EXPECT_EQ(net()->account, HudDemo::friends_account());
    for (const char* name : {"Aino", "KELPF-7K2QX", "Mira", "Onni", "Leilani", "Kai", "Tavita"})
        EXPECT_TRUE(shown.contains(name)) << name;
}

namespace {

// The sheet against the development server itself.
class FriendsLive : public HomeTest {
  protected:
    // A server of its own for each test, so accounts and requests of one test aren't there in the
    // next.
    devtest::DevServer server;
    FriendsPanel* panel = nullptr;

    void SetUp() override {
        HomeTest::SetUp();
        ASSERT_TRUE(server.ok());
        Net* net = tree().service_as<Net>("Net");
        // The address and the device id are set before the sheet opens, as opening it is what logs
        // in.
        net->base_url = QString::fromStdString(server.base_url());
        net->set_device_id("friends-live-device-0001");
        panel = hud->_friends;
        // Kept as told: a toast on screen can time out while the reload after it waits.
        QObject::connect(panel, &FriendsPanel::toast, panel,
                         [this](const QString& t) { told << t; });
    }
    // Every toast text since `SetUp`, in order and never cleared, so `contains` tells that a text
    // was shown at some time.
    QStringList told;
    bool settled() {
        QElapsedTimer wall;
        wall.start();
        // Limited by real time, as the answers come from a real server however fast the frames
        // run. After ten seconds it gives up, and the return value tells whether the work was
        // done.
        while ((panel->_busy || panel->reloading()) && wall.elapsed() < 10000)
            frame();
        return !panel->_busy && !panel->reloading();
    }
    Button* button(const QString& name) { return panel->find_child_of<Button>(name); }
};

}  // namespace

TEST_F(FriendsLive, RequestsByCodeAndAnsweredRequestsReachTheServer) {
    // Mira logs in from a second device straight at the server, which creates an account whose
    // friend code the sheet can use.
    const devtest::Login other = server.login("friends-live-device-0002", "Mira");
    ASSERT_TRUE(other.ok);
    hud->open_friends();
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel->_state, "ok");
    // The player's own id is known only after the sheet has logged in, and the third player's
    // request below needs it.
    const int64_t me = home::int_of(tree().service_as<Net>("Net")->account, "id");
    ASSERT_GT(me, 0);

    // Typed in lower case, sent upper case: the request waits for Mira.
    const QString code = QString::fromStdString(home::str(other.account, "friend_code"));
    panel->_code_text = "  " + code.toLower() + " ";
    // The signal carries an empty text, so the code that is sent must come from the panel's copy,
    // trimmed and in upper case.
    emit panel->find_child_of<LineEdit>("CodeField")->text_submitted({});
    ASSERT_TRUE(settled());
    EXPECT_TRUE(told.contains(UiText::t("fr.sent"))) << told.join("|");
    EXPECT_EQ(panel->_data["outgoing"].size(), 1u);
    ASSERT_TRUE(button("fr.cancel_req"));

    // One's own code is refused with its own text.
    panel->_code_text =
        QString::fromStdString(home::str(tree().service_as<Net>("Net")->account, "friend_code"));
    emit panel->find_child_of<LineEdit>("CodeField")->text_submitted({});
    ASSERT_TRUE(settled());
    EXPECT_TRUE(told.contains(UiText::t("fr.err.self"))) << told.join("|");

    // A third player's request, accepted here.
    const devtest::Login third = server.login("friends-live-device-0003", "Onni");
    // Made directly on the server. The open sheet knows nothing of it until the refresh loads the
    // lists again.
    ASSERT_TRUE(server.request_friend(third.account_id, me));
    emit button("Refresh")->pressed();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(button("fr.accept"));
    emit button("fr.accept")->pressed();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(panel->_data["incoming"].empty());
    // Accepting moves Onni from the incoming list to the friends. Mira hasn't answered her
    // request, so there is just one friend.
    ASSERT_EQ(panel->_data["friends"].size(), 1u);
    EXPECT_EQ(panel->_data["friends"][0]["name"], "Onni");
}
