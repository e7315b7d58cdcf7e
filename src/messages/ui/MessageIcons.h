#pragma once
#include <QPixmap>

namespace cvp {

// The row icons of the list (`imgMessageIconsPng`), drawn by the program at
// the indexes the row drawing uses (RowIcon). 16 by 16 pixels.
const QPixmap& RowIconPixmap(int index);
inline constexpr int kRowIconSize = 16;

}  // namespace cvp
