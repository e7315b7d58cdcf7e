// The status characters of a row: both builders agree, and the writers'
// verbs change only their positions.
#include "engine/StatusFlags.h"

#include <gtest/gtest.h>

#include "engine/RowPatches.h"

namespace cvp {
namespace {

// One header as raw column numbers, with the text expected from it. The ints stay unconverted so
// that values other than 0 and 1 can be tried.
struct Columns {
    int avail, complete, retrieved, read, keep, attach, corrupt, saved, queued, isNew;
    const char* fileType;
    const char* flags;
};

// The nine characters are, in order: available, complete, retrieved, read and keep together,
// attachment, saved, queued, new, file class. The fourth is 0 unread, 1 read, 2 unread and kept, 3
// read and kept. An attachment in a corrupt message gives 2 instead of 1, so the RAR row, also
// saved, ends in 2100Z.
TEST(StatusFlags, ArticleAndMessageFlagsAgreeOnATableOfColumns) {
    const Columns table[] = {
        {1, 1, 1, 1, 0, 1, 0, 0, 0, 0, "JPG", "11111000P"},
        {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, "", "10000010U"},
        {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, "", "11130000U"},  // read and kept
        {1, 1, 0, 0, 1, 0, 0, 0, 0, 1, "", "11020001U"},  // unread and kept, new
        {1, 1, 1, 1, 0, 0, 1, 0, 0, 0, "", "11110000U"},  // corrupt without attachment: '0'
        {1, 1, 1, 1, 0, 1, 1, 1, 0, 0, "RAR", "11112100Z"},  // attachment in a corrupt message
        {0, 1, 1, 1, 0, 1, 0, 2, 0, 2, "***", "01111202*"},
        {1, 1, 0, 0, 0, 0, 0, 0, 0, 3, "MP3", "11000000M"},  // IsNew 3 counts as old
        {2, 2, 2, 2, 0, 2, 0, 0, 2, 0, "AVI", "00000000V"},  // only exactly 1 sets a flag
    };
    for (const Columns& c : table) {
        HeaderFlagColumns h;
        h.IsAvailable = c.avail;
        h.Complete = c.complete;
        h.Retrieved = c.retrieved;
        h.IsRead = c.read;
        h.Keep = c.keep;
        h.HasAttachment = c.attach;
        h.IsCorrupt = c.corrupt;
        h.IsSaved = c.saved;
        h.IsQueued = c.queued;
        h.IsNew = c.isNew;
        h.FileType = c.fileType;
        EXPECT_EQ(FlagsText(MessageFlags(h)), c.flags) << c.flags;

        // The loader's record form of the same header.
        ArticleFlagFields a;
        // This record takes yes-or-no columns already compared, so the exactly-1 rule is applied
        // here, while MessageFlags gets the raw numbers. IsSaved and IsNew pass unconverted
        // because their characters can be 2.
        a.IsAvailable = c.avail == 1;
        a.Complete = c.complete == 1;
        a.Retrieved = c.retrieved == 1;
        a.IsRead = c.read == 1;
        a.Keep = c.keep != 0;
        a.HasAttachment = c.attach == 1;
        a.IsCorrupt = c.corrupt >= 1;
        a.IsSaved = c.saved;
        a.IsQueued = c.queued == 1;
        a.IsNew = c.isNew;
        a.FileType = c.fileType;
        EXPECT_EQ(FlagsText(ArticleFlags(a)), c.flags) << c.flags;
    }
}

TEST(StatusFlags, StateVerbsChangeOnlyTheirPositions) {
    StatusFlags queued{};
    ASSERT_TRUE(ParseFlags("10030011U", queued));
    struct {
        const char* state;
        bool saved;
        const char* expected;
    } verbs[] = {
        {"NOTAVAIL", false, "00030001U"},
        {"RETRIEVED", false, "10130001U"},
        {"JPG", false, "10131001P"},
        {"avi", true, "10131101V"},
    };
    // Each verb starts again from queued, not from the previous result. All four clear the queued
    // character; a file type, in either case, also sets retrieved and attachment.
    for (auto& v : verbs)
        EXPECT_EQ(FlagsText(FlagsForState(queued, v.state, v.saved)), v.expected) << v.state;
}

TEST(StatusFlags, PatchesReplaceTheirPositionsAndRaiseTheReadBit) {
    StatusFlags f{};
    ASSERT_TRUE(ParseFlags("10020010U", f));
    // Each patch is applied to f as parsed, so the results do not build up. This one clears
    // available and queued.
    EXPECT_EQ(FlagsText(ApplyPatchFlags(f, PatchNotAvail("<m>", 1))), "00020000U");
    EXPECT_EQ(FlagsText(ApplyPatchFlags(f, PatchRetrieved("<m>", 1, true))), "11120000U");
    EXPECT_EQ(FlagsText(ApplyPatchFlags(f, PatchFileType("<m>", 1, "ZIP", true))), "10121100Z");
    EXPECT_EQ(FlagsText(ApplyPatchFlags(f, PatchQueued("<m>", 1, true))), "10020010U");
    EXPECT_EQ(FlagsText(ApplyPatchFlags(f, PatchComplete("<m>", 1, true))), "11020010U");
    // RaiseRead adds to the fourth character instead of replacing it: 2 becomes 3, so the keep
    // mark survives.
    RowPatch read;
    read.RaiseRead = true;
    EXPECT_EQ(FlagsText(ApplyPatchFlags(f, read)), "10030010U");  // unread kept -> read kept
}

TEST(StatusFlags, FileClasses) {
    EXPECT_EQ(FileClassOf(""), 'U');
    EXPECT_EQ(FileClassOf("***"), '*');
    EXPECT_EQ(FileClassOf("JPG"), 'P');
    // A numbered volume shares the class that RAR and ZIP get above.
    EXPECT_EQ(FileClassOf("R01"), 'Z');
    EXPECT_EQ(FileClassOf("NFO"), 'T');
}

}  // namespace
}  // namespace cvp
