#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "posting/Destinations.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;

namespace cvp {

// "Corvane Pro - Post Message To...": one server and any of its groups.
class FrmSendToGroup : public QDialog {
    Q_OBJECT
public:
    FrmSendToGroup(Connection& gui, QWidget* parent = nullptr);

    // Preset by the caller (0 none); replaced by the user's choice.
    int ServerID = 0;
    QComboBox* cmbServers = nullptr;
    QListWidget* lbNewsgroups = nullptr;
    QListWidget* lbSelected = nullptr;
    QLineEdit* elledtFilter = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // Adds the caller's destinations (before the window opens).
    void AddSelected(const std::string& group);
    std::vector<std::string> Selected() const;
    // Fills the server list and selects the preset server.
    void FormShow();
    void cmbServersSelect(int index);
    void elledtFilterEllipsisClick();
    void lbNewsgroupsDblClick(QListWidgetItem* item);
    void lbSelectedDblClick(QListWidgetItem* item);

    // "alt.misc" -> "%alt.misc%" with %, _ and ! escaped by "!".
    static std::string LikePattern(std::string_view filter);

protected:
    void showEvent(QShowEvent* event) override;

private:
    int SelectedServerID() const;
    void FillGroups(int serverID, const std::string& filter);
    void SortSelected();
    Connection& gui_;
    bool shown_ = false;
};

// The subscriptions under the navigator's selected entry, one to choose.
class FrmSendToNGInWG : public QDialog {
    Q_OBJECT
public:
    FrmSendToNGInWG(const std::vector<NavigatorChoice>& choices, QWidget* parent = nullptr);
    QTreeWidget* tvGroups = nullptr;
    QDialogButtonBox* buttons = nullptr;
    // The chosen entry (after OK).
    NavigatorChoice Chosen() const;
};

}  // namespace cvp
