/*
 * Runs the tests under one QGuiApplication, with GL configured before it exists.
 */
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "engine/engine.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing runs no test body, so it can finish without a display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
