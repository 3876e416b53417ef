// The theme tool: builds the game's theme in headless tool mode and saves it into the
// packaged files as ui/theme.json. Prints "theme saved: " and the save's result code.
#include "engine/engine.hpp"
#include "ui/kit/theme_builder.hpp"

#include <QGuiApplication>

int main(int argc, char** argv) {
    // No display: the tool draws nothing, and font files still load off-screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tavu::Engine::Options opts;
    opts.tool_mode = true;
    tavu::Engine engine(opts);
    return engine.run_tool([] { return tavu::ThemeBuilder::run_tool(); });
}
