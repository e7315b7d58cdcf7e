#include "support/HeaderWords.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/TempDir.h"

namespace cvp::test {

std::string Hex(const std::string& s) {
    static const char* k = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h.push_back(k[c >> 4]);
        h.push_back(k[c & 15]);
    }
    return h;
}

std::string Unhex(const std::string& h) {
    std::string s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        s.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return s;
}

std::vector<PythonHeaderReading> PythonReadHeaderWords(const std::vector<std::string>& items, bool articles) {
    TempDir dir("cvp-words");
    std::string input;
    for (const auto& t : items)
        input += Hex(t) + "\n";
    WriteFile(dir / "in.txt", input);
    int status = -1;
    const std::string out =
        RunCommand(std::string(SystemPython()) + " '" + CVP_TEST_SUPPORT_DIR + "/header_words.py' " +
                       (articles ? "article" : "text") + " '" + (dir / "in.txt").string() + "'",
                   &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<PythonHeaderReading> result;
    std::istringstream in(out);
    std::string hex, whole;
    while (in >> hex >> whole)
        result.push_back({Unhex(hex), whole == "1"});
    EXPECT_EQ(result.size(), items.size()) << out;
    return result;
}

std::vector<std::string> PythonEncodeHeaderWords(const std::vector<PythonHeaderText>& items) {
    TempDir dir("cvp-words");
    std::string input;
    for (const auto& t : items)
        input += Hex(t.Text) + " " + t.Charset + " " + t.Encoding + "\n";
    WriteFile(dir / "in.txt", input);
    int status = -1;
    const std::string out = RunCommand(std::string(SystemPython()) + " '" + CVP_TEST_SUPPORT_DIR +
                                           "/header_words.py' encode '" + (dir / "in.txt").string() + "'",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string hex; in >> hex;)
        result.push_back(Unhex(hex));
    EXPECT_EQ(result.size(), items.size()) << out;
    return result;
}

}  // namespace cvp::test
