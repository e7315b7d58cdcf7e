#pragma once
// What the server engines' statements share in reading a column value that
// the driver delivered as one kind and the caller asks for as another.
#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

namespace cvp {

// A number column as text, written into `out` (which the view refers to).
template <class N>
std::string_view NumberText(N value, std::string& out) {
    static_assert(std::is_arithmetic_v<N>);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.assign(buf, r.ptr);
    return out;
}

// A text column read as a floating number: leading blanks and a "+" are
// passed over and the number is read as far as it goes; 0 when none is.
inline double ColumnTextToDouble(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '+'))
        ++i;
    double v = 0;
    std::from_chars(t.data() + i, t.data() + t.size(), v);
    return v;
}

}  // namespace cvp
