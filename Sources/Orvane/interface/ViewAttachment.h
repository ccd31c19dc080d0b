#pragma once
// Joins the look and the windows to the coordinator before start-up: the
// Fusion style, fonts, icons and palette of the coordinator's colour scheme
// (and every later change of it), the desktop's accessibility options, the
// guided sound check and the two windows. Needs the QApplication. Main
// thread only.

#include "ViewSlots.h"

namespace ov {

class AppCoordinator;

// `views`: the views of other folders that the windows embed.
void attachViews(AppCoordinator& app, ViewSlots views = {});

} // namespace ov
