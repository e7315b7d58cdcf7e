#pragma once
#include <QString>
#include <exception>
#include <string>

#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"

namespace cvp {

// Text of the attachment windows: UTF-8 in the program, QString on screen.
inline QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// A task dialog titled "Corvane Pro" with one OK button.
inline void ShowInfo(const std::string& instruction, const std::string& content, TaskIcon icon = TaskIcon::Information) {
    TaskDialog d;
    d.icon = icon;
    d.instruction = instruction;
    d.content = content;
    Prompts().Show(d);
}

// Runs a command of a window through the program's command wrapper: a
// failure is logged and shown once under `failure` (a Qt slot must not let
// it escape), and the command stops there.
template <typename F>
void RunCommand(const std::string& failure, F&& command) {
    RunGuiCommand(failure, std::function<void()>(std::forward<F>(command)), {},
                  WindowCommandReport("Attachments", failure));
}

}  // namespace cvp
