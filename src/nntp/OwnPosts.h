#pragma once
#include <string>
#include <string_view>
#include <vector>

// Recognising the user's own posts by the From header: the display name and
// the address of a profile, after decoding encoded words, so that a name
// outside ASCII matches however the article encoded it.

namespace cvp {

struct SenderIdentity {
    std::string Name;     // the profile's Identity, quotes dropped, trimmed
    std::string Address;  // NetAddress, trimmed
};

struct FromParts {
    std::string Name, Address;
};

// The display name (quotes and surrounding blanks dropped) and address of a
// From text: "Name <addr>", "addr (Name)" or a bare address. Encoded words
// are decoded to UTF-8 first.
FromParts SplitFromHeader(std::string_view from);

SenderIdentity MakeSenderIdentity(std::string_view identity, std::string_view netAddress);

// True when the From text names one of the identities (ASCII case ignored).
bool IsOwnPost(std::string_view from, const std::vector<SenderIdentity>& identities);

}  // namespace cvp
