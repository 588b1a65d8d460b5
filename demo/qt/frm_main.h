// The main window: the controls of the table, and the view that the controller drives.
#pragma once

#include "demo/controller/controller.h"
#include "demo/controller/view.h"
#include "demo/controls/driven_controls.h"

#include <QWidget>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace demo {

class frmMain : public QWidget, public View {
  public:
    // At the logical dots per inch of the primary screen.
    frmMain();

    void ConnectHandlers(Controller &controller);

    std::string PortText() override;
    void SetChannelText(int k, const std::string &text) override;
    void SetChannelBar(int k, int value) override;
    void SetStartEnabled(bool enabled) override;
    void SetStopEnabled(bool enabled) override;
    void SetTimerOn(bool on) override;
    void ShowError(const std::string &text) override;
    [[noreturn]] void ReportToolkitError(const std::string &text) override;
    [[noreturn]] void EndProgram() override;

  protected:
    bool event(QEvent *event) override;

  private:
    bool holdingPaint = false;

    QTimer *tmrPolling = nullptr;
    DrivenControls<QLineEdit *, QPushButton *, QProgressBar *> controls;
};

} // namespace demo
