#pragma once
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "settings/FontPanels.h"
#include "settings/Settings.h"
#include "settings/SettingsCommit.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;

namespace cvp {

class SamplePanel;
class TEllipseEdit;

// What the settings dialog works with besides the snapshot it shows.
struct SettingsDialogEnv {
    std::filesystem::path DataFolder;  // holds cvp.ini
    std::string DocumentsFolder;       // the program's documents folder, with "/"
    Connection* Conn = nullptr;        // the GUI connection
    Engine DbEngine = Engine::ADS;
    ThreadControl* Control = nullptr;  // paused around the body moves
    // Plays a wave file the way the events do (errors go to the error log).
    std::function<void(const std::string& file)> PlaySound;
    // Opens the help of a topic.
    std::function<void(const std::string& topic)> OpenHelp;
    // After a commit was stored: the snapshot at opening, the new one and
    // what the program must do.
    std::function<void(const Settings& before, const Settings& after, const CommitOutcome& outcome)> Applied;
};

// The options window: a navigator of sixteen nodes on the left, the pages
// (tabs hidden) on the right, OK and Cancel below. Nothing is stored until
// OK; the "Auto" colour boxes, the exclusion list and the move of bodies
// into files act at once.
class FrmSettings : public QDialog {
    Q_OBJECT
public:
    FrmSettings(std::shared_ptr<const Settings> opened, SettingsDialogEnv env, QWidget* parent = nullptr);

    // The page control's pages in navigator order (index = page index).
    static constexpr int kPageCount = 15;
    static const char* PageCaption(int index);

    void btnOKClick();
    void btnCancelClick() { reject(); }
    void btnUseFileSystemClick();
    void btnADExcludeClick();
    void edtProxyPortExit();
    void chkDisplayKBPerSecondClick();
    // The font pages: a click on a sample panel, a "Restore Defaults"
    // button, the theme box's buttons.
    void PanelClick(FontPanel panel);
    void RestoreClick(FontPage page);
    void btnThemeSaveClick();
    void btnThemeLoadClick();
    // The grid-line or stripe colour panel's click: a colour dialog.
    void pnlColourClick(bool gridLines);
    const FontPanels& Panels() const { return panels_; }
    SamplePanel* Sample(FontPanel panel) const { return samples_[static_cast<std::size_t>(panel)]; }
    // The dialog's values as OK reads them.
    DialogValues CollectValues() const;
    // The page shown and the navigator node selected (-2 when none).
    int CurrentPage() const;
    int SelectedNodeIndex() const;
    // The snapshot published by the last successful OK (null before).
    std::shared_ptr<const Settings> Committed() const { return committed_; }

    QTreeWidget* tvSettingsNav = nullptr;
    QStackedWidget* PgCtrlSettings = nullptr;
    QLabel* JvGradientCaption1 = nullptr;
    QTabWidget* pgctrlSounds = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnUseFileSystem = nullptr;
    QPushButton* btnADExclude = nullptr;
    QLineEdit* edtProxyPort = nullptr;
    QSpinBox* edtBWThrottle = nullptr;
    QLabel* lblBWRate = nullptr;
    std::vector<TEllipseEdit*> FolderBoxes;  // in [Folders] key order
    std::vector<TEllipseEdit*> SoundBoxes;   // in [Sounds] key order
    std::vector<QPushButton*> SoundButtons;  // in [Sounds] key order

    // A control by its object name (tests), null when none.
    template <class T>
    T* Control(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

private:
    using Member = std::variant<bool Settings::*, std::int32_t Settings::*, std::uint8_t Settings::*,
                                std::string Settings::*>;
    struct Binding {
        QWidget* Widget;
        Member Field;
    };

    QWidget* NewPage(int index);
    QCheckBox* Check(QVBoxLayout* to, const char* name, const char* caption, bool Settings::*member = nullptr);
    QSpinBox* Spin(QVBoxLayout* to, const char* name, const char* caption, std::int32_t Settings::*member, int min,
                   int max, const char* suffix = nullptr);
    QLineEdit* Edit(QVBoxLayout* to, const char* name, const char* caption, std::string Settings::*member,
                    int maxLength = 0, bool password = false);
    QComboBox* Combo(QVBoxLayout* to, const char* name, const char* caption, Member member,
                     const std::vector<const char*>& items);
    QButtonGroup* Radios(QVBoxLayout* to, const char* name, const char* caption, std::int32_t Settings::*member,
                         const std::vector<const char*>& items, int columns = 1);
    void HelpButton(QVBoxLayout* to, const char* name, const char* topic);
    void AddSample(QVBoxLayout* to, FontPanel panel);
    void RestoreButton(QVBoxLayout* to, const char* name, FontPage page);
    void ShowPanels();
    void ShowPanel(FontPanel panel);
    // The text colour a grey on the panel is mixed from, as the list and
    // the viewer draw that grey (GreyTextBase); nullopt: drawn as it is.
    std::optional<TColor> GreyBase(FontPanel panel) const;

    void BuildGeneral();
    void BuildHeaderRetrieval();
    void BuildMessageViewing();
    void BuildArticleRetrieval();
    void BuildConnection();
    void BuildFolders();
    void BuildPosting();
    void BuildSounds();
    void BuildCharacterSet();
    void BuildFontPages();
    void BuildNavigator();
    void FormShow();
    void SelectPage(QTreeWidgetItem* node);
    // Brings the page (and tab) that holds a refused field into view.
    void ShowFieldPage(QWidget* field);
    void UpdateDependencies();
    void RepaintColourPanels();
    void BrowseFolder(std::size_t slot);
    bool MoveBodiesPaused(const std::string& from, const std::string& to, std::string& error);

    std::shared_ptr<const Settings> opened_;
    std::shared_ptr<const Settings> committed_;
    SettingsDialogEnv env_;
    std::vector<Binding> bindings_;
    std::map<std::string, QWidget*> byName_;
    std::string lastBrowse_;
    bool autoLineColor_ = true;
    bool autoStripeColor_ = true;
    QLabel* pnlGridLines = nullptr;
    QLabel* pnlStripeColor = nullptr;
    TColor customGridLineColor_ = 0;
    TColor customStripeColor_ = 0;
    FontPanels panels_;
    std::array<SamplePanel*, kFontPanelCount> samples_{};
};

}  // namespace cvp
