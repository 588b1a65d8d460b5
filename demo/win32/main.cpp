#include "demo/binding/qm384_module.h"
#include "demo/controller/controller.h"
#include "demo/win32/frm_main.h"

#include <commctrl.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    // Registers the progress bar's class, which must exist before the window creates its bars.
    InitCommonControlsEx(&classes);
    demo::frmMain window(instance);
    demo::QM384_Module driver(window);
    demo::Controller controller(window, driver);
    window.ConnectHandlers(controller);
    window.Show(showCommand);
    return window.RunMessageLoop();
}
