#pragma once
// What the art tools share: a headless tool run, and saving their pictures under the packaged
// root (TAVU_RES_DIR redirects it) with one printed line, "<what> saved: " and the result code.

#include <QImage>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace tavu::paint {

int run_headless(int argc, char** argv, const std::function<int()>& tool);
// Paths relative to the packaged root; folders are made as needed. The exit status: 0 or 1.
int save_all(const char* what, const std::vector<std::pair<QString, QImage>>& files);

}  // namespace tavu::paint
