// A road's store whose body search index an earlier version made (SQLite:
// words split at every byte beyond UTF-8; MariaDB: words of the stored bytes
// read as latin1), so that the next start rebuilds it, and what its searches
// must find: the texts as the viewer shows them, in three charsets.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/db/Query.h"
#include "messages/search/BodyFind.h"
#include "schema/BodyFullText.h"
#include "support/SchemaDb.h"

namespace cvp::test {

struct OldIndexStore {
    // The texts holding each searched word, by Message-ID, sorted.
    std::map<std::string, std::vector<std::string>> Holding;
    int Texts = 0;
};

inline void PutIndexInItsEarlierForm(Connection& gui);

// `texts` texts in workgroup 1; every text is indexed first, then the index
// is put back in its earlier form.
inline OldIndexStore FillOldIndexStore(Connection& gui, int texts) {
    const std::string latin1 = "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n";
    const std::string latin5 = "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    const std::string utf8 = "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    OldIndexStore store;
    store.Texts = texts;
    gui.StartTransaction();
    for (int i = 0; i < texts; ++i) {
        const std::string ref = "<t" + std::to_string(i) + "@rebuild.test>";
        std::string head = utf8, text = "text " + std::to_string(i);
        const auto with = [&](const char* word, const std::string& spelled) {
            text += " " + spelled;
            store.Holding[word].push_back(ref);
        };
        if (i % 2 == 0)
            with("zeppelin", "Zeppelin");
        if (i % 3 == 0)
            with("volcano", "volcano,");
        if (i % 7 == 0) {
            head = latin1;
            with("straße", "Stra\337e");  // ISO-8859-1
        } else if (i % 11 == 0) {
            head = latin5;
            with("istanbul", "\xDDstanbul'da");
        } else if (i % 5 == 0) {
            with("linux", "\xE2\x80\x9Clinux\xE2\x80\xA6\xE2\x80\x9D");
        }
        text += "\r\n";
        Query h(gui);
        h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
        h.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
        h.SQL.Add(
            "IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType, IsAvailable, IsQueued,");
        h.SQL.Add("IsSaved) values (:Ref, '1', 's', 0, 1, 10, 'a@b', 's', :Date, '', '100', 0, 0, 1, 0, 0, 0, 0,");
        h.SQL.Add("1, 1, 1, 0, '', 1, 0, 0)");
        h.ParamByName("Ref").SetString(ref);
        h.ParamByName("Date").SetDateTime(45000);
        h.ExecSQL();
        Query m(gui);
        m.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:H,:T,:M)");
        m.ParamByName("H").SetString(ref);
        m.ParamByName("T").SetBlob(head);
        m.ParamByName("M").SetBlob(text);
        m.ExecSQL();
    }
    gui.Commit();
    for (auto& [word, refs] : store.Holding)
        std::sort(refs.begin(), refs.end());
    while (IndexPendingBodies(gui, 1000) > 0) {
    }
    PutIndexInItsEarlierForm(gui);
    return store;
}

// The index of every text put back in its earlier form: the next start
// rebuilds it.
inline void PutIndexInItsEarlierForm(Connection& gui) {
    const auto exec = [&gui](const std::string& sql) {
        Query q(gui);
        q.SQL.Add(sql);
        q.ExecSQL();
    };
    if (gui.EngineKind() == Engine::ADS) {
        exec("DROP TABLE wgmessage_fts");
        exec("CREATE VIRTUAL TABLE wgmessage_fts USING fts5(MessageTxt, content='wgmessage', "
             "tokenize='unicode61 remove_diacritics 0')");
        exec("INSERT INTO wgmessage_fts (rowid, MessageTxt) SELECT rowid, replace(MessageTxt, char(0), ' ') "
             "FROM wgmessage");
    } else {
        exec("DELETE FROM wgmessagewords");
        exec("INSERT INTO wgmessagewords (HeaderID, Words) SELECT HeaderID, "
             "CONVERT(REPLACE(MessageTxt, CHAR(0), ' ') USING latin1) FROM wgmessage");
        exec("ALTER TABLE wgmessagewords COMMENT='Words of the message texts for the body search'");
    }
}

// Whether the start's rebuild of the index is still to be finished.
inline bool RebuildUnfinished(Connection& gui) {
    if (gui.EngineKind() == Engine::ADS)
        return FirstColumn(gui, "select count(*) from sqlite_master where name='wgmessage_fts_rebuilding'") ==
               std::vector<std::string>{"1"};
    return FirstColumn(gui, "select table_comment from information_schema.tables where table_schema=database() "
                            "and table_name='wgmessagewords'") !=
           std::vector<std::string>{"Words of the message texts as shown, for the body search"};
}

// Every searched word found through the index (while texts wait for it, or
// once it is complete) as reading every text finds it, and as the texts hold it.
inline void ExpectSearchesRight(Connection& gui, const OldIndexStore& store, const std::string& when) {
    SCOPED_TRACE(when);
    for (const auto& [word, refs] : store.Holding) {
        SCOPED_TRACE(word);
        BodyFindOutcome indexed = FindBodies(gui, word, 1, 0, true);
        BodyFindOutcome read = FindBodies(gui, word, 1, 0, false);
        std::sort(indexed.HeaderIDs.begin(), indexed.HeaderIDs.end());
        std::sort(read.HeaderIDs.begin(), read.HeaderIDs.end());
        EXPECT_EQ(read.HeaderIDs, refs);
        EXPECT_EQ(indexed.HeaderIDs, refs);
    }
}

}  // namespace cvp::test
