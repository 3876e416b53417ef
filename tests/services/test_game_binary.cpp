// The game program as a player runs it: a real window (xcb with GL, under Xvfb), offline,
// online against the development server and with the server down, an action, then the window
// closed the way a window manager closes it.

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/devserver_harness.hpp"
#include "support/program_run.hpp"

namespace {

bool wait_for(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
}

// The process's top-level windows; with `close`, each is asked to close as a window manager's
// close button does.
int windows_of(qint64 pid, bool close) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return 0;
    }
    const xcb_atom_t wm_pid = atom(c, "_NET_WM_PID");
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t del = atom(c, "WM_DELETE_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    int found = 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, kids[i], wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool mine =
                p && xcb_get_property_value_length(p) == 4 &&
                *static_cast<uint32_t*>(xcb_get_property_value(p)) == static_cast<uint32_t>(pid);
            free(p);
            if (!mine) continue;
            ++found;
            if (!close) continue;
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = kids[i];
            ev.type = protocols;
            ev.data.data32[0] = del;
            ev.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, kids[i], XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&ev));
        }
        free(tree);
    }
    xcb_flush(c);
    xcb_disconnect(c);
    return found;
}

// A loopback address nothing listens on.
std::string dead_server() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return "http://127.0.0.1:" + std::to_string(port);
}

// `tavu` in a data folder of its own, on the real window platform.
class GameProcess {
  public:
    QTemporaryDir dir;
    QString folder = dir.path();
    QProcess process;
    std::string _seen;

    // Another game on the same folder as `other`.
    void share_folder_of(const GameProcess& other) { folder = other.folder; }

    void start(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVU_USER_DIR", folder);
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TAVU_GAME, args);
    }
    ~GameProcess() {
        process.kill();
        process.waitForFinished(5000);
    }

    std::string output() {
        // No event loop runs here, so the pipe is only read when asked.
        if (process.state() == QProcess::Running) process.waitForReadyRead(10);
        _seen += process.readAll().toStdString();
        return _seen;
    }
    // Waits until the game has printed `line`.
    ::testing::AssertionResult printed(const std::string& line) {
        if (wait_for([&] { return output().find(line) != std::string::npos; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "never printed \"" << line << "\": " << output();
    }

    // Keeps running for `ms` with its window up, counted from the moment the window shows (a
    // loaded machine can take seconds for the first one); false, with the reason, when it died
    // or shows no window.
    ::testing::AssertionResult runs_for(int ms) {
        QElapsedTimer t;
        t.start();
        QElapsedTimer up;
        bool shown = false;
        while (shown ? up.elapsed() < ms : t.elapsed() < 30000) {
            if (process.state() != QProcess::Running) {
                return ::testing::AssertionFailure()
                       << "the game ended with status " << process.exitCode() << ": " << output();
            }
            if (!shown && windows_of(process.processId(), false) > 0) {
                shown = true;
                up.start();
            }
            QThread::msleep(100);
        }
        if (!shown) return ::testing::AssertionFailure() << "no window: " << output();
        return ::testing::AssertionSuccess();
    }

    // Closes the window and waits for a clean exit.
    ::testing::AssertionResult close() {
        if (windows_of(process.processId(), true) == 0) {
            return ::testing::AssertionFailure() << "no window to close: " << output();
        }
        if (!process.waitForFinished(30000)) {
            return ::testing::AssertionFailure() << "still running after its window was closed";
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            return ::testing::AssertionFailure()
                   << "ended with status " << process.exitCode() << ": " << output();
        }
        return ::testing::AssertionSuccess();
    }

    tavu::Json user_file(const char* name) const {
        QFile f(folder + "/" + name);
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        return tavu::parse_json(f.readAll().toStdString()).value_or(nullptr);
    }
};

// A new island has no experience yet, so a successful gather shows here.
bool gathered(const tavu::Json& state) {
    const tavu::Json* xp = tavu::find_key(state, "xp");
    return xp && tavu::to_int(*xp) > 0;
}

class GameProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (the test script runs it under Xvfb)";
        }
    }
};

}  // namespace

TEST_F(GameProgram, OfflineGathersAndSavesWhenClosed) {
    GameProcess game;
    game.start({"--offline", "--demo-gather"});
    ASSERT_TRUE(game.process.waitForStarted(5000));
    ASSERT_TRUE(game.runs_for(4000));
    ASSERT_TRUE(game.printed("demo gather: gathered"));
    ASSERT_TRUE(game.close());
    const tavu::Json save = game.user_file("island.json");
    ASSERT_TRUE(save.is_object());
    EXPECT_TRUE(gathered(save)) << "the gather before closing was not saved";
    EXPECT_FALSE(QFile::exists(game.dir.path() + "/island.json.tmp"));
}

TEST_F(GameProgram, AQuitSignalSavesAndClosesAsAWindowCloseDoes) {
    // A desktop logout, a closed terminal, Ctrl+C: a gather seconds before is kept.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        GameProcess game;
        game.start({"--offline", "--demo-gather"});
        ASSERT_TRUE(game.process.waitForStarted(5000)) << strsignal(sig);
        ASSERT_TRUE(game.printed("demo gather: gathered")) << strsignal(sig);
        ASSERT_EQ(::kill(static_cast<pid_t>(game.process.processId()), sig), 0);
        ASSERT_TRUE(game.process.waitForFinished(30000)) << strsignal(sig);
        EXPECT_EQ(game.process.exitStatus(), QProcess::NormalExit) << strsignal(sig);
        EXPECT_EQ(game.process.exitCode(), 0) << strsignal(sig) << ": " << game.output();
        const tavu::Json save = game.user_file("island.json");
        ASSERT_TRUE(save.is_object()) << strsignal(sig);
        EXPECT_TRUE(gathered(save)) << strsignal(sig) << ": the gather was not saved";
    }
}

TEST_F(GameProgram, OnlineSendsTheActionToTheDevelopmentServer) {
    tavu::devtest::DevServer server;
    ASSERT_TRUE(server.ok());
    GameProcess game;
    game.start({QString::fromStdString("--server=" + server.base_url()), "--demo-gather"});
    ASSERT_TRUE(game.process.waitForStarted(5000));
    ASSERT_TRUE(game.runs_for(4000));
    ASSERT_TRUE(game.printed("demo gather: gathered"));
    EXPECT_TRUE(wait_for([&] {
        for (const tavu::Json& r : server.request_log("/v1/island/actions")) {
            if (r.value("status", 0) == 200) return true;
        }
        return false;
    })) << game.output();
    ASSERT_TRUE(game.close());
    // Online the island lives on the server: nothing is saved locally, and the server's
    // island holds the gather.
    EXPECT_FALSE(QFile::exists(game.dir.path() + "/island.json"));
    const tavu::Json net = game.user_file("net.json");
    const tavu::Json* device = tavu::find_key(net, "device_id");
    ASSERT_TRUE(device && device->is_string());
    const tavu::devtest::Login login = server.login(device->get<std::string>());
    ASSERT_TRUE(login.ok);
    const tavu::Json island = server.island(login.account_id);
    EXPECT_TRUE(gathered(island.value("state", tavu::Json::object())));
}

TEST_F(GameProgram, ServerDownFallsBackToTheLocalSave) {
    GameProcess game;
    game.start({QString::fromStdString("--server=" + dead_server()), "--demo-gather"});
    ASSERT_TRUE(game.process.waitForStarted(5000));
    ASSERT_TRUE(game.runs_for(4000));
    ASSERT_TRUE(game.printed("demo gather: gathered"));
    ASSERT_TRUE(game.close());
    EXPECT_TRUE(gathered(game.user_file("island.json")));
}

TEST_F(GameProgram, KeepsRunningWithNoArgumentsAndNoServer) {
    GameProcess game;
    // The saved server address points where nothing answers, so the default start finds no
    // server whatever else runs on this machine.
    QFile net(game.dir.path() + "/net.json");
    ASSERT_TRUE(net.open(QIODevice::WriteOnly));
    net.write(QByteArray::fromStdString(R"({"base_url":")" + dead_server() + R"("})"));
    net.close();
    game.start({});
    ASSERT_TRUE(game.process.waitForStarted(5000));
    ASSERT_TRUE(game.runs_for(5000));
    ASSERT_TRUE(game.close());
}

TEST_F(GameProgram, ASecondGameOnTheSameFolderStopsAndWritesNothing) {
    GameProcess first;
    first.start({"--offline"});
    ASSERT_TRUE(first.process.waitForStarted(5000));
    ASSERT_TRUE(first.runs_for(2000));
    const QDir folder(first.folder);
    auto listing = [&] {
        QStringList out;
        for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::Hidden))
            out << f.fileName() + " " + QString::number(f.lastModified().toMSecsSinceEpoch()) +
                       " " + QString::number(f.size());
        return out;
    };
    const QStringList before = listing();

    GameProcess second;
    second.share_folder_of(first);
    second.start({"--offline"});
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 1);
    EXPECT_NE(second.output().find("already running"), std::string::npos);
    EXPECT_EQ(listing(), before);

    // A run that saves nothing may look on, and writes nothing either.
    GameProcess onlooker;
    onlooker.share_folder_of(first);
    onlooker.start({"--no-save"});
    ASSERT_TRUE(onlooker.process.waitForStarted(5000));
    ASSERT_TRUE(onlooker.runs_for(2000));
    ASSERT_TRUE(onlooker.close());
    EXPECT_EQ(listing(), before);
    ASSERT_TRUE(first.close());
}

TEST_F(GameProgram, TheLockOfAGameThatDiedIsTakenOver) {
    GameProcess first;
    first.start({"--offline"});
    ASSERT_TRUE(first.process.waitForStarted(5000));
    ASSERT_TRUE(first.runs_for(2000));
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(first.folder + "/tavu.lock"));

    GameProcess next;
    next.share_folder_of(first);
    next.start({"--offline", "--demo-gather"});
    ASSERT_TRUE(next.process.waitForStarted(5000));
    ASSERT_TRUE(next.runs_for(3000));
    ASSERT_TRUE(next.printed("demo gather: gathered"));
    ASSERT_TRUE(next.close());
    EXPECT_TRUE(gathered(next.user_file("island.json")));
}

// Every option the sources read is listed, one line each, and asking touches nothing: no
// window, no user folder, no server.
TEST(GameHelp, ListsEveryOptionTheSourcesReadAndTouchesNothing) {
    QStringList wanted;
    const QRegularExpression literal(R"re("(--[a-z][a-z0-9-]*=?))re");
    QDirIterator it(TAVU_SOURCE_DIR "/src", {"*.cpp", "*.hpp"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (const QRegularExpressionMatch& m : literal.globalMatch(text)) {
            QString option = m.captured(1);
            if (option.endsWith('=')) option.chop(1);
            if (!wanted.contains(option)) wanted << option;
        }
    }
    ASSERT_TRUE(wanted.contains("--seed"));

    QTemporaryDir dir;
    const QString folder = dir.path() + "/user";
    const tavu::test::GameRun r =
        tavu::test::run_game({"--help"}, folder, 10000, tavu::test::Display::None);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    for (const QString& option : wanted) {
        // The option opens its line: "  --seed=N   what it does".
        const QRegularExpression line("^\\s+" + QRegularExpression::escape(option) + "(=\\S*)?\\s");
        const qsizetype found =
            std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
                return line.match(l).hasMatch();
            });
        EXPECT_EQ(found, 1) << option.toStdString()
                            << " is read by the game; give it one line in src/help_text.cpp";
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the user folder was made";
}
