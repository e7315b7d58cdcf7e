#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the attachment windows into the main window: the downloaded-files
// view "FrmDownloadedFiles", the commands "mnuAlwaysLaunch" (the launch
// rules) and "mnuPPProfiles" (the post-processing profiles, also the
// queueing dialogs' "&Edit"). Other windows call LaunchAttachment
// (FrmExecAttach.h) directly.
void RegisterAttachmentsUi(ShellRegistry& registry);

}  // namespace cvp
