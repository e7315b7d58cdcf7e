// The Downloaded Files view's data on both engines: every saved-attachment
// row in each sort order, NULL columns as empty text, and "Save Again"
// queueing one attachqueue row a message in one transaction.
#include "attachments/DownloadedFiles.h"

#include <gtest/gtest.h>

#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;
using test::SchemaDbTest;

class DownloadedFilesTest : public SchemaDbTest {
protected:
    void Add(const std::string& ref, const std::string& file, const char* ext, const char* path,
             std::optional<TDateTime> date) {
        Query q(*conn);
        q.SQL.Add("insert into wgattach (HeaderID, FileName, Extension, SavePath, SaveDate)");
        q.SQL.Add("values (:R, :F, :E, :P, :D)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("F").SetString(file);
        if (ext)
            q.ParamByName("E").SetString(ext);
        else
            q.ParamByName("E").SetNull();
        if (path)
            q.ParamByName("P").SetString(path);
        else
            q.ParamByName("P").SetNull();
        if (date)
            q.ParamByName("D").SetDateTime(*date);
        else
            q.ParamByName("D").SetNull();
        q.ExecSQL();
    }
    std::vector<std::string> Files(DownloadedFilesSort sort, bool descending) {
        std::vector<std::string> out;
        ReadDownloadedFiles(*conn, sort, descending, [&](const DownloadedFile& f) { out.push_back(f.FileName); });
        return out;
    }
};

TEST_P(DownloadedFilesTest, RowsInEachSortOrder) {
    Add("<1@x>", "b.rar", "rar", "/d/2", 45000.5);
    Add("<2@x>", "a.rar", "rar", "/d/3", 45002.0);
    Add("<3@x>", "c.jpg", "jpg", "/d/1", 45001.0);
    EXPECT_EQ(CountDownloadedFiles(*conn), 3);
    using S = DownloadedFilesSort;
    const struct {
        S sort;
        bool desc;
        std::vector<std::string> files;
    } cases[] = {
        {S::FileName, false, {"a.rar", "b.rar", "c.jpg"}},
        {S::FileName, true, {"c.jpg", "b.rar", "a.rar"}},
        {S::Extension, false, {"c.jpg", "a.rar", "b.rar"}},  // ties by file name
        {S::Extension, true, {"b.rar", "a.rar", "c.jpg"}},
        {S::SavePath, false, {"c.jpg", "b.rar", "a.rar"}},
        {S::SavePath, true, {"a.rar", "b.rar", "c.jpg"}},
        {S::SaveDate, false, {"b.rar", "c.jpg", "a.rar"}},
        {S::SaveDate, true, {"a.rar", "c.jpg", "b.rar"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Files(c.sort, c.desc), c.files) << static_cast<int>(c.sort) << (c.desc ? " desc" : "");
}

TEST_P(DownloadedFilesTest, ColumnsAndNulls) {
    Add("<full@x>", "pic.JPG", "JPG", "/saved/pic.JPG", 45000.25);
    Add("<bare@x>", "lost.bin", nullptr, nullptr, std::nullopt);
    std::vector<DownloadedFile> rows;
    ReadDownloadedFiles(*conn, DownloadedFilesSort::FileName, false,
                        [&](const DownloadedFile& f) { rows.push_back(f); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].FileName, "lost.bin");
    EXPECT_EQ(rows[0].Extension, "");
    EXPECT_EQ(rows[0].SavePath, "");
    EXPECT_FALSE(rows[0].SaveDate);
    EXPECT_EQ(rows[0].HeaderID.substr(0, 8), "<bare@x>");
    EXPECT_EQ(rows[1].Extension.substr(0, 3), "JPG");
    EXPECT_EQ(rows[1].SavePath.substr(0, 14), "/saved/pic.JPG");
    ASSERT_TRUE(rows[1].SaveDate);
    EXPECT_NEAR(*rows[1].SaveDate, 45000.25, 1.0 / 86400);
}

TEST_P(DownloadedFilesTest, SaveAgainQueuesEachMessageAndWakesTheSaver) {
    Control().AutoSaveEvent.Reset();
    QueueAttachmentsAgain(*conn, "/new/folder", {"<a@x>", "<b'c@x>"}, 1);
    EXPECT_TRUE(Control().AutoSaveEvent.WaitFor(0));
    EXPECT_EQ(Column("select HeaderID from attachqueue order by HeaderID"),
              (std::vector<std::string>{"<a@x>", "<b'c@x>"}));
    EXPECT_EQ(Count("attachqueue", "SaveDir='/new/folder' and QueueID=0 and Priority=1"), 2);
    // Nothing chosen: no row, the saver still woken (it finds nothing).
    QueueAttachmentsAgain(*conn, "/x", {}, 0);
    EXPECT_EQ(Count("attachqueue"), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, DownloadedFilesTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
