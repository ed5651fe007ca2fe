/*
 * Tests the process-wide CPLog singleton and the ReportDXError helper. The fixture installs a sink
 * lambda that collects every CPLogReport into a vector, and TearDown removes it again. Failing and
 * succeeding HRESULTs are passed through ReportDXError, and the report's file, line, level, result
 * and formatted text are checked. Write is exercised with and without a sink, and StreamSink is
 * read back from a temporary file. A death test, run in a fresh process, checks that the log comes
 * into being only at the first failing call.
 */
#include "core/CPLog.h"
#include "platform/win32/DxErrors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so it points into the fixture; TearDown has to clear it before
        // the fixture is destroyed.
        CPLog::GetInstance().SetSink([this](const CPLogReport& report) { reports.push_back(report); });
    }
    // Clearing the sink leaves the singleton with no receiver, so reports made after the test have
    // nowhere to go instead of reaching a destroyed fixture.
    void TearDown() override { CPLog::GetInstance().SetSink(nullptr); }
    std::vector<CPLogReport> reports;
};

// A call site as the renderer and sound code write them.
bool CreateSomething(HRESULT platformResult) {
    const HRESULT hr = platformResult;
    // FAILED is true only for codes with the severity bit set, so S_OK and other success codes
    // skip the report and return true.
    if (FAILED(hr)) {
        // No level is passed here; the first test shows that a report made this way carries level
        // 0.
        ReportDXError(hr, "Render/PTexture", 88);
        return false;
    }
    return true;
}

TEST_F(LogTest, AFailedCallReportsOnceAndTheCallerStillFails) {
    EXPECT_FALSE(CreateSomething(D3DERR_INVALIDCALL));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].File, "Render/PTexture");
    EXPECT_EQ(reports[0].Line, 88);
    EXPECT_EQ(reports[0].Level, 0);
    EXPECT_EQ(reports[0].Result, D3DERR_INVALIDCALL);
    // The text is three newline-ended lines: a header naming file and line, the symbolic code
    // name, and the description DXGetErrorDescription9A gives for the same code.
    EXPECT_EQ(reports[0].Text, std::string("DXError if Render/PTexture on line 88\nD3DERR_INVALIDCALL\n") +
                                   DXGetErrorDescription9A(D3DERR_INVALIDCALL) + "\n");

    // ReportDXError returns the HRESULT it was given, so a caller can report and pass the code on
    // in one expression; the fourth argument becomes the report's Level.
    EXPECT_EQ(ReportDXError(DSERR_BUFFERLOST, "Sound/NSound", 120, 1), DSERR_BUFFERLOST);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].Level, 1);

    // A failing code that has no known name is still reported, with "Unknown" as its name and
    // "n/a" as its description.
    EXPECT_EQ(ReportDXError(MakeHResult(0x80001234u), "Sound/PMusic", 7), MakeHResult(0x80001234u));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].Text, "DXError if Sound/PMusic on line 7\nUnknown\nn/a\n");
}

TEST_F(LogTest, SuccessCodesAreNotReported) {
    EXPECT_TRUE(CreateSomething(S_OK));
    // S_FALSE and D3DOK_NOAUTOGEN are success codes even though they are not S_OK, so neither
    // reaches the sink.
    EXPECT_EQ(ReportDXError(S_FALSE, "Render/PRender", 1), S_FALSE);
    EXPECT_EQ(ReportDXError(D3DOK_NOAUTOGEN, "Render/PRender", 2), D3DOK_NOAUTOGEN);
    EXPECT_TRUE(reports.empty());
}

TEST_F(LogTest, DirectWritesAreFormattedForTheSinkOnly) {
    // Write takes a level, a printf-style format and its arguments; with DXErrorFormat and these
    // four arguments it yields the same three-line text ReportDXError makes.
    CPLog::GetInstance().Write(0, CPLog::DXErrorFormat, "DynamicSky/VertexObject", 31, "E_FAIL", "x");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Text, "DXError if DynamicSky/VertexObject on line 31\nE_FAIL\nx\n");
    // Once the sink is gone, Write and ReportDXError both return normally and the vector keeps its
    // single earlier entry.
    CPLog::GetInstance().SetSink(nullptr);
    CPLog::GetInstance().Write(0, "%s", "discarded");
    EXPECT_EQ(ReportDXError(E_FAIL, "Render/PEffect", 3), E_FAIL);  // nowhere to go; still fine
    EXPECT_EQ(reports.size(), 1u);
}

// The programs' receiver: each report's text on the stream, ended by one line break.
TEST_F(LogTest, StreamSinkWritesEachReportOnItsOwnLines) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    CPLog::GetInstance().SetSink(CPLog::StreamSink(stream));
    // This text has no line break while the DXError text already ends in one; the checks below
    // show the sink adds a break only where one is missing, never doubling it.
    CPLog::GetInstance().Write(0, "Sky file lists %d cloud layers", 1000);
    ReportDXError(E_FAIL, "Sound/NSound", 46, 1);
    std::rewind(stream);
    std::string text(4096, '\0');
    // The 4096-byte buffer is cut down to the count fread returns, so the string holds exactly
    // what the sink wrote.
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    // rfind from position 0 checks only that the output begins with this text; the E_FAIL
    // description that follows is left unchecked.
    EXPECT_EQ(text.rfind("Sky file lists 1000 cloud layers\nDXError if Sound/NSound on line 46\nE_FAIL\n", 0), 0u)
        << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

// A name read from a damaged file reaches the terminal with its control bytes escaped.
TEST_F(LogTest, StreamSinkEscapesControlBytes) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    CPLog::GetInstance().SetSink(CPLog::StreamSink(stream));
    // The format already ends in a line break and the expected output has just that one; the
    // control bytes in the argument come out as \x escapes, while the quotes and ordinary
    // characters stay as they are.
    CPLog::GetInstance().Write(0, "Texture \"%s\" cannot be loaded\n", "\x1B[2J\x07" "a.tga");
    // Removing the sink here means this single Write is the only thing in the file.
    CPLog::GetInstance().SetSink(nullptr);
    std::rewind(stream);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(text, "Texture \"\\x1B[2J\\x07a.tga\" cannot be loaded\n");
}

// Run in a fresh process: a program whose platform calls all succeed never creates the log.
TEST(LogDeathTest, SucceedingCallsNeverCreateTheLog) {
    // The threadsafe style re-executes the test binary for the child, so the child starts with a
    // CPLog singleton that no earlier test has touched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the log was absent after the two success codes and present
    // after E_FAIL.
    EXPECT_EXIT(
        {
            ReportDXError(S_OK, "Render/PRender", 1);
            ReportDXError(D3DOK_NOAUTOGEN, "Render/PTexture", 2);
            const bool before = CPLog::Exists();
            ReportDXError(E_FAIL, "Render/PTexture", 3);
            std::exit(!before && CPLog::Exists() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
