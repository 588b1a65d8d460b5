#include "message_box_answerer.h"

#include <QApplication>
#include <cstdio>

namespace demo {

MessageBoxAnswerer::MessageBoxAnswerer() {
    QObject::connect(&watch, &QTimer::timeout, [this] { AnswerOpenBox(); });
    watch.start(10);
}

void MessageBoxAnswerer::AnswerOpenBox() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    std::fprintf(stderr, "message box \"%s\": \"%s\"\n", qPrintable(box->windowTitle()),
                 qPrintable(box->text()));
    std::fflush(stderr);
    box->done(QMessageBox::Ok);
}

} // namespace demo
