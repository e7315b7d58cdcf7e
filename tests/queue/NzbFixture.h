// NZB files for the tests, written by an independent writer: Python's
// xml.etree, through make_nzb.py.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

#ifndef CVP_MAKE_NZB_SCRIPT
// A build can define another script path beforehand. CVP_TEST_SOURCE_DIR must be a string literal,
// since it is joined to the next one.
#define CVP_MAKE_NZB_SCRIPT CVP_TEST_SOURCE_DIR "/make_nzb.py"
#endif

namespace cvp::test {

// Makes a JSON string: a"b becomes "a\"b". Besides the quote and the backslash only the line feed
// is escaped; other control characters pass through unchanged, and JSON does not allow them in a
// string.
inline std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// number and bytes go into the JSON unquoted, so each must be a valid JSON value such as 1 or
// null. Only text is quoted.
struct SegSpec {
    std::string number;  // "null" leaves the attribute out
    std::string bytes;
    std::string text;
};

// The date is also written unquoted, and an empty one becomes null.
struct FileSpec {
    std::string poster, subject, date;
    std::vector<std::string> groups;
    std::vector<SegSpec> segments;
};

// Writes the NZB through tests/queue/make_nzb.py (xml.etree).
inline std::filesystem::path WriteNzb(const TempDir& dir, const std::string& name, const std::vector<FileSpec>& files,
                               const std::string& options = "\"namespace\": true") {
    // options is a piece of a JSON object and must not be empty, because a comma follows it. The
    // title holds characters that XML has to escape.
    std::string json = "{" + options + ", \"meta\": [[\"title\", \"Road & <trip>\"], [\"password\", \"s3cret\"]], \"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileSpec& f = files[i];
        json += i ? "," : "";
        json += "{\"poster\": " + Quote(f.poster) + ", \"subject\": " + Quote(f.subject) +
                ", \"date\": " + (f.date.empty() ? "null" : f.date) + ", \"groups\": [";
        for (std::size_t g = 0; g < f.groups.size(); ++g)
            json += (g ? "," : "") + Quote(f.groups[g]);
        json += "], \"segments\": [";
        for (std::size_t s = 0; s < f.segments.size(); ++s)
            json += (s ? "," : "") + std::string("[") + f.segments[s].number + "," + f.segments[s].bytes + "," +
                    Quote(f.segments[s].text) + "]";
        json += "]}";
    }
    json += "]}";
    const auto layout = dir / (name + ".json");
    WriteFile(layout, json);
    const auto out = dir / name;
    // Starts as a failure, so a status that is never set does not pass for success.
    int status = -1;
    // The layout goes in on standard input. The single quotes keep paths with spaces whole.
    RunCommand(std::string(SystemPython()) + " " + CVP_MAKE_NZB_SCRIPT + " '" + out.string() +
                         "' < '" + layout.string() + "'",
                     &status);
    EXPECT_EQ(status, 0) << json;
    return out;
}

}  // namespace cvp::test
