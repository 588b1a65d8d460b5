#include "demo/qt/control_widget.h"

#include "demo/controls/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace demo {
namespace {

QString ObjectName(const Control &control) {
    return QString::fromStdString(DisplayName(control));
}

QString Text(const Control &control) {
    return QString::fromStdString(control.text);
}

} // namespace

// Sets the interval but does not start the timer; it ticks only once someone starts it.
QTimer *NewTimer(const Control &control, QObject *parent) {
    auto *timer = new QTimer(parent);
    timer->setObjectName(ObjectName(control));
    timer->setInterval(control.intervalMs);
    return timer;
}

// Returns the widget under its own type, so each method can end with this call.
template <typename Widget>
Widget *ControlWidgets::Placed(Widget *widget, const Control &control) const {
    // Each measure is rounded by itself; at 96 dots per inch a left of 720 twips gives 48 pixels.
    const Place &place = control.place;
    widget->setObjectName(ObjectName(control));
    widget->setEnabled(control.enabled);
    widget->setGeometry(
        TwipsToPixels(place.left, dotsPerInch), TwipsToPixels(place.top, dotsPerInch),
        TwipsToPixels(place.width, dotsPerInch), TwipsToPixels(place.height, dotsPerInch));
    return widget;
}

QLabel *ControlWidgets::Label(const Control &control) const {
    auto *label = new QLabel(Text(control), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return Placed(label, control);
}

QLineEdit *ControlWidgets::TextBox(const Control &control) const {
    auto *box = new QLineEdit(Text(control), parent);
    const Qt::Alignment side =
        control.alignment == TextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft;
    box->setAlignment(side | Qt::AlignVCenter);
    return Placed(box, control);
}

QPushButton *ControlWidgets::CommandButton(const Control &control) const {
    auto *button = new QPushButton(Text(control), parent);
    // Enter and Escape press no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return Placed(button, control);
}

QProgressBar *ControlWidgets::ProgressBar(const Control &control) const {
    auto *bar = new QProgressBar(parent);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(control.rangeMin, control.rangeMax);
    // Comes after setRange because QProgressBar ignores a value outside its current range.
    bar->setValue(control.rangeMin);
    bar->setTextVisible(false);
    return Placed(bar, control);
}

} // namespace demo
