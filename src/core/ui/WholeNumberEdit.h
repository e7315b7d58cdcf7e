#pragma once
// The whole-number box of the filter and rule editors.
#include <QLineEdit>
#include <string>

namespace cvp {

// A whole-number box without bounds (lines, parts, size, score): 64-bit, so
// that a size above 2 GiB can be typed. Starts at "0", right-aligned.
class WholeNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit WholeNumberEdit(QWidget* parent = nullptr);
    long long Value() const;
    // The text a filter stores for the box: its whole number, 0 for an
    // empty box, else the text as typed (a number past the 64-bit range).
    std::string StoredText() const;
    // False (and the box unchanged) when the text is no whole number.
    bool SetValueText(const QString& text);
    void SetValue(long long v) { setText(QString::number(v)); }
};

}  // namespace cvp
