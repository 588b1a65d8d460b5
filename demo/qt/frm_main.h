// The main window: the controls of the table, and the view that the controller drives.
#pragma once

#include "controller.h"
#include "view.h"

#include <QWidget>
#include <array>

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
    void SetChannelBar(int k, float value) override;
    void SetStartEnabled(bool enabled) override;
    void SetStopEnabled(bool enabled) override;
    void SetTimerOn(bool on) override;
    void ShowError(const std::string &text) override;
    [[noreturn]] void ReportToolkitError(const std::string &text) override;
    [[noreturn]] void EndProgram() override;

  protected:
    bool event(QEvent *event) override;

  private:
    void CreateControls(int dotsPerInch);
    void SetTabOrder();

    bool holdingPaint = false;

    QTimer *tmrPolling = nullptr;
    QLineEdit *txtComPort = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnQuit = nullptr;
    std::array<QLineEdit *, channelCount> txtChannel{};
    std::array<QProgressBar *, channelCount> ProgressBar{};
};

} // namespace demo
