#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>

namespace cvp::test {

// The running test once more, in a program of its own whose offscreen
// screen has `logicalDpi` pixels per inch and `width` x `height` pixels:
// Qt then draws every window at that many pixels per inch, as on such a
// monitor. The run must pass; its output is told where it does not. The
// screen's file is written into `folder`.
inline void ExpectPassesOnScreen(const std::filesystem::path& folder, int logicalDpi, int width, int height) {
    const std::filesystem::path screen = folder / ("screen" + std::to_string(logicalDpi) + ".json");
    std::ofstream(screen) << R"({"screens": [{"name": "Test)" << logicalDpi << R"(", "x": 0, "y": 0, "width": )"
                          << width << R"(, "height": )" << height << R"(, "logicalDpi": )" << logicalDpi << "}]}";
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + QString::fromStdString(screen.string()));
    // The run's own report only; every test of this one but this one left out.
    for (const char* name : {"GTEST_OUTPUT", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_FILTER"})
        env.remove(QString::fromLatin1(name));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=") + QString::fromLatin1(self->test_suite_name()) + QLatin1Char('.') +
               QString::fromLatin1(self->name())});
    ASSERT_TRUE(run.waitForFinished(120000));
    const std::string output = run.readAll().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace cvp::test
