#include "engine/JobModel.h"

#include <algorithm>

#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"

namespace cvp {

std::string QueueStatusText(bool onHold, int progress, std::string_view text) {
    std::string s = onHold ? "H1:P" : "H0:P";
    s += std::to_string(progress);
    s += ":T";
    s += text;
    return s;
}

std::string PartDescription(std::int64_t part, std::int64_t totalParts, std::string_view subject) {
    std::string d = "Get part " + ZeroPadToWidth(part, totalParts) + " of " + std::to_string(totalParts) + ": ";
    d += subject;
    if (d.size() > 254)
        d = Trim(std::string_view(d).substr(0, 250)) + "...";
    return d;
}

std::string_view PartDescriptionSubject(std::string_view description) {
    if (description.starts_with("Get part "))
        if (const auto colon = description.find(": "); colon != std::string_view::npos)
            return description.substr(colon + 2);
    return description;
}

TDateTime PartExpires(TDateTime msgDate, double expiryDays, std::int64_t part) {
    return msgDate + expiryDays + static_cast<double>(part) / 86400.0;
}

std::string QueueExpiresText(TDateTime expires) {
    return FixedText(expires, 12, 4, UserNumberFormat().decimalSeparator);
}

bool QueueRow::IsMessageRow() const {
    const std::string& h = Cells[qcolHeaderID];
    return h != "n/a" && !IsBlankText(h);
}

void QueueRowStore::Clear() {
    rows_.clear();
    removed_ = 0;
    byTag_.clear();
    byHeader_.clear();
}

void QueueRowStore::Reserve(std::size_t rows) {
    rows_.reserve(rows);
    byTag_.reserve(rows);
}

std::size_t QueueRowStore::Append(QueueRow row) {
    const std::size_t index = rows_.size();
    byTag_.emplace(row.QueueRowTag, index);
    if (row.IsMessageRow())
        byHeader_.emplace(row.Cells[qcolHeaderID], index);
    rows_.push_back(std::move(row));
    return index;
}

std::optional<std::size_t> QueueRowStore::FindByTag(std::int64_t queueID) const {
    auto it = byTag_.find(queueID);
    return it == byTag_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

std::optional<std::size_t> QueueRowStore::FindByHeader(const std::string& headerID) const {
    auto it = byHeader_.find(headerID);
    return it == byHeader_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

std::optional<std::size_t> QueueRowStore::Find(std::int64_t queueID, const std::string& headerKey) const {
    return headerKey.empty() ? FindByTag(queueID) : FindByHeader(headerKey);
}

void QueueRowStore::Remove(std::vector<std::size_t> indexes) {
    if (indexes.empty() && removed_ == 0)
        return;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    std::size_t next = 0, out = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (next < indexes.size() && indexes[next] == i) {
            ++next;
            continue;
        }
        if (rows_[i].Removed)
            continue;
        if (out != i)
            rows_[out] = std::move(rows_[i]);
        ++out;
    }
    rows_.resize(out);
    removed_ = 0;
    Reindex();
}

bool QueueRowStore::MarkRemoved(std::size_t index) {
    if (index >= rows_.size() || rows_[index].Removed)
        return false;
    QueueRow& row = rows_[index];
    if (auto it = byTag_.find(row.QueueRowTag); it != byTag_.end() && it->second == index)
        byTag_.erase(it);
    if (row.IsMessageRow())
        if (auto it = byHeader_.find(row.Cells[qcolHeaderID]); it != byHeader_.end() && it->second == index)
            byHeader_.erase(it);
    row.Removed = true;
    ++removed_;
    return true;
}

void QueueRowStore::Reindex() {
    byTag_.clear();
    byHeader_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].Removed)
            continue;
        byTag_.emplace(rows_[i].QueueRowTag, i);
        if (rows_[i].IsMessageRow())
            byHeader_.emplace(rows_[i].Cells[qcolHeaderID], i);
    }
}

QueueRowStore::VerbEffect QueueRowStore::Apply(const QueueUpdateVerb& verb, const QueueViewFilter& filter) {
    VerbEffect e;
    const std::string& cmd = verb.Command;
    if (cmd == kVerbReload) {
        e.WakeQueue = true;
        return e;
    }
    const bool error = cmd == kVerbError || cmd == kVerbErrorText;
    const bool hold = cmd == kVerbHold || cmd == kVerbHoldText;
    // The table holds the error whether or not the view shows its row.
    e.HasErrors = error;
    e.WakeQueue = (error && filter.Errors) || (hold && filter.Held);

    auto found = Find(verb.QueueID, verb.HeaderKey);
    if (!found)
        return e;
    e.Row = found;
    QueueRow& row = rows_[*found];
    std::string& status = row.Cells[qcolStatus];
    const bool held = GetQueueTagValue(status, "H") == "1";
    // The verbs that change a row in place also take a new size; START,
    // COMPLETE and verbs the view does not know do not.
    if (!verb.SizeText.empty() && (error || hold || cmd == kVerbInProgress))
        row.Cells[qcolSize] = verb.SizeText;
    if (cmd == kVerbError) {
        status = QueueStatusText(held, kNoProgress, "(Double-click to view errors)");
        row.Cells[qcolErrors] = verb.Text + " errors";
    } else if (cmd == kVerbErrorText) {
        status = QueueStatusText(held, kNoProgress, verb.Text);
        row.Cells[qcolErrors] = "1";
    } else if (hold) {
        status = QueueStatusText(true, 0, verb.Text);
    } else if (cmd == kVerbInProgress) {
        status = QueueStatusText(false, kNoProgress, verb.Text);
    } else if (cmd == kVerbStart) {
        if (!GetQueueTagValue(status, "T").empty())
            return e;
        status = QueueStatusText(false, kNoProgress, verb.Text);
    } else if (cmd == kVerbComplete) {
        if (deferRemoval_)
            MarkRemoved(*found);
        else
            Remove({*found});
        e.Removed = true;
    } else if (cmd == kVerbServer) {
        row.Cells[qcolServer] = verb.Text;
    } else {
        return e;
    }
    e.Changed = true;
    return e;
}

}  // namespace cvp
