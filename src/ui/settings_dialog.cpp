#include "ui/settings_dialog.h"

namespace radio {

// The dialog is not built yet: the menu item opens nothing.
void run_settings_dialog(HINSTANCE, HWND)
{
}

} // namespace radio
