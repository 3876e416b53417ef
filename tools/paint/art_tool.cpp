/*
 * Runs an art tool's function inside an engine in tool mode and writes finished images as PNG
 * files.
 */
#include "art_tool.hpp"

#include "engine/engine.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace tavu::paint {

int run_headless(int argc, char** argv, const std::function<int()>& tool) {
    // No display: the tools draw into images only.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is read when the application is constructed, so the variable must be set before
    // this.
    QGuiApplication app(argc, argv);
    Engine::Options opts;
    opts.tool_mode = true;
    Engine engine(opts);
    return engine.run_tool(tool);
}

// Stops at the first failure; files saved before it stay. An empty list counts as success.
int save_all(const char* what, const std::vector<std::pair<QString, QImage>>& files) {
    Error err = Error::Ok;
    for (const auto& [rel, image] : files) {
        const QString path = Engine::res_path(rel);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path, "PNG")) {
            err = Error::CantWrite;
            break;
        }
    }
    std::printf("%s saved: %d\n", what, code(err));
    std::fflush(stdout);
    return err == Error::Ok ? 0 : 1;
}

}  // namespace tavu::paint
