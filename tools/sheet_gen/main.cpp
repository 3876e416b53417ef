// The sheet tool: draws the character sheets in headless tool mode and saves them into the
// packaged files as assets/sprites/NAME_idle.png and NAME_walk.png.
#include "art_tool.hpp"
#include "sheet_art.hpp"

namespace tavu {

int SheetArt::run_tool() {
    std::vector<std::pair<QString, QImage>> files;
    for (const char* name : {"knight", "rogue", "ranger", "barbarian"}) {
        for (const bool walk : {false, true}) {
            files.emplace_back(
                QString("assets/sprites/%1_%2.png").arg(name, walk ? "walk" : "idle"),
                make(name, walk));
        }
    }
    return paint::save_all("sheets", files);
}

}  // namespace tavu

int main(int argc, char** argv) {
    return tavu::paint::run_headless(argc, argv, [] { return tavu::SheetArt::run_tool(); });
}
