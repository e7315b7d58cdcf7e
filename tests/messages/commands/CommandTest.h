// A list core of fixture rows over a real database (SQLite or MariaDB) for
// the queue commands of the message list.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "messages/ListFakes.h"
#include "messages/HeaderRows.h"
#include "core/base/BodyFiles.h"
#include "messages/commands/CommandEnv.h"
#include "schema/Schema108.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "support/SchemaDb.h"

namespace cvp::test {

using Strings = std::vector<std::string>;

// Answers the command dialogs from fields and records what they were shown.
class ScriptedDialogs : public QueueCommandDialogs {
public:
    // Returned by each ShowIncomplete call until the test changes it.
    int incompleteChoice = 0;
    std::vector<std::string> incompleteShown;
    std::vector<Patterns> patterns;  // answered in order, then Cancel
    std::vector<std::string> samples;
    // An empty optional stands for a closed dialog. Unlike patterns, this answer isn't used up:
    // each call gets it again.
    std::optional<WizardChoice> wizard;
    std::vector<std::string> wizardShown;  // "group|subject"
    std::optional<QuickChoice> quick;
    std::map<std::string, bool> inQueue;
    std::vector<std::string> focused;

    int ShowIncomplete(const std::string& subjects) override {
        incompleteShown.push_back(subjects);
        return incompleteChoice;
    }
    std::optional<Patterns> SubfolderAutoGen(const std::string& sample, const std::string&) override {
        // Recorded before the check for a remaining answer, so a question that ends in Cancel is
        // listed too.
        samples.push_back(sample);
        if (patterns.empty())
            return std::nullopt;
        Patterns p = patterns.front();
        // Taking the answer out makes the next call get the next one; with two patterns the third
        // call is cancelled.
        patterns.erase(patterns.begin());
        return p;
    }
    std::optional<WizardChoice> QueueWizard(const std::string& group, const std::string& subject, int) override {
        wizardShown.push_back(group + "|" + subject);
        return wizard;
    }
    std::optional<QuickChoice> QuickQueue() override { return quick; }
    bool FocusInQueue(const std::string& ref) override {
        focused.push_back(ref);
        // operator[] adds a missing reference as false, so a test enters just the references that
        // should be found.
        return inQueue[ref];
    }
};

// A progress window whose Cancel is pressed at the given step.
class CancelAt : public ProgressSink {
public:
    // step counts calls of Step from 1, and the call with that number is the one that reports
    // Cancel.
    explicit CancelAt(int step) : step_(step) {}
    std::vector<std::string> headers;
    void Show(const std::string& h, const std::string&, bool) override { headers.push_back(h); }
    bool Step(const std::string& h, const std::string&, int) override {
        // A header of "*" is left out, so headers holds the real texts from Show and Step in call
        // order.
        if (h != "*")
            headers.push_back(h);
        // True means go on. With step 4 the calls 1, 2 and 3 return true and the fourth returns
        // false, so three steps of work pass before the cancel.
        return ++steps_ < step_;
    }
    void Close() override {}

private:
    int step_;
    int steps_ = 0;
};

// One fixture row: a message (or container) of the list.
struct FixtureRow {
    std::string ref;
    std::string subject = "subject";
    // One character per flag, read at the sf positions. Build copies the whole text into the row's
    // flags without a length check, so it must not be longer than that array.
    std::string flags = "110000000";  // available, complete
    // A container takes no flags from the fixture and gets no header row in the database.
    bool dummy = false;
    // The parent must stand earlier in the vector. Build looks up its row while appending, and a
    // later one would still read -1 and leave the row at top level.
    int parent = -1;                  // index into the fixture rows
    bool expanded = true;
    bool selected = false;
    bool hidden = false;
    int tag = 0;
};

// Each test gets fresh settings, scripted dialogs, fakes and a list controller over the base's
// database. A test calls Build, takes Env() and runs the command on it. Prompter, progress sink
// and published settings are global, so TearDown puts them back.
class CommandTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A failed ASSERT in the base returns from the base's SetUp alone; without this check the
        // code below would go on without its database.
        if (HasFatalFailure())
            return;
        // The SQLite side needs a list of statements and the MySQL side a single one, so that one
        // is wrapped in a vector and the same loop runs both.
        for (const auto& sql : db->EngineKind() == Engine::ADS ? SqliteCreatePartsTable(1)
                                                               : std::vector<std::string>{MySqlCreatePartsTable(1, true)})
            Exec(sql);
        Exec("delete from " + PartsTableName(1));
        Exec("delete from ppsetprofiles");
        // Group 10 is the one Build gives its headers and AddPart its parts.
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'alt.binaries.test')");
        options = std::make_shared<Settings>(DefaultSettings());
        options->PCRECaselessMatch = true;
        options->AutoSave = true;
        // The fixture's address keeps the folders of fixtures alive at the same time in one
        // process apart. TearDown deletes the folder with all its content.
        bodies = std::filesystem::temp_directory_path() /
                 ("cvp-cmd-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(bodies);
        // The path has to be in the settings before they are published on the next line.
        options->BodiesPath = bodies.string();
        PublishSettings(options);
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        SetProgressSink(nullptr);

        ListEnvironment e;
        // The list's two connections and the one in Env() are the same object, so a test sees the
        // list and the command act within one transaction state.
        e.Gui = [this]() -> Connection& { return *conn; };
        e.ListLoad = [this]() -> Connection& { return *conn; };
        e.Host = &host;
        e.Viewer = &viewer;
        e.View = &view;
        e.LoadInline = true;
        list = std::make_unique<MessageListController>(e);
        // The event is shared by the process. Clearing it last means a test that finds it set
        // knows its own command did that.
        Control().QueueEvent.Reset();
    }
    void TearDown() override {
        // The controller goes first, while the connection and the fakes its environment refers to
        // still exist.
        list.reset();
        SetPrompter(nullptr);
        SetProgressSink(nullptr);
        // Publishing defaults keeps the next user of the settings from getting a BodiesPath that
        // is deleted below.
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
        // With an error code a failed clean-up is ignored instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(bodies, ec);
    }

    // The environment of a command with the current settings.
    CommandEnv Env() { return CommandEnv{*conn, *list, options, dialogs}; }

    // Builds the list from fixture rows; message rows also get a header.
    void Build(const std::vector<FixtureRow>& fixture, std::int64_t focus = 0, bool headers = true) {
        MessageList& rows = list->Rows();
        rows.Clear();
        // Maps a fixture index to its row in the list, for the parent lookup below and for the
        // second pass.
        std::vector<std::int64_t> at(fixture.size(), -1);
        for (std::size_t k = 0; k < fixture.size(); ++k) {
            const FixtureRow& f = fixture[k];
            MessageList::RowData d;
            d.Subject = f.subject;
            d.Sender = "poster";
            d.MessageRef = f.ref;
            d.Dummy = f.dummy;
            d.Tag = f.tag;
            if (!f.dummy)
                std::copy(f.flags.begin(), f.flags.end(), d.Flags.begin());
            // A fixture parent of 0 becomes the row number stored in at[0], and -1 stays -1 for a
            // top-level row.
            at[k] = static_cast<std::int64_t>(rows.Append(d, f.parent < 0 ? -1 : at[static_cast<std::size_t>(f.parent)]));
        }
        // The tree is closed before the second loop sets expanded, selected and hidden on its
        // rows.
        rows.Finish();
        for (std::size_t k = 0; k < fixture.size(); ++k) {
            const auto i = static_cast<std::size_t>(at[k]);
            rows.SetExpanded(i, fixture[k].expanded);
            rows.SetSelected(i, fixture[k].selected);
            rows.SetHidden(i, fixture[k].hidden);
            if (headers && !fixture[k].dummy) {
                TestHeader h = Header(fixture[k].ref, 1, 10, 46000);
                h.subject = fixture[k].subject;
                h.retrieved = fixture[k].flags[sfRetrieved] == '1';
                h.total = 1;
                // The header claims one part in total, so the complete flag decides between 1 of 1
                // and 0 of 1 available.
                h.avail = fixture[k].flags[sfComplete] == '1' ? 1 : 0;
                AddHeader(*conn, h);
            }
        }
        // Set last, since the row number has a meaning only once the rows are in place.
        list->SetFocusedRow(focus);
    }

    // number serves as both the part number and the article number text; got tells whether the
    // part counts as fetched.
    void AddPart(const std::string& header, const std::string& part, int number, int got, int bytes = 100) {
        Query q(*conn);
        q.SQL.Add("insert into " + PartsTableName(1) + " (HeaderID, MessageID, MessageRef, Part, GotPart, ByteCount,");
        q.SQL.Add("LineCount, NewsgroupID) values (:H, :M, :R, :P, :G, :B, 10, 10)");
        q.ParamByName("H").SetString(header);
        q.ParamByName("M").SetString(std::to_string(number));
        q.ParamByName("R").SetString(part);
        q.ParamByName("P").SetInt(number);
        q.ParamByName("G").SetInt(got);
        q.ParamByName("B").SetInt(bytes);
        q.ExecSQL();
    }

    // A stored body: a file under BodiesPath or a wgbodies row.
    void StoreBody(const std::string& header, const std::string& part, const std::string& text) {
        // The setting is read at call time, so a test must choose BodiesAsFiles before it stores a
        // body.
        if (options->BodiesAsFiles) {
            const auto file = BodyFilePath(bodies, 1, header, part);
            std::filesystem::create_directories(file.parent_path());
            // Binary mode writes the bytes unchanged, line ends included.
            std::FILE* f = std::fopen(file.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            return;
        }
        Query q(*conn);
        q.SQL.Add("insert into wgbodies (PartID, HeaderID, Article) values (:P, :H, :A)");
        q.ParamByName("P").SetString(part);
        q.ParamByName("H").SetString(header);
        q.ParamByName("A").SetBlob(text);
        q.ExecSQL();
    }

    std::string FlagsOf(const std::string& ref) {
        const std::int64_t i = list->Rows().Find(ref, true);
        return i < 0 ? "<none>" : list->Rows().FlagsText(static_cast<std::size_t>(i));
    }
    // "MessageID Priority OnHold SaveDir PPSetID" of every request, by Message-ID.
    Strings Requests() {
        Strings out;
        Query q(*conn);
        // Sorting by MessageID makes the result independent of the order in which a command wrote
        // its requests.
        q.SQL.Add("select MessageID, Priority, OnHold, SaveDir, PPSetID from queuedata order by MessageID");
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString() + " " + q.Fields(2).AsString() + " " +
                          (q.Fields(3).IsNull() ? "~" : q.Fields(3).AsString()) + " " + q.Fields(4).AsString());
        q.Close();
        return out;
    }
    // The first row of a select, as text ("~" for NULL).
    Strings Row(const std::string& sql) {
        // Stays empty when the select finds no row, which differs from a row whose columns are
        // NULL and read "~".
        Strings out;
        Query q(*conn);
        q.SQL.Add(sql);
        q.Open();
        if (!q.Eof())
            for (int i = 0; i < q.FieldCount(); ++i)
                out.push_back(q.Fields(i).IsNull() ? "~" : q.Fields(i).AsString());
        q.Close();
        return out;
    }
    Strings RequestIDs() { return Column("select MessageID from queuedata order by MessageID"); }

    // Env() hands on this same object, so a change a test makes here reaches the command without
    // publishing again.
    std::shared_ptr<Settings> options;
    std::filesystem::path bodies;
    std::shared_ptr<ScriptedPrompter> prompter;
    ScriptedDialogs dialogs;
    FakeHost host;
    FakeViewer viewer;
    FakeView view;
    // Declared after the fakes, so it is destroyed before them even if TearDown didn't run to its
    // reset.
    std::unique_ptr<MessageListController> list;
};

}  // namespace cvp::test
