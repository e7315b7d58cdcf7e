#include "core/ui/ColumnFit.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QVariant>
#include <cmath>

namespace cvp {

namespace {
constexpr const char* kDefaultWidthsProperty = "cvpDefaultSectionWidths";

double CharWidth(const QFont& font) {
    // The widths of mixed text, not of one letter: digits, capitals and
    // punctuation all show up in the lists.
    static const QString sample = QStringLiteral("(Double-click to view errors) Autosave pending... 70.5 MB");
    return QFontMetricsF(font).horizontalAdvance(sample);
}
}  // namespace

void SetDefaultSectionWidths(QHeaderView* header, const std::vector<int>& widths) {
    if (!header)
        return;
    QVariantList list;
    for (int w : widths)
        list << w;
    header->setProperty(kDefaultWidthsProperty, list);
}

int FitDefaultWidth(int width, const QFont& font) {
    const double base = CharWidth(QApplication::font());
    const double wanted = CharWidth(font);
    if (width <= 0 || base <= 0 || wanted <= base)
        return width;
    return static_cast<int>(std::ceil(width * wanted / base));
}

void FitDefaultWidthsToFont(QHeaderView* header, const QFont& before, const QFont& after) {
    if (!header)
        return;
    const QVariantList defaults = header->property(kDefaultWidthsProperty).toList();
    for (int s = 0; s < defaults.size() && s < header->count(); ++s) {
        const int d = defaults[s].toInt();
        if (d <= 0)
            continue;
        const int now = header->sectionSize(s);
        const int fitted = FitDefaultWidth(d, after);
        if (now == fitted)
            continue;
        if (now == d || now == FitDefaultWidth(d, before))
            header->resizeSection(s, fitted);
    }
}

}  // namespace cvp
