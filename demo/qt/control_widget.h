// The controls of the table as Qt objects, one factory per kind. A widget is placed in pixels at
// the given dots per inch, and its object name is the control's display name, "txtChannel(3)".
#pragma once

#include "demo/controls/control_table.h"

class QLabel;
class QLineEdit;
class QObject;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace demo {

QTimer *NewTimer(const Control &control, QObject *parent);

// Makes children of one parent.
class ControlWidgets {
  public:
    ControlWidgets(QWidget *parent, int dotsPerInch) : parent(parent), dotsPerInch(dotsPerInch) {}

    QLabel *Label(const Control &control) const;
    QLineEdit *TextBox(const Control &control) const;
    QPushButton *CommandButton(const Control &control) const;
    QProgressBar *ProgressBar(const Control &control) const;

  private:
    template <typename Widget> Widget *Placed(Widget *widget, const Control &control) const;

    QWidget *parent;
    int dotsPerInch;
};

} // namespace demo
