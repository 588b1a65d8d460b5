// Answers each modal message box as a user would, with OK, after noting what it showed; the
// note also goes to stderr, where a test of a program's end can look for it: its title, its
// text, and whether the box is wide enough for the title in a title bar (see TitleRoom).
#pragma once

#include <QMessageBox>
#include <QTimer>
#include <vector>

namespace demo {

// The least width for a title to show whole beside a title bar's icon and buttons: the title
// in the bold title font and 100 pixels.
int TitleRoom(const QString &title);

struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    int width;
    bool okHasIcon;
};

class MessageBoxAnswerer {
  public:
    MessageBoxAnswerer();

    const std::vector<SeenMessageBox> &Seen() const { return seen; }

  private:
    void AnswerOpenBox();

    QTimer watch;
    std::vector<SeenMessageBox> seen;
};

} // namespace demo
