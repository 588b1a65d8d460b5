#include "control_widget.h"

#include "twips.h"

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

QWidget *Placed(QWidget *widget, const Control &control, int dotsPerInch) {
    widget->setObjectName(ObjectName(control));
    widget->setEnabled(control.enabled);
    widget->setGeometry(
        TwipsToPixels(control.left, dotsPerInch), TwipsToPixels(control.top, dotsPerInch),
        TwipsToPixels(control.width, dotsPerInch), TwipsToPixels(control.height, dotsPerInch));
    return widget;
}

} // namespace

QObject *CreateControlWidget(const Control &control, int dotsPerInch, QWidget *parent) {
    const QString text = QString::fromStdString(control.text);
    switch (control.kind) {
    case ControlKind::Timer: {
        auto *timer = new QTimer(parent);
        timer->setObjectName(ObjectName(control));
        timer->setInterval(control.intervalMs);
        return timer;
    }
    case ControlKind::Label: {
        auto *label = new QLabel(text, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return Placed(label, control, dotsPerInch);
    }
    case ControlKind::TextBox: {
        auto *box = new QLineEdit(text, parent);
        const Qt::Alignment side =
            control.alignment == TextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft;
        box->setAlignment(side | Qt::AlignVCenter);
        return Placed(box, control, dotsPerInch);
    }
    case ControlKind::CommandButton: {
        auto *button = new QPushButton(text, parent);
        // Enter and Escape press no button.
        button->setAutoDefault(false);
        button->setDefault(false);
        return Placed(button, control, dotsPerInch);
    }
    case ControlKind::ProgressBar: {
        auto *bar = new QProgressBar(parent);
        bar->setOrientation(Qt::Horizontal);
        bar->setRange(control.rangeMin, control.rangeMax);
        bar->setValue(control.rangeMin);
        bar->setTextVisible(false);
        return Placed(bar, control, dotsPerInch);
    }
    }
    return nullptr;
}

} // namespace demo
