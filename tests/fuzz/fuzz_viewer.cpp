// Article headers and bodies come from news servers: the viewer's document
// builder, its RTF, the emphasis runs and the link finder must take any
// bytes, in time and memory bounded by what the viewer shows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "messages/ArticleRender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the options; the rest is "headers NUL NUL body".
    const std::uint8_t options = data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    cvp::ArticleInput article;
    const std::size_t split = in.find(std::string_view("\0\0", 2));
    if (split == std::string_view::npos) {
        article.MessageTxt = std::string(in);
    } else {
        article.HeaderText = std::string(in.substr(0, split));
        article.MessageTxt = std::string(in.substr(split + 2));
    }
    article.ShowHeaders = (options & 1) != 0;
    article.ShowQuotedText = (options & 2) != 0;
    article.ShowEmphasis = (options & 4) != 0;
    if (options & 8) {
        cvp::InlineAttachment a;
        a.FileName = "info.nfo";
        a.Found = true;
        a.Bytes = article.MessageTxt.substr(0, 4096);
        a.Truncated = (options & 16) != 0;
        article.Inline.push_back(std::move(a));
    }
    const int globalCharSet = (options >> 5) & 7;
    const cvp::ArticleDocument doc = cvp::BuildArticleDocument(article, globalCharSet);
    // What the pane does with each paragraph.
    for (const cvp::DocItem& item : doc.Items) {
        for (const cvp::LinkSpan& l : cvp::FindLinks(item.Text)) {
            if (l.From > l.To || l.To > item.Text.size())
                __builtin_trap();
            (void)cvp::ClassifyLink(l.Target);
        }
        std::string visible;
        for (const cvp::StyledRun& r : cvp::EmphasisRuns(item.Text))
            visible += r.Text;
        (void)cvp::FindLinks(visible);
    }
    cvp::ViewerStyle style;
    style.GlobalCharSet = globalCharSet;
    (void)cvp::ArticleRtf(doc, style);
    // The shown part is a start of the text and never more than its caps.
    const std::string_view shown = cvp::ShownPart(in, 4096, 64);
    if (shown.size() > in.size() || shown.size() > 4096 || in.substr(0, shown.size()) != shown)
        __builtin_trap();
    return 0;
}
