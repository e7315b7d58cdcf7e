#include "maintenance/BodySearch.h"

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

void SetBodySearchSinks(BodySearchSinks sinks) {
    std::lock_guard lock(g_mutex);
    g_sinks = std::make_shared<const BodySearchSinks>(std::move(sinks));
}

void PostFoundRow(const FoundRow& row) {
    if (auto s = Sinks(); s && s->AddRow)
        Ui().Post([s, row] { s->AddRow(row); });
}

void PostBodySearchComplete() {
    if (auto s = Sinks(); s && s->Complete)
        Ui().Post([s] { s->Complete(); });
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
