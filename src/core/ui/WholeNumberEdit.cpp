#include "core/ui/WholeNumberEdit.h"

#include <QRegularExpressionValidator>
#include <cstdint>

#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"

namespace cvp {

WholeNumberEdit::WholeNumberEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,19}")), this));
    setText(QStringLiteral("0"));
    setAlignment(Qt::AlignRight);
}

long long WholeNumberEdit::Value() const {
    std::int64_t v = 0;
    return TryTextToInt64(text().toStdString(), v) ? v : 0;
}

std::string WholeNumberEdit::StoredText() const {
    const std::string t = Trim(text().toStdString());
    std::int64_t v = 0;
    if (TryTextToInt64(t, v))
        return std::to_string(v);
    // An empty box (or a lone sign) is 0; digits past the 64-bit range stay
    // as typed, for the check to refuse.
    return t.empty() || t == "-" ? std::string("0") : t;
}

bool WholeNumberEdit::SetValueText(const QString& t) {
    std::int64_t v = 0;
    if (!TryTextToInt64(t.trimmed().toStdString(), v) || t.trimmed().startsWith('$') || t.contains(QStringLiteral("x")))
        return false;
    SetValue(v);
    return true;
}

}  // namespace cvp
