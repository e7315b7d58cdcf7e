#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/db/Connection.h"

// The sender identity of the compose window: which profile an article
// starts with, the profile's values and the profile remembered per group.

namespace cvp {

struct ComposeProfile {
    int ProfileID = 0;
    std::string ProfileName, Identity, NetAddress, Organization, ReplyTo, Signature, XFace;
    bool XNoArchive = false;
    // The signature's lines.
    std::vector<std::string> SignatureLines() const;
};

// The profile remembered for the first destination that has one, else the
// default profile (`defaultProfileText`, cvp.ini's [SendMessage]
// DefaultProfile; 0 when it is no number).
int GetProfile(Connection& gui, const std::vector<std::string>& groups, const std::string& defaultProfileText);
// The profile `profileID`, or with 0 the one used last.
std::optional<ComposeProfile> FindComposeProfile(Connection& gui, int profileID);
// Whether any identity profile exists.
bool AnyProfile(Connection& gui);
// The profile's row (no fallback).
std::optional<ComposeProfile> LoadComposeProfile(Connection& gui, int profileID);
// Remembers the profile for the destinations: in a reply only for the
// replied article's group, else for every group of these names on every
// server. 0 is written too.
void SaveProfileToGroups(Connection& gui, int profileID, int replyNewsgroupID, const std::vector<std::string>& groups);
// The X-No-Archive default of the profile.
void SetProfileNoArchive(Connection& gui, int profileID, bool noArchive);

// The caption of the identity bar.
std::string IdentityCaption(const std::string& profileName);

}  // namespace cvp
