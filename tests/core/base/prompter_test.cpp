/*
 * Checks the answers given when no user is there to choose. DefaultAnswer derives a result from
 * the dialog's own fields, and ScriptedPrompter hands out prepared answers first, then falls back
 * to those defaults, recording each dialog it is shown.
 */
#include <gtest/gtest.h>

#include "core/base/Prompter.h"

using namespace cvp;

TEST(DefaultAnswer, PicksTheDefaultOrTheFirstButton) {
    struct Case {
        const char* name;
        TaskDialog d;
        int result, radio;
    };
    // A default of 0 stands for none given, which leaves the choice to the button order.
    auto dlg = [](unsigned common, std::vector<TaskButton> buttons = {}, int def = 0, std::vector<TaskButton> radios = {},
                  int defRadio = 0) {
        TaskDialog d;
        d.commonButtons = common;
        d.buttons = std::move(buttons);
        d.defaultButton = def;
        d.radios = std::move(radios);
        d.defaultRadio = defRadio;
        return d;
    };
    // Custom buttons come before common ones, so {100, 101} plus Cancel gives 100. Among common
    // buttons the order in the mask expression does not matter: Cancel | Retry still gives Retry.
    // The radio is chosen separately and is 0 when there are none.
    Case cases[] = {
        {"OK only", dlg(kButtonOK), kResultOK, 0},
        {"Yes/No", dlg(kButtonYes | kButtonNo), kResultYes, 0},
        {"No/Cancel", dlg(kButtonNo | kButtonCancel), kResultNo, 0},
        {"Retry/Cancel", dlg(kButtonCancel | kButtonRetry), kResultRetry, 0},
        {"OK/Cancel default Cancel", dlg(kButtonOK | kButtonCancel, {}, kResultCancel), kResultCancel, 0},
        {"Close only", dlg(kButtonClose), kResultClose, 0},
        {"no buttons", dlg(0), kResultNone, 0},
        {"custom first", dlg(kButtonCancel, {{100, "&Delete"}, {101, "&Keep"}}), 100, 0},
        {"custom default", dlg(kButtonCancel, {{100, "&Delete"}, {101, "&Keep"}}, 101), 101, 0},
        {"radios first", dlg(kButtonOK, {}, 0, {{200, "a"}, {201, "b"}}), kResultOK, 200},
        {"radios default", dlg(kButtonOK, {}, 0, {{200, "a"}, {201, "b"}}, 201), kResultOK, 201},
    };
    for (const auto& c : cases) {
        TaskAnswer a = DefaultAnswer(c.d);
        EXPECT_EQ(a.result, c.result) << c.name;
        EXPECT_EQ(a.radio, c.radio) << c.name;
        EXPECT_FALSE(a.verificationChecked) << c.name;
    }
    TaskDialog v;
    v.verificationText = "Do not ask again";
    v.verificationChecked = true;
    // The check box keeps the state the dialog came with.
    EXPECT_TRUE(DefaultAnswer(v).verificationChecked);
}

TEST(ScriptedPrompter, AnswersInOrderThenDefaults) {
    ScriptedPrompter p;
    p.answers = {{kResultNo, 0, false}};
    TaskDialog d;
    d.commonButtons = kButtonYes | kButtonNo;
    d.instruction = "Delete?";
    EXPECT_EQ(p.Show(d).result, kResultNo);
    // The single scripted No is used up, so the same dialog now gets Yes, its first button.
    EXPECT_EQ(p.Show(d).result, kResultYes);
    ASSERT_EQ(p.shown.size(), 2u);
    EXPECT_EQ(p.shown[0].instruction, "Delete?");
}
