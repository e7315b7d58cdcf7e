#pragma once
// The "binary message of type" test that filters and automation rules share.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

class Regex;

// The listed types (".jpg", ".rar", ...), each found case-blind anywhere in
// a subject; ".rar" and ".par" stand for their families (".r00", ".p01",
// ".par2"). Empty items test nothing.
class BinaryTypes {
public:
    BinaryTypes() = default;
    explicit BinaryTypes(const std::vector<std::string>& items);
    // Whether any item is there to test.
    bool Any() const;
    // Whether the subject, folded to ASCII lower case by the caller, names
    // one of the types.
    bool MatchesLower(std::string_view lowerSubject) const;

private:
    std::vector<std::string> items_;  // lower case
    std::shared_ptr<const Regex> rar_, par_;
};

}  // namespace cvp
