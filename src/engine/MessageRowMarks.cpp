/*
 * Turns a message's new state into a patch of its nine flag characters and hands that patch to the
 * message list. The mark picks which positions are set; the rest stay '\0', which means the row
 * keeps what it has. The same patch is either posted for the visible row or laid over a flag text
 * passed in, so both follow one set of rules.
 */
#include "engine/MessageRowMarks.h"

#include "engine/AttachmentUtility.h"

namespace cvp {

char FileTypeClass(std::string_view fileType) {
    std::string category;
    FileTypeCategory("FILE." + std::string(fileType), category);
    return category.empty() ? 'U' : category[0];
}

RowPatch MarkPatch(std::int64_t workgroupId, const std::string& messageRef, std::string_view mark, bool complete) {
    RowPatch p;
    p.MessageRef = messageRef;
    p.WorkgroupID = workgroupId;
    auto& f = p.Flags;  // positions 1..9 of the flag text
    if (mark == kMarkNotAvail) {
        f[0] = '0';
        f[6] = '0';
    } else if (mark == kMarkRetrieved) {
        // A text one of whose articles no server had stays incomplete.
        f[0] = f[2] = '1';
        f[1] = complete ? '1' : '0';
        f[6] = '0';
    } else {
        // Any mark other than the two fixed words lands here and is taken as a file type, which
        // also sets the ninth flag.
        f[0] = '1';
        f[1] = complete ? '1' : '0';
        f[2] = '1';
        f[4] = '1';
        f[5] = '0';
        f[6] = '0';
        f[8] = FileTypeClass(mark);
    }
    return p;
}

std::string RewriteStatusFlags(std::string_view flags, std::string_view mark, bool complete) {
    std::string out(flags.substr(0, 9));
    // Short flag texts are padded with '0' so that the loop can index all nine positions. With
    // "RETRIEVED" and `complete` false, "110000100" becomes "101000000".
    out.resize(9, '0');
    const RowPatch p = MarkPatch(0, {}, mark, complete);
    for (std::size_t i = 0; i < 9; ++i)
        if (p.Flags[i] != '\0')
            out[i] = p.Flags[i];
    return out;
}

void UpdateMessageRow(int workgroupId, int, const std::string& headerId, std::string_view mark, bool complete,
                      bool viewAfter) {
    RowPatch p = MarkPatch(workgroupId, headerId, mark, complete);
    p.ViewAfter = viewAfter;
    PostRowPatch(std::move(p));
}

void SetListRowComplete(int workgroupId, const std::string& headerId, bool complete) {
    RowPatch p;
    p.MessageRef = headerId;
    p.WorkgroupID = workgroupId;
    p.Flags[1] = complete ? '1' : '0';
    PostRowPatch(std::move(p));
}

}  // namespace cvp
