#include "ui/region_panel.hpp"

#include "ui/home_util.hpp"

namespace tavu {

RegionPanel::RegionPanel() : StandInPanel("RegionPanel", "region.title") {
    chrome = Chrome::CARD;
}

void RegionPanel::show_region(int64_t r) {
    region = r;
    open();
}

QString RegionPanel::_title() {
    // Players count regions from 1.
    return home::trf("region.title", {QString::number(region + 1)});
}

}  // namespace tavu
