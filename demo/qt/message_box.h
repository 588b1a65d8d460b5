// The window's modal message boxes.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace demo {

// The width a window needs for its title to show whole in a title bar: the title in the bold
// title font, beside a window icon and up to three buttons.
int TitleBarWidth(const QString &title);

// A modal box with one OK button, which carries no icon, at least as wide as its title needs;
// returns when it is dismissed.
void ShowMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                    const QString &text);

} // namespace demo
