#include "controller.h"
#include "frm_main.h"
#include "qm384_module.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    demo::frmMain window;
    demo::QM384_Module driver(window);
    demo::Controller controller(window, driver);
    window.ConnectHandlers(controller);
    window.show();
    return application.exec();
}
