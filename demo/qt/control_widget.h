// One control of the table as a Qt widget, placed in pixels at the given dots per inch.
#pragma once

#include "control_table.h"

class QObject;
class QWidget;

namespace demo {

// A QTimer for the timer, otherwise a child widget of parent; its object name is the control's
// display name, "txtChannel(3)".
QObject *CreateControlWidget(const Control &control, int dotsPerInch, QWidget *parent);

} // namespace demo
