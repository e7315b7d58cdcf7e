#include "engine/StatusFlags.h"

#include <string>
#include <unordered_map>

#include "engine/AttachmentUtility.h"
#include "core/db/Query.h"

namespace cvp {

namespace {
char Bit(bool on) { return on ? '1' : '0'; }

std::int64_t IntField(const Query& q, int col) {
    if (col < 0)
        return 0;
    Field f = q.Fields(col);
    return f.IsNull() ? 0 : f.AsInteger();
}
}  // namespace

char DigitChar(std::int64_t value) {
    return value >= 0 && value <= 9 ? static_cast<char>('0' + value) : '0';
}

char FileClassOf(std::string_view fileType) {
    // A load classifies a million rows over a handful of types.
    thread_local std::unordered_map<std::string, char> cache;
    std::string key(fileType);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    std::string category;
    FileTypeCategory("FILE." + key, category);
    char c = category.empty() ? 'U' : category[0];
    if (cache.size() < 4096)
        cache.emplace(std::move(key), c);
    return c;
}

StatusFlags MessageFlags(const HeaderFlagColumns& h) {
    StatusFlags f;
    f[sfAvailable] = Bit(h.IsAvailable == 1);
    f[sfComplete] = Bit(h.Complete == 1);
    f[sfRetrieved] = Bit(h.Retrieved == 1);
    f[sfReadKeep] = static_cast<char>('0' + (h.Keep != 0 ? 2 : 0) + (h.IsRead == 1 ? 1 : 0));
    f[sfAttachment] = h.HasAttachment == 1 ? (h.IsCorrupt == 1 ? '2' : '1') : '0';
    f[sfSaved] = DigitChar(h.IsSaved);
    f[sfQueued] = Bit(h.IsQueued == 1);
    f[sfNew] = h.IsNew == 1 ? '1' : h.IsNew == 2 ? '2' : '0';
    f[sfFileClass] = FileClassOf(h.FileType);
    return f;
}

StatusFlags MessageFlags(const Query& q) {
    HeaderFlagColumns h;
    h.IsAvailable = IntField(q, q.FindField("IsAvailable"));
    h.Complete = IntField(q, q.FindField("Complete"));
    h.Retrieved = IntField(q, q.FindField("Retrieved"));
    h.IsRead = IntField(q, q.FindField("IsRead"));
    h.Keep = IntField(q, q.FindField("Keep"));
    h.HasAttachment = IntField(q, q.FindField("HasAttachment"));
    h.IsCorrupt = IntField(q, q.FindField("IsCorrupt"));
    h.IsSaved = IntField(q, q.FindField("IsSaved"));
    h.IsQueued = IntField(q, q.FindField("IsQueued"));
    h.IsNew = IntField(q, q.FindField("IsNew"));
    int ft = q.FindField("FileType");
    std::string fileType;
    if (ft >= 0 && !q.Fields(ft).IsNull())
        fileType = q.Fields(ft).AsString();
    h.FileType = fileType;
    return MessageFlags(h);
}

StatusFlags ArticleFlags(const ArticleFlagFields& a) {
    StatusFlags f;
    f[sfAvailable] = Bit(a.IsAvailable);
    f[sfComplete] = Bit(a.Complete);
    f[sfRetrieved] = Bit(a.Retrieved);
    f[sfReadKeep] = static_cast<char>('0' + (a.Keep ? 2 : 0) + (a.IsRead ? 1 : 0));
    f[sfAttachment] = a.HasAttachment ? (a.IsCorrupt ? '2' : '1') : '0';
    f[sfSaved] = DigitChar(a.IsSaved);
    f[sfQueued] = Bit(a.IsQueued);
    f[sfNew] = a.IsNew == 1 ? '1' : a.IsNew == 2 ? '2' : '0';
    f[sfFileClass] = FileClassOf(a.FileType);
    return f;
}

StatusFlags FlagsForState(StatusFlags f, std::string_view state, bool saved) {
    if (state == "NOTAVAIL") {
        f[sfAvailable] = '0';
        f[sfQueued] = '0';
    } else if (state == "RETRIEVED") {
        f[sfRetrieved] = '1';
        f[sfQueued] = '0';
    } else {
        f[sfRetrieved] = '1';
        f[sfAttachment] = '1';
        f[sfSaved] = saved ? '1' : '0';
        f[sfQueued] = '0';
        f[sfFileClass] = FileClassOf(state);
    }
    return f;
}

bool ParseFlags(std::string_view text, StatusFlags& flags) {
    if (text.size() != flags.size())
        return false;
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = text[i];
    return true;
}

}  // namespace cvp
