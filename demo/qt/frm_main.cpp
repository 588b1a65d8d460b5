#include "frm_main.h"

#include "control_widget.h"
#include "dialog_font.h"
#include "message_box.h"
#include "twips.h"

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
#include <utility>
#include <vector>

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
    CreateControls(dotsPerInch);
    SetTabOrder();
    setFixedSize(TwipsToPixels(form.clientWidth, dotsPerInch),
                 TwipsToPixels(form.clientHeight, dotsPerInch));
    txtComPort->setFocus();
}

void frmMain::CreateControls(int dotsPerInch) {
    for (const Control &control : ControlTable())
        CreateControlWidget(control, dotsPerInch, this);

    tmrPolling = findChild<QTimer *>(names::tmrPolling);
    txtComPort = findChild<QLineEdit *>(names::txtComPort);
    btnStart = findChild<QPushButton *>(names::btnStart);
    btnStop = findChild<QPushButton *>(names::btnStop);
    btnQuit = findChild<QPushButton *>(names::btnQuit);
    for (int k = 0; k < channelCount; ++k) {
        txtChannel[k] =
            findChild<QLineEdit *>(QString::fromStdString(ArrayMemberName(names::txtChannel, k)));
        ProgressBar[k] = findChild<QProgressBar *>(
            QString::fromStdString(ArrayMemberName(names::ProgressBar, k)));
    }
}

// Labels and bars take no focus, so only the boxes and buttons are chained; Qt passes over a
// disabled control by itself.
void frmMain::SetTabOrder() {
    std::vector<std::pair<int, QWidget *>> chain;
    for (const Control &control : ControlTable()) {
        auto *widget = findChild<QWidget *>(QString::fromStdString(DisplayName(control)));
        if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus))
            chain.emplace_back(control.tabIndex, widget);
    }
    std::sort(chain.begin(), chain.end());
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1].second, chain[i].second);
}

void frmMain::ConnectHandlers(Controller &controller) {
    connect(btnStart, &QPushButton::clicked, this, [&controller] { controller.StartClick(); });
    connect(btnStop, &QPushButton::clicked, this, [&controller] { controller.StopClick(); });
    connect(btnQuit, &QPushButton::clicked, this, [&controller] { controller.QuitClick(); });
    connect(tmrPolling, &QTimer::timeout, this, [&controller] { controller.PollingTick(); });
}

std::string frmMain::PortText() {
    return txtComPort->text().toStdString();
}

void frmMain::SetChannelText(int k, const std::string &text) {
    txtChannel[k]->setText(QString::fromStdString(text));
}

// A QProgressBar ignores a value outside its range and would keep showing the old one, so the
// value is held at the nearer end instead.
// A bar that moves far enough repaints at once, which is a paint and a flush to the X server of
// its own; held, it goes out with the tick's other changes in one paint (see event()).
void frmMain::SetChannelBar(int k, float value) {
    QProgressBar *bar = ProgressBar[k];
    holdingPaint = true;
    bar->setValue(std::clamp(qRound(value), bar->minimum(), bar->maximum()));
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
    btnStart->setEnabled(enabled);
}

void frmMain::SetStopEnabled(bool enabled) {
    btnStop->setEnabled(enabled);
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
