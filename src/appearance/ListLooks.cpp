/*
 * Turns the settings into the finished look of each group of tree lists. TreesOf tells which trees
 * a group dresses, ColourEnvironmentFrom gathers what the colour rules need, and ListLookOf
 * combines both kinds of input into one ListLook. Nothing is kept between calls, so a changed
 * setting shows only in a look computed afterwards.
 */
#include "appearance/ListLooks.h"

#include "settings/Settings.h"

namespace cvp {

// The strings are object names, so they must match the trees' own names. A value outside the enum
// gives an empty list.
std::vector<std::string> TreesOf(ListGroup group) {
    switch (group) {
        case ListGroup::Servers: return {"tvServers"};
        // tvTrash joins the group once the trash view exists.
        case ListGroup::Workgroups: return {"tvWorkgroups", "tvDLFiles", "tvTrash"};
        case ListGroup::Navigator: return {"tvNavigator"};
        case ListGroup::Messages: return {"tvMessages"};
        case ListGroup::Queue: return {"tvQueue", "tvConnections"};
    }
    return {};
}

ColourEnvironment ColourEnvironmentFrom(const Settings& s, std::function<ColourValue(ColourValue)> system) {
    ColourEnvironment env;
    env.AutoLineColor = s.AutoLineColor;
    env.CustomGridLineColor = s.CustomGridLineColor;
    env.AutoStripeColor = s.AutoStripeColor;
    env.CustomStripeColor = s.CustomStripeColor;
    env.ListHighlightStyle = s.ListHighlightStyle;
    // Without a resolver the environment keeps the one it was constructed with, instead of having
    // it replaced by an empty function.
    if (system)
        env.system = std::move(system);
    return env;
}

// Works in steps that build on each other: the group's own font and colours first, then lines,
// stripes and the unfocused selection, which are derived from the background just set. A new group
// needs a case here, or its look is derived from the defaults of ListLook.
ListLook ListLookOf(ListGroup group, const Settings& s, const ColourEnvironment& env) {
    ListLook l;
    switch (group) {
        case ListGroup::Servers:
            l.FontName = s.ServerFontName;
            l.FontSize = s.ServerFontSize;
            l.Bold = s.ServerFontBold;
            l.Italic = s.ServerFontItalic;
            l.Text = s.ServerFontColor;
            l.Background = s.ServerBackground;
            l.SelectedText = s.ServerHLTextColor;
            l.SelectedBack = s.ServerHLBackColor;
            break;
        case ListGroup::Workgroups:
            l.FontName = s.WGFontName;
            l.FontSize = s.WGFontSize;
            l.Bold = s.WGFontBold;
            l.Italic = s.WGFontItalic;
            l.Text = s.WGFontColor;
            l.Background = s.WGBackground;
            l.SelectedText = s.WGHLTextColor;
            l.SelectedBack = s.WGHLBackColor;
            break;
        // This group sets no bold or italic, so both stay false, and it is the one group that
        // turns the header font off.
        case ListGroup::Navigator:
            l.FontName = s.NavFontName;
            l.FontSize = s.NavFontSize;
            l.Text = s.NavText;
            l.Background = s.NavBackground;
            l.SelectedText = s.NavHLText;
            l.SelectedBack = s.NavHLBack;
            l.HeaderFont = false;
            break;
        // Bold and italic are not set here either and stay false; the header font stays on.
        case ListGroup::Messages:
            l.FontName = s.MsgFontName;
            l.FontSize = s.MsgFontSize;
            l.Text = s.MsgTextColor;
            l.Background = s.MsgBackground;
            l.SelectedText = s.MsgHLTextColor;
            l.SelectedBack = s.MsgHLBackColor;
            break;
        case ListGroup::Queue:
            l.FontName = s.QueueFontName;
            l.FontSize = s.QueueFontSize;
            l.Bold = s.QueueFontBold;
            l.Italic = s.QueueFontItalic;
            l.Text = s.QueueFontColor;
            l.Background = s.QueueBackground;
            l.SelectedText = s.QueueHLTextColor;
            l.SelectedBack = s.QueueHLBackColor;
            break;
    }
    // Grid lines take precedence over the queue's own rule: with them on, the queue gets both
    // directions in the grid colour like the others. With them off, the other groups keep the
    // false defaults and show no lines.
    if (s.ShowGridLines) {
        l.HorizontalLines = l.VerticalLines = true;
        l.HorzLineColor = l.VertLineColor = GridLineColor(env);
    } else if (group == ListGroup::Queue) {
        // The queue and the connections keep their column lines.
        l.VerticalLines = true;
        l.VertLineColor = kSysBtnFace;
    }
    if (s.ShowStripes) {
        l.Striped = true;
        // Only odd rows get the computed stripe; even rows repeat the plain background. With
        // stripes off, both colours stay 0 and Striped stays false, so the flag has to be checked
        // before the colours are used.
        l.StripedOdd = StripeColor(env, l.Background);
        l.StripedEven = l.Background;
    }
    // Has to be set before UnfocusedText, which is chosen to be readable on this very colour.
    l.UnfocusedBack = ListHighlightColor(env, l.Background);
    // The unfocused fill is a light or dark shade of the background, not
    // the selection colour: the selection's text keeps its colour only
    // where it reads there (white "caption text" on light grey does not).
    l.UnfocusedText = ReadableTextOn(env, l.UnfocusedBack, {l.SelectedText, l.Text});
    l.HighlightStyle = s.ListHighlightStyle;
    return l;
}

// The width jumps at the limit: size 14 gives 75, size 15 gives 15 + 75 = 90.
int ThreadColumnWidth(int msgFontSize) { return msgFontSize <= 14 ? 75 : msgFontSize + 75; }

}  // namespace cvp
