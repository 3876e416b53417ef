// The portal bridge on a fake page: start-up, advertisements, the break policy, pause and
// mute reasons and gameplay reports, on a clock the test drives.

#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>

#include "platform_fixture.hpp"
#include "services/api_path.hpp"

using namespace tavu;
using tavu::test::keep;
using tavu::test::lines_with_prefix;
using tavu::test::LogCapture;

namespace {

// Adds player input to the fixture, and a view of the page calls that report play.
class PlatformUnit : public tavu::test::PlatformTest {
  protected:
    // The event is sent, not posted: it is handled before this returns, so a test can check its
    // effect on the next line.
    void press_a_key() {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->root(), &key);
    }
    // The shared prefix catches both gameplayStart and gameplayStop, which keeps their order
    // relative to each other visible in one list.
    std::vector<QString> gameplay_calls() const { return page->calls_of("gameplay"); }
};

TEST(PlatformRules, ExactValues) {
    // Each id is the first two letters of the host, a dash and 40 hex digits. The digits are
    // written out in full so that a change in how they are derived cannot pass unnoticed.
    EXPECT_EQ(Platform::device_id_for("poki", "player-1"),
              "po-151e56acf6e975470b5a370a1ebbc6f79c48d2a6");
    // The player id is hashed as given, blanks included; only a blank one derives nothing.
    EXPECT_EQ(Platform::device_id_for("yandex", "  abc "),
              "ya-544f526e74745c39bb6b12cca449f11287dda838");
    // Letters outside ASCII pin the text encoding used before hashing as well.
    EXPECT_EQ(Platform::device_id_for("web", "Ölü"), "we-6cfdf1f3f74beeee1fc4eeb42dc867e3ec6e7667");
    EXPECT_EQ(Platform::device_id_for("yandex", ""), "");
    EXPECT_EQ(Platform::device_id_for("yandex", " \t "), "");

    // Case, surrounding blanks and the choice of dash or underscore make no difference, and a
    // region does not have to match: pt-PT still gives pt_BR. Some languages fall back to a
    // related one, as kk and uk do to ru. An empty result means that the game has no language to
    // offer for the code.
    const std::vector<std::pair<QString, QString>> languages = {
        {"pt-BR", "pt_BR"}, {"pt_BR", "pt_BR"}, {"PT-br", "pt_BR"}, {"pt", "pt_BR"},
        {"pt-PT", "pt_BR"}, {"zh-TW", "zh"},    {"kk", "ru"},       {"uk", "ru"},
        {" EN-us ", "en"},  {"fr", ""},         {"de", ""},         {"", ""},
    };
    for (const auto& [code, game] : languages)
        EXPECT_EQ(Platform::map_language(code), game) << code.toStdString();

    struct Host {
        bool web, tag_poki, tag_yandex, has_poki, has_yandex;
        const char* host;
    };
    // Outside a web page the globals count for nothing, so the first row is "none" although both
    // are set. A build tag wins over the globals: the third row is "yandex" with only the Poki
    // global present. Without a tag Poki is preferred when both globals exist, and a page with
    // neither is plain "web".
    for (const Host& h : std::vector<Host>{{false, false, false, true, true, "none"},
                                           {false, true, false, false, false, "poki"},
                                           {true, false, true, true, false, "yandex"},
                                           {true, false, false, true, true, "poki"},
                                           {true, false, false, false, true, "yandex"},
                                           {true, false, false, false, false, "web"}}) {
        EXPECT_EQ(Platform::detect_host(h.web, h.tag_poki, h.tag_yandex, h.has_poki, h.has_yandex),
                  h.host);
    }

    // The limit of 180,000 ms is inclusive and applies twice: to the time since the start and to
    // the time since the last break, where -1 stands for none yet. At 500,000 a last break at
    // 320,001 is 179,999 ms ago and refuses, one at 320,000 is exactly far enough.
    EXPECT_FALSE(Platform::break_allowed(179'999, 0, -1));
    EXPECT_TRUE(Platform::break_allowed(180'000, 0, -1));
    EXPECT_FALSE(Platform::break_allowed(500'000, 0, 500'000 - 179'999));
    EXPECT_TRUE(Platform::break_allowed(500'000, 0, 500'000 - 180'000));
}

TEST(PlatformRules, QueriesAreBuiltNotPasted) {
    EXPECT_EQ(api_path("/v1/leaderboard", {{"scope", "week"}, {"size", "solo"}}),
              "/v1/leaderboard?scope=week&size=solo");
    // Left as they are, & and = in a value would start another parameter and # would cut the query
    // off. The plus sign is escaped too, since servers commonly read a bare one as a blank, and ü
    // becomes its two UTF-8 bytes.
    EXPECT_EQ(api_path("/v1/leaderboard", {{"scope", "all&size=party#x"}, {"size", "a b+ü"}}),
              "/v1/leaderboard?scope=all%26size%3Dparty%23x&size=a%20b%2B%C3%BC");
    EXPECT_EQ(api_path("/v1/ads/status", {}), "/v1/ads/status");
}

TEST(PlatformRules, TheEmbeddedScriptIsThePagesScript) {
    QFile js(TAVU_SOURCE_DIR "/web/tavu_platform.js");
    ASSERT_TRUE(js.open(QIODevice::ReadOnly));
    // The file is opened without text translation and compared byte for byte, so an edit to the
    // script must reach the embedded copy down to the line endings.
    EXPECT_EQ(Platform::glue().toUtf8(), js.readAll());
}

// No answer to "init" is set up, which leaves the bridge waiting after its start, so the state
// before and after the answer can be checked apart.
TEST_F(PlatformUnit, StartUpCallsThePageInOrderAndHandsOverItsLanguage) {
    page->globals = {"YaGames"};
    start({"--no-save", "--no-update-check"});
    Platform* p = platform();
    EXPECT_EQ(p->host, "yandex");
    // The listener has to be set before "init" is called: a page may answer inside that very call,
    // and the fake page drops an event that finds no listener.
    EXPECT_EQ(page->calls,
              (std::vector<QString>{"eval", "object TavuPlatform", "setListener", "init(yandex)"}));
    EXPECT_EQ(page->evaluated, Platform::glue());
    EXPECT_FALSE(p->is_initialized);

    QSignalSpy ready(p, &Platform::initialized);
    page->deliver("init", Json{{"ok", true}, {"host", "yandex"}, {"lang", " RU-ru"}});
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(p->is_initialized);
    EXPECT_TRUE(p->sdk_ok);
    EXPECT_EQ(p->language(), "ru");
    EXPECT_EQ(Locale::current(), "ru");

    // Only the first "init" counts, and nothing is left to time out.
    page->deliver("init", Json{{"ok", false}, {"lang", "ja"}});
    LogCapture log;
    // Seven seconds go past the 6 s limit, so a timer left running after the answer would show up
    // in the log.
    run_for(7.0);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(p->sdk_ok);
    EXPECT_EQ(Locale::current(), "ru");
    EXPECT_FALSE(log.has("timed out"));
}

TEST_F(PlatformUnit, WithoutAnSdkTheBridgeFinishesAtOnceOrAfterItsTimeout) {
    struct Case {
        const char* what;
        bool web, object;
        QString host;
        std::vector<QString> calls;
    };
    // The desktop case has a page object on offer, and the empty call list proves that the bridge
    // does not even look for it. Without the object the script is still evaluated, but neither a
    // listener nor "init" may follow.
    const std::vector<Case> cases = {
        {"desktop", false, true, "none", {}},
        {"no page object", true, false, "web", {"eval", "object TavuPlatform"}},
    };
    for (const Case& c : cases) {
        page->web = c.web;
        page->object_present = c.object;
        // One fake page serves all the cases, so the calls of the previous start have to go first.
        page->calls.clear();
        start({"--no-save", "--no-update-check"});
        EXPECT_EQ(platform()->host, c.host) << c.what;
        EXPECT_TRUE(platform()->is_initialized) << c.what;
        EXPECT_FALSE(platform()->sdk_ok) << c.what;
        EXPECT_FALSE(platform()->can_show_ads()) << c.what;
        EXPECT_EQ(page->calls, c.calls) << c.what;
    }

    // A page object whose "init" never comes: 6 s, then a late "init" changes nothing.
    page->web = true;
    page->object_present = true;
    page->globals = {"PokiSDK"};
    LogCapture log;
    start({"--no-save", "--no-update-check"});
    // This is 23 frames of 0.25 s; the single frame after it reaches exactly 6 s. Quarters add up
    // without rounding error, so the edge is sharp.
    run_for(5.75);
    EXPECT_FALSE(platform()->is_initialized);
    frame(0.25);
    EXPECT_TRUE(platform()->is_initialized);
    EXPECT_EQ(lines_with_prefix(log, "Platform: SDK init timed out").size(), 1);
    page->deliver("init", Json{{"ok", true}, {"host", "poki"}, {"lang", "tr"}});
    EXPECT_FALSE(platform()->sdk_ok);
    EXPECT_EQ(platform()->language(), "");
}

TEST_F(PlatformUnit, AdvertisementsRunOneAtATimeAndTheFirstEndDecides) {
    start_on_portal();
    Platform* p = platform();
    QSignalSpy state(p, &Platform::ad_state_changed);

    std::optional<bool> first;
    // The task runs at once up to its first wait, so the page has its call by the next line. Its
    // result lands in the variable later, which therefore has to outlive the advertisement.
    keep(p->show_interstitial(), &first);
    EXPECT_EQ(page->calls_of("interstitial"), std::vector<QString>{"interstitial(1)"});
    EXPECT_TRUE(p->ad_playing);
    EXPECT_TRUE(tree->is_paused());
    EXPECT_TRUE(AudioBus::master_muted());
    std::optional<bool> blocked;
    keep(p->show_rewarded("energy"), &blocked);
    // A refusal is answered without a frame passing. It also uses up no id: the next advertisement
    // to start below is number 2.
    EXPECT_EQ(blocked, false) << "one advertisement at a time";
    EXPECT_TRUE(page->calls_of("rewarded").empty());
    page->deliver("ad_done", Json{{"id", 2}, {"ok", true}});
    EXPECT_FALSE(first.has_value()) << "another id's end is not this one's";
    page->deliver("ad_done", Json{{"id", 1}, {"ok", true}});
    EXPECT_EQ(first, true);
    EXPECT_FALSE(tree->is_paused());
    EXPECT_FALSE(AudioBus::master_muted());

    // One that never reports back fails after 120 s; its late end changes nothing.
    std::optional<bool> silent;
    keep(p->show_rewarded("energy"), &silent);
    EXPECT_EQ(page->calls_of("rewarded"), std::vector<QString>{"rewarded(2,energy)"});
    // 479 frames of 0.25 s stop one frame short of the limit, and the frame below completes the
    // 120 s.
    run_for(119.75);
    EXPECT_FALSE(silent.has_value());
    EXPECT_TRUE(tree->is_paused()) << "the timer runs while the tree is paused";
    frame(0.25);
    EXPECT_EQ(silent, false);
    EXPECT_FALSE(tree->is_paused());
    // Taken after the advertisement has failed, so that any signal caused by its late end would
    // raise the count.
    const int changes = static_cast<int>(state.count());
    page->deliver("ad_done", Json{{"id", 2}, {"ok", true}});
    EXPECT_EQ(state.count(), changes);
    EXPECT_FALSE(p->ad_playing);

    // An end without "ok", or whose text is no JSON object, is no success.
    for (const QString& text : {QString(R"({"id": 3})"), QString("[3, true]")}) {
        std::optional<bool> shown;
        keep(p->show_interstitial(), &shown);
        page->deliver("ad_done", text);
        // The array carries no "id" field to match, so an object naming id 4 follows to make sure
        // that this advertisement is over before the loop ends. The ids continue from the two
        // advertisements above.
        if (text.startsWith('[')) page->deliver("ad_done", QString(R"({"id": 4})"));
        EXPECT_EQ(shown, false) << text.toStdString();
    }
    // Two advertisements ran in the loop, and each changes the state twice, once at its start and
    // once at its end.
    EXPECT_EQ(state.count(), changes + 4);
}

TEST_F(PlatformUnit, FakeAdvertisementsSucceedAfterAMomentInADeveloperBuild) {
    // There is no page here, so the flag alone makes advertisements available.
    page->web = false;
    start({"--no-save", "--no-update-check", "--fake-ads"});
    ASSERT_TRUE(platform()->fake_ads);
    ASSERT_TRUE(platform()->can_show_ads());
    std::optional<bool> earned;
    keep(platform()->show_rewarded("ticket"), &earned);
    // One frame of half a second is too short for the made-up advertisement, the second completes
    // it. Code that awaits the result therefore has to cope with a real wait here too.
    frame(0.5);
    EXPECT_FALSE(earned.has_value());
    frame(0.5);
    EXPECT_EQ(earned, true);
}

TEST_F(PlatformUnit, ANaturalBreakComesOnlyWhenPendingAndAllowed) {
    start_on_portal();
    Platform* p = platform();
    // Too early in the run: no advertisement.
    set_clock_ms(179'999);
    std::optional<bool> early;
    keep(p->natural_break("selftest"), &early);
    // The refusal arrives without a frame, so a caller is not held up when no break is due.
    EXPECT_EQ(early, false);

    // An expedition's end leaves a break for the home screen.
    set_clock_ms(180'000);
    // The clock stands exactly on the limit, where a break is first allowed. The expedition's end
    // only notes the break; the advertisement is not asked for until the home screen shows.
    emit exp()->started();
    emit exp()->ended(Json::object());
    p->home_shown();
    ASSERT_EQ(page->calls_of("interstitial"), std::vector<QString>{"interstitial(1)"});
    page->deliver("ad_done", Json{{"id", 1}, {"ok", true}});
    EXPECT_FALSE(p->ad_playing);
    // The event is queued once the advertisement has ended, because it has to say whether it was
    // shown.
    const Json& last = net()->telemetry_queue().back();
    EXPECT_EQ(last, Json({{"name", "ad_break"},
                          {"props", {{"reason", "expedition_end"}, {"shown", true}}}}));

    // Nothing pending: the home screen shows without a break.
    set_clock_ms(900'000);
    // The last break was 720 s ago, so the time limits would allow another. Only the lack of a
    // pending break can explain that none comes.
    p->home_shown();
    EXPECT_EQ(page->calls_of("interstitial").size(), 1u);
}

TEST_F(PlatformUnit, PauseAndMuteReasonsAreSetsThatRestoreTheStateBefore) {
    start_on_portal();
    Platform* p = platform();
    p->add_pause_reason("portal");
    p->add_pause_reason("portal");
    p->add_mute_reason("focus");
    p->add_mute_reason("focus");
    // Each reason was added twice and is removed once. With counters in place of sets the game
    // would stay paused and muted here.
    p->remove_pause_reason("portal");
    p->remove_mute_reason("focus");
    EXPECT_FALSE(tree->is_paused());
    EXPECT_FALSE(AudioBus::master_muted());

    // The portal pauses while an advertisement plays: the game stays paused after it.
    std::optional<bool> shown;
    // Two reasons overlap from here on. The end of the advertisement takes away only its own, and
    // the portal's keeps both the pause and the mute until "resume".
    keep(p->show_interstitial(), &shown);
    page->deliver("pause", QString("{}"));
    page->deliver("ad_done", Json{{"id", 1}, {"ok", true}});
    EXPECT_TRUE(tree->is_paused());
    EXPECT_TRUE(AudioBus::master_muted());
    page->deliver("resume", QString("{}"));
    EXPECT_FALSE(tree->is_paused());
    EXPECT_FALSE(AudioBus::master_muted());

    // A page that loses focus is muted, not paused.
    emit tree->focus_lost();
    EXPECT_TRUE(AudioBus::master_muted());
    EXPECT_FALSE(tree->is_paused());
    emit tree->focus_gained();
    EXPECT_FALSE(AudioBus::master_muted());

    // A tree paused by someone else stays paused when the last reason goes.
    tree->set_paused(true);
    page->deliver("pause", QString("{}"));
    page->deliver("resume", QString("{}"));
    // The bridge goes back to the state it found before its first reason, which is not always a
    // running tree.
    EXPECT_TRUE(tree->is_paused());
}

TEST_F(PlatformUnit, TheSelfTestRunsOnlyOnALocalPage) {
    page->page_query = "?tavu_selftest=1";
    // The query asks for the self-test on both pages, so the page's host name is the only thing
    // that differs.
    for (const char* host : {"games.example", "localhost"}) {
        page->host = host;
        LogCapture log;
        start_on_portal();
        platform()->loading_finished();
        run_for(2.0);
        const QStringList lines = lines_with_prefix(log, Platform::SELFTEST_PREFIX);
        if (page->host == "localhost") {
            ASSERT_GE(lines.size(), 3) << host;
            // The portal in this line comes from the SDK found on the page, not from the page's
            // host name. The language is empty because the fixture's "init" names none.
            EXPECT_EQ(lines[0], "host=poki sdk_ok=true lang= locale=" + Locale::current());
            EXPECT_EQ(lines[2].toStdString(),
                      "natural_break_early=false (policy: none in the first 180 s)");
        } else {
            EXPECT_TRUE(lines.isEmpty()) << host;
        }
    }
}

TEST_F(PlatformUnit, GameplayIsReportedOnlyWhenItChanges) {
    start_on_portal();
    Platform* p = platform();
    // This is only a wish to be playing. It is held back until loading has finished and the player
    // has pressed something.
    p->gameplay_start("home");
    p->loading_finished();
    p->loading_finished();
    EXPECT_EQ(page->calls_of("loadingFinished").size(), 1u);
    EXPECT_TRUE(gameplay_calls().empty()) << "nothing pressed yet";
    press_a_key();
    EXPECT_EQ(gameplay_calls(), std::vector<QString>{"gameplayStart()"});

    // More wishes, one wish less, a portal pause: still playing, nothing reported.
    p->gameplay_start("home");
    // The expedition brings a wish of its own, so taking "home" away does not leave the set empty
    // and play goes on.
    emit exp()->started();
    p->gameplay_stop("home");
    page->deliver("pause", QString("{}"));
    page->deliver("resume", QString("{}"));
    press_a_key();
    EXPECT_EQ(gameplay_calls().size(), 1u);

    std::optional<bool> shown;
    // An advertisement does interrupt play, unlike the portal's pause: it reports a stop when it
    // starts and a start when it ends, whether or not it succeeded. The expedition's end then
    // removes the last wish, which gives the final stop.
    keep(p->show_interstitial(), &shown);
    page->deliver("ad_done", Json{{"id", 1}, {"ok", false}});
    emit exp()->ended(Json::object());
    EXPECT_EQ(gameplay_calls(), (std::vector<QString>{"gameplayStart()", "gameplayStop()",
                                                      "gameplayStart()", "gameplayStop()"}));
}

}  // namespace
