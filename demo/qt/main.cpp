#include "controller.h"
#include "frm_main.h"
#include "qm384_module.h"

#include <QApplication>
#include <QThreadPool>

int main(int argc, char *argv[]) {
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
