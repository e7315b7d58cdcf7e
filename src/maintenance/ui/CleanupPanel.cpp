/*
 * Connects background maintenance work to the main window. One registration call installs the
 * sinks that turn body search results into message list rows, the hook through which a search is
 * started, cancelled and polled, and a status bar label showing whether the cleanup pass runs. The
 * message list is looked up anew at every delivery, so results that arrive without one are
 * dropped.
 */
#include "maintenance/ui/FrmPauseThreads.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <vector>

#include "maintenance/BodySearch.h"
#include "maintenance/Cleanup.h"
#include "messages/MessageListController.h"
#include "messages/MessageListOwner.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "messages/BodySearchHook.h"

namespace cvp {

namespace {

// Image 7 of the status bar: the cleanup pass runs (a small broom).
QPixmap CleanupPicture(int image) {
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    // Other image numbers, such as the initial -1, give a blank picture of the same 14 by 14 size,
    // so the label does not change its size.
    if (image != 7)
        return p;
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(120, 80, 30), 2));
    g.drawLine(11, 1, 5, 8);
    g.setPen(QPen(QColor(200, 160, 40), 1));
    g.setBrush(QColor(230, 190, 60));
    g.drawPolygon(QPolygon({QPoint(4, 7), QPoint(8, 10), QPoint(5, 13), QPoint(1, 12)}));
    return p;
}

MessageListController* OpenMessageList() {
    ShellHost* main = ShellHost::Instance();
    auto* messages = main ? dynamic_cast<MessageListOwner*>(main->ViewWidget(QStringLiteral("FrmMessages"))) : nullptr;
    return messages ? &messages->OwnedList() : nullptr;
}

// Reads the leading number of the text: "12" gives 12, while empty, non-numeric or out-of-range
// text makes stoll throw and gives 0.
std::int64_t Number(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

}  // namespace

// The body search's results reach the message list as top-level rows.
MessageList::RowData FoundRowData(const FoundRow& found) {
    MessageList::RowData row;
    row.Subject = found.Subject;
    row.Sender = found.Sender;
    row.MessageRef = found.MessageRef;
    // The row has a fixed number of flags; a shorter text is filled up with '0' and a longer one
    // is cut.
    for (std::size_t i = 0; i < row.Flags.size(); ++i)
        row.Flags[i] = i < found.Flags.size() ? found.Flags[i] : '0';
    // "3/5" gives 3 available of 5 parts. Without a slash, "7" gives 7 available and a total of 0,
    // because substr with npos takes the whole text.
    const auto slash = found.Parts.find('/');
    row.AvailParts = static_cast<std::int32_t>(Number(found.Parts.substr(0, slash)));
    row.TotalParts = slash == std::string::npos ? 0 : static_cast<std::int32_t>(Number(found.Parts.substr(slash + 1)));
    row.Lines = Number(found.Lines);
    row.Size = Number(found.Size);
    try {
        row.Date = std::stod(found.Date);
    } catch (...) {
        row.Date = 0;
    }
    row.Tag = found.RowTag;
    row.Bold = found.Bold;
    return row;
}

void RegisterMaintenanceUi(ShellRegistry& registry) {
    RegisterMaintenanceUi();
    BodySearchSinks search;
    search.AddRows = [](const std::vector<FoundRow>& found) {
        MessageListController* list = OpenMessageList();
        if (!list)
            return;
        std::vector<MessageList::RowData> rows;
        rows.reserve(found.size());
        for (const FoundRow& f : found)
            rows.push_back(FoundRowData(f));
        list->AppendTopLevelRows(rows);
    };
    search.Complete = [](const std::string& note) {
        if (MessageListController* list = OpenMessageList())
            list->BodySearchComplete(note);
    };
    SetBodySearchSinks(search);
    // The Body Text Search window sets the request and wakes the cleanup pass.
    BodySearchHook hook;
    hook.Start = [](const std::string& text, int workgroupID, int newsgroupID, bool fullText) {
        // The request is stored before the event is set, so the woken pass finds it. Workgroup 3
        // and newsgroup 12 are passed as "3:12".
        RequestBodySearch(text, std::to_string(workgroupID) + ":" + std::to_string(newsgroupID), fullText);
        Control().CleanupEvent.Set();
    };
    hook.Cancel = [] { CancelBodySearch(); };
    hook.Active = [] { return BodySearch().Active.load(); };
    SetBodySearchHook(std::move(hook));
    StatusPanelPlugin panel;
    panel.Panel = 4;
    panel.Create = [](ShellHost&, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(parent);
        label->setObjectName("CleanupPanel");
        label->setPixmap(CleanupPicture(-1));
        label->setToolTip("Cleanup");
        // The sink can outlive the label; the QPointer turns null when the label is deleted, and
        // later images are then ignored.
        QPointer<QLabel> guard(label);
        SetCleanupImageSink([guard](int image) {
            if (guard)
                guard->setPixmap(CleanupPicture(image));
        });
        return label;
    };
    registry.AddStatusPanel(std::move(panel));
}

}  // namespace cvp
