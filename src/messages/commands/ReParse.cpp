/*
 * Rebuilds the stored form of a message from the raw parts already on hand, without asking a
 * server for anything. ReParse lists the part rows, stops if one is still unfetched, then pulls
 * each body through LoadStoredPart and gathers the readable text and attachment names in memory.
 * The inserts and the header update start after the last body has been read, so a missing body
 * ends the run before they begin. They share one transaction, or a savepoint inside the caller's,
 * and the row in the message list changes last.
 */
#include "messages/commands/ReParse.h"

#include <filesystem>

#include "core/base/BodyFiles.h"
#include "core/base/Prompter.h"
#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "engine/MessageParts.h"
#include "schema/PartsTables.h"

namespace cvp {

// The text is usable only after a true return: a short file read returns false with the bytes it
// got still in it. An empty body file or row counts as found and gives an empty text.
bool LoadStoredPart(Connection& gui, const Settings& options, std::int64_t wg, const std::string& headerRef,
                    const std::string& partRef, std::string& text) {
    text.clear();
    if (options.BodiesAsFiles) {
        const auto file = ExistingBodyFilePath(options.BodiesPath, wg, headerRef, partRef);
        std::error_code ec;
        // With the error code, a file that is not there ends in false instead of an exception. The
        // size is checked before the buffer is made, so an oversized file costs no memory.
        const auto size = std::filesystem::file_size(file, ec);
        if (ec || size > kMaxStoredPartBytes)
            return false;
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f)
            return false;
        text.resize(size);
        const std::size_t got = size ? std::fread(text.data(), 1, size, f) : 0;
        std::fclose(f);
        text.resize(got);
        return got == size;
    }
    Query q(gui);
    q.SQL.Add("select Article from wgbodies where PartID=:Part");
    q.ParamByName("Part").SetString(partRef);
    q.Open();
    const bool found = !q.Eof();
    if (found) {
        // The view does not own its bytes, so the size test and the copy both come before the
        // query is closed.
        const std::string_view v = q.Fields(0).AsView();
        if (v.size() > kMaxStoredPartBytes) {
            q.Close();
            return false;
        }
        text.assign(v);
    }
    q.Close();
    return found;
}

ReParseResult ReParse(CommandEnv& env, const std::string& ref) {
    Connection& gui = env.Gui;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    const std::int64_t wg = MessageWorkgroup(gui, ref).value_or(-1);
    if (wg < 0)
        return ReParseResult::NoHeader;
    const std::string table = PartsTableName(static_cast<int>(wg));
    struct PartRow {
        std::string ref;
        std::int64_t part;
    };
    std::vector<PartRow> parts;
    bool missing = false;
    {
        Query q(gui);
        q.SQL.Add("select MessageRef, Part, GotPart from " + table + " where HeaderID=:Ref order by Part");
        q.ParamByName("Ref").SetString(ref);
        for (q.Open(); !q.Eof(); q.Next()) {
            parts.push_back({q.Fields(0).AsString(), q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger()});
            // Only a stored 0 stops the run here. A NULL or another value such as 2 passes, and
            // LoadStoredPart then decides whether the body can be read.
            if (!q.Fields(2).IsNull() && q.Fields(2).AsInteger() == 0)
                missing = true;
        }
        q.Close();
    }
    if (missing) {
        Inform("ReparseMissingParts", "Cannot reparse due to missing parts...", "");
        return ReParseResult::MissingParts;
    }

    std::string headerText, text;
    bool firstRow = true, mime = false, base64 = false;
    std::string raw;
    // SQLite keeps the older reading of names: a "NAME=20" field names no MIME file.
    AttachmentLister lister(gui.EngineKind() == Engine::ADS ? NameScan::SkipName20 : NameScan::Standard);
    for (const auto& part : parts) {
        if (!LoadStoredPart(gui, *env.Options, wg, ref, part.ref, raw))
            return ReParseResult::MissingBody;
        // The first row is taken whatever its number, so a message whose numbering starts at 0 or
        // 2 still gets its headers. With rows 0, 1 and 2, both 0 and 1 come through here.
        if (firstRow || part.part == 1) {
            firstRow = false;
            // The text of this part starts after its own header block.
            const std::size_t count = ReadHeaderBlock(raw, headerText, mime, base64);
            TextExtractNotes notes;
            try {
                ExtractMessageText(raw, count, mime, kMaxReparsedTextBytes, text, &notes);
            } catch (const MessageTextError&) {
                // Too much text: the names still count, the text stays as it is.
            }
            // The notes live outside the try, so they are read even when the extraction threw.
            // Nesting that is too deep is only logged, and the rebuild goes on.
            if (notes.TooDeep)
                env.Host().LogError("MessageView", "ReParse", NestedTooDeepText(), ref);
        }
        lister.Feed(raw);
    }
    // Each listed once, as the save finds it again.
    const std::vector<std::string>& names = lister.Names();
    const std::vector<std::string>& formerNames = lister.FormerNames();
    const std::string fileType = MessageFileType(names);

    // The wgattach rows and the combined message stand or fall together.
    const bool own = !gui.InTransaction();
    // A transaction that is already open belongs to the caller. The savepoint lets a failed insert
    // take back just the writes made here and keep the caller's earlier ones.
    if (own)
        gui.StartTransaction();
    else
        gui.ExecRaw("SAVEPOINT reparse");
    bool saved = false;
    try {
        Query find(gui), add(gui);
        find.SQL.Add("select count(*) from wgattach where HeaderID=:Ref and " +
                     SameBytes(gui.EngineKind(), "Filename", "Name"));
        add.SQL.Add("insert into wgattach (HeaderID,Filename,Extension) values (:Ref,:Name,:Ext)");
        // A count always returns one row, so the field is read without an Eof test. The query is
        // closed each time to be bound again for the next name.
        const auto exists = [&](const std::string& stored) {
            find.ParamByName("Ref").SetString(ref);
            find.ParamByName("Name").SetString(stored);
            find.Open();
            const bool found = find.Fields(0).AsInteger() > 0;
            find.Close();
            return found;
        };
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::string& name = names[k];
            // A row under the name's former spelling lists it too.
            if (exists(name) || (!formerNames[k].empty() && exists(formerNames[k])))
                continue;
            add.ParamByName("Ref").SetString(ref);
            add.ParamByName("Name").SetString(name);
            add.ParamByName("Ext").SetString(CutToBytes(FileExtension(name), 20));
            add.ExecSQL();
        }
        if (mime && base64)
            DecodeBase64Lines(text);
        Query msg(gui);
        msg.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID,:HeaderText,:MessageTxt)");
        msg.ParamByName("HeaderID").SetString(ref);
        msg.ParamByName("HeaderText").SetBlob(headerText);
        msg.ParamByName("MessageTxt").SetBlob(text);
        msg.ExecSQL();
        // Set after the last insert, so a database error at any earlier step leaves it false and
        // the undo below runs.
        saved = true;
    } catch (const DatabaseError& e) {
        env.Host().LogError("MessageView", "ReParse", "Cannot save reparsed message", e.what());
    }
    if (!saved) {
        if (own)
            gui.Rollback();
        else {
            // Rolling back to a savepoint leaves the savepoint itself in place, so it has to be
            // released as well.
            gui.ExecRaw("ROLLBACK TO SAVEPOINT reparse");
            gui.ExecRaw("RELEASE SAVEPOINT reparse");
        }
        Inform("ReparseNotSaved", "Cannot save reparsed message...", "");
        return ReParseResult::NotSaved;
    }
    // The header update is still inside the transaction or savepoint. Unlike a failed insert, an
    // error here is passed on to the caller rather than turned into NotSaved.
    try {
        Query h(gui);
        if (!names.empty()) {
            // IsSaved goes back to 0 only for a message with attachments; without names the column
            // keeps its value.
            h.SQL.Add("update wgheaders set HasAttachment=1, FileType=:Type, IsSaved=0, Retrieved=1, IsQueued=0");
            h.ParamByName("Type").SetString(fileType);
        } else {
            h.SQL.Add("update wgheaders set HasAttachment=0, FileType=NULL, Retrieved=1, IsQueued=0");
        }
        h.SQL.Add("where MessageRef=:Ref");
        h.ParamByName("Ref").SetString(ref);
        h.ExecSQL();
        if (own)
            gui.Commit();
        else
            gui.ExecRaw("RELEASE SAVEPOINT reparse");
    } catch (...) {
        if (own)
            gui.Rollback();
        throw;
    }
    env.List.UpdateMessageFlags(ref, names.empty() ? "RETRIEVED" : fileType, false);
    return ReParseResult::Done;
}

}  // namespace cvp
