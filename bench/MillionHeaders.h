#pragma once
// The million-header embedded-database workgroup that the message-list and
// automation benchmarks share: built once into its folder, then reused.
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "BenchDb.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"

namespace cvp::bench {

inline constexpr int kRows = 1000000;

inline std::filesystem::path DatabaseFile() { return cvp::bench::Folder("/tmp/cvp-bench-msglist") / "Corvane.add"; }

inline std::string Ref(int i) { return "<part" + std::to_string(i) + ".Xk3vQ2pL8mZ@powerpost2000AA.local>"; }

// Builds the workgroup once; later runs reuse the file.
inline void EnsureDatabase() {
    const auto file = DatabaseFile();
    if (std::filesystem::exists(file))
        return;
    const auto conn = NewDatabase(file);
    cvp::SqliteConnection& c = *conn;
    c.ExecRaw("insert into settings (SettingName, SettingValue) values ('DBVersion', '108.0')");
    c.ExecRaw("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder, MsgLimit)"
              " values (1, 'Bench', 0, '', 0, 2000000)");
    c.ExecRaw("insert into workgrpdtl (WorkgroupID, NewsGroupID, Expiry, MessageLow, MessageHigh, LastHeader,"
              " LastMessageID, HideShow) values (1, 10, 14, '0', '0', '0', '', '')");
    std::mt19937 rng(42);
    cvp::Query q(c);
    q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
    q.SQL.Add("Sender, Subject, MsgDate, Reference, TotalLines, TotalBytes, TotalParts, AvailParts, Complete,");
    q.SQL.Add("IsAvailable, Retrieved, HasAttachment, FileType, IsSaved, IsQueued, IsDeleted, IsNew, FolderID, Keep,");
    q.SQL.Add("ScoreValue, IsCorrupt) values (:Ref, :AI, :Thread, :Read, 1, 10, :Sender, :Subject, :Date, :Refs,");
    q.SQL.Add(":Lines, :Bytes, :Total, :Avail, :Complete, 1, :Ret, :Att, :Type, 0, 0, 0, :New, 0, 0, 0, 0)");
    c.StartTransaction();
    for (int i = 0; i < kRows; ++i) {
        const int kind = static_cast<int>(rng() % 100);
        std::string refs;
        if (kind < 30 && i > 10) {
            const int n = 1 + static_cast<int>(rng() % 5);
            int target = i - 1 - static_cast<int>(rng() % std::min(i - 1, 5000));
            for (int k = 0; k < n && target >= 0; ++k) {
                refs = Ref(target) + (refs.empty() ? "" : " ") + refs;
                target -= 1 + static_cast<int>(rng() % 50);
            }
        } else if (kind < 35) {
            refs = "<~group" + std::to_string(i / 20) + "@powerpost2000AA.local>";
        }
        const std::string thread = "[Collection " + std::to_string(i / 40) + "] - \"holiday.part" +
                                   std::to_string(i % 40) + ".rar\" yEnc";
        const int total = 1 + static_cast<int>(rng() % 40);
        q.ParamByName("Ref").SetString(Ref(i));
        q.ParamByName("AI").SetString(std::to_string(8000000000LL + i));
        q.ParamByName("Thread").SetString(thread);
        q.ParamByName("Read").SetInt(rng() % 3 == 0 ? 1 : 0);
        q.ParamByName("Sender").SetString("Poster " + std::to_string(i % 997) + " <poster@example.invalid>");
        q.ParamByName("Subject").SetString((refs.empty() ? "" : "Re: ") + thread + " (1/" + std::to_string(total) + ")");
        q.ParamByName("Date").SetDateTime(44000.0 + i * (1.0 / 1440.0));
        q.ParamByName("Refs").SetString(refs);
        q.ParamByName("Lines").SetInt(static_cast<std::int64_t>(rng() % 100000));
        q.ParamByName("Bytes").SetString(std::to_string(rng() % 4000000000ULL));
        q.ParamByName("Total").SetInt(total);
        q.ParamByName("Avail").SetInt(total - (rng() % 10 == 0 ? 1 : 0));
        q.ParamByName("Complete").SetInt(1);
        q.ParamByName("Ret").SetInt(rng() % 5 == 0 ? 1 : 0);
        q.ParamByName("Att").SetInt(rng() % 5 == 0 ? 1 : 0);
        q.ParamByName("Type").SetString(rng() % 2 ? "JPG" : "RAR");
        q.ParamByName("New").SetInt(rng() % 4 == 0 ? 1 : 0);
        q.ExecSQL();
        if (i % 50000 == 49999) {
            c.Commit();
            c.StartTransaction();
        }
    }
    c.Commit();
}

}  // namespace cvp::bench
