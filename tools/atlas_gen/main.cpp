// The atlas tool: draws the terrain atlas in headless tool mode and saves it into the packaged
// files as assets/tiles/diorama.png.
#include "art_tool.hpp"
#include "atlas_art.hpp"
#include "world/diorama_atlas.hpp"

namespace tavu {

int AtlasArt::run_tool() {
    return paint::save_all("atlas", {{DioramaAtlas::PATH, make()}});
}

}  // namespace tavu

int main(int argc, char** argv) {
    return tavu::paint::run_headless(argc, argv, [] { return tavu::AtlasArt::run_tool(); });
}
