#include "filters/ui/CreateKillFilter.h"

#include <QApplication>
#include <QComboBox>

#include "filters/FilterEdit.h"
#include "filters/KillFilterScope.h"
#include "filters/ui/FrmFilterBuilder.h"
#include "filters/ui/SavedFiltersUi.h"
#include "filters/ui/ScoringUi.h"
#include "messages/HeaderDisplay.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "messages/commands/CommandEnv.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

bool CreateKillFilterFor(Connection& gui, const std::string& messageRef, bool container, const std::string& author,
                         const std::string& subject, QWidget* parent, const FilterExecFn& exec) {
    if (container) {
        Inform("CannotCreateKillFilter", "Unable to create Kill Filter",
               "You cannot create a Kill Filter from a Thread Container or Group Header.");
        return false;
    }
    const std::optional<KillFilterScope> scope = MessageKillScope(gui, messageRef);
    if (!scope) {
        Inform("MessageInfoNotFound", "Unable to retrieve message information",
               "Corvane Pro was not able to locate the message information in the database for Message-ID: " +
                   messageRef);
        return false;
    }
    TFrmFilterEdit editor(gui, parent);
    KillFilterRow row;
    row.WorkgroupID = scope->WorkgroupID;
    row.NewsgroupID = scope->NewsgroupID;
    editor.Preset(row);
    // A message's own texts are whole phrases: unquoted, every word of them
    // would be an alternative and "and" in a subject would hit nearly every
    // message. The quotes stay visible, for the user to edit.
    editor.cmbAuthor->setCurrentText(Q(PhraseKillPattern(author)));
    editor.cmbSubject->setCurrentText(Q(PhraseKillPattern(subject)));
    return (exec ? exec(editor) : editor.exec()) == QDialog::Accepted;
}

void RegisterFiltersUi(ShellRegistry& registry) {
    RegisterSavedFiltersUi(registry);
    // The rule editor's term boxes open the same expression editor.
    InstallExpressionEditPrompt();
    // After the saved filters: scoring hands its loads through them.
    RegisterScoringUi(registry);
    RegisterMessageCommand(msgcmd::CreateKillFilter, [](MessageListController& list) {
        const std::int64_t f = list.FocusedRow();
        const MessageList& rows = list.Rows();
        if (f < 0 || static_cast<std::size_t>(f) >= rows.size())
            return;
        const auto i = static_cast<std::size_t>(f);
        // The patterns are the texts the row shows.
        CreateKillFilterFor(list.Env().Gui(), std::string(rows.MessageRef(i)), rows.IsDummy(i),
                            HeaderTextForDisplay(rows.Sender(i)), HeaderTextForDisplay(rows.Subject(i)),
                            QApplication::activeWindow());
    });
}

}  // namespace cvp
