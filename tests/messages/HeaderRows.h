// Header and subscription rows for the list's database tests.
#pragma once
#include <string>

#include "core/db/Query.h"

namespace cvp::test {

// Puts rows straight into the tables that the message list reads, so a test decides what a load
// will find. A test takes a row with the common values filled in, changes the fields it cares
// about and hands it on to be inserted with bound parameters; a subscription is written in one
// call from plain arguments. Fields left alone describe an unread, undeleted message with folder 0
// and no parts counted.
struct TestHeader {
    std::string ref;
    int wg = 1, ng = 10, folder = 0;
    double date = 0;
    std::string refs;
    std::string subject = "subject";
    std::string sender = "from";
    std::string bytes = "100";
    std::string articleIndex = "1";
    int deleted = 0, isRead = 0, retrieved = 0, score = 0;
    int avail = 0, total = 0, attach = 0;
    std::string fileType;
};

inline TestHeader Header(std::string ref, int wg, int ng, double date, std::string refs = "") {
    TestHeader h;
    h.ref = std::move(ref);
    h.wg = wg;
    h.ng = ng;
    h.date = date;
    h.refs = std::move(refs);
    return h;
}

// ThreadSubject and Subject are both filled from the one :Subj parameter, so a row made here
// cannot have two different ones.
inline void AddHeader(Connection& c, const TestHeader& h) {
    Query q(c);
    q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
    q.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
    q.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType) values (:Ref, :AI, :Subj,");
    q.SQL.Add(":Read, :WG, :NG, :Sender, :Subj, :Date, :Refs, :Bytes, :Folder, :Del, :Ret, :Score, 0, 0, 0, :Avail,");
    q.SQL.Add(":Total, :Complete, :Att, :Type)");
    q.ParamByName("Ref").SetString(h.ref);
    q.ParamByName("AI").SetString(h.articleIndex);
    q.ParamByName("Subj").SetString(h.subject);
    q.ParamByName("Read").SetInt(h.isRead);
    q.ParamByName("WG").SetInt(h.wg);
    q.ParamByName("NG").SetInt(h.ng);
    q.ParamByName("Sender").SetString(h.sender);
    q.ParamByName("Date").SetDateTime(h.date);
    q.ParamByName("Refs").SetString(h.refs);
    q.ParamByName("Bytes").SetString(h.bytes);
    q.ParamByName("Folder").SetInt(h.folder);
    q.ParamByName("Del").SetInt(h.deleted);
    q.ParamByName("Ret").SetInt(h.retrieved);
    q.ParamByName("Score").SetInt(h.score);
    q.ParamByName("Avail").SetInt(h.avail);
    q.ParamByName("Total").SetInt(h.total);
    // Complete is worked out here, not set by the caller: 2 of 3 parts gives 0, while the default
    // 0 of 0 gives 1.
    q.ParamByName("Complete").SetInt(h.avail == h.total ? 1 : 0);
    q.ParamByName("Att").SetInt(h.attach);
    q.ParamByName("Type").SetString(h.fileType);
    q.ExecSQL();
}

// HideShow starts empty, so a column state found in the row later was written by the code under
// test.
inline void AddSubscription(Connection& c, int wg, int ng, double expiry) {
    Query q(c);
    q.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsGroupID, Expiry, MessageLow, MessageHigh, LastHeader,");
    q.SQL.Add("LastMessageID, HideShow) values (:W, :N, :E, '0', '0', '0', '', '')");
    q.ParamByName("W").SetInt(wg);
    q.ParamByName("N").SetInt(ng);
    q.ParamByName("E").SetFloat(expiry);
    q.ExecSQL();
}

}  // namespace cvp::test
