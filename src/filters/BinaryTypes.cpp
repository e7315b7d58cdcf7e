#include "filters/BinaryTypes.h"

#include "core/base/Ascii.h"
#include "core/text/Regex.h"

namespace cvp {

BinaryTypes::BinaryTypes(const std::vector<std::string>& items) {
    RegexOptions o;
    o.Caseless = true;
    o.DotAll = true;
    for (const std::string& item : items) {
        items_.push_back(LowerCaseAscii(item));
        if (items_.back() == ".rar" && !rar_)
            rar_ = std::make_shared<const Regex>("(\\.rar)|(\\.r[0-9][0-9])", o);
        else if (items_.back() == ".par" && !par_)
            par_ = std::make_shared<const Regex>("(\\.par)|(\\.p[0-9][0-9])|(\\.par2)", o);
    }
}

bool BinaryTypes::Any() const {
    for (const std::string& e : items_)
        if (!e.empty())
            return true;
    return false;
}

bool BinaryTypes::MatchesLower(std::string_view low) const {
    for (const std::string& e : items_) {
        if (e.empty())
            continue;
        if (e == ".rar") {
            if (rar_->Matches(low))
                return true;
        } else if (e == ".par") {
            if (par_->Matches(low))
                return true;
        } else if (low.find(e) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace cvp
