// The atlas tool: draws the terrain atlas in headless tool mode and saves it into the packaged
// files as assets/tiles/diorama.png (TAVU_RES_DIR redirects it).
#include "atlas_art.hpp"
#include "engine/engine.hpp"
#include "world/diorama_atlas.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace tavu {

int AtlasArt::run_tool() {
    const QString path = Engine::res_path(DioramaAtlas::PATH);
    Error err = Error::Ok;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        err = Error::CantWrite;
    } else if (!make().save(path, "PNG")) {
        err = Error::CantWrite;
    }
    std::printf("atlas saved: %d\n", code(err));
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
    return engine.run_tool([] { return tavu::AtlasArt::run_tool(); });
}
