#pragma once

#include <QIcon>

namespace jy::view {

// The main toolbar's pictures, drawn here: "new" (a new page), "open" (an
// opened folder), "save" (a disk), "cut" (scissors), "copy" (two pages),
// "paste" (a clipboard), "play" (a triangle), "forward" (two triangles),
// "stop" (a square), "pause" (two bars).
QIcon toolbarIcon(const char* name);

// The program's icon: a numbered-notation page.
QIcon applicationIcon();

} // namespace jy::view
