#include "tests/demo/message_box_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <cstdio>

namespace demo {

int TitleRoom(const QString &title) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 100;
}

MessageBoxAnswerer::MessageBoxAnswerer() {
    QObject::connect(&watch, &QTimer::timeout, [this] { AnswerOpenBox(); });
    watch.start(10);
}

void MessageBoxAnswerer::AnswerOpenBox() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                    box->width(), ok != nullptr && !ok->icon().isNull()});
    // Printed before the box is closed, since the program may end as soon as it is.
    std::fprintf(stderr, "message box \"%s\": \"%s\", %s\n", qPrintable(box->windowTitle()),
                 qPrintable(box->text()),
                 box->width() >= TitleRoom(box->windowTitle()) ? "title whole" : "title cut");
    std::fflush(stderr);
    box->done(QMessageBox::Ok);
}

} // namespace demo
