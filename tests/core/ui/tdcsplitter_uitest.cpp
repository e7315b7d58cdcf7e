// The collapsible splitter: sizes on minimise and restore, the button's
// place, its picture pixel by pixel, and clicks and drags on the bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/ui/Drawing.h"
#include "core/ui/TdcSplitter.h"

namespace cvp {
namespace {

ColourValue Px(const QImage& img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

struct Host {
    QWidget top;
    TdcSplitter* split;
    QWidget* a;
    QWidget* b;
    Host(Qt::Orientation o, TdcSplitter::Collapse c, QSize size, int bar) {
        split = new TdcSplitter(o, c, &top);
        a = new QWidget(split);
        b = new QWidget(split);
        split->addWidget(a);
        split->addWidget(b);
        split->setHandleWidth(bar);
        split->setGeometry(QRect(QPoint(0, 0), size));
        top.resize(size);
        top.show();
        QApplication::processEvents();
    }
};

void Send(QWidget* w, QEvent::Type type, QPoint p) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(TdcSplitter, MinimiseAndRestoreSizesPerAlignment) {
    {
        Host h(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 500), 12);
        h.split->SetAlign(alTop);
        h.split->setSizes({300, 188});
        int minimised = 0, restored = 0;
        QObject::connect(h.split, &TdcSplitter::Minimize, [&] { ++minimised; });
        QObject::connect(h.split, &TdcSplitter::Restore, [&] { ++restored; });
        h.split->SetMinimized(true);
        EXPECT_TRUE(h.split->Minimized());
        EXPECT_EQ(h.a->height(), 486);
        EXPECT_EQ(h.split->RestorePos(), 300);
        h.split->SetMinimized(true);  // the same value does nothing
        EXPECT_EQ(minimised, 1);
        h.split->SetMinimized(false);
        EXPECT_EQ(h.a->height(), 300);
        EXPECT_EQ(restored, 1);
    }
    {
        Host h(Qt::Horizontal, TdcSplitter::Collapse::First, QSize(600, 200), 10);
        EXPECT_EQ(h.split->Align(), alLeft);
        h.split->setSizes({170, 420});
        h.split->SetMinimized(true);
        EXPECT_EQ(h.a->width(), 2);
        EXPECT_EQ(h.split->RestorePos(), 170);
        h.split->SetMinimized(false);
        EXPECT_EQ(h.a->width(), 170);
    }
    {
        // A bottom bar sizes the lower pane; right sizes the right one.
        Host h(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 400), 10);
        EXPECT_EQ(h.split->Align(), alBottom);
        h.split->setSizes({250, 140});
        h.split->SetMinimized(true);
        EXPECT_EQ(h.b->height(), 2);
        EXPECT_EQ(h.split->RestorePos(), 140);
        h.split->SetMinimized(false);
        EXPECT_EQ(h.b->height(), 140);
    }
    {
        // A pane that cannot be 2 pixels wide collapses entirely, and comes back.
        Host h(Qt::Horizontal, TdcSplitter::Collapse::First, QSize(600, 200), 10);
        h.a->setMinimumWidth(80);
        h.split->setSizes({170, 420});
        h.split->SetMinimized(true);
        EXPECT_EQ(h.split->PaneSize(), 0);
        h.split->SetMinimized(false);
        EXPECT_EQ(h.a->width(), 170);
    }
}

TEST(TdcSplitter, ButtonRectByWidthRules) {
    Host h(Qt::Horizontal, TdcSplitter::Collapse::First, QSize(400, 263), 10);
    TdcSplitter& s = *h.split;
    ASSERT_EQ(s.Bar()->height(), 263);
    struct Case {
        tdcButtonWidthType type;
        int width, stored, top, length;
    } cases[] = {
        {btwPixels, 100, 100, 81, 100},      // (263 - 100) div 2
        {btwPercentage, 50, 50, 65, 132},    // 131.5 away from zero
        {btwPercentage, 150, 100, 1, 261},   // kept inside the bar
        {btwPixels, -5, 0, 0, 0},            // no button
    };
    for (const Case& c : cases) {
        s.SetButtonWidthType(c.type);
        s.SetButtonWidth(c.width);
        EXPECT_EQ(s.ButtonWidth(), c.stored) << c.width;
        const QRect r = s.GetButtonRect();
        if (c.length == 0) {
            EXPECT_TRUE(r.isEmpty());
            EXPECT_TRUE(s.ButtonImage(false).isNull());
            continue;
        }
        EXPECT_EQ(r.top(), c.top) << c.width;
        EXPECT_EQ(r.height(), c.length) << c.width;
        EXPECT_EQ(r.left(), 1);
        EXPECT_EQ(r.width(), 8);  // across: the bar less 1 pixel each side
    }
    // Switching to percent limits a stored pixel width to 100.
    s.SetButtonWidthType(btwPixels);
    s.SetButtonWidth(180);
    s.SetButtonWidthType(btwPercentage);
    EXPECT_EQ(s.ButtonWidth(), 100);
    s.SetBeveled(true);
    EXPECT_EQ(s.GetButtonRect().width(), 2);
    s.SetBeveled(false);
    s.SetShowButton(false);
    EXPECT_TRUE(s.ButtonImage(false).isNull());
    s.SetShowButton(true);
    s.setEnabled(false);
    EXPECT_TRUE(s.ButtonImage(false).isNull());
}

TEST(TdcSplitter, TextureButtonPixels) {
    Host h(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 400), 12);
    TdcSplitter& s = *h.split;
    s.SetAlign(alTop);
    const ColourValue face = 0x0000FF, arrow = 0x000000, t1 = 0x00FF00, t2 = 0xFF0000, hl = 0x00FFFF;
    s.SetButtonColor(face);
    s.SetArrowColor(arrow);
    s.SetTextureColor1(t1);
    s.SetTextureColor2(t2);
    s.SetButtonHighlightColor(hl);
    const QRect r = s.GetButtonRect();
    ASSERT_EQ(r.size(), QSize(100, 10));
    QImage img = s.ButtonImage(false);
    ASSERT_EQ(img.size(), QSize(100, 10));
    EXPECT_EQ(Px(img, 0, 0), QtSystemColour(16));  // the frame
    EXPECT_EQ(Px(img, 99, 9), QtSystemColour(16));
    EXPECT_EQ(Px(img, 1, 1), QtSystemColour(20));   // the light line
    EXPECT_EQ(Px(img, 1, 5), QtSystemColour(20));
    EXPECT_EQ(Px(img, 5, 5), face);
    EXPECT_EQ(Px(img, 98, 8), face);
    // Arrows of size 5 (6 made odd), 9 long, from column 7 and ending at 92;
    // restored, a top bar's arrows point down: the base on row 3.
    EXPECT_EQ(Px(img, 7, 3), arrow);
    EXPECT_EQ(Px(img, 15, 3), arrow);
    EXPECT_EQ(Px(img, 11, 7), arrow);
    EXPECT_EQ(Px(img, 7, 7), face);
    EXPECT_EQ(Px(img, 84, 3), arrow);
    EXPECT_EQ(Px(img, 92, 3), arrow);
    // The texture from column 19: tile pixel (1, 1) and (2, 2).
    EXPECT_EQ(Px(img, 19, 2), face);
    EXPECT_EQ(Px(img, 20, 3), t1);
    EXPECT_EQ(Px(img, 21, 4), t2);
    EXPECT_EQ(Px(img, 23, 6), t1);
    EXPECT_EQ(Px(img, 18, 3), face);
    EXPECT_EQ(Px(img, 5, 5), face);
    // Hovered: the highlight face.
    EXPECT_EQ(Px(s.ButtonImage(true), 5, 5), hl);
    // Minimised, the arrows point up: the base on row 7.
    s.setSizes({200, 188});
    s.SetMinimized(true);
    img = s.ButtonImage(false);
    EXPECT_EQ(Px(img, 7, 7), arrow);
    EXPECT_EQ(Px(img, 11, 3), arrow);
    EXPECT_EQ(Px(img, 7, 3), face);
    // Too short for texture: only the two arrows on the plain face.
    s.SetButtonWidth(30);
    img = s.ButtonImage(false);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            EXPECT_NE(Px(img, x, y), t1) << x << "," << y;
            EXPECT_NE(Px(img, x, y), t2) << x << "," << y;
        }
    EXPECT_EQ(Px(img, 7, 7), arrow);

    s.SetAutoHighlightColor(true);
    EXPECT_EQ(s.ButtonHighlightColor(), AutoHighlightValue(QtSystemColour(2), QtSystemColour(15)));
    s.SetAutoHighlightColor(false);
    EXPECT_EQ(s.ButtonHighlightColor(), 0x80000014u);
}

TEST(TdcSplitter, GradientButtonPixels) {
    Host h(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 400), 12);
    TdcSplitter& s = *h.split;
    s.SetAlign(alTop);
    s.SetButtonStyle(btGradient);
    s.SetButtonColor(0x0000FF);
    s.SetArrowColor(0x000000);
    const QImage img = s.ButtonImage(false);
    ASSERT_EQ(img.size(), QSize(100, 10));
    // The gradient picture (w 97, h 6) sits at (1, 2); its bands are moved
    // by (1, 2), leaving a white margin of two rows and a column.
    EXPECT_EQ(Px(img, 1, 2), 0xFFFFFFu);
    EXPECT_EQ(Px(img, 20, 3), 0xFFFFFFu);
    const Rgb f = Components(QtSystemColour(15));
    const auto band = [&](int i) {
        const double sr = (f.r - 255) / 16.0, sg = f.g / 16.0, sb = f.b / 16.0;
        return FromComponents(255 + NearestEven((i + 1) * sr), NearestEven((i + 1) * sg), NearestEven((i + 1) * sb));
    };
    // Rows of the 6-high picture: band 1 covers row 0 (N(0.375) to N(0.75)),
    // drawn on picture row 2 = button row 4; band 14 covers row 5, drawn
    // outside the picture.
    EXPECT_EQ(Px(img, 20, 4), band(1));
    EXPECT_EQ(Px(img, 20, 5), band(3));  // row 1: N(9/8) = 1 to N(3/2) = 2
    EXPECT_EQ(Px(img, 20, 6), band(6));  // row 2
    EXPECT_EQ(Px(img, 20, 7), band(9));  // row 3
    // The arrow (size 5) points down from picture column 43, row 1.
    EXPECT_EQ(Px(img, 44, 3), 0x000000u);
    EXPECT_EQ(Px(img, 48, 7), 0x000000u);
}

TEST(TdcSplitter, ClicksAndDragsOnTheBar) {
    Host h(Qt::Horizontal, TdcSplitter::Collapse::First, QSize(600, 300), 10);
    TdcSplitter& s = *h.split;
    s.setSizes({200, 390});
    QSplitterHandle* bar = s.Bar();
    const QPoint onButton = s.GetButtonRect().center();
    // A press on the button released off it does not toggle.
    Send(bar, QEvent::MouseButtonPress, onButton);
    Send(bar, QEvent::MouseButtonRelease, QPoint(onButton.x(), 3));
    EXPECT_FALSE(s.Minimized());
    // Press and release on the button toggles.
    Send(bar, QEvent::MouseButtonPress, onButton);
    Send(bar, QEvent::MouseButtonRelease, onButton);
    EXPECT_TRUE(s.Minimized());
    EXPECT_EQ(h.a->width(), 2);
    Send(bar, QEvent::MouseButtonPress, onButton);
    Send(bar, QEvent::MouseButtonRelease, onButton);
    EXPECT_FALSE(s.Minimized());
    EXPECT_EQ(h.a->width(), 200);
    // A drag away from the button: the dragged size is the size to restore.
    const QPoint grip(5, 4);
    Send(bar, QEvent::MouseButtonPress, grip);
    Send(bar, QEvent::MouseMove, grip + QPoint(60, 0));
    Send(bar, QEvent::MouseButtonRelease, grip + QPoint(60, 0));
    EXPECT_EQ(h.a->width(), 260);
    EXPECT_EQ(s.RestorePos(), 260);
    s.SetMinimized(true);
    s.SetMinimized(false);
    EXPECT_EQ(h.a->width(), 260);
    // Without AllowDrag the bar does not move, the button still works.
    s.SetAllowDrag(false);
    Send(bar, QEvent::MouseButtonPress, grip);
    Send(bar, QEvent::MouseMove, grip + QPoint(60, 0));
    Send(bar, QEvent::MouseButtonRelease, grip + QPoint(60, 0));
    EXPECT_EQ(h.a->width(), 260);
    Send(bar, QEvent::MouseButtonPress, onButton);
    Send(bar, QEvent::MouseButtonRelease, onButton);
    EXPECT_TRUE(s.Minimized());
    // A disabled bar never toggles.
    s.setEnabled(false);
    Send(bar, QEvent::MouseButtonPress, onButton);
    Send(bar, QEvent::MouseButtonRelease, onButton);
    EXPECT_TRUE(s.Minimized());
}

// The pane that minimises collapses to nothing when it cannot keep 2
// pixels, however it joined the splitter: made inside it, added, or taken
// away and put back (through the splitter or the platform's class).
TEST(TdcSplitter, APanePutBackStillMinimises) {
    struct Case {
        const char* name;
        std::function<void(TdcSplitter&, QWidget*, QWidget&)> putBack;
    } cases[] = {
        {"kept", [](TdcSplitter&, QWidget*, QWidget&) {}},
        {"addWidget",
         [](TdcSplitter& s, QWidget* pane, QWidget& away) {
             pane->setParent(&away);
             s.addWidget(pane);
         }},
        {"insertWidget on the platform's class",
         [](TdcSplitter& s, QWidget* pane, QWidget& away) {
             pane->setParent(&away);
             static_cast<QSplitter&>(s).insertWidget(1, pane);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host h(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 500), 8);
        h.b->setMinimumHeight(115);
        QWidget away;
        c.putBack(*h.split, h.b, away);
        ASSERT_EQ(h.split->indexOf(h.b), 1);
        h.split->setSizes({300, 192});
        h.split->SetMinimized(true);
        EXPECT_EQ(h.split->PaneSize(), 0);
        h.split->SetMinimized(false);
        EXPECT_EQ(h.split->PaneSize(), 192);
        // A drag collapses it too, once the queued rule has run.
        QApplication::processEvents();
        EXPECT_TRUE(h.split->isCollapsible(1));
    }
}

// Sizes given while the splitter is hidden (once it was laid out) are the
// share it keeps when it is shown again, at its old size or a new one.
TEST(TdcSplitter, SizesGivenWhileHiddenAreTheShareKept) {
    for (const QSize shownAt : {QSize(300, 500), QSize(300, 700)}) {
        SCOPED_TRACE(shownAt.height());
        Host h(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 500), 8);
        h.split->SetAlign(alTop);
        h.split->SetKeepShare(true);
        h.split->setSizes({300, 192});
        h.split->hide();
        h.split->setSizes({100, 392});
        EXPECT_NEAR(h.split->Share(), 100.0 / 492, 0.001);
        h.split->setGeometry(QRect(QPoint(0, 0), shownAt));
        h.split->show();
        QApplication::processEvents();
        const QList<int> s = h.split->sizes();
        EXPECT_NEAR(static_cast<double>(s[0]) / (s[0] + s[1]), 100.0 / 492, 0.01) << s[0] << " + " << s[1];
    }
}

// With YieldFirst the minimising pane gives up room while the other pane
// has less than it asks for, down to its least size, and takes it back as
// the room returns; a drag is the user's split.
TEST(TdcSplitter, ThePaneThatYieldsGivesWayFirst) {
    Host h(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 600), 8);
    struct Asks : QWidget {
        using QWidget::QWidget;
        QSize sizeHint() const override { return {100, 400}; }
    };
    auto* upper = new Asks;
    h.split->insertWidget(0, upper);
    h.a->setParent(nullptr);
    delete h.a;
    h.b->setMinimumHeight(40);
    h.split->setSizes({442, 150});
    h.split->SetYieldFirst(true);
    struct Case {
        int height, pane;
    } cases[] = {
        {600, 150},  // room for both
        {500, 92},   // the upper pane keeps its 400
        {420, 40},   // the pane at its least
        {380, 40},   // then the upper pane gives
        {560, 150},  // the pane back to its size first
        {800, 150},  // the rest to the upper pane
    };
    for (const Case& c : cases) {
        h.split->resize(300, c.height);
        QApplication::processEvents();
        EXPECT_EQ(h.split->PaneSize(), c.pane) << c.height;
    }
    // Minimised, it stays so; restored, it comes back to its size.
    h.split->SetMinimized(true);
    h.split->resize(300, 600);
    QApplication::processEvents();
    EXPECT_EQ(h.split->PaneSize(), 0);
    h.split->SetMinimized(false);
    EXPECT_EQ(h.split->PaneSize(), 150);
    // A drag that gives the pane more is kept at that size while the
    // window does not change, and the pane gives way first from there.
    QSplitterHandle* bar = h.split->Bar();
    const QPoint grip(4, 4);
    Send(bar, QEvent::MouseButtonPress, grip);
    Send(bar, QEvent::MouseMove, grip - QPoint(0, 150));
    Send(bar, QEvent::MouseButtonRelease, grip - QPoint(0, 150));
    EXPECT_EQ(h.split->PaneSize(), 300);
    h.split->resize(300, 560);
    QApplication::processEvents();
    EXPECT_EQ(h.split->PaneSize(), 260);
}

// A pane that asks for a height of its own (0: none).
struct Asks : QWidget {
    explicit Asks(int height) : height_(height) {}
    QSize sizeHint() const override { return {100, height_}; }
    int height_;
};

// The sizes a drag or a caller gives are kept: minimising and restoring
// returns them, and the pane gives way only from them as the window
// shrinks, only the room it does not need for what it shows (up to the
// size it was given); the upper pane then yields down to its least size.
// A pane dragged shut, or given nothing (a layout stored so), is minimised:
// the toggle (F8) and the bar's button bring it back at the size it was
// given before, or at a quarter of the room when that was nothing.
// A starting size is no size anyone chose: the upper pane has what it asks
// for first and the pane the rest, down to its least size; with room to
// spare the pane keeps its start, whatever it has to show (what does not
// fit scrolls), until a drag or a caller gives it a size.
// A yielding splitter in a window 560 high (552 for the panes): the upper
// pane asks 400, the lower one, at least 40, asks for what it shows.
TEST(TdcSplitter, TheSizesGivenComeBackAndThePaneKeepsWhatItShows) {
    enum Op { Give, Drag, Height, MinimiseAndRestore, Show, Toggle, Click, Start, UpperAsks };
    struct Step {
        Op op;
        int value;
    };
    struct Case {
        const char* name;
        int shows;
        std::vector<Step> steps;
        int pane;
    } cases[] = {
        {"dragged to 300, minimised and restored", 0, {{Give, 150}, {Drag, -150}, {MinimiseAndRestore, 0}}, 300},
        {"given 252 and 300", 0, {{Give, 300}}, 300},
        {"given 252 and 300, minimised and restored", 0, {{Give, 300}, {MinimiseAndRestore, 0}}, 300},
        {"dragged to 300, the window 80 shorter", 0, {{Give, 150}, {Drag, -150}, {Height, 480}}, 220},
        {"given 160, the window 80 shorter", 0, {{Give, 160}, {Height, 480}}, 80},
        {"given 160, shorter, minimised and restored", 0, {{Give, 160}, {Height, 480}, {MinimiseAndRestore, 0}}, 80},
        {"given 160, shorter, restored, taller again",
         0,
         {{Give, 160}, {Height, 480}, {MinimiseAndRestore, 0}, {Height, 560}},
         160},
        {"showing 120, given 160, the window 80 shorter", 120, {{Give, 160}, {Height, 480}}, 120},
        {"showing 120, given 160, the window 140 shorter", 120, {{Give, 160}, {Height, 420}}, 120},
        {"showing 200, given 160, the window 80 shorter", 200, {{Give, 160}, {Height, 480}}, 160},
        {"given 160, shorter, then 120 to show", 0, {{Give, 160}, {Height, 480}, {Show, 120}}, 120},
        {"showing 120, given 160, shorter, then nothing", 120, {{Give, 160}, {Height, 480}, {Show, 0}}, 80},
        {"dragged shut, toggled", 0, {{Give, 150}, {Drag, 300}, {Toggle, 0}}, 138},
        {"dragged shut, toggled three times",
         0,
         {{Give, 150}, {Drag, 300}, {Toggle, 0}, {Toggle, 0}, {Toggle, 0}},
         138},
        {"dragged shut, the button clicked", 0, {{Give, 150}, {Drag, 300}, {Click, 0}}, 138},
        {"dragged shut, the button clicked twice more",
         0,
         {{Give, 150}, {Drag, 300}, {Click, 0}, {Click, 0}, {Click, 0}},
         138},
        {"dragged shut, minimised and restored", 0, {{Give, 150}, {Drag, 300}, {MinimiseAndRestore, 0}}, 138},
        {"given 150 and nothing, toggled", 0, {{Give, 150}, {Give, 0}, {Toggle, 0}}, 150},
        {"given 150 and nothing, the button clicked", 0, {{Give, 150}, {Give, 0}, {Click, 0}}, 150},
        {"given 150, dragged shut and given nothing, toggled",
         0,
         {{Give, 150}, {Drag, 300}, {Toggle, 0}, {Give, 0}, {Toggle, 0}},
         138},
        {"started at 138, showing 300", 300, {{Start, 138}}, 138},
        {"started at 138, showing 100", 100, {{Start, 138}}, 138},
        {"started at 160, the upper pane asking 450", 0, {{UpperAsks, 450}, {Start, 160}}, 102},
        {"started at 138, showing 300, the upper pane asking 200", 300, {{UpperAsks, 200}, {Start, 138}}, 138},
        {"started at 138, showing 500, the upper pane asking 200", 500, {{UpperAsks, 200}, {Start, 138}}, 138},
        {"started at 138, showing 300, the window 140 shorter", 300, {{Start, 138}, {Height, 420}}, 40},
        {"started at 138, showing 300, minimised and restored", 300, {{Start, 138}, {MinimiseAndRestore, 0}}, 138},
        {"started at 138, then 300 to show", 0, {{Start, 138}, {Show, 300}}, 138},
        {"started at 138, the upper pane asking 200, then 300 to show",
         0,
         {{UpperAsks, 200}, {Start, 138}, {Show, 300}},
         138},
        {"started at 138, showing 300, then the upper pane asking 300", 300, {{Start, 138}, {UpperAsks, 300}}, 138},
        {"started at 138, showing 300, then the upper pane asking 450", 300, {{Start, 138}, {UpperAsks, 450}}, 102},
        {"started at 138, showing 300, given 160", 300, {{Start, 138}, {Give, 160}}, 160},
        {"started at 138, showing 300, dragged 80 down", 300, {{Start, 138}, {Drag, 80}, {Height, 480}}, 58},
    };
    for (const Case& c : cases) {
        QWidget top;
        auto* split = new TdcSplitter(Qt::Vertical, TdcSplitter::Collapse::Second, &top);
        auto* upper = new Asks(400);
        split->addWidget(upper);
        auto* pane = new Asks(c.shows);
        pane->setMinimumHeight(40);
        split->addWidget(pane);
        split->setHandleWidth(8);
        split->SetYieldFirst(true);
        auto resize = [&](int height) {
            top.resize(300, height);
            split->setGeometry(0, 0, 300, height);
            QApplication::processEvents();
        };
        resize(560);
        top.show();
        QApplication::processEvents();
        for (const Step& step : c.steps) {
            const QPoint grip(4, 4);
            switch (step.op) {
                case Give: split->setSizes({552 - step.value, step.value}); break;
                case Start: split->SetStartingSizes({552 - step.value, step.value}); break;
                case UpperAsks:
                    upper->height_ = step.value;
                    upper->updateGeometry();
                    break;
                case Drag:
                    Send(split->Bar(), QEvent::MouseButtonPress, grip);
                    Send(split->Bar(), QEvent::MouseMove, grip + QPoint(0, step.value));
                    Send(split->Bar(), QEvent::MouseButtonRelease, grip + QPoint(0, step.value));
                    break;
                case Height: resize(step.value); break;
                case MinimiseAndRestore:
                    split->SetMinimized(true);
                    split->SetMinimized(false);
                    break;
                case Show:
                    pane->height_ = step.value;
                    pane->updateGeometry();
                    break;
                case Toggle: split->SetMinimized(!split->Minimized()); break;
                case Click: {
                    const QPoint button = split->GetButtonRect().center();
                    Send(split->Bar(), QEvent::MouseButtonPress, button);
                    Send(split->Bar(), QEvent::MouseButtonRelease, button);
                    break;
                }
            }
            QApplication::processEvents();
        }
        EXPECT_EQ(split->PaneSize(), c.pane) << c.name;
        EXPECT_FALSE(split->Minimized()) << c.name;
    }
}

// A split that keeps its share, as the message list and the preview do:
// a start's share gives way to what each pane asks for while the room holds
// both, at every height and whatever either asks for later; with less room
// they share it in proportion to what they ask. A drag is the user's share.
TEST(TdcSplitter, AStartingSplitKeepsWhatEachPaneAsksFor) {
    QWidget top;
    auto* split = new TdcSplitter(Qt::Vertical, TdcSplitter::Collapse::Second, &top);
    split->SetAlign(alTop);
    split->SetKeepShare(true);
    auto* list = new Asks(178);
    auto* viewer = new Asks(229);
    split->addWidget(list);
    split->addWidget(viewer);
    split->setHandleWidth(8);
    auto resize = [&](int height) {
        top.resize(300, height);
        split->setGeometry(0, 0, 300, height);
        QApplication::processEvents();
    };
    resize(800);
    top.show();
    QApplication::processEvents();
    split->SetStartingSizes({475, 317});
    EXPECT_TRUE(split->StartingSizes());
    struct Case {
        int height, listAsks, viewerAsks, list;
    } cases[] = {
        {800, 178, 229, 475},  // three fifths of 792
        {500, 178, 229, 263},  // the viewer keeps its 229
        {420, 178, 229, 183},  // both kept, the list has the rest
        {300, 178, 229, 128},  // shared as asked: 292 * 178 / 407
        {500, 178, 260, 232},  // a larger font in the viewer
        {500, 120, 229, 263},  // a smaller one in the list
        {800, 178, 229, 475},  // the start's share again
    };
    for (const Case& c : cases) {
        list->height_ = c.listAsks;
        viewer->height_ = c.viewerAsks;
        list->updateGeometry();
        viewer->updateGeometry();
        resize(c.height);
        EXPECT_EQ(split->sizes().value(0), c.list) << c.height << ", asking " << c.listAsks << " and " << c.viewerAsks;
    }
    // Dragged: the share the drag left, whatever the panes ask for.
    resize(500);
    const QPoint grip(4, 4);
    Send(split->Bar(), QEvent::MouseButtonPress, grip);
    Send(split->Bar(), QEvent::MouseMove, grip - QPoint(0, 113));
    Send(split->Bar(), QEvent::MouseButtonRelease, grip - QPoint(0, 113));
    ASSERT_EQ(split->sizes().value(0), 150);
    EXPECT_FALSE(split->StartingSizes());
    resize(800);
    EXPECT_NEAR(split->sizes().value(0), 150.0 * 792 / 492, 1);
}

// A starting share is what the splitter's first showing gives the sized
// pane, as far as the panes keep what they ask for, and StartAt tells it
// before the splitter was ever shown (a layout saved from another view).
TEST(TdcSplitter, TheFirstShowingGivesTheStartingShareThatStartAtTells) {
    struct Case {
        int height, list;
    } cases[] = {
        {800, 475},  // three fifths of 792
        {500, 263},  // the viewer keeps its 229
        {300, 128},  // shared as asked: 292 * 178 / 407
    };
    for (const Case& c : cases) {
        QWidget top;
        auto* split = new TdcSplitter(Qt::Vertical, TdcSplitter::Collapse::Second, &top);
        split->SetAlign(alTop);
        split->SetKeepShare(true);
        split->SetStartingShare(0.6);
        split->addWidget(new Asks(178));
        split->addWidget(new Asks(229));
        split->setHandleWidth(8);
        top.resize(300, c.height);
        split->setGeometry(0, 0, 300, c.height);
        const int told = split->StartAt(c.height - 8);
        top.show();
        QApplication::processEvents();
        EXPECT_EQ(told, c.list) << c.height;
        EXPECT_EQ(split->sizes().value(0), c.list) << c.height;
        EXPECT_TRUE(split->StartingSizes()) << c.height;
    }
}

TEST(TdcSplitter, Pictures) {
    // Both styles, normal and hovered, on a top bar and a left bar.
    const char* dir = std::getenv("CVP_SCREENSHOTS");
    for (tdcButtonStyle style : {btTexture, btGradient}) {
        Host top(Qt::Vertical, TdcSplitter::Collapse::Second, QSize(300, 160), 10);
        top.split->SetAlign(alTop);
        top.split->SetButtonStyle(style);
        Host left(Qt::Horizontal, TdcSplitter::Collapse::First, QSize(300, 160), 10);
        left.split->SetButtonStyle(style);
        const QImage a = top.split->Bar()->grab().toImage();
        const QImage b = left.split->Bar()->grab().toImage();
        const QRect r = top.split->GetButtonRect();
        // The bar shows the button picture in one piece at its place.
        const QImage button = top.split->ButtonImage(false);
        for (QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(20, 3), QPoint(button.width() - 1, button.height() - 1)})
            EXPECT_EQ(a.pixelColor(r.topLeft() + p), button.pixelColor(p)) << p.x() << "," << p.y();
        if (dir) {
            const QString tag = style == btTexture ? QStringLiteral("texture") : QStringLiteral("gradient");
            a.scaled(a.width(), a.height() * 4).save(QString::fromLocal8Bit(dir) + "/splitter-top-" + tag + ".png");
            b.scaled(b.width() * 4, b.height()).save(QString::fromLocal8Bit(dir) + "/splitter-left-" + tag + ".png");
            top.split->ButtonImage(true).scaled(400, 40).save(QString::fromLocal8Bit(dir) + "/splitter-hover-" + tag + ".png");
        }
    }
}

}  // namespace
}  // namespace cvp
