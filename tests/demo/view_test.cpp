// The main window as the user meets it, at 96 dots per inch.
#include "demo/qt/dialog_font.h"
#include "demo/qt/frm_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace demo {
namespace {

struct Place {
    std::string name;
    QRect rect;
};

// Positions are relative to the window's client area. The channel rows are 24 pixels apart from 48
// down, so channel 7 has its top at 48 + 24 * 7 = 216.
std::vector<Place> PlacesAt96Dpi() {
    std::vector<Place> places = {
        {"lblComPort", {48, 24, 89, 17}}, {"txtComPort", {64, 48, 41, 19}},
        {"btnStart", {32, 88, 105, 33}},  {"btnStop", {32, 144, 105, 33}},
        {"btnQuit", {32, 200, 105, 33}},
    };
    for (int k = 0; k < channelCount; ++k) {
        const int top = 48 + 24 * k;
        const std::string index = "(" + std::to_string(k) + ")";
        places.push_back({"lblChannel" + index, {152, top, 81, 17}});
        places.push_back({"txtChannel" + index, {240, top, 57, 19}});
        places.push_back({"ProgressBar" + index, {312, top, 377, 17}});
    }
    return places;
}

std::string Channel(const char *array, int k) {
    return array + ("(" + std::to_string(k) + ")");
}

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The expected pixel places hold at this resolution alone, so at another one the test
        // stops here with a clear cause.
        ASSERT_EQ(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), 96);
        window.show();
        window.activateWindow(); // a bare X server has no window manager to do it
        // Keyboard focus needs an active window; without one, QApplication::focusWidget() would be
        // null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    template <typename Widget> Widget *Find(const std::string &name) {
        auto *widget = window.findChild<Widget *>(QString::fromStdString(name));
        if (widget == nullptr)
            ADD_FAILURE() << "no " << name;
        return widget;
    }

    // Gives "nothing" when no widget has the focus, so that a comparison fails with a readable
    // text.
    std::string FocusName() const {
        QWidget *focus = QApplication::focusWidget();
        return focus != nullptr ? focus->objectName().toStdString() : "nothing";
    }

    // The controls that Tab visits from the port box, until it comes back to the port box.
    std::vector<std::string> TabRound() {
        std::vector<std::string> visited;
        Find<QLineEdit>("txtComPort")->setFocus();
        // The starting box is not listed at the start but is the last entry of a complete round.
        // The limit of 40 ends the loop if Tab never leads back to it.
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(FocusName());
        } while (visited.back() != "txtComPort" && visited.size() < 40);
        return visited;
    }

    frmMain window;
};

TEST_F(ViewTest, ClientAreaAndControlsSitAtTheirPixelPlaces) {
    // size() leaves out the window frame, so this is the client area. Equal minimum and maximum
    // sizes keep the user from resizing it.
    EXPECT_EQ(window.size(), QSize(718, 268));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    for (const Place &place : PlacesAt96Dpi()) {
        SCOPED_TRACE(place.name);
        if (auto *control = Find<QWidget>(place.name)) {
            EXPECT_EQ(control->geometry(), place.rect);
        }
    }
}

TEST_F(ViewTest, TitleBarHasACloseBoxButNoMinimiseOrMaximise) {
    EXPECT_EQ(window.windowTitle(), "QM384 - 12bit USB ADC");
    EXPECT_EQ(window.objectName(), "frmMain");
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(ViewTest, WindowCarriesTheProgramsIcon) {
    // Lists the sizes that the icon really holds, not sizes it could be scaled to.
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}

TEST_F(ViewTest, OpensIdleWithItsTexts) {
    EXPECT_EQ(Find<QLabel>("lblComPort")->text(), "ComPort Number");
    EXPECT_EQ(Find<QLineEdit>("txtComPort")->text(), "1");
    EXPECT_EQ(Find<QPushButton>("btnStart")->text(), "Start");
    EXPECT_EQ(Find<QPushButton>("btnStop")->text(), "Stop");
    EXPECT_EQ(Find<QPushButton>("btnQuit")->text(), "Quit");
    EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnStop")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("btnQuit")->isEnabled());
    auto *timer = Find<QTimer>("tmrPolling");
    EXPECT_FALSE(timer->isActive());
    // In milliseconds; as the timer is not single-shot, it would tick ten times a second once
    // started.
    EXPECT_EQ(timer->interval(), 100);
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(FocusName(), "txtComPort");
    for (int k = 0; k < channelCount; ++k) {
        SCOPED_TRACE(k);
        // Captions count from 1 but object names from 0: lblChannel(0) reads "Channel N1, mV".
        EXPECT_EQ(Find<QLabel>(Channel("lblChannel", k))->text().toStdString(),
                  "Channel N" + std::to_string(k + 1) + ", mV");
        auto *box = Find<QLineEdit>(Channel("txtChannel", k));
        EXPECT_EQ(box->text(), "");
        EXPECT_FALSE(box->isReadOnly());
        auto *bar = Find<QProgressBar>(Channel("ProgressBar", k));
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 4095);
        // A new QProgressBar has the value -1, so 0 shows that the window set it.
        EXPECT_EQ(bar->value(), 0);
        EXPECT_FALSE(bar->isTextVisible());
        EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    }
}

TEST_F(ViewTest, PortBoxAlignsLeftAndChannelBoxesRight) {
    // alignment() also carries the vertical flags, which the mask removes before the comparison.
    EXPECT_EQ(Find<QLineEdit>("txtComPort")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    for (int k = 0; k < channelCount; ++k)
        EXPECT_EQ(Find<QLineEdit>(Channel("txtChannel", k))->alignment() & Qt::AlignHorizontal_Mask,
                  Qt::AlignRight);
}

TEST_F(ViewTest, TabVisitsBoxesAndButtonsInTabIndexOrderAndStopOnlyWhileEnabled) {
    // Stop is missing from the first round because Tab passes over disabled widgets.
    std::vector<std::string> round = {"btnStart", "btnQuit"};
    for (int k = 0; k < channelCount; ++k)
        round.push_back(Channel("txtChannel", k));
    round.push_back("txtComPort");
    EXPECT_EQ(TabRound(), round);

    window.SetStopEnabled(true);
    // Goes in before the closing txtComPort, so the order becomes Start, Quit, the eight channel
    // boxes, Stop and the port box.
    round.insert(round.end() - 1, "btnStop");
    EXPECT_EQ(TabRound(), round);
}

TEST_F(ViewTest, EnterAndEscapePressNoButton) {
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const char *name : {"btnStart", "btnStop", "btnQuit"})
        clicks.push_back(
            std::make_unique<QSignalSpy>(Find<QPushButton>(name), &QPushButton::clicked));
    // A disabled button would never report a click, so Stop is enabled to make its zero count mean
    // something.
    window.SetStopEnabled(true);
    for (const char *name : {"txtComPort", "btnStart", "btnStop", "btnQuit", "txtChannel(0)"}) {
        SCOPED_TRACE(name);
        Find<QWidget>(name)->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(QApplication::focusWidget(), key);
        // The counts are never reset, so a click caused by an earlier control or key would still
        // fail here.
        for (const auto &spy : clicks)
            EXPECT_EQ(spy->count(), 0);
        // Escape closes a dialog by default, so the window must still be there after it.
        EXPECT_TRUE(window.isVisible());
    }
}

// The room inside a line edit's frame, less the margins QLineEdit keeps around its text.
QRect LineEditTextRoom(QLineEdit *box) {
    QStyleOptionFrame option;
    option.initFrom(box);
    // initFrom does not fill in the line width, and without it the style would not take the frame
    // off the rectangle.
    option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
    const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    constexpr int horizontalMargin = 2, verticalMargin = 1;
    // Takes 2 pixels off each side and 1 off the top and bottom, so the room ends up 4 narrower
    // and 2 lower than the contents.
    return contents.adjusted(horizontalMargin, verticalMargin, -horizontalMargin, -verticalMargin);
}

QRect ButtonTextRoom(QPushButton *button) {
    QStyleOptionButton option;
    option.initFrom(button);
    // initFrom copies the general widget state but not the button's text.
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

TEST_F(ViewTest, EveryTextFitsItsControl) {
    // The widest reading of a 12-bit converter.
    for (int k = 0; k < channelCount; ++k)
        window.SetChannelText(k, " 4095");
    // Goes through the window's child widgets by type, so a label, button or line edit added later
    // is checked without a change here. Other widgets, such as the progress bars, are skipped.
    for (QWidget *control : window.findChildren<QWidget *>()) {
        QString text;
        QRect room;
        if (auto *label = qobject_cast<QLabel *>(control)) {
            text = label->text();
            room = label->contentsRect();
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            text = button->text();
            room = ButtonTextRoom(button);
        } else if (auto *box = qobject_cast<QLineEdit *>(control)) {
            text = box->text();
            room = LineEditTextRoom(box);
        } else {
            continue;
        }
        SCOPED_TRACE(control->objectName().toStdString() + ": \"" + text.toStdString() + "\"");
        // The width is that of this very text, but the height is the font's full line height, so
        // the result does not depend on whether the text has tall or hanging letters.
        const QRect needed = control->fontMetrics().boundingRect(text);
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(control->fontMetrics().height(), room.height());
    }
}

TEST_F(ViewTest, BarsShowTheValueHeldWithinTheirRange) {
    // QProgressBar ignores a value outside its range and keeps the old one, so the order matters.
    // Were -12 passed on as it is, the bar would stay at 4095 from the case before; were 5000, it
    // would stay at 0.
    const std::pair<int, int> cases[] = {
        {0, 0}, {2048, 2048}, {4095, 4095}, {-12, 0}, {5000, 4095}};
    for (const auto &[value, shown] : cases) {
        SCOPED_TRACE(value);
        window.SetChannelBar(3, value);
        EXPECT_EQ(Find<QProgressBar>("ProgressBar(3)")->value(), shown);
    }
}

// What the window shows at the control's place, as the screen has it.
QImage Shown(QWidget &window, QWidget *control) {
    // The geometry is relative to the parent, which suits a grab taken from the window's own
    // corner. The grab reads the pixels on the screen and does not ask the widget to paint.
    const QRect place = control->geometry();
    return window.screen()
        ->grabWindow(window.winId(), place.x(), place.y(), place.width(), place.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The view holds each bar's paint for the rest of the tick; no other change may be needed to
// bring it to the screen.
TEST_F(ViewTest, HeldBarPaintsReachTheScreen) {
    // Lets the first paints of the window finish, so that what follows concerns the bars alone.
    QTest::qWait(50);
    for (int k = 0; k < channelCount; ++k)
        window.SetChannelBar(k, 500 * k);
    // Nothing else touches the window in this time, so the held paints have to come out by
    // themselves.
    QTest::qWait(50);
    for (int k = 0; k < channelCount; ++k) {
        SCOPED_TRACE(k);
        auto *bar = Find<QProgressBar>(Channel("ProgressBar", k));
        // bar->grab() paints the bar anew into an image, which gives the look that the screen must
        // match. Both images are brought to one pixel format so that they can be compared.
        EXPECT_EQ(Shown(window, bar), bar->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// The face is chosen by measuring: a face that is missing, or installed but too wide, is passed
// over; when none fits, a smaller size of the application's font does.
TEST(DialogFontTest, TheFirstFaceThatFitsEveryCaption) {
    const std::vector<Caption> captions = WindowCaptions(96);
    // The first case passes over a face that is not installed, the second one that is installed
    // but too wide, and the third finds no face that fits and falls back to a smaller size.
    const struct {
        QStringList families;
        QString chosen; // empty: the application's font, made smaller
    } cases[] = {
        {{"No Such Face", "DejaVu Sans Condensed"}, "DejaVu Sans Condensed"},
        {{"DejaVu Sans", "DejaVu Sans Condensed"}, "DejaVu Sans Condensed"},
        {{"No Such Face", "DejaVu Sans"}, ""},
    };
    for (const auto &[families, chosen] : cases) {
        SCOPED_TRACE(families.join(", ").toStdString());
        const QFont font = FirstFontThatFits(families, captions);
        if (chosen.isEmpty()) {
            // The fallback keeps the application's family and goes below the 8 points used for a
            // chosen face.
            EXPECT_EQ(font.family(), QApplication::font().family());
            EXPECT_LT(font.pointSizeF(), 8);
        } else {
            // QFontInfo names the face really in use, whereas QFont repeats the name asked for,
            // even when another face has taken its place.
            EXPECT_EQ(QFontInfo(font).family(), chosen);
            EXPECT_EQ(font.pointSizeF(), 8);
        }
        const QFontMetrics metrics(font);
        // Whichever way the font was found, each caption has to fit its room in both width and
        // height.
        for (const Caption &caption : captions) {
            SCOPED_TRACE(caption.text.toStdString());
            EXPECT_LE(metrics.boundingRect(caption.text).width(), caption.room.width());
            EXPECT_LE(metrics.height(), caption.room.height());
        }
    }
}

} // namespace
} // namespace demo
