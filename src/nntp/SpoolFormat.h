#pragma once
// The record of a header spool file, for the header jobs that write it
// (HeaderSpool.cpp) and the parser that reads it (HeaderImport.cpp): one
// line a field, "Label: value" ending in CR LF, in the order of
// kSpoolFields, then the line "=EOH". Spool files wait in the header folder
// from one run of the program to the next: the labels and their order stay.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace cvp {

enum class SpoolField : std::uint8_t { ArticleIndex, From, Subject, Date, MessageID, Reference, Size, Lines, XRef };

struct SpoolFieldFormat {
    SpoolField Field;
    // What the field's line starts with, its blank included.
    std::string_view Label;
};

// In the order of SpoolField, which is the order they are written in.
inline constexpr SpoolFieldFormat kSpoolFields[] = {
    {SpoolField::ArticleIndex, "ArticleIndex: "},
    {SpoolField::From, "From: "},
    {SpoolField::Subject, "Subject: "},
    {SpoolField::Date, "Date: "},
    {SpoolField::MessageID, "Message-ID: "},
    {SpoolField::Reference, "Reference: "},
    {SpoolField::Size, "Size: "},
    {SpoolField::Lines, "Lines: "},
    {SpoolField::XRef, "XRef: "},
};
inline constexpr std::string_view kSpoolLineEnd = "\r\n";
inline constexpr std::string_view kSpoolRecordEnd = "=EOH";

constexpr std::string_view SpoolLabel(SpoolField field) { return kSpoolFields[static_cast<std::size_t>(field)].Label; }

// An Xref is spooled, and read, up to this many bytes, whole entries only: a
// half entry would name a group that is not one.
inline constexpr std::size_t kSpoolMaxXrefBytes = 4096;
constexpr std::string_view CutSpoolXref(std::string_view xref) {
    if (xref.size() <= kSpoolMaxXrefBytes)
        return xref;
    const std::size_t blank = xref.rfind(' ', kSpoolMaxXrefBytes);
    return xref.substr(0, blank == std::string_view::npos ? kSpoolMaxXrefBytes : blank);
}

namespace spool_format {

constexpr bool InFieldOrder() {
    for (std::size_t i = 0; i < std::size(kSpoolFields); ++i)
        if (static_cast<std::size_t>(kSpoolFields[i].Field) != i || kSpoolFields[i].Label.size() < 3 ||
            kSpoolFields[i].Label.substr(kSpoolFields[i].Label.size() - 2) != ": ")
            return false;
    return true;
}
static_assert(InFieldOrder(), "kSpoolFields follows SpoolField, each label ending in \": \"");

// The fields whose label starts with each byte, one bit a field.
constexpr std::array<std::uint16_t, 256> FieldsByFirstByte() {
    std::array<std::uint16_t, 256> fields{};
    for (std::size_t i = 0; i < std::size(kSpoolFields); ++i)
        fields[static_cast<unsigned char>(kSpoolFields[i].Label[0])] |= static_cast<std::uint16_t>(1u << i);
    return fields;
}
inline constexpr std::array<std::uint16_t, 256> kFieldsByFirstByte = FieldsByFirstByte();

}  // namespace spool_format

// The field a spool line holds: the line starts with the field's label up to
// its colon, and the value follows the character after the colon (the
// blank the writer puts there). False for any other line.
inline bool SpoolLineField(std::string_view line, SpoolField& field, std::string_view& value) {
    if (line.empty())
        return false;
    for (std::uint16_t m = spool_format::kFieldsByFirstByte[static_cast<unsigned char>(line[0])]; m != 0;
         m &= static_cast<std::uint16_t>(m - 1)) {
        const SpoolFieldFormat& f = kSpoolFields[std::countr_zero(m)];
        if (line.starts_with(f.Label.substr(0, f.Label.size() - 1))) {
            field = f.Field;
            value = line.size() >= f.Label.size() ? line.substr(f.Label.size()) : std::string_view();
            return true;
        }
    }
    return false;
}

}  // namespace cvp
