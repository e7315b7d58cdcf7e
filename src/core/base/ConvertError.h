#pragma once
#include <stdexcept>
#include <string>

namespace cvp {

// A text that should hold a number does not ("'x' is not a valid integer
// value"). Raised only by the few conversions whose callers expect it.
class EConvertError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace cvp
