// Answers each modal message box as a user would, with OK, after noting what it showed; the
// note also goes to stderr, where a test of a program's end can look for it.
#pragma once

#include <QMessageBox>
#include <QTimer>
#include <vector>

namespace demo {

struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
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
