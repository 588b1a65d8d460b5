#include "demo/qt/message_box.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>

namespace demo {

// QMessageBox sizes itself to its text; its own allowance for the title does not count the
// window manager's larger, bold title font and buttons, so a short text hid "Error" and cut
// "qm384_demo" to "q...".
int TitleBarWidth(const QString &title) {
    constexpr int iconAndButtons = 4;
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + iconAndButtons * 2 * metrics.height();
}

void ShowMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                    const QString &text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setIcon(QIcon()); // some styles put a check mark on it
    // The box takes the width its layout needs: a spacer across the bottom sets the least.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(
            new QSpacerItem(TitleBarWidth(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

} // namespace demo
