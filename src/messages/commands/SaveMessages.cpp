/*
 * Writes the focused message to disk, either as one text file or as the stored text of its
 * attachment parts. SaveMessagesCommand reads the flags to choose the path, asks for a file name,
 * then loads the text and passes it to WriteCrlfLines, which gives all output the same line
 * endings. For several parts, PartFileName derives a separate name for each from the chosen one. A
 * part that cannot be loaded is replaced by a short placeholder, whose date comes from
 * PlaceholderDate.
 */
#include "messages/commands/SaveMessages.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "messages/commands/ReParse.h"
#include "schema/PartsTables.h"

namespace fs = std::filesystem;

namespace cvp {

bool WriteCrlfLines(const fs::path& file, std::initializer_list<std::string_view> texts) {
    return WriteWholeFile(file, [&](const WholeFilePut& put) {
        // The line ending is put only if the line itself was accepted.
        for (std::string_view text : texts)
            ForEachArticleLine(text, [&](std::string_view line) { put(line) && put("\r\n"); });
    });
}

// For "photo.jpg" and part 3 the result is "photo-3.jpg", or "photo-3-1.jpg" if that is taken.
// Only the last dot starts the extension, so "a.tar.gz" becomes "a.tar-3.gz"; a name without a dot
// gets the number at its end.
fs::path PartFileName(const fs::path& chosen, std::int64_t part) {
    const std::string name = chosen.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    const fs::path folder = chosen.parent_path();
    const std::string stem = (dot == std::string::npos ? name : name.substr(0, dot)) + "-" + std::to_string(part);
    fs::path target = folder / (stem + ext);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // taken name.
    for (int k = 1; fs::exists(fs::symlink_status(target, ec)); ++k)
        target = folder / (stem + "-" + std::to_string(k) + ext);
    return target;
}

// The decoded parts decide whether the time is shown, while the broken-down local time supplies
// the text. If the locale's text did not fit the buffer, strftime would return 0 and the result
// would be empty.
std::string PlaceholderDate(TDateTime date) {
    const DateParts p = DecodeDateTime(date);
    const std::time_t secs = std::chrono::system_clock::to_time_t(ToTimePointLocal(date));
    std::tm tm{};
    localtime_r(&secs, &tm);
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, midnight ? "%x" : "%x %X", &tm);
    return std::string(buf, n);
}

namespace {

void CannotWrite(const fs::path& file) {
    Inform("SaveMessageFailed", "Unable to save attachment",
           "Corvane Pro was not able to save the file: \r\r" + file.string());
}

}  // namespace

void SaveMessagesCommand(CommandEnv& env, MergeSaveDialogs& dialogs) {
    MessageList& rows = env.Rows();
    const std::int64_t focused = env.List.FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return;
    const auto row = static_cast<std::size_t>(focused);
    const bool dummy = rows.IsDummy(row);
    // A placeholder row never counts as having an attachment, so it takes the text path below.
    const bool attachment = !dummy && rows.Flags(row)[sfAttachment] == '1';
    // '2' is the mark DeleteSelectedBodies sets when it purges a body. Testing it first spares the
    // user a file dialog that could lead nowhere.
    if (attachment && rows.Flags(row)[sfSaved] == '2') {
        Inform("SaveMessageBodyDeleted", "The message body has been deleted",
               "The body for the selected message has been deleted and the attachment can no longer be saved.");
        return;
    }
    Connection& gui = env.Gui;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    const auto choice = dialogs.SaveMessages(env.Options->GenFolder);
    if (!choice)
        return;
    const fs::path file = Trim(choice->File);
    if (file.empty())
        return;
    const std::string ref(rows.MessageRef(row));

    if (attachment) {
        const std::int64_t wg = MessageWorkgroup(gui, ref).value_or(0);
        // Tested before the id is used to build the parts table's name.
        if (wg < 0) {
            Inform("SaveMessageBodyGone", "The message body is not available",
                   "The body for the selected message is no longer available and the attachment can no longer be "
                   "saved.");
            return;
        }
        struct Part {
            std::string ref;
            std::int64_t number;
        };
        // The list is read to its end and the query closed before any part's text is loaded or
        // written.
        std::vector<Part> parts;
        {
            Query q(gui);
            q.SQL.Add("select MessageRef, Part from " + PartsTableName(static_cast<int>(wg)));
            q.SQL.Add("where HeaderID=:Ref order by Part");
            q.ParamByName("Ref").SetString(ref);
            for (q.Open(); !q.Eof(); q.Next())
                parts.push_back({q.Fields(0).AsString(), q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger()});
            q.Close();
        }
        const std::string sender(rows.Sender(row));
        const std::string subject(rows.Subject(row));
        const std::string date = PlaceholderDate(rows.Date(row));
        for (const Part& part : parts) {
            std::string text;
            // A missing part still yields a file, so a gap in the series shows up as a readable
            // note rather than as an absent number.
            if (!LoadStoredPart(gui, *env.Options, wg, ref, part.ref, text))
                text = "From: " + sender + "\r\nMessageID: " + ref + "\r\nDate: " + date + "\r\nSubject: " + subject +
                       "\r\n\r\n[Message has not been retrieved]\r\n";
            // The parts are in ascending order, so this is the lowest-numbered one. It goes under
            // the chosen name itself, without a number, and the loop ends whether or not the write
            // succeeded.
            if (choice->FirstPart) {
                if (!WriteCrlfLines(file, {text}))
                    CannotWrite(file);
                return;
            }
            const fs::path target = PartFileName(file, part.number);
            // A failed write is reported for that part and the remaining parts are still tried.
            if (!WriteCrlfLines(target, {text}))
                CannotWrite(target);
        }
        return;
    }

    std::string header, body;
    // Separates a message with no row, which is refused, from one whose columns are null, which is
    // saved with those texts empty.
    bool found = false;
    {
        Query q(gui);
        q.SQL.Add("select HeaderText, MessageTxt from wgmessage where HeaderID = :Ref");
        q.ParamByName("Ref").SetString(ref);
        q.Open();
        if (!q.Eof()) {
            found = true;
            header = q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
            body = q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString();
        }
        q.Close();
    }
    if (!found) {
        Inform("SaveMessageNotLoaded", "Unable to save message",
               "Corvane Pro was not able to save the message because it could not be loaded from the database.");
        return;
    }
    if (!WriteCrlfLines(file, {header, "\r\n", body}))
        CannotWrite(file);
}

}  // namespace cvp
