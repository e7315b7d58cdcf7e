/*
 * Keeps the tracked Message-IDs in a hash table and works out a message's track state and score
 * from them. LoadTrackedMsgs fills the table through Add; TrackedMessage then looks up the message
 * and its references with Find. The ids lie end to end in one string, and the slots refer to them
 * by offset and length. A bit array lets Find turn away many unknown ids before the full hash is
 * computed. Nothing here removes an entry, so a free slot ends a search.
 */
#include "filters/Tracking.h"

#include <algorithm>
#include <cstring>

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

// The result 0 stands for no mark: it is also the value of a free slot, and Add refuses it, so
// rows with other numbers are left out.
int TrackingValueOf(std::int64_t ofInterest) {
    switch (ofInterest) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    default: return 0;
    }
}

std::uint64_t Tracking::Hash(std::string_view s) {
    // Eight bytes a step: Message-IDs are long and share their ends.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (s.size() * 0xFF51AFD7ED558CCDull);
    std::size_t i = 0;
    auto mix = [&h](std::uint64_t k) {
        h ^= k * 0xC4CEB9FE1A85EC53ull;
        h = (h << 27 | h >> 37) * 0x9E3779B97F4A7C15ull;
    };
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t k;
        std::memcpy(&k, s.data() + i, 8);
        mix(k);
    }
    // One to seven bytes are left, padded with zeros; the length in the start value is there to
    // tell such a tail from a text that really ends in zero bytes.
    if (i < s.size()) {
        std::uint64_t k = 0;
        std::memcpy(&k, s.data() + i, s.size() - i);
        mix(k);
    }
    // Folds the high bits down, since the table picks a slot by the low ones.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// Looks at the length and the first 16 bytes and keeps the top kPresenceBits bits. Different ids
// can share a bit, so a set bit means perhaps present and a clear one means absent.
std::uint32_t Tracking::QuickBit(std::string_view s) {
    std::uint64_t a = 0, b = 0;
    if (!s.empty())
        std::memcpy(&a, s.data(), std::min<std::size_t>(s.size(), 8));
    if (s.size() > 8)
        std::memcpy(&b, s.data() + 8, std::min<std::size_t>(s.size() - 8, 8));
    const std::uint64_t h = ((a ^ s.size()) * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::uint32_t>((h ^ (h >> 29)) * 0xFF51AFD7ED558CCDull >> (64 - kPresenceBits));
}

// Starts at 64 slots and doubles, which keeps the size a power of two as the mask needs. Entries
// are placed again by their stored hash; the texts are neither read nor moved.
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
    const std::uint32_t bit = QuickBit(id);
    if ((presence_[bit >> 6] >> (bit & 63) & 1) == 0)
        return 0;
    const std::uint64_t h = Hash(id);
    const std::size_t mask = slots_.size() - 1;
    // Ends because Add keeps at least half of the slots free.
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
    // Keeps the table at most half full: with 64 slots the 33rd entry gives 66 and doubles it to
    // 128. This must come before the slot search, as Grow moves entries and changes the mask.
    if ((count_ + 1) * 2 > slots_.size())
        Grow();
    const std::uint64_t h = Hash(id);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].value != 0)
        i = (i + 1) & mask;
    // The offset is the size of the text before the append, so the slot must be filled first.
    slots_[i] = Slot{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(id.size()),
                     static_cast<std::uint32_t>(h), value};
    text_.append(id);
    ++count_;
    // One bit for each QuickBit value, in 64-bit words. Find does not reach the array before this,
    // as it returns on an empty slots_.
    if (presence_.empty())
        presence_.assign(std::size_t(1) << (kPresenceBits - 6), 0);
    const std::uint32_t bit = QuickBit(id);
    presence_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    return true;
}

// A tracked reference overrides the message's own mark in trackState, the last one found winning,
// yet a message marked 1 still gets the MyPosts score. Otherwise the score depends on the distance
// from the last reference valued 1: in A B C with B valued 1 the count ends at 2, giving Replies
// plus one Increment. With none valued 1 all references count.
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
        long long count = 0;
        // Each Message-ID runs from its first kept character to its ">";
        // only one with a blank or comma inside is copied without them.
        std::size_t start = std::string_view::npos;
        bool inner = false;
        for (std::size_t i = 0; i < references.size(); ++i) {
            const char c = references[i];
            if (c == ' ' || c == ',') {
                inner = inner || start != std::string_view::npos;
                continue;
            }
            if (start == std::string_view::npos)
                start = i;
            if (c != '>')
                continue;
            std::string_view id = references.substr(start, i + 1 - start);
            // Brings the id to the form SplitReferences gives: "<a b@c>" becomes "<ab@c>". The
            // view then points into gathered, which stays unchanged until the next such id.
            if (inner || static_cast<unsigned char>(id.front()) <= ' ' ||
                (id.size() > 1 && static_cast<unsigned char>(id[id.size() - 2]) <= ' ')) {
                gathered.clear();
                for (char g : id.substr(0, id.size() - 1))
                    if (g != ' ' && g != ',')
                        gathered.push_back(g);
                const std::string_view trimmed = TrimBlanks(gathered);
                std::string rebuilt(trimmed);
                rebuilt.push_back('>');
                gathered.swap(rebuilt);
                id = gathered;
            }
            if (const int v = Find(id)) {
                trackState = v;
                // Starts the count again; the increment below makes this reference number 1.
                if (v == 1)
                    count = 0;
            }
            start = std::string_view::npos;
            inner = false;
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

// Each ">" ends an id, and text after the last one is dropped. "<a@x>, <b@x>" gives two ids;
// blanks and commas inside an id are removed.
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
        // Add stores the bytes as they are, so the padding has to go or lookups would miss. A null
        // OfInterest is read as 0.
        t->Add(TrimBlanks(id).size() == id.size() ? std::string_view(id) : TrimBlanks(id),
               TrackingValueOf(q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger()));
        ++n;
        // Rows can be added between the two queries, so n is capped at count to stay within 100; a
        // count of 0 skips the division.
        if (step && count > 0)
            step(static_cast<int>(std::min<std::int64_t>(n, count) * 100 / count));
    }
    q.Close();
    return t;
}

}  // namespace cvp
