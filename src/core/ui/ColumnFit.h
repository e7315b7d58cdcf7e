#pragma once
#include <vector>

class QFont;
class QHeaderView;

namespace cvp {

// Column widths that a list sets by default (not the user's own) follow the
// list's font: they are meant for the interface font, and a larger list
// font would cut their texts. A list names its defaults once; the font
// change re-fits every section whose width is still one of them.

// The default width of each section by index (0: the section has none).
void SetDefaultSectionWidths(QHeaderView* header, const std::vector<int>& widths);
// A default width for text in `font`: widened by how much wider the font's
// characters are than the interface font's; never narrowed.
int FitDefaultWidth(int width, const QFont& font);
// After the list's font changed from `before` to `after`: each section with
// a default whose width is that default, or the default as fitted to either
// font, takes the default fitted to `after`. Other widths (the user's) stay.
void FitDefaultWidthsToFont(QHeaderView* header, const QFont& before, const QFont& after);

}  // namespace cvp
