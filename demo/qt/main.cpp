#include "demo/binding/qm384_module.h"
#include "demo/controller/controller.h"
#include "demo/qt/frm_main.h"

#include <QApplication>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>

namespace {

bool Set(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Without a display Qt ends with "no Qt platform plugin could be initialized. Reinstalling the
// application may fix this problem", which sends the user the wrong way.
bool HasDisplay() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char *argv[]) {
    if (!HasDisplay()) {
        std::fputs("qm384_demo: no display to open the window on: neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set.\n"
                   "Start it in a desktop session, over ssh with X forwarding (ssh -X), or on a "
                   "virtual screen: xvfb-run qm384_demo.\n",
                   stderr);
        return EXIT_FAILURE;
    }
    QApplication application(argc, argv);
    // The raster engine hands a fill of more than about a hundred spans, such as a bar's
    // antialiased outline, to the global pool in pieces and waits for them: with a thread a core,
    // each paint wakes several threads for a few pixels each. One thread does it in one wake-up.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    demo::frmMain window;
    demo::QM384_Module driver(window);
    demo::Controller controller(window, driver);
    window.ConnectHandlers(controller);
    window.show();
    return application.exec();
}
