// The game program itself on the real window platform against the development server, played
// along the lobby's road (tavu --scene=LobbyRoad): a solo run from the lobby's button to the
// results and home with the loot in the dock; and two games, friends on the server, one
// inviting, the other joining through the banner, both walking, both getting their results.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/devserver_harness.hpp"

namespace {

// One game process and everything it printed so far.
struct Game {
    // Each game gets a user directory of its own, so two games in one test share no saved data. It
    // is declared before the process because members are destroyed in reverse order: the process
    // goes first, then the folder it was using.
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString out;

    void start(const std::string& base_url, const QString& road) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVU_USER_DIR", dir.path());
        // An inherited platform choice such as offscreen would keep the game off the real window
        // platform, so it is dropped.
        env.remove("QT_QPA_PLATFORM");
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(TAVU_GAME, {"--scene=LobbyRoad", "--road=" + road,
                                   QString::fromStdString("--server=" + base_url),
                                   "--no-update-check"});
    }
    // Waits at most 50 ms for output, which also keeps the loops that call this from spinning.
    // Standard error is drained and dropped, so it neither piles up in the process object nor
    // mixes with the text searched for road lines.
    void read() {
        process->waitForReadyRead(50);
        out += QString::fromUtf8(process->readAllStandardOutput());
        process->readAllStandardError();
    }
    bool running() const { return process->state() != QProcess::NotRunning; }
    // 0 means that the game has not printed its account yet.
    int64_t account() const {
        const QRegularExpressionMatch m = QRegularExpression(R"(road: account=(\d+))").match(out);
        return m.hasMatch() ? m.captured(1).toLongLong() : 0;
    }
    // Reads until the game exits or the time is up. A kill on timeout and a crash both give -1, so
    // 0 can only come from a normal exit. The read after the loop picks up the last lines printed
    // before the exit.
    int finish(int timeout_ms) {
        QElapsedTimer t;
        t.start();
        while (running() && t.elapsed() < timeout_ms)
            read();
        if (running()) {
            process->kill();
            process->waitForFinished(5000);
            read();
            return -1;
        }
        read();
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }
    // The dot does not match a newline, so the greedy match ends at the last brace of the line and
    // takes nested objects such as {"items": {"message_bottle": 1}} whole. A line that is missing
    // or does not parse gives a null Json.
    tavu::Json result() const {
        const QRegularExpressionMatch m = QRegularExpression(R"(road: result (\{.*\}))").match(out);
        std::optional<tavu::Json> r = m.hasMatch() ? tavu::parse_json(m.captured(1).toStdString())
                                                   : std::nullopt;
        return r.value_or(tavu::Json());
    }
};

tavu::devtest::DevServer::Config server_config() {
    tavu::devtest::DevServer::Config config;
    config.args = {"--exp-seconds=180", "--exp-size=16"};
    return config;
}

}  // namespace

TEST(LobbyProgram, ASoloRunFromTheLobbysButtonToTheResultsAndHomeWithTheLootInTheDock) {
    tavu::devtest::DevServer server(server_config());
    ASSERT_TRUE(server.ok());
    Game game;
    game.start(server.base_url(), "solo");
    const int status = game.finish(240000);
    const std::string out = game.out.toStdString();
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(game.out.contains("road: pressed solo")) << out;
    EXPECT_TRUE(game.out.contains("road: started players=1")) << out;
    EXPECT_TRUE(game.out.contains("road: picked the bottle")) << out;
    const tavu::Json result = game.result();
    // The whole object is compared, so an extra item fails as surely as a missing bottle.
    EXPECT_EQ(result["items"], (tavu::Json{{"message_bottle", 1}})) << out;
    EXPECT_EQ(result["marooned"], false);
    EXPECT_TRUE(game.out.contains("road: dock message_bottle")) << out;
    // The island the server keeps has the loot at its dock too.
    const tavu::Json island = server.island(game.account())["state"];
    bool docked = false;
    for (const tavu::Json& lot : island["dock"])
        docked = docked || lot["item"] == "message_bottle";
    EXPECT_TRUE(docked) << island["dock"].dump();
}

TEST(LobbyProgram, TwoFriendsPlayOneRunFromTheInvitationBannerToBothResults) {
    tavu::devtest::DevServer server(server_config());
    ASSERT_TRUE(server.ok());
    Game host, guest;
    host.start(server.base_url(), "host");
    guest.start(server.base_url(), "guest");
    QElapsedTimer t;
    t.start();
    // Both games are read in turn until each has printed its account; if either one exits, waiting
    // longer is pointless.
    while ((!host.account() || !guest.account()) && t.elapsed() < 60000 && host.running() &&
           guest.running()) {
        host.read();
        guest.read();
    }
    ASSERT_TRUE(host.account() && guest.account()) << host.out.toStdString() << "\n---\n"
                                                    << guest.out.toStdString();
    ASSERT_TRUE(server.befriend(host.account(), guest.account()));
    // The timer still counts from the launch, so the 240 seconds include the wait for the
    // accounts. Once one game exits or reports a failure, finish gives each the time to end by
    // itself.
    while (host.running() && guest.running() && t.elapsed() < 240000) {
        host.read();
        guest.read();
        if (host.out.contains("road: failed") || guest.out.contains("road: failed")) break;
    }
    const int host_status = host.finish(60000);
    const int guest_status = guest.finish(60000);
    const std::string both = host.out.toStdString() + "\n---\n" + guest.out.toStdString();
    ASSERT_EQ(host_status, 0) << both;
    ASSERT_EQ(guest_status, 0) << both;
    EXPECT_TRUE(host.out.contains("road: invited a friend")) << both;
    EXPECT_TRUE(guest.out.contains("road: invited")) << both;
    EXPECT_TRUE(guest.out.contains("road: joined")) << both;
    EXPECT_TRUE(host.out.contains("road: started players=2")) << both;
    EXPECT_TRUE(guest.out.contains("road: started players=2")) << both;
    EXPECT_TRUE(host.out.contains(QString("road: saw %1 walk").arg(guest.account()))) << both;
    EXPECT_TRUE(guest.out.contains(QString("road: saw %1 walk").arg(host.account()))) << both;
    for (const Game* g : {&host, &guest}) {
        const tavu::Json r = g->result();
        EXPECT_TRUE(r.is_object() && r.contains("coins")) << both;
        // The default is true, so a result without the field fails here too.
        EXPECT_EQ(r.value("marooned", true), false) << both;
    }
}
