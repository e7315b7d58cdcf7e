#pragma once
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>
#include <functional>
#include <memory>

#include "messages/ListInteraction.h"
#include "messages/MessageViewer.h"

class QAction;
class QTextDocument;
class QMenu;
class QToolBar;
class QToolButton;

namespace cvp {

class TdcSplitter;

// The read-only viewer `edtMessagePane`: every key is handed to its owner
// and consumed; links answer to either mouse button.
class MessagePaneBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit MessagePaneBrowser(QWidget* parent = nullptr);
    // The lines kept for reading (ReadingLines) in the text's font.
    QSize sizeHint() const override;

signals:
    void KeyDown(QKeyEvent* event);
    void LinkPressed(const QString& link, bool leftButton);
    void MiddleClicked();
    void DoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double LineHeight(const QFont& font) const;
    mutable QFont lineFont_;
    mutable double lineHeight_ = -1;  // of lineFont_; -1 until measured
};

// The picture preview `imgPreview`: the picture fitted into the panel,
// smaller ones at their own size; the left button held shows it enlarged.
class PicturePreview : public QLabel {
    Q_OBJECT
public:
    explicit PicturePreview(QWidget* parent = nullptr);
    void SetPicture(const QImage& image);
    const QImage& Picture() const { return image_; }
    bool LargePreviewActive() const { return overlay_ != nullptr; }

signals:
    void LargePreviewStarted();
    void LargePreviewEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Rescale();
    void DrawLargePreview();
    QImage image_;
    QPointer<QLabel> overlay_;
};

// The screen form of an article document written straight into a text
// document: the same paragraphs, fonts, colours, emphasis and links as
// ArticleHtml gives, without parsing HTML (a megabyte article loads in a
// fraction of the time).
void FillViewerDocument(QTextDocument& target, const ArticleDocument& doc, const ViewerStyle& style);

// A key of a key event as the list's and viewer's tables know it.
Key KeyFromQt(int qtKey);
// A one-line text question; false on Cancel.
bool PromptForText(const QString& title, const QString& label, QString& text, QWidget* parent = nullptr);

// A picture read under the allocation limit: the image, or the caption
// that tells why there is none ("Unsupported Image File", "Corrupt Image
// File").
struct LoadedPicture {
    QImage Image;
    QString Error;
};
LoadedPicture LoadPictureFile(const QString& path);
// A Face header's PNG (Base64); a null image when it is not one.
QImage LoadFaceImage(const std::string& base64Value);
// An X-Face value as a 48 by 48 one-bit picture; null when not decoded.
QImage XFaceImage(const std::string& value);
// The hint of a loaded picture (`DisplayImageData`).
QString PictureHint(const QString& fileName, const QSize& size);
// The largest picture read, in megabytes of decoded image.
inline constexpr int kPictureAllocationLimitMB = 128;

// The preview pane `pnlPreviewPane`: the viewer toolbar, the article-info
// panel with the face picture, the viewer and the picture preview.
class MessagePane : public QWidget, public ViewerPane {
    Q_OBJECT
public:
    MessagePane(MessageViewer& viewer, QWidget* parent = nullptr);

    // Viewer toolbar `TBXToolViewMenu`.
    QToolBar* TBXToolViewMenu = nullptr;
    QAction* mnuReply = nullptr;
    QAction* mnuTop = nullptr;
    QAction* mnuUp = nullptr;
    QAction* mnuDown = nullptr;
    QAction* mnuBottom = nullptr;
    QAction* mnuNextUnread = nullptr;
    QAction* mnuNextThread = nullptr;
    QAction* mnuShowHeaders = nullptr;
    QAction* mnuQuotedText = nullptr;
    QAction* mnuEmphasis = nullptr;
    QAction* mnuShoeArticleInfo = nullptr;
    QAction* mnuAutoRetrieve = nullptr;
    QAction* mnuZoomViewer = nullptr;
    // Article info `tbxArticleInfo`.
    QWidget* tbxArticleInfo = nullptr;
    QLabel* lblArticleSender = nullptr;
    QLabel* lblArticleSubject = nullptr;
    QLabel* lblArticleDate = nullptr;
    QLabel* lblNewsgroup = nullptr;
    QToolButton* TBXSubmenuItem1 = nullptr;  // "Copy"
    QWidget* pnlXFace = nullptr;
    QLabel* imgXFace = nullptr;
    // The viewer and its menu.
    MessagePaneBrowser* edtMessagePane = nullptr;
    QMenu* mnuMessagePane = nullptr;
    QAction* mFind = nullptr;
    QAction* mCopy = nullptr;
    QAction* mSelectAll = nullptr;
    QAction* mnuROT13 = nullptr;
    QAction* mnuInternetSearch = nullptr;
    QAction* mReplytoGroup = nullptr;
    // The picture preview.
    TdcSplitter* tdcSplitterPicture = nullptr;
    QWidget* pnlImagePreview = nullptr;
    QLabel* lblImageCaption = nullptr;  // the panel's caption
    PicturePreview* imgPreview = nullptr;
    QMenu* popImageViewer = nullptr;

    // What the owner does for the pane's geometry and the list's commands.
    std::function<bool()> ListPaneMinimized;
    std::function<void()> ZoomViewer;     // `mnuZoomViewerClick`
    std::function<void()> EscapeViewer;   // Esc in the viewer
    std::function<void(int)> ApplyPane;   // `SetPane`
    std::function<void(bool, bool)> ListButtons;
    std::function<void(bool)> MessageCommands;
    std::function<void(const std::string&)> RunCommand;
    std::function<void()> FreezeList;     // while the enlarged preview shows
    std::function<void()> ThawList;

    // The caption of the picture preview.
    QString PreviewCaption() const;
    // `ImageMenuClick`: loads the named picture attachment.
    void ShowPicture(const QString& fileName, int workgroupID);
    // `mFindClick` with a text (the dialog's answer); false when none is found.
    bool FindInPane(const QString& text);
    // `mnuMessagePanePopup`: the pane menu's enabling.
    void UpdatePaneMenu();
    // `mnuROT13Click`.
    void Rot13Selection();
    QString InternetSearchUrl() const;
    // Keys of the viewer (also called by tests).
    void HandleKey(QKeyEvent* event);

    // ViewerPane
    void ClearPane() override;
    void SetReplyEnabled(bool enabled) override;
    void SetCopyEnabled(bool enabled) override;
    void SetMessageCommandsEnabled(bool enabled) override;
    void SetNavigation(const NavTargets& targets) override;
    void SetArticleInfo(const std::string& sender, TDateTime date, const std::string& subject,
                        const std::string& newsgroup) override;
    bool PaneMinimized() override;
    std::string SelectedText() override;
    void ShowDocument(const ArticleDocument& doc) override;
    void ShowFaces(const FaceValues& faces) override;
    void SetImageMenu(const std::vector<std::string>& fileNames, int workgroupID) override;
    void ShowPictures(const std::string& messageRef, const std::vector<std::string>& fileNames,
                      int workgroupID) override;
    bool PageDown() override;
    void SetPane(int paneSetting) override;
    void SetListButtons(bool realRows, bool groupOpen) override;
    void SetOptionChecks(bool headers, bool quoted, bool emphasis, bool autoRetrieve) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildToolbar();
    void BuildArticleInfo();
    void BuildViewer();
    // Loads one picture attachment into the preview; true when shown.
    void LoadPreview(const std::string& messageRef, const std::string& fileName, int workgroupID);
    void SetPreviewCaption(const QString& text);

    MessageViewer& viewer_;
    std::string shownRef_;
};

}  // namespace cvp
