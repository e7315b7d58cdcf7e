// The painters on a QImage and the toolbar layout in cvp.ini, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>
#include <algorithm>

#include "core/base/IniFile.h"
#include "core/ui/Drawing.h"
#include "core/ui/ToolbarLayout.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

ColourValue At(const QImage& img, int x, int y) {
    const QRgb p = img.pixel(x, y);
    return FromComponents(qRed(p), qGreen(p), qBlue(p));
}

TEST(Drawing, BandsLandWhereTheGeometrySays) {
    QImage img(6, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        EXPECT_FALSE(GradientFillRect(p, QRect(0, 0, 6, 10), 0, 0, 0x0000FF, 0));
        EXPECT_TRUE(GradientFillRect(p, QRect(0, 0, 6, 10), 4, 0x000000, 0x000064, 0));
    }
    const int rowsOfBand[][2] = {{0, 1}, {2, 4}, {5, 7}, {8, 9}};
    const ColourValue red[] = {25, 50, 75, 100};
    for (int b = 0; b < 4; ++b)
        for (int y = rowsOfBand[b][0]; y <= rowsOfBand[b][1]; ++y) EXPECT_EQ(At(img, 3, y), red[b]) << "row " << y;

    QImage vertical(8, 2, QImage::Format_RGB32);
    {
        QPainter p(&vertical);
        GradientFillRect(p, QRect(0, 0, 8, 2), 1, 0x000000, 0x00FF00, 1);
    }
    EXPECT_EQ(At(vertical, 0, 0), 0x00FF00u);
    EXPECT_EQ(At(vertical, 7, 1), 0x00FF00u);

    QImage glass(4, 1, QImage::Format_RGB32);
    {
        QPainter p(&glass);
        PaintHighlightGradient(p, QRect(0, 0, 4, 1), 0x336699, 0xFFFFFF, false);
    }
    EXPECT_EQ(At(glass, 2, 0), 0x336699u);

    QImage framed(6, 6, QImage::Format_RGB32);
    {
        QPainter p(&framed);
        PaintHighlightGradient(p, QRect(0, 0, 6, 6), 0x808080, 0xFFFFFF, true);
    }
    EXPECT_EQ(At(framed, 0, 3), 0x585858u);  // the frame in colour -40

    QImage banner(5, 4, QImage::Format_RGB32);
    {
        QPainter p(&banner);
        PaintGradientBitmap(p, QRect(0, 0, 5, 4), 0xFFFFFF, 0xC0C0C0, 0xFFFFFF, 0x000000, true);
    }
    const auto px = GradientBitmapPixels(5, 4, 0xFFFFFF, 0xC0C0C0, 0xFFFFFF, 0x000000, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(At(banner, x, y), px[y * 5 + x]);
}

TEST(Drawing, ThemedTextFallsBackToPlainText) {
    QImage themed(120, 24, QImage::Format_RGB32), plain(120, 24, QImage::Format_RGB32);
    themed.fill(Qt::white);
    plain.fill(Qt::white);
    {
        QPainter p(&themed);
        DrawThemedText("HEADER", "HOT", p, QRect(0, 0, 120, 24), "Subject", Qt::AlignVCenter | Qt::AlignLeft);
    }
    {
        QPainter p(&plain);
        DrawThemedText("NOSUCHCLASS", "NORMAL", p, QRect(0, 0, 120, 24), "Subject", Qt::AlignVCenter | Qt::AlignLeft);
    }
    // Both drew something.
    EXPECT_NE(themed, QImage(120, 24, QImage::Format_RGB32));
    bool inkThemed = false, inkPlain = false;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 24; ++y) {
            inkThemed |= themed.pixel(x, y) != qRgb(255, 255, 255);
            inkPlain |= plain.pixel(x, y) != qRgb(255, 255, 255);
        }
    EXPECT_TRUE(inkThemed);
    EXPECT_TRUE(inkPlain);
    EXPECT_GT(ScreenPixelsPerInch(), 0);
}

// The Vista branch glyphs, under an application style that draws the old
// look (plus and minus boxes and dotted connecting lines): no line beside a
// leaf, a hollow triangle for a closed node, a filled one for an open node.
TEST(Drawing, VistaTreeGlyphsDrawTrianglesWithoutLines) {
    const QString before = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    {
        QTreeWidget tree;
        tree.setHeaderHidden(true);
        tree.setIndentation(20);
        tree.resize(200, 120);
        auto* open = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Open")});
        new QTreeWidgetItem(open, QStringList{QStringLiteral("Leaf")});
        new QTreeWidgetItem(open, QStringList{QStringLiteral("Leaf 2")});
        auto* closed = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Closed")});
        new QTreeWidgetItem(closed, QStringList{QStringLiteral("Hidden")});
        open->setExpanded(true);
        SetVistaTreeGlyphs(&tree);
        EXPECT_TRUE(HasVistaTreeGlyphs(&tree));
        tree.show();
        QApplication::processEvents();
        const QImage img = tree.viewport()->grab().toImage();
        const QRgb back = img.pixel(img.width() - 2, img.height() - 2);
        const auto ink = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += img.pixel(x, y) != back ? 1 : 0;
            return n;
        };
        const auto branch = [&](QTreeWidgetItem* item) {
            const QRect row = tree.visualItemRect(item);
            // The branch area of the row's own level, just left of its text.
            return QRect(row.left() - 20, row.top(), 20, row.height()).intersected(img.rect());
        };
        const QRect leafBranch = branch(open->child(0));
        EXPECT_EQ(ink(leafBranch), 0) << "a connecting line beside a leaf";
        // The level above the leaf (the parent's column) is empty too.
        EXPECT_EQ(ink(QRect(0, leafBranch.top(), 20, leafBranch.height())), 0);
        const QRect openBox = branch(open), closedBox = branch(closed);
        EXPECT_GT(ink(openBox), 0);
        EXPECT_GT(ink(closedBox), 0);
        // Filled: the open triangle has more dark pixels than the hollow one.
        const auto dark = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += qGray(img.pixel(x, y)) < 96 ? 1 : 0;
            return n;
        };
        EXPECT_GT(dark(openBox), dark(closedBox) + 5) << dark(openBox) << " " << dark(closedBox);
        const QPoint c = closedBox.center();
        EXPECT_EQ(img.pixel(c.x() - 1, c.y()), back) << "the closed triangle is hollow";
    }
    QApplication::setStyle(QStyleFactory::create(before));
}

struct Bar {
    QToolBar toolbar;
    QAction* refresh;
    QAction* sep;
    QAction* split;
    QAction* menu;
    QCheckBox* check;
    Bar() {
        toolbar.setObjectName("TBXToolbarQueue");
        refresh = toolbar.addAction("Refresh");
        refresh->setObjectName("tbRefresh");
        sep = toolbar.addSeparator();
        sep->setObjectName("sep1");
        split = new QAction("Priority", &toolbar);
        split->setObjectName("tbPriority");
        split->setMenu(new QMenu(&toolbar));
        toolbar.addAction(split);
        qobject_cast<QToolButton*>(toolbar.widgetForAction(split))->setPopupMode(QToolButton::MenuButtonPopup);
        menu = new QAction("More", &toolbar);
        menu->setObjectName("tbMore");
        menu->setMenu(new QMenu(&toolbar));
        toolbar.addAction(menu);
        qobject_cast<QToolButton*>(toolbar.widgetForAction(menu))->setPopupMode(QToolButton::InstantPopup);
        check = new QCheckBox("Hold");
        check->setObjectName("chkHold");
        auto* wa = new QWidgetAction(&toolbar);
        wa->setDefaultWidget(check);
        toolbar.addAction(wa);
    }
    QAction* CheckAction() { return toolbar.actions().back(); }
};

TEST(ToolbarLayout, RoundTripsThroughCvpIni) {
    test::TempDir dir("toolbar");
    IniFile ini(dir / "cvp.ini");
    {
        Bar b;
        b.toolbar.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b.sep->setVisible(false);
        b.CheckAction()->setVisible(false);
        SaveToolbarLayout(ini, &b.toolbar, 64);
    }
    EXPECT_EQ(ini.ReadString("TBXToolbarQueueButtons", "ShowCaptions", ""), "1");
    EXPECT_EQ(ini.ReadString("TBXToolbarQueueButtons", "MinWidth", ""), "64");
    EXPECT_EQ(ini.ReadString("TBXToolbarQueueButtons", "tbRefresh", ""), "1");
    EXPECT_EQ(ini.ReadString("TBXToolbarQueueButtons", "sep1", ""), "0");
    EXPECT_EQ(ini.ReadString("TBXToolbarQueueButtons", "chkHold", ""), "0");

    Bar b;
    b.toolbar.show();
    LoadToolbarLayout(ini, &b.toolbar);
    EXPECT_EQ(b.toolbar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(b.toolbar.property("Tag").toInt(), 64);
    EXPECT_FALSE(b.sep->isVisible());
    EXPECT_FALSE(b.CheckAction()->isVisible());
    EXPECT_TRUE(b.refresh->isVisible());

    // Never saved: as designed, Tag 0.
    Bar fresh;
    fresh.toolbar.setObjectName("TBXToolbarServers");
    LoadToolbarLayout(ini, &fresh.toolbar);
    EXPECT_EQ(fresh.toolbar.property("Tag").toInt(), 0);
    EXPECT_EQ(fresh.toolbar.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(fresh.sep->isVisible());
}

TEST(ToolbarLayout, WidthsAndValues) {
    test::TempDir dir("toolbar2");
    IniFile ini(dir / "cvp.ini");
    ini.WriteString("TBXToolbarQueueButtons", "ShowCaptions", "1");
    ini.WriteString("TBXToolbarQueueButtons", "MinWidth", "abc");
    ini.WriteString("TBXToolbarQueueButtons", "tbRefresh", "yes");  // only "1" shows
    Bar b;
    LoadToolbarLayout(ini, &b.toolbar);
    EXPECT_EQ(b.toolbar.property("Tag").toInt(), 50);
    // The widths are minimums: never below what the caption needs.
    const auto least = [&](QAction* a, int w) { return std::max(w, b.toolbar.widgetForAction(a)->sizeHint().width()); };
    EXPECT_EQ(b.toolbar.widgetForAction(b.split)->minimumWidth(), least(b.split, 70));
    EXPECT_EQ(b.toolbar.widgetForAction(b.menu)->minimumWidth(), least(b.menu, 55));
    EXPECT_EQ(b.toolbar.widgetForAction(b.refresh)->minimumWidth(), least(b.refresh, 50));
    EXPECT_FALSE(b.refresh->isVisible());

    ini.WriteString("TBXToolbarQueueButtons", "ShowCaptions", "0");
    ini.WriteString("TBXToolbarQueueButtons", "MinWidth", "80");
    Bar c;
    LoadToolbarLayout(ini, &c.toolbar);
    EXPECT_EQ(c.toolbar.property("Tag").toInt(), 0);
    EXPECT_EQ(c.toolbar.toolButtonStyle(), Qt::ToolButtonIconOnly);
}

constexpr int kFlat = 0, kGlass = 1, kGradient = 2;

TEST(Drawing, SelectedRowFillsOnPixels) {
    // The glass worked example on a 1200-pixel row, every row exact across
    // the whole width; a row of 2 pixels keeps what was there.
    const int expected[18][3] = {
        {255, 255, 255}, {252, 253, 255}, {248, 251, 254}, {245, 249, 253}, {241, 246, 252}, {237, 244, 251},
        {234, 242, 250}, {230, 240, 249}, {209, 226, 244}, {210, 227, 244}, {212, 228, 245}, {214, 229, 245},
        {216, 231, 245}, {218, 232, 246}, {220, 233, 246}, {222, 234, 247}, {224, 235, 247}, {226, 237, 248}};
    QImage img(1200, 24, QImage::Format_RGB32);
    img.fill(QColor(1, 2, 3));
    {
        QPainter p(&img);
        EXPECT_TRUE(PaintSelectedRow(p, QRect(0, 2, 1200, 18), kGlass, true, FromComponents(167, 205, 240), 0,
                                     FromComponents(255, 255, 255)));
        DrawGlassSelection(p, QRect(0, 21, 1200, 2), FromComponents(167, 205, 240), FromComponents(255, 255, 255));
        EXPECT_FALSE(PaintSelectedRow(p, QRect(0, 0, 10, 1), kFlat, true, 0xFF, 0xFF, 0xFF));
    }
    for (int y = 0; y < 18; ++y)
        for (int x : {0, 600, 1199})
            ASSERT_EQ(At(img, x, y + 2), FromComponents(expected[y][0], expected[y][1], expected[y][2])) << x << "," << y;
    for (int y : {0, 1, 20, 21, 22, 23}) EXPECT_EQ(At(img, 5, y), FromComponents(1, 2, 3)) << y;

    // The gradient: 18 visible rows from the selection +25 to -25; the
    // unfocused row takes the hidden-selection colour.
    QImage grad(40, 18, QImage::Format_RGB32);
    {
        QPainter p(&grad);
        PaintSelectedRow(p, QRect(0, 0, 20, 18), kGradient, true, FromComponents(100, 150, 200), 0, 0);
        PaintSelectedRow(p, QRect(20, 0, 20, 18), kGradient, false, 0, FromComponents(60, 60, 60), 0);
    }
    const auto rows = GradientSelectionRows(18, FromComponents(100, 150, 200));
    for (int y = 0; y < 18; ++y) EXPECT_EQ(At(grad, 10, y), rows[y]) << y;
    EXPECT_EQ(At(grad, 10, 17), FromComponents(76, 126, 176));
    EXPECT_EQ(At(grad, 30, 17), FromComponents(36, 36, 36));

    // A black background fades; the lower half is flat.
    QImage fade(4, 18, QImage::Format_RGB32);
    {
        QPainter p(&fade);
        PaintSelectedRow(p, fade.rect(), kGlass, false, 0, FromComponents(0, 120, 215), 0);
    }
    EXPECT_EQ(At(fade, 1, 0), FromComponents(0, 120, 215));
    for (int y = 7; y < 18; ++y) EXPECT_EQ(At(fade, 1, y), FromComponents(0, 15, 27)) << y;
}

}  // namespace
}  // namespace cvp
