// The SQL Server database as text: the new database and the upgrade chain
// equal their reviewed golden files, every statement parses under sqlglot's
// T-SQL dialect (tests/schema/mssql_fold.py), and the folded tables equal
// the SQL Server side of the 108.0 schema.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "schema/MsSqlSteps.h"
#include "schema/Schema108.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

// The source folder of these tests (a build folder outside the source tree
// has no way up to it).
fs::path Here() { return fs::path(CVP_TEST_SOURCE_DIR); }

// Turns CR LF into LF so that texts compare alike whatever line ends the statements carry. A CR
// without an LF right after it stays: "a\r\nb" becomes "a\nb", while "a\rb" is unchanged.
std::string Lf(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

// GO stands on a line of its own after each statement, as a batch separator must.
std::string Batches(const std::vector<std::string>& statements) {
    std::string out;
    for (const std::string& s : statements) out += Lf(s) + "\nGO\n";
    return out;
}

std::string CreateText() {
    // The two statements about the database itself come first, ahead of those that make its
    // tables.
    std::vector<std::string> v = {MsSqlCreateDatabaseStatement("Corvane"), MsSqlRecoveryStatement("Corvane")};
    for (const std::string& s : MsSqlCreateStatements()) v.push_back(s);
    return Batches(v);
}

// The chain as it runs on a new database: no workgroup, so only the parts
// table of workgroup 0 is converted at 97.0 -> 98.0. A default-constraint
// look-up stands with its drop.
std::string UpgradeText() {
    std::string out;
    for (const UpgradeStep& step : MsSqlUpgradeSteps()) {
        out += "-- step " + step.from + " -> " + step.to + "\n";
        std::vector<StepStatement> statements = step.statements;
        // The hook's statements replace the step's own list here. They depend on which workgroups
        // exist, so the text is made for the fixed list {0}.
        if (step.hook == StepHook::ArticleNumbersAsText) statements = MsSqlArticleNumberStatements({0});
        // This hook is no SQL, so it leaves just a remark; the step's own statements still follow
        // below.
        if (step.hook == StepHook::MoveFolderSettings) out += "-- the folder settings move to cvp.ini\n";
        for (const StepStatement& s : statements) {
            // The mark records how a failure of the statement is handled. Written as an SQL
            // comment, it leaves the batch itself unchanged, yet a changed mark still shows up as
            // a difference from the golden file.
            std::string mark;
            switch (s.mark) {
                case StepMark::None: break;
                case StepMark::Stop: mark = "-- stop: " + s.message + "\n"; break;
                case StepMark::StopSilent: mark = "-- stop without message\n"; break;
                case StepMark::Warn: mark = "-- warns: " + s.message + "\n"; break;
                case StepMark::Ignore: mark = "-- failure ignored\n"; break;
                case StepMark::RetryDropExisting: mark = "-- retried WITH DROP_EXISTING\n"; break;
                case StepMark::DropDefaultConstraint:
                    mark = "-- the constraint found is dropped from " + s.message + "\n";
                    break;
            }
            if (s.group != 0) mark += "-- group " + std::to_string(s.group) + "\n";
            out += mark + Lf(s.sql) + "\nGO\n";
            // The real constraint name is known only once the look-up has run, so the fixed name
            // DF_found takes its place. For this mark, message holds the table to alter and not a
            // text to show.
            if (s.mark == StepMark::DropDefaultConstraint) out += "alter table " + s.message + " drop constraint [DF_found]\nGO\n";
        }
        // The version is written after the statements of its step, so a step's text ends with the
        // number it has reached.
        out += Lf(MsSqlWriteVersionStatement(step.to)) + "\nGO\n";
    }
    return out;
}

// With CVP_UPDATE_GOLDEN set, the file is first rewritten from the text and then read back, so the
// comparison below passes; changes to the golden file must then be judged by reading them. Without
// it, a missing file fails the test.
void CheckGolden(const std::string& name, const std::string& text) {
    const fs::path file = Here() / "golden" / name;
    if (std::getenv("CVP_UPDATE_GOLDEN")) {
        fs::create_directories(file.parent_path());
        test::WriteFile(file, text);
    }
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string golden = test::ReadFile(file);
    if (golden == text) return;
    // Show the first line that differs.
    std::istringstream a(golden), b(text);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) break;
        if (la != lb || ga != gb) {
            ADD_FAILURE() << name << " line " << n << "\n golden: " << la << "\n   made: " << lb;
            return;
        }
    }
}

TEST(MsSqlText, NewDatabaseEqualsItsGoldenFile) { CheckGolden("mssql_create.sql", CreateText()); }

TEST(MsSqlText, UpgradeChainEqualsItsGoldenFile) { CheckGolden("mssql_upgrade.sql", UpgradeText()); }

TEST(MsSqlText, ChainRunsFrom44To108WithoutGaps) {
    const auto& steps = MsSqlUpgradeSteps();
    // 44.0 to 98.0 takes 54 steps, the detour over 98.1 to 99.0 two, and 99.0 to 108.0 nine: 65 in
    // all.
    ASSERT_EQ(steps.size(), 65u);
    EXPECT_EQ(steps.front().from, "44.0");
    EXPECT_EQ(steps.back().to, "108.0");
    // Each step must start where the one before ended, or a database would be left at a version
    // with no step leading on.
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].from, steps[i - 1].to);
    EXPECT_FALSE(steps[0].showSplash);
    EXPECT_FALSE(steps[1].showSplash);
    EXPECT_TRUE(steps[2].showSplash);
}

TEST(MsSqlText, ProceduresQuoteTheirValuesAndKeepOneDuplicate) {
    // 67 and 68 stand side by side because the code page clause checked below starts at 68. The
    // last argument is true for 44 alone, where the procedure is made with CREATE PROCEDURE.
    for (int version : {44, 45, 60, 65, 67, 68, 75, 97, 98}) {
        for (MsSqlProcedure p : {MsSqlProcedure::ImportGroupList, MsSqlProcedure::ImportHeaders,
                                 MsSqlProcedure::ImportParts}) {
            const std::string t = MsSqlProcedureText(p, version, version == 44);
            // The file name reaches BULK INSERT as a literal with its quotes doubled.
            EXPECT_NE(t.find("from '''+REPLACE(@pFile,'''','''''')+'''"), std::string::npos) << t;
            // Neither value may be spliced into the dynamic SQL as it came. A quote in the file
            // name would end the literal early, and the table name has to pass through QUOTENAME.
            EXPECT_EQ(t.find("'''+@pFile+'''"), std::string::npos);
            EXPECT_EQ(t.find("'+@pPartsTable+'"), std::string::npos);
            if (p == MsSqlProcedure::ImportParts) {
                EXPECT_NE(t.find("'+QUOTENAME(@pPartsTable)+'"), std::string::npos);
            }
            // A pass of the duplicate loop removes one row, never all copies.
            if (t.find("while IsNull") != std::string::npos) {
                EXPECT_NE(t.find("delete TOP (1) from "), std::string::npos);
            }
            // Comparing the search result with the condition checks both sides: the clause must be
            // there from 68 on and absent below.
            EXPECT_EQ(t.find("with (Codepage=''RAW'')") != std::string::npos, version >= 68) << version;
        }
    }
    // The headers procedure of 44 has no duplicate loop at all, so the conditional check above
    // passes it by; this line pins that down. The rfind from position 0 that follows is a test for
    // a prefix.
    EXPECT_EQ(MsSqlProcedureText(MsSqlProcedure::ImportHeaders, 44, true).find("while"), std::string::npos);
    EXPECT_EQ(MsSqlProcedureText(MsSqlProcedure::ImportHeaders, 44, true).rfind("CREATE PROCEDURE sp_ImportHeaders ", 0),
              0u);
}

// sqlglot parses every statement (or a reviewed rule accepts it) and the
// folded tables are those of the 108.0 schema's SQL Server side.
TEST(MsSqlText, StatementsParseAndFoldIntoTheSchema) {
    test::TempDir dir("mssqlfold");
    test::WriteFile(dir / "create.sql", CreateText());
    test::WriteFile(dir / "upgrade.sql", UpgradeText());
    // Starts as a failure, so a status that is never filled in cannot pass for success.
    int status = -1;
    // Joining stderr to stdout puts the script's complaints into the failure message. It also
    // means that stray output from a successful run would be taken for a table line and fail the
    // field count below.
    const std::string out = test::RunCommand(std::string(test::SystemPython()) + " " + (Here() / "mssql_fold.py").string() +
                                                 " " + (dir / "create.sql").string() + " " +
                                                 (dir / "upgrade.sql").string() + " 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << out;

    // Table name, then lower-case column name, to the column's type and whether it is NOT NULL.
    std::map<std::string, std::map<std::string, std::pair<std::string, bool>>> folded;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string x; std::getline(ls, x, '|');) f.push_back(x);
        // A line such as "t|ID|INT|NOTNULL" ends up as folded["t"]["id"] = {"INT", true}. An empty
        // last field would be lost by getline, leaving three fields, and so is refused here.
        ASSERT_EQ(f.size(), 4u) << line;
        std::string t = f[0], c = f[1];
        for (auto& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        folded[t][c] = {f[2], f[3] == "NOTNULL"};
    }
    // Brings the described type to the spelling expected from the script: "decimal(10, 2)" becomes
    // "DECIMAL(10,2)" and "integer" becomes "INT". Only the schema's side goes through it; the
    // script's types are compared as printed.
    const auto norm = [](std::string type) {
        std::string t;
        for (char ch : type)
            if (ch != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        t = std::regex_replace(t, std::regex("^INTEGER"), "INT");
        return t;
    };
    std::vector<SchemaTable> expected;
    for (const auto& t : Schema108())
        if (t.On(Engine::MSSQL)) expected.push_back(t);
    // The upgrade text converts the parts table of workgroup 0, so that table is expected beside
    // those of the schema list.
    expected.push_back(PartsTable(0));
    // The loop below visits expected tables only, so a surplus table would go unnoticed without
    // this count.
    EXPECT_EQ(folded.size(), expected.size());
    for (const auto& t : expected) {
        // Table names are matched with their case, unlike the column names, which are lowered on
        // both sides.
        auto it = folded.find(t.name);
        if (it == folded.end()) {
            ADD_FAILURE() << "table " << t.name << " not made";
            continue;
        }
        std::size_t columns = 0;
        for (const auto& c : t.columns) {
            if (!c.mssql.present) continue;
            ++columns;
            std::string key = c.name;
            for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            auto col = it->second.find(key);
            if (col == it->second.end()) {
                ADD_FAILURE() << t.name << "." << c.name << " missing";
                continue;
            }
            EXPECT_EQ(col->second.first, norm(c.mssql.type)) << t.name << "." << c.name;
            EXPECT_EQ(col->second.second, c.mssql.notNull) << t.name << "." << c.name;
        }
        // Counts just the columns present on SQL Server; a surplus column in the folded table
        // shows up here, as the loop looks for expected ones alone.
        EXPECT_EQ(it->second.size(), columns) << t.name;
    }
}

}  // namespace
}  // namespace cvp
