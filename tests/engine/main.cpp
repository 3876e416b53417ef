/*
 * Runs the tests, configuring GL before the application object is built.
 */
#include "engine/engine.hpp"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
