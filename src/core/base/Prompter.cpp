/*
 * Routes the program's questions and messages to one replaceable prompter. ShowMessage and
 * AskYesNo fill a TaskDialog and hand it to whatever SetPrompter installed last. Until then a
 * non-interactive prompter answers with DefaultAnswer and logs the dialog and its answer to
 * stderr. The scripted prompter falls back on the same defaults once its prepared answers run out.
 */
#include "core/base/Prompter.h"

#include <atomic>
#include <cstdio>

namespace cvp {

TaskAnswer DefaultAnswer(const TaskDialog& d) {
    TaskAnswer a;
    if (d.defaultButton != 0) {
        a.result = d.defaultButton;
    } else if (!d.buttons.empty()) {
        a.result = d.buttons.front().id;
    } else {
        // The first bit set in this order wins: with Yes and No offered and no default button, OK
        // is skipped and the answer is kResultYes. If none matches, the result keeps its initial
        // value.
        static const std::pair<unsigned, int> order[] = {
            {kButtonOK, kResultOK}, {kButtonYes, kResultYes}, {kButtonNo, kResultNo},
            {kButtonRetry, kResultRetry}, {kButtonCancel, kResultCancel}, {kButtonClose, kResultClose}};
        for (auto [bit, result] : order) {
            if (d.commonButtons & bit) {
                a.result = result;
                break;
            }
        }
    }
    if (d.defaultRadio != 0)
        a.radio = d.defaultRadio;
    else if (!d.radios.empty())
        a.radio = d.radios.front().id;
    a.verificationChecked = d.verificationChecked;
    return a;
}

TaskAnswer NonInteractivePrompter::Show(const TaskDialog& d) {
    TaskAnswer a = DefaultAnswer(d);
    std::fprintf(stderr, "[%s] %s\n", d.title.c_str(), d.instruction.c_str());
    if (!d.content.empty())
        std::fprintf(stderr, "  %s\n", d.content.c_str());
    if (!d.expandedText.empty())
        std::fprintf(stderr, "  %s\n", d.expandedText.c_str());
    if (!d.footer.empty())
        std::fprintf(stderr, "  %s\n", d.footer.c_str());
    std::fprintf(stderr, "  -> answered %d (radio %d)\n", a.result, a.radio);
    return a;
}

TaskAnswer ScriptedPrompter::Show(const TaskDialog& d) {
    // Recorded before an answer is chosen, so dialogs answered by default are in the list too.
    shown.push_back(d);
    if (answers.empty())
        return DefaultAnswer(d);
    TaskAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
}

namespace {
std::shared_ptr<Prompter>& Slot() {
    static std::shared_ptr<Prompter> p = std::make_shared<NonInteractivePrompter>();
    return p;
}
}  // namespace

Prompter& Prompts() { return *std::atomic_load(&Slot()); }

// A null prompter puts the non-interactive one back, so the slot is never empty and Prompts can
// dereference it unchecked.
void SetPrompter(std::shared_ptr<Prompter> prompter) {
    std::atomic_store(&Slot(), prompter ? std::move(prompter) : std::make_shared<NonInteractivePrompter>());
}

void ShowMessage(const std::string& instruction, const std::string& content, TaskIcon icon) {
    TaskDialog d;
    d.instruction = instruction;
    d.content = content;
    d.icon = icon;
    Prompts().Show(d);
}

bool AskYesNo(const std::string& instruction, const std::string& content) {
    TaskDialog d;
    d.instruction = instruction;
    d.content = content;
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    return Prompts().Show(d).result == kResultYes;
}

}  // namespace cvp
