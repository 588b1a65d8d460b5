#include "demo/qt/dialog_font.h"

#include "demo/controls/control_table.h"
#include "demo/controls/twips.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>

namespace demo {
namespace {

constexpr qreal points = 8;
constexpr qreal smallestPoints = 5;
constexpr qreal pointStep = 0.5;

bool Fits(const QFont &font, const std::vector<Caption> &captions) {
    const QFontMetrics metrics(font);
    return std::all_of(captions.begin(), captions.end(), [&](const Caption &caption) {
        // The ink of an overhanging glyph can reach past the advance, so the larger of the two
        // counts.
        const int width = std::max(metrics.horizontalAdvance(caption.text),
                                   metrics.boundingRect(caption.text).width());
        return width <= caption.room.width() && metrics.height() <= caption.room.height();
    });
}

} // namespace

QStringList DialogFontFamilies() {
    return {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
            QStringLiteral("Noto Sans"), QStringLiteral("Cantarell"),
            QStringLiteral("Liberation Sans")};
}

QFont FirstFontThatFits(const QStringList &families, const std::vector<Caption> &captions) {
    for (const QString &family : families) {
        if (!QFontDatabase::hasFamily(family))
            continue; // fontconfig would hand over another face under this name
        QFont font(family);
        font.setPointSizeF(points);
        if (Fits(font, captions))
            return font;
    }
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    // At most six steps, from 8 down to 5 points; the 5-point font is returned even if a caption
    // still does not fit.
    while (!Fits(font, captions) && font.pointSizeF() - pointStep >= smallestPoints)
        font.setPointSizeF(font.pointSizeF() - pointStep);
    return font;
}

std::vector<Caption> WindowCaptions(int dotsPerInch) {
    std::vector<Caption> captions;
    for (const Control &control : ControlTable()) {
        if (control.kind == ControlKind::Label || control.kind == ControlKind::CommandButton)
            captions.push_back({QString::fromStdString(control.text),
                                QSize(TwipsToPixels(control.place.width, dotsPerInch),
                                      TwipsToPixels(control.place.height, dotsPerInch))});
    }
    return captions;
}

} // namespace demo
