// Article text from the wire goes through these decoders unchecked: none of
// them may crash or read out of bounds, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/HeaderWords.h"
#include "core/text/LineDecoders.h"
#include "core/text/Subject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string out;
    cvp::AppendUULine(in, out);
    cvp::AppendBase64Line(in, out);
    cvp::AppendYEncLine(in, out);
    (void)cvp::DecodeQPLine(in);
    (void)cvp::DecodeBase64Text(in);
    for (std::string_view kind : {"UUE", "B64", "YENC", "QP"})
        (void)cvp::DecodeEncodedLine(in, kind);
    (void)cvp::DecodeHeaderWords(in);
    (void)cvp::EscapeMboxFromLine(in);
    std::string base, norm;
    int total = 0, part = 0;
    cvp::ParseSubject(in, base, norm, total, part);
    auto half = in.substr(0, size / 2);
    (void)cvp::SubjectSimilarity(half, in.substr(size / 2), 0, 10);
    (void)cvp::SubjectSimilarity(half, in.substr(size / 2), 2, 10);
    return 0;
}
