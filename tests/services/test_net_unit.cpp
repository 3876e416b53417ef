/*
 * Checks Net without a server: first the static version comparison and update verdict, then
 * sessions started with "--offline" around a net.json that most of these tests write beforehand.
 * The order matters: the file is put in place, start() builds the session from it, net() is
 * inspected, and tree.reset() ends that session before another start in the same test. Identity
 * checks compare both what Net holds in memory and what is left on disk, because some changes must
 * reach the file and others must not.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "log_capture.hpp"
#include "session_fixture.hpp"

using namespace tavu;
using tavu::test::SessionTest;

TEST(NetUpdate, VersionsCompareByWholeNumberParts) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // Comparing as text would put "1.10" below "1.9"; by number, 10 beats 9. Missing parts count
    // as zero, so "1.2" equals "1.2.0" and an empty version equals "0", while surrounding spaces
    // are ignored.
    const Case cases[] = {{"1.10", "1.9", 1}, {"1.2", "1.2.0", 0}, {" 2.0 ", "10.0", -1},
                          {"1.0.1", "1", 1},  {"", "0", 0},        {"3", "3.0.0.1", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Net::version_compare(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(NetUpdate, ProtocolVerdictWinsOverAvailableVersions) {
    // The empty "android" object has no version of its own, so Android takes the top-level 9.0.0;
    // iOS names its own 9.1.
    const Json newer =
        Json::parse(R"({"version": "9.0.0", "android": {}, "ios": {"version": "9.1"}})");
    struct Case {
        Json health;
        Json manifest;
        const char* platform;
        const char* state;
        const char* version;
    };
    // Protocol 1 is the one that matches: 2 gives "required" and 0 gives "server_old", although
    // the same manifest would otherwise give "available". In the last row the platform's own 1.3.0
    // is reported, not the higher top-level 1.4.0.
    const Case cases[] = {
        {Json::parse(R"({"protocol": 2})"), newer, "android", "required", "9.0.0"},
        {Json::parse(R"({"protocol": 0})"), newer, "android", "server_old", "9.0.0"},
        {Json::parse(R"({"protocol": 1})"), newer, "android", "available", "9.0.0"},
        {Json::parse(R"({"protocol": 1})"), newer, "ios", "available", "9.1"},
        {Json::parse(R"({"protocol": 1})"), newer, "", "none", ""},  // desktop and web: never
        {nullptr, nullptr, "android", "none", ""},
        {Json::parse(R"({"protocol": 1})"),
         Json::parse(R"({"version": "1.4.0", "ios": {"version": "1.3.0"}})"), "android", "none",
         ""},  // no "android" object: no Android version
        {Json::parse(R"({"protocol": 1})"),
         Json::parse(R"({"version": "1.4.0", "android": {}, "ios": {"version": "1.3.0"}})"), "ios",
         "available", "1.3.0"},
    };
    for (const Case& c : cases) {
        // The running version, 0.1.0, is below every version in the table, so no "none" here comes
        // from being up to date.
        Json info = Net::evaluate_update(c.health, c.manifest, "0.1.0", c.platform);
        EXPECT_EQ(info["state"], c.state) << c.platform << " " << c.health.dump();
        EXPECT_EQ(info["version"], c.version) << c.platform << " " << c.health.dump();
        EXPECT_EQ(info["platform"], c.platform);
    }
}

TEST_F(SessionTest, BaseAddressAndDeviceIdentity) {
    QFile f(user_file("net.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"device_id": "0123456789abcdef", "base_url": "http://saved.example:8000/"})");
    f.close();
    start({"--offline", "--no-update-check"}, false);
    EXPECT_EQ(net()->base_url, "http://saved.example:8000");
    // The identity is a credential: compared without ever printing it.
    EXPECT_TRUE(net()->device_id() == "0123456789abcdef");  // exactly 16 characters stay
    EXPECT_FALSE(net()->device_id_fresh);
    // At 23 characters this identity is long enough; it is refused because the current one came
    // from the file, so device_id_fresh is false.
    net()->use_platform_identity("po-0123456789abcdef0123");  // loaded from the file: kept
    EXPECT_TRUE(net()->device_id() == "0123456789abcdef");
    tree.reset();

    // The option beats the saved address; other schemes are refused; 15 characters are too few.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(R"({"device_id": "0123456789abcde", "base_url": "file:///etc"})");
    f.close();
    // The refused ftp address comes last, yet it does not displace the valid one before it. The
    // option loses its trailing slash just as a saved address does.
    start({"--offline", "--no-update-check", "--server=http://127.0.0.1:9/", "--server=ftp://x"},
          false);
    EXPECT_EQ(net()->base_url, "http://127.0.0.1:9");
    EXPECT_EQ(net()->device_id().size(), 32);
    EXPECT_TRUE(net()->device_id_fresh);
    std::optional<Json> saved =
        parse_json(f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "");
    f.close();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(QString::fromStdString((*saved)["device_id"].get<std::string>()) ==
                net()->device_id());
    EXPECT_EQ((*saved)["base_url"], "file:///etc");  // written back unchanged, never used
    // The credential is for its owner's eyes only.
    const QFileDevice::Permissions p = QFileInfo(user_file("net.json")).permissions();
    EXPECT_TRUE(p & QFileDevice::ReadOwner);
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                      QFileDevice::WriteOther));

    // The second id has 15 characters, one short of the minimum, so the generated identity stays
    // and still counts as fresh.
    for (const char* id : {"", "short-id-15char"}) {
        net()->use_platform_identity(id);
        EXPECT_TRUE(net()->device_id_fresh) << id;
    }
    // While a token is held the identity must not change, even for an id that is long enough. The
    // same call succeeds below once the token is cleared.
    net()->token = "held";
    net()->use_platform_identity("ya-0123456789abcdef0123");
    EXPECT_TRUE(net()->device_id_fresh);
    net()->token.clear();
    net()->use_platform_identity("ya-0123456789abcdef0123");
    EXPECT_TRUE(net()->device_id() == "ya-0123456789abcdef0123");
    // Taking a platform identity ends the fresh state, the same state that made the first session
    // refuse one.
    EXPECT_FALSE(net()->device_id_fresh);
    EXPECT_EQ(net()->ws_url(), "ws://127.0.0.1:9/ws");
    // ws_url() follows the current base_url on each call: http becomes ws, https becomes wss, and
    // "/ws" is appended.
    net()->base_url = "https://game.example";
    EXPECT_EQ(net()->ws_url(), "wss://game.example/ws");
}

// A developer scene plays on the local development server, whatever address net.json keeps,
// unless the command line names another.
TEST_F(SessionTest, ADeveloperSceneTalksToTheLocalServerUnlessToldOtherwise) {
    write_user_file("net.json",
                    R"({"device_id": "0123456789abcdef", "base_url": "https://play.example"})");
    const QStringList plain{"--no-save", "--offline", "--no-update-check"};
    start(plain + Net::dev_scene_options(plain), false);
    EXPECT_EQ(net()->base_url, Net::DEV_SERVER);
    tree.reset();
    const QStringList named = plain + QStringList{"--server=http://127.0.0.1:9"};
    // With a server already named the helper adds nothing, so the two addresses never compete.
    EXPECT_TRUE(Net::dev_scene_options(named).isEmpty());
    start(named + Net::dev_scene_options(named), false);
    EXPECT_EQ(net()->base_url, "http://127.0.0.1:9");
}

TEST_F(SessionTest, TelemetryQueueKeepsAtMostTwoHundred) {
    start({"--offline", "--no-update-check"}, false);
    // "session_start" is already queued.
    for (int i = 0; i < 250; ++i)
        net()->track("ping");
    // 251 events went in, "session_start" and 250 pings, so 51 were dropped.
    EXPECT_EQ(net()->telemetry_queue().size(), 200u);
    EXPECT_EQ(net()->send("x"), 0);  // no channel: nothing sent
}

TEST_F(SessionTest, AnUnreadableIdentityIsKeptAsideAndNeverWrittenOver) {
    // Not JSON: kept aside, said so, and a new identity written.
    write_user_file("net.json", "{\"device_id\": \"0123");
    {
        // The capture must exist before start(), since the message is logged while the session
        // loads the file.
        tavu::test::LogCapture log;
        start({"--offline", "--no-update-check"}, false);
        EXPECT_TRUE(log.has("the identity was reset"));
    }
    const QStringList aside = QDir(dir.path()).entryList({"net.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    // The copy holds the broken text byte for byte, so nothing of the old identity is lost.
    EXPECT_EQ(read_user_file(aside[0]), "{\"device_id\": \"0123");
    EXPECT_TRUE(net()->device_id_fresh);
    EXPECT_EQ(net()->device_id().size(), 32);
    EXPECT_TRUE(parse_json(read_user_file("net.json").toStdString()).has_value());
    tree.reset();

    // There but unreadable: this run has an identity of its own, and the file stays as it is.
    make_unreadable("net.json");
    start({"--offline", "--no-update-check"}, false);
    EXPECT_EQ(net()->device_id().size(), 32);
    EXPECT_TRUE(is_still_unreadable("net.json"));
}

TEST_F(SessionTest, ASavedAddressLosesOneTrailingSlashAndTheIdentityCanBeSwappedInMemory) {
    write_user_file("net.json",
                    R"({"device_id": "0123456789abcdef0123", "base_url": "http://127.0.0.1:9//"})");
    start({"--offline", "--no-update-check"}, false);
    // Only one slash goes: "9//" becomes "9/", not "9".
    EXPECT_EQ(net()->base_url, "http://127.0.0.1:9/");
    // Read after start(), so the comparison below covers only what set_device_id() does.
    const QByteArray file = read_user_file("net.json");
    const QString fresh = Net::_random_hex(16);
    // Unlike use_platform_identity(), this replaces even an identity loaded from the file.
    net()->set_device_id(fresh);
    EXPECT_TRUE(net()->device_id() == fresh);
    EXPECT_TRUE(read_user_file("net.json") == file);  // for this run only
}
