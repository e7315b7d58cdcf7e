#pragma once
#include <QImage>
#include <QRect>
#include <QSplitter>

#include <cstdint>

namespace cvp {

// A colour as 0x00BBGGRR, or 0x80000000 + a system colour index.
using ColourValue = std::uint32_t;

enum tdcButtonWidthType { btwPixels, btwPercentage };
enum tdcButtonStyle { btTexture, btGradient };
// Where the bar sits relative to the pane it sizes: alTop sizes the upper
// pane (minimising gives it all the room), alBottom the lower pane, alLeft the
// left one and alRight the right one; minimising leaves the collapsing pane
// 2 pixels.
enum TdcAlign { alTop, alBottom, alLeft, alRight };

// A splitter of two panes whose bar carries a button that minimises one pane
// and restores it (`tdcSplitter`). Minimising keeps the size of the pane the
// bar sizes in RestorePos and then emits Minimize; restoring gives that pane
// RestorePos (a handler of Minimize may change it) and then emits Restore.
// The pane that collapses is the first one (a navigator beside a workspace)
// or the second one (a pane below or beside the main part). A pane dragged
// shut, or given no room by setSizes once laid out, is minimised; a restore
// that would leave it no room gives it a quarter of the room instead.
class TdcSplitter : public QSplitter {
    Q_OBJECT
public:
    enum class Collapse { First, Second };
    TdcSplitter(Qt::Orientation orientation, Collapse collapse, QWidget* parent = nullptr);

    bool Minimized() const { return minimized_; }
    void SetMinimized(bool minimized);
    // The size to restore: the sized pane's height (top, bottom) or width
    // (left, right); -1 until known.
    int RestorePos() const { return restorePos_; }
    void SetRestorePos(int pixels) { restorePos_ = pixels; }
    // The size of the pane that collapses, in pixels along the splitter.
    int PaneSize() const;
    void SetPaneSize(int pixels);

    TdcAlign Align() const { return align_; }
    // Top and bottom only for stacked panes, left and right for side-by-side ones.
    void SetAlign(TdcAlign align);

    bool AllowDrag() const { return allowDrag_; }
    void SetAllowDrag(bool on) { allowDrag_ = on; }
    Qt::CursorShape ButtonCursor() const { return buttonCursor_; }
    void SetButtonCursor(Qt::CursorShape c) { buttonCursor_ = c; }
    tdcButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(tdcButtonStyle s);
    tdcButtonWidthType ButtonWidthType() const { return widthType_; }
    void SetButtonWidthType(tdcButtonWidthType t);
    int ButtonWidth() const { return buttonWidth_; }
    void SetButtonWidth(int w);
    bool ShowButton() const { return showButton_; }
    void SetShowButton(bool on);
    bool Beveled() const { return beveled_; }
    void SetBeveled(bool on);
    // Colours may be system colours (0x80000000 + index).
    ColourValue ButtonColor() const { return buttonColor_; }
    void SetButtonColor(ColourValue c) { SetColour(buttonColor_, c); }
    ColourValue ArrowColor() const { return arrowColor_; }
    void SetArrowColor(ColourValue c) { SetColour(arrowColor_, c); }
    ColourValue ButtonHighlightColor() const { return highlightColor_; }
    void SetButtonHighlightColor(ColourValue c) { SetColour(highlightColor_, c); }
    ColourValue TextureColor1() const { return texture1_; }
    void SetTextureColor1(ColourValue c) { SetColour(texture1_, c); }
    ColourValue TextureColor2() const { return texture2_; }
    void SetTextureColor2(ColourValue c) { SetColour(texture2_, c); }
    bool AutoHighlightColor() const { return autoHighlight_; }
    void SetAutoHighlightColor(bool on);

    // The button's place in bar coordinates (empty when there is none).
    QRect GetButtonRect() const;
    // The button as drawn, normal or highlighted (null when there is none).
    QImage ButtonImage(bool highlight) const;
    // Whether the bar's point lies on the button.
    bool IsOverButton(const QPoint& p) const;
    QSplitterHandle* Bar() const { return handle(1); }
    // The panes' size hints and the bars between them.
    QSize sizeHint() const override;

    // With KeepShare on, the two panes keep the share of the room they were
    // last given (by a drag, by setSizes or by restoring) at every size of
    // the splitter: a smaller window takes from both and a larger one gives
    // back to both, so no pane shrinks away while the other keeps its room.
    // A pane that is minimised or was given nothing stays so.
    bool KeepShare() const { return keepShare_; }
    void SetKeepShare(bool on) { keepShare_ = on; }
    // Whether the splitter was ever shown: before that its panes' sizes are
    // no sizes anyone saw.
    bool LaidOut() const { return laidOut_; }
    // The sized pane's share of the room (0..1); -1 until known. Sizes set
    // while the splitter is hidden (once it was laid out) count as well.
    double Share() const { return share_; }
    // Sizes set through the splitter itself count as the sizes to keep.
    void setSizes(const QList<int>& list);
    // The sizes the panes start with, before the user chose any: with
    // YieldFirst the pane keeps its size to come back to, but the other
    // pane may still ask for more than its share; the pane never grows past
    // it.
    // With KeepShare each pane keeps what it asks for (its size hint)
    // while the room holds both, at every size and font; with less room
    // they share it in proportion to what they ask.
    void SetStartingSizes(const QList<int>& list);
    // Whether the sizes are still a start's: no drag and no caller's sizes
    // since the splitter was laid out.
    bool StartingSizes() const { return givenAtStart_; }
    // The first pane's size that a start of `first` in `total` pixels keeps
    // with KeepShare, by what the panes ask for.
    int KeptStart(int first, int total) const;
    // The share of the room the sized pane starts with at the splitter's
    // first showing, as far as the panes keep what they ask for (KeptStart);
    // -1 (the default): none, the panes start as they are laid out.
    void SetStartingShare(double share) { startingShare_ = share; }
    // The first pane's size that start gives where both panes have `panes`
    // pixels (without a starting share, a start of half each): what a view
    // never shown will have.
    int StartAt(int panes) const;

    // With YieldFirst on, the pane that minimises gives up its room before
    // the other pane does: while the other has less than it asks for (its
    // size hint, or no more than the size a drag or setSizes gave it),
    // this pane shrinks towards what it shows (its size hint, at least its
    // minimum); as the room comes back it grows back to the size it was
    // last given (by a drag or by setSizes) before the other takes the
    // rest. What it shows is kept up to that size: the other pane yields
    // down to its own least size first. A starting size (SetStartingSizes,
    // or sizes set before the splitter was shown) is no one's choice: the
    // other pane has what it asks for first, and the pane the rest, down
    // to its least size; with room to spare it keeps its start, and what
    // it holds beyond scrolls. Minimising and restoring changes none of
    // this.
    bool YieldFirst() const { return yieldFirst_; }
    void SetYieldFirst(bool on);

signals:
    void Minimize();
    void Restore();

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class TdcSplitterHandle;
    enum class Dir { Up, Down, Left, Right };
    void SetColour(ColourValue& field, ColourValue c);
    void RecordShare();
    void KeepCollapseRule();
    void GiveSizes(const QList<int>& list, bool usersSplit);
    void GiveWay();
    // The first pane's size where the sized pane has `share` of `total`, as
    // far as the panes keep what they ask for.
    int FirstAtShare(double share, int total) const;
    QList<int> StartingSplit(const QList<int>& s) const;
    void KeepStartingSplit();
    void ReturnGiven();
    void GiveRoomIfShut();
    int PaneIndex() const { return collapse_ == Collapse::First ? 0 : 1; }
    void RepaintButton();
    int SizedIndex() const;
    int SizedSize() const;
    void SetSizedSize(int pixels);
    bool AlongVertical() const { return orientation() == Qt::Horizontal; }
    Dir ArrowDir() const;
    int DrawArrow(QImage& img, const QRect& r, int offset, int size, ColourValue colour, bool gradient) const;

    Collapse collapse_;
    TdcAlign align_;
    bool minimized_ = false;
    int restorePos_ = -1;
    bool keepShare_ = false;
    bool laidOut_ = false;
    double startingShare_ = -1;
    int minimizedAt_ = -1;  // RestorePos as minimising left it
    double share_ = -1;
    bool yieldFirst_ = false;
    int given_ = -1;       // the minimising pane's size as last given
    bool givenAtStart_ = true;  // given_ is a starting size, not the user's
    int otherWants_ = -1;  // the other pane's size a drag left, or -1
    bool givingWay_ = false;
    bool restoring_ = false;  // inside SetMinimized(false)
    bool allowDrag_ = true;
    Qt::CursorShape buttonCursor_ = Qt::ArrowCursor;
    tdcButtonStyle buttonStyle_ = btTexture;
    tdcButtonWidthType widthType_ = btwPixels;
    int buttonWidth_ = 100;
    bool showButton_ = true;
    bool beveled_ = false;
    bool autoHighlight_ = false;
    ColourValue buttonColor_ = 0x8000000F;    // button face
    ColourValue arrowColor_ = 0x80000012;     // button text
    ColourValue highlightColor_ = 0x80000014;  // button highlight
    ColourValue texture1_ = 0x80000014;
    ColourValue texture2_ = 0x80000015;        // 3-D dark shadow
};

}  // namespace cvp
