#pragma once
#include <QWidget>
#include <functional>
#include <string>

#include "core/db/Connection.h"
#include "services/StartupServices.h"

class QTreeWidget;
class QAction;
class QMenu;

namespace cvp {

// The docked view of every recorded attachment (wgattach): where and when
// it was saved and whether the file is still there; saving again,
// launching, exploring and the three deletes.
class FrmDownloadedFiles : public QWidget {
    Q_OBJECT
public:
    FrmDownloadedFiles(std::function<Connection*()> gui, std::shared_ptr<IniStore> ini, QWidget* parent = nullptr);
    ~FrmDownloadedFiles() override;
    static FrmDownloadedFiles* Instance();

    // `progress`: with the progress window (not for a reload the user did
    // not ask for).
    void LoadDLFiles(bool progress = true);
    void UpdateButtons();
    void FormShow();
    // The save thread's word that a message's files were saved: its row,
    // and when the view is on screen the whole list read again (a file not
    // listed before, a message's other files).
    void UpdateDownloadedRow(const std::string& headerID, const std::string& savedPath);
    void HeaderColumnClick(int section);
    void DeleteSelected(int choice);  // 200 messages, 201 saved attachments, 202 both
    void SaveAgain(const std::string& folder, int priority);
    // Opens the file at `FileName` as it stands (no look-up, no extraction).
    // `program`: a program typed for this launch (empty: the type's own).
    void ExecSavedAttachment(const std::string& FileName, const std::string& program = {});

    QTreeWidget* List() const { return tvDLFiles; }
    int SortIndex = 0;
    bool SortDesc = false;
    QAction *actRefresh, *actSave, *actLaunch, *actDelete, *actExplore;
    // The list's context menu; its items carry the view's keys.
    QMenu* mnuDLFiles;
    QAction *mnuRefresh, *mnuSaveFile, *mnuLaunch, *mnuDelete, *mnuExploreFolder;

protected:
    // Each time the view comes up in the workspace it is read again.
    void showEvent(QShowEvent* event) override;

private:
    // The default column widths fit their texts at the list's font, and follow it.
    void FitFileColumns();
    void Launch();
    void Explore();
    void SaveFileClick();
    void DeleteClick();
    void RefreshClick();
    // Runs a toolbar or menu command; a failure is reported and the list reloaded.
    void Command(const char* name, const std::function<void()>& fn);
    QTreeWidget* tvDLFiles;
    std::function<Connection*()> gui_;
    std::shared_ptr<IniStore> ini_;
    bool showing_ = false;
    bool reloadDue_ = false;
};

}  // namespace cvp
