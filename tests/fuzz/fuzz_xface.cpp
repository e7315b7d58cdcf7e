// Feeds header blocks to the face-value parser and the X-Face decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messages/ArticleRender.h"
#include "messages/XFace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = cvp::ArticleLinesOf(text);
    const cvp::FaceValues v = cvp::FaceValuesOf(lines);
    cvp::XFaceBits bits{};
    cvp::DecodeXFace(v.XFace.empty() ? text : v.XFace, bits);
    return 0;
}
