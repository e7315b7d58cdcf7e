#pragma once
#include <QDialog>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "messages/search/HeaderSearch.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace cvp {

class Connection;

// Fills a scope box: "All workgroups", the Trash when asked, then every
// workgroup with its subscriptions indented below it; each item's data is
// the pair (WorkgroupID, NewsgroupID). Returns an error text, "" on success.
std::string FillScopeBox(QComboBox* box, Connection& conn, bool withTrash);

// What the Header Search window works with.
struct HeaderSearchEnv {
    // The GUI thread's connection (saved searches, the scope lists).
    std::function<Connection&()> Gui;
    // The search's own connection, used only by its worker thread.
    std::function<Connection&()> Search;
    // Shows the matching MessageRefs in the message list's global view
    // (none: the list says nothing matched), titled `title`.
    std::function<void(std::shared_ptr<const std::vector<std::string>> refs, const std::string& title)> ShowResults;
    // Asks for a line of text (a description); nullopt when cancelled.
    std::function<std::optional<std::string>(const std::string& title, const std::string& label,
                                             const std::string& initial)>
        AskText;
    // The main window's status bar (may be empty).
    std::function<void(const std::string&)> SetStatusText;
    // The list that shows the results, while it still does (else null).
    std::function<QWidget*()> ResultsView;
};

// "Header Search": finds headers of every workgroup by subject, sender or
// Message-ID, flags, date and scope, keeps searches under a description in
// gsdata, and shows what it finds in the message list.
class HeaderSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit HeaderSearchDialog(HeaderSearchEnv env, QWidget* parent = nullptr);
    ~HeaderSearchDialog() override;

    GlobalSearch Fields() const;
    void SetFields(const GlobalSearch& s);
    // Starts the search of the fields (asks first when it has no condition).
    void StartSearch();
    void CancelSearch();
    bool Running() const { return worker_.joinable(); }
    // Runs the saved search of the list's current row.
    void RunSelectedSaved();
    void SaveCurrent();
    void RenameSelected();
    void DeleteSelected();
    void ReloadSaved();

    QLineEdit* edSearchText = nullptr;
    QComboBox* cbSearchType = nullptr;
    QCheckBox* chkRegularExp = nullptr;
    QComboBox* cbDateOption = nullptr;
    QDateEdit* dtSearchDate = nullptr;
    std::array<QComboBox*, 7> cbFlags{};
    QComboBox* cbScope = nullptr;
    QListWidget* lstSaved = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnCancel = nullptr;

signals:
    void SearchFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillScopes();
    void CheckPattern();
    void Finished(std::shared_ptr<SearchOutcome> outcome, const std::string& error);
    void SetStatus(const std::string& text);
    void StopWorker();
    // While on, the keys that step through a list (Up, Down, PgUp, PgDn and
    // Enter) typed into this window go to the results, until the user does
    // anything else here: the window system may refuse to make the main
    // window active for the program.
    void HandKeysToResults(bool on);

    HeaderSearchEnv env_;
    std::vector<GlobalSearch> saved_;
    SearchSessions sessions_;  // the worker's, between searches
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool keysToResults_ = false;
};

}  // namespace cvp
