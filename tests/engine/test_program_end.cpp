// A picture still decoding on its own thread when the program ends.

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "engine/texture.hpp"

using namespace tavu;

namespace {

const QString PICTURE = QStringLiteral(TAVU_SOURCE_DIR "/assets/items/berry.png");

// Made before main, so destroyed after whatever Qt makes while the program runs, as a cache of
// pictures kept in a static is.
std::shared_ptr<TexturePage> kept;

}  // namespace

// Run by the test below in a process of its own: it ends while the page's picture decodes.
TEST(ProgramEnd, LeavesAPictureDecoding) {
    if (!qEnvironmentVariableIsSet("TAVU_PROGRAM_END_PROBE")) GTEST_SKIP() << "run by the next";
    QImage first;
    ASSERT_TRUE(first.load(PICTURE));
    kept = std::make_shared<TexturePage>(first.size(), [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QImage later;
        later.load(PICTURE);
        return later;
    });
}

TEST(ProgramEnd, APictureStillDecodingWhenTheProgramEndsEndsItCleanly) {
    if (qEnvironmentVariableIsSet("TAVU_PROGRAM_END_PROBE")) GTEST_SKIP();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_PROGRAM_END_PROBE", "1");
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ProgramEnd.LeavesAPictureDecoding"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString printed = QString::fromUtf8(probe.readAllStandardOutput() +
                                              probe.readAllStandardError());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << printed.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << printed.toStdString();
    EXPECT_TRUE(printed.contains("[  PASSED  ] 1 test")) << printed.toStdString();
}
