// Overview lines, group lines and dates come straight from news servers:
// the parsers must take any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nntp/NntpParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    cvp::TOverviewFields fields;
    cvp::ParseOverviewLine(in, fields);
    (void)cvp::ParseGroupLine(in);
    (void)cvp::ParseArticleNumber(in);
    (void)cvp::ParseCount32(in);
    (void)cvp::ParseRfc822Date(in);
    (void)cvp::Rfc822ToLocal(in);
    (void)cvp::IsCommandToken(in);
    return 0;
}
