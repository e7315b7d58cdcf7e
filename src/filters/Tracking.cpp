#include "filters/Tracking.h"

#include <algorithm>

#include "core/db/Query.h"

namespace cvp {

namespace {
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}
}  // namespace

int TrackingValueOf(std::int64_t ofInterest) {
    switch (ofInterest) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    default: return 0;
    }
}

std::uint64_t Tracking::Hash(std::string_view s) {
    // FNV-1a, then mixed: Message-IDs share long prefixes and suffixes.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

void Tracking::Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.value == 0)
            continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].value != 0)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

int Tracking::Find(std::string_view id) const {
    if (slots_.empty())
        return 0;
    const std::uint64_t h = Hash(id);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.value == 0)
            return 0;
        if (s.hash == static_cast<std::uint32_t>(h) && s.length == id.size() &&
            std::string_view(text_).substr(s.offset, s.length) == id)
            return s.value;
    }
}

bool Tracking::Add(std::string_view id, int value) {
    if (value < 1 || value > 3 || TrimBlanks(id).empty() || Find(id) != 0)
        return false;
    if ((count_ + 1) * 2 > slots_.size())
        Grow();
    const std::uint64_t h = Hash(id);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].value != 0)
        i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(id.size()),
                     static_cast<std::uint32_t>(h), value};
    text_.append(id);
    ++count_;
    return true;
}

void Tracking::TrackedMessage(std::string_view messageRef, std::string_view references, int& trackState,
                              long long& score) const {
    trackState = 0;
    score = 0;
    if (TrimBlanks(messageRef).empty())
        return;
    bool own = false;
    if (const int v = Find(messageRef)) {
        trackState = v;
        own = v == 1;
    }
    if (count_ != 0 && !references.empty()) {
        thread_local std::string gathered;
        gathered.clear();
        long long count = 0;
        for (char c : references) {
            if (c == ' ' || c == ',')
                continue;
            if (c != '>') {
                gathered.push_back(c);
                continue;
            }
            gathered.push_back('>');
            // The gathered text holds no blanks; tabs and other controls
            // are trimmed as the blanks would be.
            std::string_view body = std::string_view(gathered).substr(0, gathered.size() - 1);
            const std::string_view trimmed = TrimBlanks(body);
            int v;
            if (trimmed.size() == body.size()) {
                v = Find(gathered);
            } else {
                std::string id(trimmed);
                id.push_back('>');
                v = Find(id);
            }
            if (v != 0) {
                trackState = v;
                if (v == 1)
                    count = 0;
            }
            gathered.clear();
            ++count;
        }
        if (!own)
            score = scores_.Replies + scores_.Increment * (count - 1);
    } else if (!own) {
        // Nothing to look up: every reference counts.
        const auto count = static_cast<long long>(std::count(references.begin(), references.end(), '>'));
        score = scores_.Replies + scores_.Increment * (count - 1);
    }
    if (own)
        score = scores_.MyPosts;
}

std::vector<std::string> SplitReferences(std::string_view references) {
    std::vector<std::string> out;
    std::string gathered;
    for (char c : references) {
        if (c == ' ' || c == ',')
            continue;
        if (c != '>') {
            gathered.push_back(c);
            continue;
        }
        std::string id(TrimBlanks(gathered));
        id.push_back('>');
        out.push_back(std::move(id));
        gathered.clear();
    }
    return out;
}

std::shared_ptr<const Tracking> LoadTrackedMsgs(Connection& gui, ReplyScores scores,
                                                const std::function<void(int)>& step) {
    std::int64_t count = 0;
    {
        Query q(gui);
        q.SQL.Add("select Count(MessageID) as TotCount from trackmsgs");
        q.Open();
        if (!q.Eof())
            count = q.Fields(0).AsInteger();
        q.Close();
    }
    if (step)
        step(0);
    auto t = std::make_shared<Tracking>(scores);
    Query q(gui);
    q.SQL.Add("select MessageID, OfInterest from trackmsgs");
    std::int64_t n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        // Advantage's fixed-width column pads with blanks.
        const std::string id = q.Fields(0).AsString();
        t->Add(TrimBlanks(id).size() == id.size() ? std::string_view(id) : TrimBlanks(id),
               TrackingValueOf(q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger()));
        ++n;
        if (step && count > 0)
            step(static_cast<int>(std::min<std::int64_t>(n, count) * 100 / count));
    }
    q.Close();
    return t;
}

}  // namespace cvp
