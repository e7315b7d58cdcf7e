/*
 * Splits a From header into name and address and compares the pair with the user's identities.
 * Names on both sides pass through the same quote dropping and trimming, so they can be compared
 * directly. A cheap search of the raw text for an address decides whether the header is decoded
 * and split.
 */
#include "nntp/OwnPosts.h"

#include <algorithm>

#include "core/base/Ascii.h"
#include "core/text/HeaderWords.h"

namespace cvp {

namespace {

std::string DropQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            continue;
        // A quoted pair stands for its character.
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        // An escaped quote is added without the quote test and so survives, while a lone backslash
        // at the end is kept as it is.
        out += text[i];
    }
    return Trim(out);
}

}  // namespace

FromParts SplitFromHeader(std::string_view from) {
    const std::string decoded = DecodeHeaderWordsToUtf8(from);
    const std::string_view d = decoded;
    FromParts p;
    // The last '<' is taken, so one inside the display name stays in the name. Without a closing
    // '>' the address runs to the end.
    const std::size_t lt = d.rfind('<');
    if (lt != std::string_view::npos) {
        const std::size_t gt = d.find('>', lt);
        p.Address = Trim(d.substr(lt + 1, (gt == std::string_view::npos ? d.size() : gt) - lt - 1));
        p.Name = DropQuotes(d.substr(0, lt));
        return p;
    }
    const std::size_t open = d.find('(');
    if (open != std::string_view::npos) {
        // The last ')' closes the name: "a@b (Al (home))" gives "Al (home)".
        const std::size_t close = d.rfind(')');
        p.Address = Trim(d.substr(0, open));
        p.Name = DropQuotes(d.substr(open + 1, (close == std::string_view::npos || close < open ? d.size() : close) -
                                                   open - 1));
        return p;
    }
    p.Address = Trim(d);
    return p;
}

SenderIdentity MakeSenderIdentity(std::string_view identity, std::string_view netAddress) {
    return {DropQuotes(identity), Trim(netAddress)};
}

bool IsOwnPost(std::string_view from, const std::vector<SenderIdentity>& identities) {
    // Addresses are never encoded: a From that holds none of them is not
    // decoded at all (the header import asks this of every record).
    const auto holds = [from](std::string_view address) {
        // An empty address would be found in every text, so an identity without one never matches.
        return !address.empty() &&
               std::search(from.begin(), from.end(), address.begin(), address.end(), [](char a, char b) {
                   return LowerAscii(a) == LowerAscii(b);
               }) != from.end();
    };
    if (std::none_of(identities.begin(), identities.end(), [&](const SenderIdentity& id) { return holds(id.Address); }))
        return false;
    const FromParts p = SplitFromHeader(from);
    for (const auto& id : identities)
        if (SameTextAscii(p.Address, id.Address) && SameTextAscii(p.Name, id.Name))
            return true;
    return false;
}

}  // namespace cvp
