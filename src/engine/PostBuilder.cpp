/*
 * Turns an outbox row into the lines of an article ready to post. PreparePost reads the row and
 * its profile, gives the row a Message-ID if it has none, and has BuildPostArticle fill the
 * worker's ResultLines; a missing row or a failed conversion is written to the queue instead.
 * BuildPostArticle puts the header lines first, the profile's custom ones last among them, then
 * the body and the closing dot. After a false return, a QueueID of 0 tells the caller that the
 * error has already been reported.
 */
#include "engine/PostBuilder.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

#include "core/base/Ascii.h"
#include "core/base/Version.h"
#include "core/db/EngineSql.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "core/text/LineSplit.h"
#include "engine/ArticleStore.h"

namespace cvp {

namespace {

// A header value on one line: CR and LF become blanks.
std::string OneLine(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// The text of a quoted string (RFC 5322): a quote or a backslash of the
// name becomes a quoted pair.
std::string QuotedPairs(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    // The name Ann "Bo" Lee comes out as Ann \"Bo\" Lee; a bare quote would end the quoted string
    // early and leave the rest of the name outside it.
    for (char c : v) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// "Name: value" with a name of printable characters other than the colon.
bool IsHeaderLine(std::string_view line) {
    // Only the first colon counts, so a value may hold more of them. A line that starts with one
    // has no name and fails.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Blanks fail too, so "X-Test : a" is refused, and so is a continuation line, which starts
        // with a blank.
        if (c <= 32 || c >= 127)
            return false;
    }
    return true;
}

// True for any byte outside printable ASCII, tab, CR and LF. Other control characters count as
// well, ESC and DEL among them, not just bytes of 128 and up.
bool Needs8Bit(std::string_view text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 126)))
            return true;
    }
    return false;
}

}  // namespace

std::string PostBodyCharset(int cp) {
    // An empty result tells the callers to leave the text as it is: with no code page nothing is
    // converted, and 65001 is UTF-8, which the text already is.
    if (cp <= 0 || cp == 65001)
        return {};
    if (cp == 932 || cp == 50220)
        return "iso-2022-jp";
    return CodePageToCharset(cp);
}

std::vector<std::string> FoldedHeader(std::string_view name, std::string_view value, std::size_t width) {
    std::vector<std::string> out;
    std::string line(name);
    line += ':';
    std::size_t i = 0;
    bool first = true;
    while (i < value.size()) {
        // Runs of blanks and tabs are skipped here and one blank is written per item below, so the
        // original spacing is not kept.
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        const std::size_t b = i;
        while (i < value.size() && value[i] != ' ' && value[i] != '\t')
            ++i;
        // Only trailing blanks were left: no item starts here.
        if (b == i)
            break;
        const std::string_view item = value.substr(b, i - b);
        // The 1 is the blank before the item. With "References:" (11) and items of 30 characters
        // at width 78, the line grows to 42, then 73; a third would make 104, so it starts a new
        // line. The first item stays beside the name even when it is too long, so the name never
        // stands alone on its line.
        if (!first && line.size() + 1 + item.size() > width) {
            out.push_back(std::move(line));
            line.clear();
        }
        // On a line just cleared this blank comes first, and it is what marks the line as a
        // continuation of the header.
        line += ' ';
        line.append(item);
        first = false;
    }
    out.push_back(std::move(line));
    return out;
}

std::string InternetDateText(const std::tm& t, long offsetSeconds) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // The day and month names come from the tables above and not from strftime, so the program's
    // locale cannot translate them.
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d ", kDays[t.tm_wday % 7], t.tm_mday,
                  kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    std::string out(buf);
    if (offsetSeconds == 0)
        return out + "GMT";
    // The sign is taken off before dividing, so that it is printed once. An offset of -12600
    // seconds gives m = 210 and so "-0330"; odd seconds are dropped.
    const long m = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", offsetSeconds < 0 ? '-' : '+', m / 60, m % 60);
    return out + buf;
}

std::string InternetDateText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is the offset in force at that moment, daylight saving included, so the printed
    // time and zone agree.
    return InternetDateText(local, local.tm_gmtoff);
}

std::vector<std::string> PostBodyLines(std::string_view body) { return ArticleLinesOf(body); }

// The lines are added as they are made, so after a false return `out` may hold part of the header;
// PreparePost clears it before going on.
bool BuildPostArticle(const OutboxPost& p, const PostProfile& profile, const std::string& date,
                      const std::string& appCaption, std::vector<std::string>& out, std::string& error) {
    out.clear();
    const int cp = p.Codepage;
    const std::string charset = cp > 0 ? CodePageToCharset(cp) : std::string();
    // Texts typed here are UTF-8; encoded words name the row's charset.
    auto toCharset = [&](const std::string& text, std::string& converted) {
        const std::string target = PostBodyCharset(cp);
        // Plain ASCII text skips the conversion and so cannot fail in it, whatever the code page.
        if (target.empty() || !Needs8Bit(text)) {
            converted = text;
            return true;
        }
        return ConvertCharset(text, "utf-8", target, converted);
    };

    // Line breaks go before the quoting, since one inside the name would start a new header line.
    // The whole value is converted and encoded afterwards, quotes and address included.
    const std::string from = "\"" + QuotedPairs(OneLine(p.Identity)) + "\" <" + OneLine(TrimView(p.Sender)) + ">";
    if (cp <= 0) {
        out.push_back("From: " + from);
    } else {
        std::string converted;
        if (!toCharset(from, converted)) {
            error = "The sender does not convert to " + charset;
            return false;
        }
        out.push_back("From: " + EncodeFromHeader(converted, cp, true));
    }
    if (!IsBlankText(p.Organization))
        out.push_back("Organization: " + OneLine(p.Organization));
    if (!IsBlankText(p.ReplyTo))
        out.push_back("Reply-To: " + OneLine(p.ReplyTo));
    std::string groups;
    // The row holds one group per line, the header wants commas: "a", an empty line and " b "
    // become "a,b".
    for (const auto& g : PostBodyLines(p.Newsgroups)) {
        const std::string_view name = TrimView(g);
        if (name.empty())
            continue;
        if (!groups.empty())
            groups += ",";
        groups += name;
    }
    out.push_back("Newsgroups: " + groups);
    if (!IsBlankText(p.Followup))
        out.push_back("Followup-To: " + OneLine(p.Followup));
    // Folded at blanks: a long thread's References would pass the
    // 998-octet line limit that servers enforce.
    if (!IsBlankText(p.ReferList))
        for (auto& line : FoldedHeader("References", OneLine(TrimView(p.ReferList))))
            out.push_back(std::move(line));
    if (cp <= 0) {
        out.push_back("Subject: " + OneLine(p.Subject));
    } else {
        std::string converted;
        if (!toCharset(OneLine(p.Subject), converted)) {
            error = "The subject does not convert to " + charset;
            return false;
        }
        out.push_back("Subject: " + EncodeFromHeader(converted, cp, false));
    }
    // Counted on the stored text, before conversion and dot-stuffing. The closing "." is not
    // counted: a body of "a" and ".b" gives 2.
    const std::vector<std::string> stored = PostBodyLines(p.Body);
    out.push_back("Lines: " + std::to_string(stored.size()));
    out.push_back("Date: " + date);
    if (!IsBlankText(p.MessageID))
        out.push_back("Message-ID: " + OneLine(TrimView(p.MessageID)));

    // Starts as a copy of the stored text, which is what goes out when the row has no code page
    // and the conversion is not called.
    std::string body = p.Body;
    if (cp > 0 && !toCharset(p.Body, body)) {
        error = "The message text does not convert to " + PostBodyCharset(cp);
        return false;
    }
    // With no code page the article carries no MIME headers at all.
    if (cp > 0) {
        out.push_back("MIME-Version: 1.0");
        out.push_back(charset.empty() ? std::string("Content-Type: text/plain")
                                      : "Content-Type: text/plain; charset=" + charset);
        // Judged on the converted text, since those are the bytes that go out.
        out.push_back(Needs8Bit(body) ? "Content-Transfer-Encoding: 8bit" : "Content-Transfer-Encoding: 7bit");
    }
    out.push_back("X-Newsreader: " + appCaption);
    if (const std::string face = OneLine(TrimView(profile.XFace)); !IsBlankText(face))
        out.push_back("X-Face: " + face);
    if (p.NoArchive == 1)
        out.push_back("X-No-Archive: yes");
    // A profile's header never doubles one written above (a profile saved
    // before such names were refused, with its own Message-ID, say): a
    // server refuses an article with two, and this one's Message-ID must
    // stay the outbox row's, which resends rely on.
    const std::size_t written = out.size();
    const auto writtenAbove = [&out, written](std::string_view line) {
        const std::string_view name = line.substr(0, line.find(':'));
        for (std::size_t i = 0; i < written; ++i) {
            const std::string_view have = out[i];
            // The colon must follow directly after the same length, so a custom "Reply:" is not
            // taken for "Reply-To:". Case does not matter, and folded References lines never match
            // because they start with a blank.
            if (have.size() > name.size() && have[name.size()] == ':' &&
                SameTextAscii(have.substr(0, name.size()), name))
                return true;
        }
        return false;
    };
    // These lines go out as the profile has them, without charset conversion. They need no
    // OneLine, as the split has already used up each CR and LF.
    for (const auto& line : PostBodyLines(profile.CustomHeaders))
        if (!IsBlankText(line) && IsHeaderLine(line) && !writtenAbove(line))
            out.push_back(line);
    // The empty line ends the header, so every header line must be added before it.
    out.emplace_back();
    for (auto& line : PostBodyLines(body)) {
        // A line starting with a dot gets a second one, which the receiving side takes off again:
        // ".sig" is sent as "..sig". Without it, a body line of just "." would end the article
        // there.
        if (!line.empty() && line[0] == '.')
            line.insert(line.begin(), '.');
        out.push_back(std::move(line));
    }
    out.emplace_back(".");
    return true;
}

std::string NewsreaderCaption() { return ProgramCaption(); }

namespace {

// A domain fit for the right side of a Message-ID: letters, digits, hyphens
// and dots between labels.
bool UsableDomain(std::string_view d) {
    // An empty text, as left by an address without "@", fails here, which leads the caller to its
    // next choice. A name without any dot passes.
    if (d.empty() || d.size() > 200 || d.front() == '.' || d.back() == '.' || d.find("..") != std::string_view::npos)
        return false;
    for (char c : d)
        if (!IsDigitAscii(c) && !(LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z') && c != '-' && c != '.')
            return false;
    return true;
}

}  // namespace

std::string NewPostMessageID(std::string_view senderAddress) {
    std::string domain;
    const std::string_view address = TrimView(senderAddress);
    // The last "@" is used. An address in angle brackets leaves the ">" on the domain, which
    // UsableDomain refuses, so the host name is tried.
    if (const std::size_t at = address.rfind('@'); at != std::string_view::npos)
        domain = LowerCaseAscii(address.substr(at + 1));
    if (!UsableDomain(domain)) {
        // One byte less than the buffer is offered and the buffer starts as zeros, so the name is
        // terminated even when it is cut off.
        char host[256] = {};
        domain = gethostname(host, sizeof host - 1) == 0 ? LowerCaseAscii(host) : std::string();
        if (!UsableDomain(domain))
            domain = "localhost";
    }
    static std::mutex mutex;
    static std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t chance = 0;
    {
        // The generator changes its state with each number, so two threads may not draw from it at
        // once; the lock covers nothing else.
        std::lock_guard lock(mutex);
        chance = rng();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    char local[64];
    // Milliseconds in plain hex, then the random number padded to 16 digits: time 1000 and number
    // 42 give "cvp.3e8.000000000000002a". Two posts in the same millisecond still differ by the
    // second part.
    std::snprintf(local, sizeof local, "cvp.%llx.%016llx", static_cast<unsigned long long>(ms),
                  static_cast<unsigned long long>(chance));
    return "<" + std::string(local) + "@" + domain + ">";
}

bool PreparePost(TThreadManager& tm, TWorkerThread& w) {
    TJobInfo& j = w.Job;
    OutboxPost p;
    bool found = false;
    // The row is copied whole into `p` here, with NULL read as "" or 0, so the later steps no
    // longer depend on this query.
    try {
        Query q(tm.Conn());
        q.SQL.Add("select * from outbox" + NoLock(tm.EngineKind()) + " ");
        q.SQL.Add("where MsgID=:MsgID");
        q.ParamByName("MsgID").SetInt(static_cast<std::int64_t>(j.ArticleIndex));
        tm.OpenQuery(q);
        if (!q.Eof()) {
            found = true;
            auto s = [&](const char* name) {
                Field f = q.FieldByName(name);
                return f.IsNull() ? std::string() : f.AsString();
            };
            auto i = [&](const char* name) {
                Field f = q.FieldByName(name);
                return f.IsNull() ? 0 : static_cast<int>(f.AsInteger());
            };
            p.MsgID = static_cast<std::int64_t>(j.ArticleIndex);
            p.MessageID = s("MessageID");
            p.Identity = s("Identity");
            p.Sender = s("Sender");
            p.Organization = s("Organization");
            p.ReplyTo = s("ReplyTo");
            p.Newsgroups = s("Newsgroups");
            p.Followup = s("FollowUp");
            p.ReferList = s("ReferList");
            p.Subject = s("Subject");
            p.Body = s("Body");
            p.ProfileID = i("ProfileID");
            p.Codepage = i("Codepage");
            p.NoArchive = i("NoArchive");
        }
    } catch (const DatabaseError&) {
        // j.QueueID is left as it is, which separates this case from the failures handled below.
        return false;
    }
    std::string failure;
    if (found && IsBlankText(p.MessageID)) {
        // A row stored before Message-IDs were given gets one now, kept for
        // its resends.
        p.MessageID = NewPostMessageID(p.Sender);
        try {
            Query q(tm.Conn());
            q.SQL.Add("update outbox set MessageID=:MessageID ");
            // The condition keeps an ID that was stored in the meantime from being overwritten.
            q.SQL.Add("where MsgID=:MsgID and (MessageID is null or MessageID='')");
            q.ParamByName("MessageID").SetString(p.MessageID);
            q.ParamByName("MsgID").SetInt(p.MsgID);
            tm.ExecQuery(q);
        } catch (const DatabaseError&) {
            // Posted with it all the same; a resend would get another.
        }
    }
    if (found) {
        PostProfile profile;
        try {
            Query q(tm.Conn());
            q.SQL.Add("select XFace,CustomHeaders from profiles ");
            q.SQL.Add("where ProfileID=:ProfileID");
            q.ParamByName("ProfileID").SetInt(p.ProfileID);
            tm.OpenQuery(q);
            // A profile that no longer exists leaves both fields empty, and the post goes out
            // without them.
            if (!q.Eof()) {
                profile.XFace = q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
                profile.CustomHeaders = q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString();
            }
        } catch (const DatabaseError&) {
            // Posted without X-Face and custom headers.
        }
        std::string error;
        if (BuildPostArticle(p, profile, InternetDateText(std::time(nullptr)), NewsreaderCaption(), w.ResultLines,
                             error))
            return true;
        // Removes the header lines written before the conversion failed, so that no partial
        // article is left in the worker.
        w.ResultLines.clear();
        failure = "Error sending message: " + error;
    } else {
        failure = kPostNotFound;
    }
    try {
        Query q(tm.Conn());
        q.SQL.Add("update queue set ");
        q.SQL.Add("Error=1,");
        q.SQL.Add("ErrCondition=:ErrCondition ");
        q.SQL.Add("where QueueID=:QueueID");
        // The queue row keeps at most the first 120 bytes; the calls further down get the full
        // text.
        q.ParamByName("ErrCondition").SetString(failure.substr(0, 120));
        q.ParamByName("QueueID").SetInt(j.QueueID);
        tm.ExecQuery(q);
    } catch (const DatabaseError& e) {
        tm.TableError("Posting message", "Unable to update QUEUE - possible corruption detected", "QUEUE", e.what());
        j.QueueID = 0;  // reported here
        return false;
    }
    // Without an outbox row there is nothing to record the reply on.
    if (found)
        tm.RecordPostReply(p.MsgID, failure);
    // These calls still need the job's QueueID, so it is cleared only after them.
    tm.Cache().Remove(j.QueueID);
    tm.UpdateQueueStatus(j.QueueID, j.HeaderID, j.Kind);
    tm.JobEndedInError(j, failure);
    // The job has ended in error; nothing is wrong with the tables.
    j.QueueID = 0;
    return false;
}

bool TResultOps::PreparePostJob(TThreadManager& tm, TWorkerThread& w) { return PreparePost(tm, w); }

}  // namespace cvp
