// A header parser on a test database (either engine): one workgroup (1,
// "Binaries") subscribing newsgroup 12 (alt.binaries.test), its parts
// table, a spool folder and a data folder; the parser's reports recorded.
#pragma once
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/db/DMADS.h"
#include "core/db/SqliteConnection.h"
#include "nntp/HeaderParser.h"
#include "nntp/HeaderSpool.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp::test {

// One spool record; every field as the record line writes it.
struct SpoolRec {
    std::string index = "1";
    std::string from = "Poster <poster@example.com>";
    std::string subject = "hello";
    std::string date = "45000.5000";
    std::string id = "<a1@example.com>";
    std::string ref;
    std::string size = "1000";
    std::string lines = "10";
    std::string xref;
    // Lines left out of the record (their labels, such as "Date:").
    std::vector<std::string> omit;
};

inline std::string SpoolText(const std::vector<SpoolRec>& recs) {
    std::string out;
    for (const auto& r : recs) {
        const std::pair<const char*, const std::string*> lines[] = {
            {"ArticleIndex: ", &r.index}, {"From: ", &r.from},     {"Subject: ", &r.subject},
            {"Date: ", &r.date},          {"Message-ID: ", &r.id}, {"Reference: ", &r.ref},
            {"Size: ", &r.size},          {"Lines: ", &r.lines},   {"XRef: ", &r.xref}};
        for (const auto& [label, value] : lines) {
            const std::string l(label);
            bool skip = false;
            for (const auto& o : r.omit)
                skip = skip || l.rfind(o, 0) == 0;
            if (!skip)
                out += l + *value + "\r\n";
        }
        out += "=EOH\r\n";
    }
    return out;
}

class ParserDbTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* t : {"trackmsgs", "profiles"})
            Exec(std::string("delete from ") + t);
        MakePartsTable(1);
        Exec("insert into workgroups (WorkgroupID, Description) values (1, 'Binaries')");
        Exec("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (12, 1, 'alt.binaries.test')");
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry, LastHeader) values (1, 12, 0, '0')");
        // The program's parser connection: on the embedded database with its
        // role's options (the log written in blocks, checkpoints on the
        // file's checkpoint thread).
        if (db->EngineKind() == Engine::ADS) {
            parserConn = std::make_unique<SqliteConnection>("parser", db->File(), AdsRoleOptions(Role::Parser));
            parserConn->Connect();
        } else {
            parserConn = db->Open("parser");
        }
        settings = std::make_shared<Settings>(*CurrentSettings());
        NewParser();
    }

    void MakePartsTable(int wg) {
        const std::string name = PartsTableName(wg);
        Exec("drop table if exists " + name);
        if (GetParam() == Engine::ADS)
            for (const auto& sql : SqliteCreatePartsTable(wg))
                Exec(sql);
        else
            Exec(MySqlCreatePartsTable(wg, true));
    }

    // Changes the hooks of the next NewParser.
    std::function<void(HeaderParserHooks&)> tuneHooks;

    void NewParser(bool disabled = false) {
        HeaderParserConfig config;
        config.HeaderPath = spool.Path();
        config.DataFolder = data.Path();
        config.ParserDisabled = disabled;
        HeaderParserHooks hooks;
        hooks.PollMs = 5;
        hooks.IdleWaitMs = 50;
        hooks.UpdateStatusPanel = [this](int kind, const std::string& text) {
            panel.push_back(std::to_string(kind) + "|" + text);
            if (onPanel)
                onPanel(text);
        };
        hooks.LogError = [this](const std::string&, const std::string& s, const std::string& d, const std::string& t) {
            errors.push_back(s + " / " + d + " / " + t);
        };
        hooks.LogEvent = [this](const std::string& e, const std::string& d) { events.push_back(e + ": " + d); };
        hooks.CurrentSettings = [this] { return std::shared_ptr<const Settings>(settings); };
        if (tuneHooks)
            tuneHooks(hooks);
        parser = std::make_unique<THeaderParser>(*parserConn, control, config, hooks);
    }

    void WriteSpool(const std::string& name, const std::string& text) {
        std::ofstream(spool.Path() / name, std::ios::binary) << text;
    }
    bool SpoolExists(const std::string& name) { return std::filesystem::exists(spool.Path() / name); }

    // Runs parser cycles until one finds no spool file (the idle cycle).
    void RunUntilIdle(int maxCycles = 20) {
        for (int i = 0; i < maxCycles; ++i) {
            const bool hadFiles = HasSpoolFiles();
            ASSERT_TRUE(parser->RunCycle(false));
            if (!hadFiles)
                return;
        }
        FAIL() << "the parser did not become idle";
    }
    bool HasSpoolFiles() {
        for (const auto& e : std::filesystem::directory_iterator(spool.Path()))
            if (e.path().extension() == ".hdr")
                return true;
        return false;
    }

    std::string Header(const std::string& column, const std::string& ref) {
        return One("select " + column + " from wgheaders where MessageRef='" + ref + "'");
    }

    TempDir spool{"cvpspool"};
    TempDir data{"cvpdata"};
    std::unique_ptr<Connection> parserConn;
    ThreadControl control;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<THeaderParser> parser;
    std::vector<std::string> panel, errors, events;
    std::function<void(const std::string&)> onPanel;
};

}  // namespace cvp::test
