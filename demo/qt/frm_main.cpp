#include "demo/qt/frm_main.h"

#include "demo/controls/twips.h"
#include "demo/qt/control_widget.h"
#include "demo/qt/dialog_font.h"
#include "demo/qt/message_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace demo {
namespace {

// A close box and a window menu, but neither a minimise nor a maximise button.
constexpr Qt::WindowFlags mainWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                            Qt::WindowCloseButtonHint;

// The process goes at once, as the toolkit ends a program: no handler and no destructor runs.
[[noreturn]] void EndProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

frmMain::frmMain() : QWidget(nullptr, mainWindowFlags) {
    const int dotsPerInch = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    const Form &form = MainForm();
    setObjectName(QString::fromStdString(form.name));
    setWindowTitle(QString::fromStdString(form.title));
    setWindowIcon(QIcon(QStringLiteral(":/qm384_demo.ico"))); // the Windows program's icon
    setFont(FirstFontThatFits(DialogFontFamilies(), WindowCaptions(dotsPerInch)));
    tmrPolling = NewTimer(PollingTimer(), this);
    // In tab order, which is then the focus chain that Tab follows; labels and bars take no focus,
    // and Qt passes over a disabled control by itself.
    CreateInTabOrder(ControlWidgets(this, dotsPerInch), controls);
    setFixedSize(TwipsToPixels(form.clientWidth, dotsPerInch),
                 TwipsToPixels(form.clientHeight, dotsPerInch));
    controls.txtComPort->setFocus();
}

void frmMain::ConnectHandlers(Controller &controller) {
    connect(controls.btnStart, &QPushButton::clicked, this,
            [&controller] { controller.StartClick(); });
    connect(controls.btnStop, &QPushButton::clicked, this,
            [&controller] { controller.StopClick(); });
    connect(controls.btnQuit, &QPushButton::clicked, this,
            [&controller] { controller.QuitClick(); });
    connect(tmrPolling, &QTimer::timeout, this, [&controller] { controller.PollingTick(); });
}

std::string frmMain::PortText() {
    return controls.txtComPort->text().toStdString();
}

void frmMain::SetChannelText(int k, const std::string &text) {
    controls.txtChannel[k]->setText(QString::fromStdString(text));
}

// A QProgressBar ignores a value outside its range and would keep showing the old one, so the
// value is held at the nearer end instead.
// A bar that moves far enough repaints at once, which is a paint and a flush to the X server of
// its own; held, it goes out with the tick's other changes in one paint (see event()).
void frmMain::SetChannelBar(int k, int value) {
    QProgressBar *bar = controls.ProgressBar[k];
    holdingPaint = true;
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
    holdingPaint = false;
}

// A child's repaint() sends the window an update request there and then. Its region is already
// marked dirty, so the request is posted instead; the event loop folds it into the one that the
// changed texts posted.
bool frmMain::event(QEvent *event) {
    if (event->type() == QEvent::UpdateRequest && holdingPaint) {
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        return true;
    }
    return QWidget::event(event);
}

void frmMain::SetStartEnabled(bool enabled) {
    controls.btnStart->setEnabled(enabled);
}

void frmMain::SetStopEnabled(bool enabled) {
    controls.btnStop->setEnabled(enabled);
}

void frmMain::SetTimerOn(bool on) {
    if (on)
        tmrPolling->start();
    else
        tmrPolling->stop();
}

void frmMain::ShowError(const std::string &text) {
    ShowMessageBox(this, QMessageBox::NoIcon, QStringLiteral("Error"),
                   QString::fromStdString(text));
}

void frmMain::ReportToolkitError(const std::string &text) {
    ShowMessageBox(this, QMessageBox::Critical, QGuiApplication::applicationName(),
                   QString::fromStdString(text));
    EndProcess(EXIT_FAILURE);
}

void frmMain::EndProgram() {
    EndProcess(EXIT_SUCCESS);
}

} // namespace demo
