#pragma once
#include <string>
#include <vector>

#include "core/base/ColourRules.h"

namespace cvp {

struct Settings;

inline constexpr ColourValue kSysBtnText = 0x80000012;

// The five groups of tree lists that share a font and colours.
enum class ListGroup { Servers, Workgroups, Navigator, Messages, Queue };
inline constexpr ListGroup kListGroups[] = {ListGroup::Servers, ListGroup::Workgroups, ListGroup::Navigator,
                                            ListGroup::Messages, ListGroup::Queue};

// The object names of a group's trees, in the order they are dressed.
std::vector<std::string> TreesOf(ListGroup group);

// How one tree of a group looks (`ApplyFonts`). Colours may be system colours.
struct ListLook {
    std::string FontName;
    int FontSize = 9;
    bool Bold = false;
    bool Italic = false;
    ColourValue Text = 0;
    ColourValue Background = 0;
    ColourValue SelectedText = 0;
    ColourValue SelectedBack = 0;
    // The header's font is the group font in clBtnText; the navigator has none.
    bool HeaderFont = true;
    ColourValue HeaderText = kSysBtnText;
    bool HorizontalLines = false;
    bool VerticalLines = false;
    ColourValue HorzLineColor = 0;
    ColourValue VertLineColor = 0;
    bool Striped = false;
    ColourValue StripedOdd = 0;
    ColourValue StripedEven = 0;
    // The selection while the tree has no focus.
    ColourValue UnfocusedBack = 0;
    ColourValue UnfocusedText = 0;
    int HighlightStyle = 0;
};

// The colour rules' view of the settings; `system` resolves system colours.
ColourEnvironment ColourEnvironmentFrom(const Settings& s, std::function<ColourValue(ColourValue)> system);

ListLook ListLookOf(ListGroup group, const Settings& s, const ColourEnvironment& env);

// The message list's thread column: 75 pixels up to size 14, then size + 75.
int ThreadColumnWidth(int msgFontSize);

}  // namespace cvp
