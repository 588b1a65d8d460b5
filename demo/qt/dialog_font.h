// The font that the window's controls show their texts in, chosen by measuring the captions.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace demo {

struct Caption {
    QString text;
    QSize room; // in pixels
};

// The layout was drawn for MS Sans Serif at 8 points, narrower than the usual Linux faces: at 8
// points DejaVu Sans and Liberation Sans make "Channel N1, mV" wider than its 81-pixel label.
// Condensed and narrow faces first, then common UI faces.
QStringList DialogFontFamilies();

// The first of the installed families whose 8-point font fits every caption; when none does,
// the application's own font made as much smaller as the captions need.
QFont FirstFontThatFits(const QStringList &families, const std::vector<Caption> &captions);

// The window's labels and buttons, with their sizes at the given dots per inch.
std::vector<Caption> WindowCaptions(int dotsPerInch);

} // namespace demo
