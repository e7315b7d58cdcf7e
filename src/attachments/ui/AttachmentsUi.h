#pragma once

namespace cvp {

class ShellRegistry;

// Plugs the attachment windows into the main window: the downloaded-files
// view "FrmDownloadedFiles".
void RegisterAttachmentsUi(ShellRegistry& registry);

}  // namespace cvp
