// Civil dates to day numbers against Python's proleptic Gregorian calendar
// (date.toordinal), over leap days, century years and the range's ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/base/DateTime.h"

namespace cvp {
namespace {

TEST(DaysFromCivil, MatchesPythonsCalendar) {
    const int dates[][3] = {{1970, 1, 1}, {1899, 12, 30}, {2000, 2, 29}, {2000, 3, 1},  {1900, 2, 28},
                            {1900, 3, 1}, {2024, 2, 29},  {2100, 3, 1},  {1, 1, 1},     {9999, 12, 31},
                            {1600, 2, 29}, {1969, 12, 31}, {2038, 1, 19}, {1582, 10, 15}};
    std::string script = "import datetime\n";
    for (const auto& d : dates)
        script += "print(datetime.date(" + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," +
                  std::to_string(d[2]) + ").toordinal() - datetime.date(1970,1,1).toordinal())\n";
    std::unique_ptr<FILE, int (*)(FILE*)> py(popen(("python3 -c '" + script + "'").c_str(), "r"), pclose);
    ASSERT_TRUE(py);
    char line[32];
    for (const auto& d : dates) {
        ASSERT_TRUE(std::fgets(line, sizeof line, py.get()));
        EXPECT_EQ(DaysFromCivil(d[0], static_cast<unsigned>(d[1]), static_cast<unsigned>(d[2])), std::stoll(line))
            << d[0] << "-" << d[1] << "-" << d[2];
    }
}

}  // namespace
}  // namespace cvp
