/*
 * Loads the article being answered from the database by its message reference, which is bound as a
 * parameter in each query. wgheaders is searched by MessageRef and wgmessage by HeaderID, and the
 * same reference serves as the key for both. ReadReplyArticle treats either missing row as a
 * failure, while ReadReplySource hands back what it has read so far and marks it with its two
 * found flags.
 */
#include "posting/ReplySource.h"

#include "core/db/Query.h"
#include "engine/PostBuilder.h"

namespace cvp {

namespace {

std::string TextOf(const Field& f) { return f.IsNull() ? std::string() : f.AsString(); }

}  // namespace

bool ReadReplyArticle(Connection& gui, const std::string& messageRef, int& newsgroupID,
                      std::vector<std::string>& headerLines, std::string& messageTxt) {
    Query h(gui);
    h.SQL.Add("select NewsgroupID from wgheaders ");
    h.SQL.Add("where MessageRef=:Ref");
    h.ParamByName("Ref").SetString(messageRef);
    h.Open();
    if (h.Eof())
        return false;
    // Set before the message row is looked up, so a false return can still leave newsgroupID
    // changed while headerLines and messageTxt are untouched.
    newsgroupID = static_cast<int>(h.Fields(0).AsInteger());
    h.Close();
    Query m(gui);
    m.SQL.Add("select HeaderText,MessageTxt from wgmessage ");
    m.SQL.Add("where HeaderID=:Ref");
    m.ParamByName("Ref").SetString(messageRef);
    m.Open();
    if (m.Eof())
        return false;
    headerLines = PostBodyLines(TextOf(m.Fields(0)));
    messageTxt = TextOf(m.Fields(1));
    return true;
}

ReplySource ReadReplySource(Connection& gui, const std::string& messageRef) {
    ReplySource r;
    {
        // Does not depend on the header row, so CharsetHeaderText can be filled even when
        // HeaderFound stays false.
        Query c(gui);
        c.SQL.Add("select HeaderText from wgmessage ");
        c.SQL.Add("where HeaderID=:Ref");
        c.ParamByName("Ref").SetString(messageRef);
        c.Open();
        if (!c.Eof() && !c.Fields(0).IsNull())
            r.CharsetHeaderText = c.Fields(0).AsString();
    }
    Query h(gui);
    h.SQL.Add("select * from wgheaders ");
    h.SQL.Add("where MessageRef=:Ref");
    h.ParamByName("Ref").SetString(messageRef);
    h.Open();
    if (h.Eof())
        return r;
    r.HeaderFound = true;
    r.NewsgroupID = static_cast<int>(h.FieldByName("NewsgroupID").AsInteger());
    r.Subject = TextOf(h.FieldByName("Subject"));
    r.Reference = TextOf(h.FieldByName("Reference"));
    r.Sender = TextOf(h.FieldByName("Sender"));
    Field date = h.FieldByName("MsgDate");
    // A null date leaves MsgDate empty, so callers can tell it from a real one. The text fields
    // keep no such difference.
    if (!date.IsNull())
        r.MsgDate = date.AsDateTime();
    h.Close();

    Query m(gui);
    m.SQL.Add("select * from wgmessage ");
    m.SQL.Add("where HeaderID=:Ref");
    m.ParamByName("Ref").SetString(messageRef);
    m.Open();
    if (m.Eof())
        return r;
    r.MessageFound = true;
    r.HeaderText = TextOf(m.FieldByName("HeaderText"));
    r.MessageTxt = TextOf(m.FieldByName("MessageTxt"));
    m.Close();
    return r;
}

}  // namespace cvp
