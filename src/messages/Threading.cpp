#include "messages/Threading.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/text/TextUtils.h"

namespace cvp {

void ArticleTable::Reserve(std::size_t n) {
    for (auto* v : {&messageRef, &subject, &sender, &threadSubject, &reference})
        v->reserve(n);
    msgDate.reserve(n);
    expiry.reserve(n);
    totalLines.reserve(n);
    totalBytes.reserve(n);
    score.reserve(n);
    availParts.reserve(n);
    totalParts.reserve(n);
    flags.reserve(n);
    refHash.reserve(n);
    isNew.reserve(n);
    isRead.reserve(n);
    trackState.reserve(n);
    trackScore.reserve(n);
}

namespace {

// Runs the tasks on up to `threads` threads, the calling one included.
void RunTasks(const std::vector<std::function<void()>>& tasks, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < tasks.size();) {
            try {
                tasks[k]();
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned k = 1; k < threads && k < tasks.size(); ++k)
            pool.emplace_back(work);
    } catch (...) {
        // Fewer threads: the calling one takes what is left.
    }
    work();
    for (auto& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

template <class V>
void AppendColumn(V& to, const V& from) {
    to.insert(to.end(), from.begin(), from.end());
}

void AppendRebased(RowVector<RowColumns::TextRef>& to, const RowVector<RowColumns::TextRef>& from,
                   std::uint64_t base) {
    const std::size_t at = to.size();
    to.resize(at + from.size());
    for (std::size_t k = 0; k < from.size(); ++k)
        to[at + k] = ByteArena::Rebased(from[k], base);
}

}  // namespace

void ArticleTable::Append(std::vector<ArticleTable>& parts, unsigned threads) {
    if (!listOrder.empty() || !firstChild.empty())
        throw std::logic_error("ArticleTable::Append after threading");
    std::vector<std::uint64_t> keepBase, scratchBase;
    for (ArticleTable& p : parts) {
        if (!p.listOrder.empty() || !p.firstChild.empty())
            throw std::logic_error("ArticleTable::Append after threading");
        keepBase.push_back(keep.TakeOver(std::move(p.keep)));
        scratchBase.push_back(scratch.TakeOver(std::move(p.scratch)));
    }
    // Each column grows on its own: the columns are shared out among the
    // threads, so that the new memory is touched in parallel.
    using TextColumn = RowVector<TextRef> ArticleTable::*;
    auto texts = [&](TextColumn col, const std::vector<std::uint64_t>& base) {
        return [this, &parts, col, &base] {
            for (std::size_t k = 0; k < parts.size(); ++k)
                AppendRebased(this->*col, parts[k].*col, base[k]);
        };
    };
    auto plain = [&](auto member) {
        return [this, &parts, member] {
            for (auto& p : parts)
                AppendColumn(this->*member, p.*member);
        };
    };
    std::vector<std::function<void()>> tasks = {
        texts(&ArticleTable::messageRef, keepBase),
        texts(&ArticleTable::subject, keepBase),
        texts(&ArticleTable::sender, keepBase),
        texts(&ArticleTable::threadSubject, scratchBase),
        texts(&ArticleTable::reference, scratchBase),
        plain(&RowColumns::msgDate),
        plain(&RowColumns::expiry),
        plain(&RowColumns::totalLines),
        plain(&RowColumns::totalBytes),
        plain(&RowColumns::score),
        plain(&RowColumns::availParts),
        plain(&RowColumns::totalParts),
        plain(&RowColumns::flags),
        plain(&RowColumns::refHash),
        plain(&ArticleTable::isNew),
        plain(&ArticleTable::isRead),
        plain(&ArticleTable::trackState),
        plain(&ArticleTable::trackScore),
    };
    RunTasks(tasks, threads);
    for (ArticleTable& p : parts)
        p = ArticleTable();
}

std::int32_t ArticleTable::Add(const Input& in) {
    auto i = static_cast<std::int32_t>(size());
    messageRef.push_back(keep.Put(in.MessageRef));
    subject.push_back(keep.Put(in.Subject));
    sender.push_back(keep.Put(in.Sender));
    threadSubject.push_back(scratch.Put(in.ThreadSubject));
    reference.push_back(scratch.Put(in.Reference));
    msgDate.push_back(in.MsgDate);
    expiry.push_back(in.Expiry);
    totalLines.push_back(in.TotalLines);
    totalBytes.push_back(in.TotalBytes);
    score.push_back(in.ScoreValue);
    availParts.push_back(in.AvailParts);
    totalParts.push_back(in.TotalParts);
    flags.push_back(in.Flags);
    refHash.push_back(RefHash(in.MessageRef));
    isNew.push_back(static_cast<std::int8_t>(in.IsNew));
    isRead.push_back(in.IsRead ? 1 : 0);
    trackState.push_back(static_cast<std::int8_t>(in.TrackState));
    trackScore.push_back(in.TrackScore);
    return i;
}

std::int32_t ArticleTable::AddContainer(std::string_view ref, std::int32_t from, bool articleGroup) {
    const auto f = static_cast<std::size_t>(from);
    auto i = static_cast<std::int32_t>(size());
    messageRef.push_back(keep.Put(ref));
    // The texts of the article that made the container are shared, not copied.
    subject.push_back(subject[f]);
    sender.push_back(articleGroup ? sender[f] : TextRef{});
    threadSubject.push_back(threadSubject[f]);
    reference.push_back(TextRef{});
    msgDate.push_back(msgDate[f]);
    expiry.push_back(expiry[f]);
    totalLines.push_back(0);
    totalBytes.push_back(0);
    score.push_back(score[f]);
    availParts.push_back(0);
    totalParts.push_back(0);
    flags.push_back(StatusFlags{});
    refHash.push_back(RefHash(ref));
    isNew.push_back(0);
    isRead.push_back(0);
    trackState.push_back(0);
    trackScore.push_back(0);
    container.push_back(1);
    removed.push_back(0);
    firstChild.push_back(-1);
    parent.push_back(-1);
    nextSibling.push_back(-1);
    return i;
}

void ArticleTable::ReleaseScratch() {
    scratch.Clear();
    RowVector<TextRef>().swap(threadSubject);
    RowVector<TextRef>().swap(reference);
}

namespace {

// Message-ID -> record, open addressing; the first record added for a key
// wins. A slot holds the hash beside the record, so that a probe reads the
// Message-ID only when the hashes agree.
class RefIndex {
public:
    explicit RefIndex(const ArticleTable& t, std::size_t expected) : t_(t) {
        std::size_t cap = 16;
        while (cap < expected * 2)
            cap <<= 1;
        slots_.assign(cap, 0);
    }
    std::int32_t Find(std::string_view ref, std::uint32_t h) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = h & mask; slots_[s] != 0; s = (s + 1) & mask)
            if (HashOf(slots_[s]) == h && t_.MessageRefOf(RecordOf(slots_[s])) == ref)
                return RecordOf(slots_[s]);
        return -1;
    }
    // The record already indexed under i's Message-ID, or -1 after adding i.
    std::int32_t FindOrInsert(std::int32_t i) {
        if ((count_ + 1) * 2 > slots_.size())
            Grow();
        const std::uint32_t h = t_.refHash[static_cast<std::size_t>(i)];
        const std::string_view ref = t_.MessageRefOf(i);
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = h & mask;
        for (; slots_[s] != 0; s = (s + 1) & mask)
            if (HashOf(slots_[s]) == h && t_.MessageRefOf(RecordOf(slots_[s])) == ref)
                return RecordOf(slots_[s]);
        slots_[s] = Slot(i, h);
        ++count_;
        return -1;
    }
    // Asks for the memory a lookup of hash h reads first.
    void PrefetchSlot(std::uint32_t h) const { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }
    // Asks for the Message-ID bytes a lookup of hash h compares (the slot
    // should be at hand by now).
    void PrefetchCandidate(std::uint32_t h) const {
        const std::uint64_t slot = slots_[h & (slots_.size() - 1)];
        if (slot != 0 && HashOf(slot) == h)
            __builtin_prefetch(t_.MessageRefOf(RecordOf(slot)).data());
    }
    // Adds i, whose Message-ID is not indexed yet.
    void Insert(std::int32_t i) {
        if ((count_ + 1) * 2 > slots_.size())
            Grow();
        Place(Slot(i, t_.refHash[static_cast<std::size_t>(i)]));
        ++count_;
    }

private:
    static std::uint64_t Slot(std::int32_t i, std::uint32_t h) {
        return (static_cast<std::uint64_t>(h) << 32) | (static_cast<std::uint32_t>(i) + 1u);
    }
    static std::uint32_t HashOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
    static std::int32_t RecordOf(std::uint64_t slot) { return static_cast<std::int32_t>((slot & 0xFFFFFFFFu) - 1); }
    void Place(std::uint64_t slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = HashOf(slot) & mask;
        while (slots_[s] != 0)
            s = (s + 1) & mask;
        slots_[s] = slot;
    }
    void Grow() {
        RowVector<std::uint64_t> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, 0);
        for (std::uint64_t slot : old)
            if (slot != 0)
                Place(slot);
    }
    const ArticleTable& t_;
    RowVector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

// True when `candidate` lies below `ancestor` (a proper descendant): the
// walk goes up from the candidate, so no recursion and no subtree scan.
bool IsBelow(const ArticleTable& t, std::int32_t ancestor, std::int32_t candidate) {
    if (t.firstChild[static_cast<std::size_t>(ancestor)] < 0)
        return false;
    for (std::int32_t p = t.parent[static_cast<std::size_t>(candidate)]; p >= 0;
         p = t.parent[static_cast<std::size_t>(p)])
        if (p == ancestor)
            return true;
    return false;
}

void LinkFirst(ArticleTable& t, std::int32_t parent, std::int32_t child) {
    const auto c = static_cast<std::size_t>(child);
    t.parent[c] = parent;
    t.nextSibling[c] = t.firstChild[static_cast<std::size_t>(parent)];
    t.firstChild[static_cast<std::size_t>(parent)] = child;
}

void Unlink(ArticleTable& t, std::int32_t child) {
    const auto c = static_cast<std::size_t>(child);
    const std::int32_t p = t.parent[c];
    std::int32_t* link = &t.firstChild[static_cast<std::size_t>(p)];
    while (*link >= 0 && *link != child)
        link = &t.nextSibling[static_cast<std::size_t>(*link)];
    if (*link != child)
        throw std::runtime_error("didn't find " + std::string(t.MessageRefOf(child)) + " in parent " +
                                 std::string(t.MessageRefOf(p)));
    *link = t.nextSibling[c];
    t.nextSibling[c] = -1;
    // A reply taken from its parent is a root until it gets a new one.
    t.parent[c] = -1;
}

bool HasExactlyOneChild(const ArticleTable& t, std::int32_t e) {
    std::int32_t c = t.firstChild[static_cast<std::size_t>(e)];
    return c >= 0 && t.nextSibling[static_cast<std::size_t>(c)] < 0;
}

// Prunes the containers of one reply chain; chains of surviving entries
// with replies are queued in `work`.
void PruneChain(ArticleTable& t, std::int32_t* head, std::vector<std::int32_t*>& work) {
    std::int32_t* link = head;
    while (*link >= 0) {
        const std::int32_t e = *link;
        const auto ei = static_cast<std::size_t>(e);
        if (t.container[ei] && t.firstChild[ei] < 0) {
            *link = t.nextSibling[ei];
            t.removed[ei] = 1;
            continue;
        }
        if (t.container[ei] && (t.parent[ei] >= 0 || HasExactlyOneChild(t, e))) {
            // The replies take the container's place, in their order.
            std::int32_t first = t.firstChild[ei], last = -1;
            for (std::int32_t c = first; c >= 0; c = t.nextSibling[static_cast<std::size_t>(c)]) {
                t.parent[static_cast<std::size_t>(c)] = t.parent[ei];
                last = c;
            }
            t.nextSibling[static_cast<std::size_t>(last)] = t.nextSibling[ei];
            *link = first;
            t.removed[ei] = 1;
            t.firstChild[ei] = -1;
            t.nextSibling[ei] = -1;
            continue;
        }
        if (t.firstChild[ei] >= 0)
            work.push_back(&t.firstChild[ei]);
        link = &t.nextSibling[ei];
    }
}

// Calls f with each reference of a References text: the words between
// blanks that are enclosed in angle brackets.
template <class F>
void ForEachRef(std::string_view refs, F f) {
    std::size_t pos = 0;
    while (pos <= refs.size()) {
        std::size_t end = refs.find(' ', pos);
        if (end == std::string_view::npos)
            end = refs.size();
        std::string_view r = refs.substr(pos, end - pos);
        pos = end + 1;
        if (!r.empty() && r.front() == '<' && r.back() == '>')
            f(r);
    }
}

// The references of the loaded records looked up before any container is
// made, in link-pass order: chunk k covers the steps before chunkEnd[k],
// and found[k] holds a record or -1 for each reference of its records that
// are not removed.
struct ResolvedRefs {
    std::vector<std::size_t> chunkEnd;
    std::vector<std::vector<std::int32_t>> found;
};

constexpr unsigned kMaxResolvers = 4;

ResolvedRefs ResolveRefs(const ArticleTable& t, const RefIndex& index, const std::vector<std::int32_t>& seq,
                         std::int32_t loaded, std::int32_t parallelFrom) {
    unsigned chunks = 1;
    if (loaded >= parallelFrom)
        chunks = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxResolvers);
    ResolvedRefs out;
    out.found.resize(chunks);
    for (unsigned k = 0; k < chunks; ++k)
        out.chunkEnd.push_back(static_cast<std::size_t>(loaded) * (k + 1) / chunks);
    out.chunkEnd.push_back(~std::size_t(0));  // the link pass never reaches it
    // Lookups go in batches: the memory of a whole batch is asked for first,
    // slots, then Message-IDs, so that the waits for it overlap.
    constexpr std::size_t kBatch = 32;
    auto work = [&](unsigned k) {
        std::vector<std::int32_t>& found = out.found[k];
        const std::size_t begin = k == 0 ? 0 : out.chunkEnd[k - 1];
        std::string_view refs[kBatch];
        std::uint32_t hashes[kBatch];
        std::size_t pending = 0;
        auto flush = [&] {
            for (std::size_t j = 0; j < pending; ++j)
                index.PrefetchSlot(hashes[j]);
            for (std::size_t j = 0; j < pending; ++j)
                index.PrefetchCandidate(hashes[j]);
            for (std::size_t j = 0; j < pending; ++j)
                found.push_back(index.Find(refs[j], hashes[j]));
            pending = 0;
        };
        for (std::size_t step = begin; step < out.chunkEnd[k]; ++step) {
            const std::int32_t a = seq[step];
            if (t.removed[static_cast<std::size_t>(a)])
                continue;
            ForEachRef(t.ReferenceOf(a), [&](std::string_view r) {
                refs[pending] = r;
                hashes[pending] = RefHash(r);
                if (++pending == kBatch)
                    flush();
            });
        }
        flush();
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned k = 1; k < chunks; ++k)
            threads.emplace_back(work, k);
    } catch (...) {
        // Without more threads the remaining chunks run here.
        for (unsigned k = static_cast<unsigned>(threads.size()) + 1; k < chunks; ++k)
            work(k);
    }
    work(0);
    for (auto& th : threads)
        th.join();
    return out;
}

// The text the subject order compares: the full subject or the thread subject.
std::string_view SubjectKey(const ArticleTable& t, std::int32_t a, bool sortFullSubject) {
    const auto ai = static_cast<std::size_t>(a);
    return sortFullSubject ? t.Keep(t.subject[ai]) : t.Scratch(t.threadSubject[ai]);
}

template <class Less>
void SortChains(ArticleTable& t, const std::vector<std::int32_t>& roots, Less byDate, bool sortFullSubject) {
    std::vector<std::int32_t> stack(roots.begin(), roots.end());
    std::vector<std::int32_t> chain;
    while (!stack.empty()) {
        const std::int32_t p = stack.back();
        stack.pop_back();
        std::int32_t& first = t.firstChild[static_cast<std::size_t>(p)];
        if (first < 0)
            continue;
        chain.clear();
        for (std::int32_t c = first; c >= 0; c = t.nextSibling[static_cast<std::size_t>(c)])
            chain.push_back(c);
        if (IsArticleGroupKey(t.ReferenceOf(first))) {
            std::stable_sort(chain.begin(), chain.end(), [&](std::int32_t a, std::int32_t b) {
                int c = CompareTextUpperAscii(SubjectKey(t, a, sortFullSubject), SubjectKey(t, b, sortFullSubject));
                return c != 0 ? c < 0 : byDate(a, b);
            });
        } else if (std::is_sorted(chain.begin(), chain.end(), byDate)) {
            // Already in order.
        } else if (std::adjacent_find(chain.begin(), chain.end(), [&](std::int32_t a, std::int32_t b) {
                       return !byDate(b, a);
                   }) == chain.end()) {
            // Strictly newest first, as replies are linked: turning it round is the stable order.
            std::reverse(chain.begin(), chain.end());
        } else {
            std::stable_sort(chain.begin(), chain.end(), byDate);
        }
        first = chain.front();
        for (std::size_t k = 0; k < chain.size(); ++k) {
            t.nextSibling[static_cast<std::size_t>(chain[k])] = k + 1 < chain.size() ? chain[k + 1] : -1;
            if (t.firstChild[static_cast<std::size_t>(chain[k])] >= 0)
                stack.push_back(chain[k]);
        }
    }
}

}  // namespace

std::vector<std::int32_t> ThreadArticles(ArticleTable& t, bool groupToggle, const ThreadProgress& progress,
                                         std::int32_t parallelFrom) {
    const auto loaded = static_cast<std::int32_t>(t.size());
    RefIndex index(t, t.size() + t.size() / 16);
    std::vector<std::int32_t> seq = t.listOrder;
    if (seq.size() != t.size()) {
        seq.resize(t.size());
        for (std::int32_t i = 0; i < loaded; ++i)
            seq[static_cast<std::size_t>(i)] = i;
    }

    // The links, with room for the containers threading makes.
    const std::size_t room = t.size() + t.size() / 16 + 64;
    for (auto* v : {&t.firstChild, &t.parent, &t.nextSibling}) {
        v->reserve(room);
        v->assign(t.size(), -1);
    }
    for (auto* v : {&t.container, &t.removed}) {
        v->reserve(room);
        v->assign(t.size(), 0);
    }

    // Index pass: the first occurrence of a Message-ID wins.
    // The slots of the records a little ahead are asked for early.
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < seq.size(); ++k) {
        if (k + kAhead < seq.size())
            index.PrefetchSlot(t.refHash[static_cast<std::size_t>(seq[k + kAhead])]);
        const std::int32_t i = seq[k];
        if (index.FindOrInsert(i) >= 0)
            t.removed[static_cast<std::size_t>(i)] = 1;
    }

    // The loaded Message-IDs are all indexed now: the references are looked
    // up in parallel first. A reference found there stays found (the link
    // pass only adds what the index lacks); one not found is looked up again
    // in order, since an earlier article may have made its container.
    const ResolvedRefs resolved = ResolveRefs(t, index, seq, loaded, parallelFrom);

    // Link pass over the loaded records (not the containers it makes).
    std::int32_t lastPercent = -1;
    std::size_t chunk = 0, token = 0;
    for (std::int32_t step = 0; step < loaded; ++step) {
        const std::int32_t a = seq[static_cast<std::size_t>(step)];
        const auto ai = static_cast<std::size_t>(a);
        if (progress && loaded > 0) {
            std::int32_t pc = static_cast<std::int32_t>(static_cast<std::int64_t>(step) * 100 / loaded);
            if (pc != lastPercent) {
                progress("Threading...", pc);
                lastPercent = pc;
            }
        }
        if (static_cast<std::size_t>(step) == resolved.chunkEnd[chunk]) {
            ++chunk;
            token = 0;
        }
        if (t.removed[ai])
            continue;
        // Arena blocks never move: this view stays valid while containers are added.
        const std::string_view refs = t.ReferenceOf(a);
        const bool groupKey = IsArticleGroupKey(refs);
        std::int32_t prev = -1;
        ForEachRef(refs, [&](std::string_view r) {
            std::int32_t c = resolved.found[chunk][token++];
            if (c < 0) {
                const std::uint32_t h = RefHash(r);
                c = index.Find(r, h);
                if (c < 0 && (!groupKey || groupToggle)) {
                    c = t.AddContainer(r, a, groupKey);
                    index.Insert(c);
                }
            }
            if (prev >= 0 && c >= 0 && t.parent[static_cast<std::size_t>(c)] < 0 && c != prev && !IsBelow(t, c, prev))
                LinkFirst(t, prev, c);
            prev = c;
        });
        std::int32_t p = prev;
        if (p >= 0 && (p == a || IsBelow(t, a, p)))
            p = -1;
        if (t.parent[ai] >= 0)
            Unlink(t, a);
        if (p >= 0)
            LinkFirst(t, p, a);
    }

    // Gathering: every record without a parent, in list order, is a root.
    if (progress)
        progress("Gathering...", 0);
    std::int32_t head = -1;
    std::int32_t* tail = &head;
    for (std::size_t k = 0; k < t.size(); ++k) {
        // The loaded records in list order, then the containers as made.
        const auto i = k < seq.size() ? static_cast<std::size_t>(seq[k]) : k;
        if (t.removed[i] || t.parent[i] >= 0)
            continue;
        *tail = static_cast<std::int32_t>(i);
        t.nextSibling[i] = -1;
        tail = &t.nextSibling[i];
    }

    // Pruning, chain by chain.
    std::vector<std::int32_t*> work{&head};
    while (!work.empty()) {
        std::int32_t* h = work.back();
        work.pop_back();
        PruneChain(t, h, work);
    }

    std::vector<std::int32_t> roots;
    for (std::int32_t r = head; r >= 0;) {
        const auto ri = static_cast<std::size_t>(r);
        const std::int32_t next = t.nextSibling[ri];
        roots.push_back(r);
        t.nextSibling[ri] = -1;
        t.parent[ri] = -1;
        r = next;
    }
    if (progress)
        progress("Sorting...", 100);
    return roots;
}

namespace {
TDateTime NewestAlongFirstReplies(const ArticleTable& t, std::int32_t x) {
    std::int32_t cur = x;
    for (;;) {
        std::int32_t c = t.firstChild[static_cast<std::size_t>(cur)];
        if (c < 0 || !(t.msgDate[static_cast<std::size_t>(c)] > t.msgDate[static_cast<std::size_t>(cur)]))
            return t.msgDate[static_cast<std::size_t>(cur)];
        cur = c;
    }
}
}  // namespace

void SortThreads(ArticleTable& t, std::vector<std::int32_t>& roots, bool forumStyle, bool sortFullSubject) {
    auto byDate = [&](std::int32_t a, std::int32_t b) {
        return t.msgDate[static_cast<std::size_t>(a)] < t.msgDate[static_cast<std::size_t>(b)];
    };
    if (forumStyle) {
        // Measured before the replies are sorted: the first reply is then
        // the one linked last, normally the newest.
        std::vector<std::pair<TDateTime, std::int32_t>> keyed;
        keyed.reserve(roots.size());
        for (std::int32_t r : roots)
            keyed.emplace_back(NewestAlongFirstReplies(t, r), r);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t k = 0; k < roots.size(); ++k)
            roots[k] = keyed[k].second;
    } else if (!std::is_sorted(roots.begin(), roots.end(), byDate)) {
        std::stable_sort(roots.begin(), roots.end(), byDate);
    }
    SortChains(t, roots, byDate, sortFullSubject);
}

void SortSubjects(ArticleTable& t, std::vector<std::int32_t>& roots, bool sortFullSubject) {
    auto byDate = [&](std::int32_t a, std::int32_t b) {
        return t.msgDate[static_cast<std::size_t>(a)] < t.msgDate[static_cast<std::size_t>(b)];
    };
    std::stable_sort(roots.begin(), roots.end(), [&](std::int32_t a, std::int32_t b) {
        int c = CompareTextUpperAscii(SubjectKey(t, a, sortFullSubject), SubjectKey(t, b, sortFullSubject));
        return c != 0 ? c < 0 : byDate(a, b);
    });
    SortChains(t, roots, byDate, sortFullSubject);
}

}  // namespace cvp
