#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the attachment windows into the main window: the downloaded-files
// view "FrmDownloadedFiles" and the command "mnuAlwaysLaunch" (the launch
// rules). Other windows call the openers of their headers directly:
// OpenPPProfiles (FrmPPProfiles.h) and LaunchAttachment (FrmExecAttach.h).
void RegisterAttachmentsUi(ShellRegistry& registry);

}  // namespace cvp
