#include "maintenance/BodySearch.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/AttachmentUtility.h"
#include "core/base/Ascii.h"
#include "core/base/UiBridge.h"

namespace cvp {

namespace {
std::mutex g_mutex;
std::shared_ptr<const BodySearchSinks> g_sinks;

std::shared_ptr<const BodySearchSinks> Sinks() {
    std::lock_guard lock(g_mutex);
    return g_sinks;
}
}  // namespace

BodySearchRequest& BodySearch() {
    static BodySearchRequest request;
    return request;
}

void RequestBodySearch(const std::string& text, const std::string& scope, bool fullText) {
    BodySearchRequest& r = BodySearch();
    r.Text.Set(text);
    r.Scope.Set(scope);
    r.FullText = fullText;
    ++r.Search;
    r.Active = true;
    // A search waiting for the list to take its page ends at once.
    r.PageTaken.Set();
}

void CancelBodySearch() {
    BodySearch().Active = false;
    BodySearch().PageTaken.Set();
}

void SetBodySearchSinks(BodySearchSinks sinks) {
    std::lock_guard lock(g_mutex);
    g_sinks = std::make_shared<const BodySearchSinks>(std::move(sinks));
}

void PostFoundRows(std::uint64_t search, std::vector<FoundRow> rows) {
    auto s = Sinks();
    if (!s || !s->AddRows) {
        BodySearch().PageTaken.Set();
        return;
    }
    Ui().Post([s, search, rows = std::move(rows)] {
        // Rows on their way when a newer search began belong to no list.
        if (search == BodySearch().Search.load())
            s->AddRows(rows);
        BodySearch().PageTaken.Set();
    });
}

void PostBodySearchComplete(std::uint64_t search, const std::string& note) {
    if (auto s = Sinks(); s && s->Complete)
        Ui().Post([s, search, note] {
            if (search == BodySearch().Search.load())
                s->Complete(note);
        });
}

std::string UnreachedSpellingsNote(const std::vector<std::string>& spellings) {
    if (spellings.empty())
        return {};
    // A few are named; a phrase with many letters spelled otherwise has dozens.
    constexpr std::size_t kNamed = 3;
    std::string names;
    for (std::size_t k = 0; k < spellings.size() && k < kNamed; ++k) {
        if (k > 0)
            names += k + 1 == std::min(spellings.size(), kNamed) && spellings.size() <= kNamed ? " and " : ", ";
        names += "\"" + spellings[k] + "\"";
    }
    if (spellings.size() > kNamed)
        names += " and " + std::to_string(spellings.size() - kNamed) + " more";
    const bool one = spellings.size() == 1;
    return "The full-text index holds no part of " + names + (one ? ", a spelling" : ", spellings") +
           " your text stands for too: texts holding " + (one ? "it" : "them") +
           " are not listed. Search again with \"Read every stored message text\" to find them.";
}

std::string BuildRowFlags(bool isAvailable, bool complete, bool retrieved, bool isRead, bool keep,
                          bool hasAttachment, long long isSaved, bool isQueued, int isNew,
                          const std::string& fileType) {
    std::string f;
    f += isAvailable ? '1' : '0';
    f += complete ? '1' : '0';
    f += retrieved ? '1' : '0';
    f += isRead ? (keep ? '3' : '1') : (keep ? '2' : '0');
    f += hasAttachment ? '1' : '0';
    f += std::to_string(isSaved);
    f += isQueued ? '1' : '0';
    f += isNew == 1 ? '1' : '0';
    std::string category;
    FileTypeCategory("FILE." + fileType, category);
    f += category;
    return f;
}

bool ContainsFolded(const std::string& text, const std::string& needle) {
    if (needle.empty())
        return true;
    return LowerCaseAscii(text).find(LowerCaseAscii(needle)) != std::string::npos;
}

}  // namespace cvp
