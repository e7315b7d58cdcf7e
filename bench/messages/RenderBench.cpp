// A 1 MB article rendered into the viewer: the paragraph model (charset,
// quote levels, signature), the screen document with emphasis and links, and
// the read-only viewer taking it, offscreen; the model and the RTF text
// alone as well.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextBrowser>
#include <QTextDocument>

#include "messages/ArticleRender.h"
#include "messages/ui/MessagePane.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "messages_render_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// About 1 MB of a typical text article: replies quoting earlier ones,
// emphasis, links, 8-bit bytes, a signature.
cvp::ArticleInput Article() {
    cvp::ArticleInput in;
    in.HeaderText = "From: Someone <s@example.org>\r\nSubject: A long discussion\r\n"
                    "Content-Type: text/plain; charset=iso-8859-1\r\n";
    in.ShowEmphasis = true;
    std::string body;
    int k = 0;
    while (body.size() < 1000000) {
        switch (k++ % 8) {
            case 0: body += "> > An older point that was made, quoted twice, with *emphasis* in it\r\n"; break;
            case 1: body += "> A quoted reply: see http://www.example.org/path?x=1&y=2 for details.\r\n"; break;
            case 2: body += "This is the body text of the article, with some /italic/ and _underlined_ words.\r\n"; break;
            case 3: body += "Caf\xe9 cr\xe8me <tags> & {braces} and a \\backslash that must be escaped.\r\n"; break;
            case 4: body += "\r\n"; break;
            case 5: body += ">>> Deeply quoted text from a long time ago in the same thread.\r\n"; break;
            case 6: body += "Another plain line of reasonable length to fill the article up with text.\r\n"; break;
            default: body += "| a table-like line : with a colon and a bar that are not quotes\r\n"; break;
        }
    }
    body += "-- \r\nThe signature\r\n";
    in.MessageTxt = body;
    return in;
}

cvp::ViewerStyle Style() {
    return cvp::ViewerStyleFrom(cvp::DefaultSettings(), [](int) -> cvp::TColor { return 0; });
}

void BM_RenderIntoViewer(benchmark::State& state) {
    App();
    const cvp::ArticleInput in = Article();
    const cvp::ViewerStyle style = Style();
    QTextBrowser viewer;
    viewer.resize(900, 600);
    viewer.show();
    for (auto _ : state) {
        const cvp::ArticleDocument doc = cvp::BuildArticleDocument(in, 1);
        auto* d = new QTextDocument(&viewer);
        cvp::FillViewerDocument(*d, doc, style);
        QTextDocument* old = viewer.document();
        const bool ours = old->parent() == &viewer;
        viewer.setDocument(d);
        // The first screenful is laid out and painted.
        viewer.viewport()->repaint();
        benchmark::DoNotOptimize(viewer.document()->blockCount());
        // The previous article goes after the new one is on show (as in the
        // window, where it is deleted later).
        state.PauseTiming();
        if (ours)
            delete old;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.MessageTxt.size()));
}
BENCHMARK(BM_RenderIntoViewer)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ArticleRtf(benchmark::State& state) {
    const cvp::ArticleInput in = Article();
    const cvp::ViewerStyle style = Style();
    for (auto _ : state) {
        const std::string rtf = cvp::ArticleRtf(cvp::BuildArticleDocument(in, 1), style);
        benchmark::DoNotOptimize(rtf.size());
    }
}
BENCHMARK(BM_ArticleRtf)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_ParagraphModel(benchmark::State& state) {
    const cvp::ArticleInput in = Article();
    for (auto _ : state) {
        const cvp::ArticleDocument doc = cvp::BuildArticleDocument(in, 1);
        benchmark::DoNotOptimize(doc.Items.size());
    }
}
BENCHMARK(BM_ParagraphModel)->Unit(benchmark::kMillisecond);
}  // namespace
