// The sheet tool: draws the character sheets in headless tool mode and saves them into the
// packaged files as assets/sprites/NAME_idle.png and NAME_walk.png (TAVU_RES_DIR redirects them).
#include "engine/engine.hpp"
#include "sheet_art.hpp"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace tavu {

int SheetArt::run_tool() {
    const QString dir = Engine::res_path("assets/sprites");
    Error err = QDir().mkpath(dir) ? Error::Ok : Error::CantWrite;
    for (const char* name : {"knight", "rogue", "ranger", "barbarian"}) {
        for (const bool walk : {false, true}) {
            if (err != Error::Ok) break;
            const QString file =
                QDir(dir).filePath(QString("%1_%2.png").arg(name, walk ? "walk" : "idle"));
            if (!make(name, walk).save(file, "PNG")) err = Error::CantWrite;
        }
    }
    std::printf("sheets saved: %d\n", code(err));
    std::fflush(stdout);
    return err == Error::Ok ? 0 : 1;
}

}  // namespace tavu

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tavu::Engine::Options opts;
    opts.tool_mode = true;
    tavu::Engine engine(opts);
    return engine.run_tool([] { return tavu::SheetArt::run_tool(); });
}
