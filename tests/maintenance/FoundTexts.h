// Stored texts for the body search tests, each with the header row the
// search lists it by (workgroup 3, newsgroup 12), as many at once as a test
// needs.
#pragma once
#include <cstdint>
#include <string>

#include "core/db/Connection.h"
#include "core/db/Query.h"

namespace cvp::test {

struct FoundText {
    std::string Ref;
    std::string Text;
    std::string Subject = "s";
    std::string Sender = "someone";
    std::int64_t Lines = 0;
    bool Header = true;  // false: the text's header is gone
};

inline void AddFoundText(Connection& conn, const FoundText& t) {
    if (t.Header) {
        Query h(conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender,");
        h.SQL.Add(" Subject, MsgDate, Reference, TotalLines) values (:R, '1', 's', 3, 12, :F, :S, :D, '', :L)");
        h.ParamByName("R").SetString(t.Ref);
        h.ParamByName("D").SetDateTime(46000.5);
        h.ParamByName("F").SetString(t.Sender);
        h.ParamByName("S").SetString(t.Subject);
        h.ParamByName("L").SetInt(t.Lines);
        h.ExecSQL();
    }
    Query b(conn);
    b.SQL.Add("insert into wgmessage (HeaderID, MessageTxt) values (:R, :T)");
    b.ParamByName("R").SetString(t.Ref);
    b.ParamByName("T").SetString(t.Text);
    b.ExecSQL();
}

}  // namespace cvp::test
