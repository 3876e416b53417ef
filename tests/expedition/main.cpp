#include "engine/engine.hpp"

#include <gtest/gtest.h>
#include <QGuiApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does, with no display) needs no application.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
