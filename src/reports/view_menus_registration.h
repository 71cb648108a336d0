// Fills the statistics page's seams for choosing the current view, the view
// sidebar and menu, the subview menus and the showing and hiding of view
// elements.
#pragma once

void RegisterViewMenus();
