#pragma once
#include <QIcon>

namespace cvp {

// The pictures of the navigator (`imgNavBarPng`: 0 closed and 1 open
// workgroup, 2 empty and 3 full Trash, 4 Downloaded Files, 5 Saved Items,
// 6 folder, 7 Imported Messages, 8 Servers, 9 Scheduler, 10 Workgroups,
// 11 Error Log, 12 Automation, 13 Event Log, 14 Queue) and of the workgroup
// tree (`imgWGBrowsePng`: 0 to 7 as above, 8 a newsgroup no longer available
// on its server). An index without a picture gives a null icon.
QIcon NavBarImage(int index);
QIcon WGBrowseImage(int index);

}  // namespace cvp
