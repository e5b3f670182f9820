/*
 * Checks widgets in two ways: by geometry, comparing the room a label's or button's text needs
 * with the room it got, and by pixels, reading colours from a picture of the root widget. The text
 * checks take what a user reads from shownText and ask fitsItsSpace whether it fits. The colour
 * checks map widget coordinates to the root and scale them by the image's device pixel ratio, so
 * the image must be a grab of the same root that is passed with it. Nothing is kept between calls.
 */
#include "support/screenshot_checks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel::testing {
namespace {

// The text as a user reads it, without markup or mnemonic markers. It is empty for picture labels,
// icon-only tool buttons and other kinds of widget, which makes clippedTexts skip them.
QString shownText(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (!label->pixmap().isNull()) return {};
        // An AutoText label counts as rich only when its text looks like markup, so "<b>Total</b>"
        // comes back as "Total".
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        if (const auto* tool = qobject_cast<const QToolButton*>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return {};
        QString text = button->text();
        // Removes each ampersand not followed by another: "&Save" becomes "Save", and the escaped
        // "A && B" becomes "A & B".
        return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    }
    return {};
}

// The width a push button's style leaves for its text and icon.
int pushButtonRoom(const QPushButton& button) {
    // The button's own initStyleOption() is protected, so the option is rebuilt here. The features
    // matter because a style may reserve room for a menu arrow or a default frame.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (button.isFlat()) option.features |= QStyleOptionButton::Flat;
    if (button.menu()) option.features |= QStyleOptionButton::HasMenu;
    if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

// Each comparison tolerates one pixel of overrun. Labels that show a picture or a movie have no
// text to clip.
bool labelClipped(const QLabel& label) {
    if (!label.pixmap().isNull() || label.movie()) return false;
    const QRect room = label.contentsRect();
    // A wrapped text adapts to the width, so the height it needs at that width decides: in a label
    // 40 pixels high, 41 passes and 42 is clipped.
    if (label.wordWrap()) return label.heightForWidth(label.width()) > label.height() + 1;
    // Font metrics would measure the tags as if they were letters, so rich text is judged by the
    // label's size hint.
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text())))
        return label.sizeHint().width() > label.width() + 1;
    const QSize needed = label.fontMetrics().size(Qt::TextShowMnemonic, label.text());
    return needed.width() > room.width() + 1 || needed.height() > room.height() + 1;
}

// A push button's size hint includes padding, so one narrower than its hint may still show its
// whole text; its text is therefore measured against the style's contents area. Other buttons are
// compared with their size hint.
bool buttonClipped(const QAbstractButton& button) {
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        int needed = push->fontMetrics().horizontalAdvance(shownText(button));
        // The icon shares that area with the text: one 16 pixels wide adds 20 to the width needed.
        if (!push->icon().isNull()) needed += push->iconSize().width() + 4;
        return needed > pushButtonRoom(*push) + 1 ||
               push->fontMetrics().height() > push->contentsRect().height() + 1;
    }
    return button.sizeHint().width() > button.width() + 1 || button.sizeHint().height() > button.height() + 1;
}

bool fitsItsSpace(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return !labelClipped(*label);
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return !buttonClipped(*button);
    return true;
}

// Whether the whole of widget lies inside each of its parents up to root, so none of it is cut off or
// scrolled out of view.
bool wholeInView(const QWidget& root, const QWidget& widget) {
    // The area is moved into the coordinates of one parent after another, as each parent cuts off
    // its children. A widget 20 high at y 90 in a parent 100 high fails. A widget that is not
    // under root fails too, when the parents run out.
    QRect area = widget.rect();
    const QWidget* at = &widget;
    while (at != &root) {
        const QWidget* parent = at->parentWidget();
        if (!parent) return false;
        area.translate(at->pos());
        if (!parent->rect().contains(area)) return false;
        at = parent;
    }
    return true;
}

// The search covers all depths below root, but not root itself.
QList<QWidget*> textWidgets(const QWidget& root) {
    QList<QWidget*> found;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) found << w;
    }
    return found;
}

// Relative luminance, from 0 for black to 1 for white: the sRGB curve is undone for each channel
// before the weighted sum.
double luminance(const QColor& colour) {
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// A null part stands for the whole widget. At a pixel ratio of 2, a part of 10 by 5 at (3, 4) in
// root becomes 20 by 10 pixels at (6, 8). The result is cut to the image, since copying beyond its
// edge would add pixels that were never drawn.
QRect areaInImage(const QImage& image, const QWidget& root, const QWidget& widget, const QRect& part) {
    const QRect local = part.isNull() ? widget.rect() : part;
    const QPoint origin = &widget == &root ? local.topLeft() : widget.mapTo(&root, local.topLeft());
    const qreal ratio = image.devicePixelRatio();
    const QRect scaled(QPoint(qRound(origin.x() * ratio), qRound(origin.y() * ratio)),
                       QSize(qRound(local.width() * ratio), qRound(local.height() * ratio)));
    return scaled.intersected(image.rect());
}

struct Ink {
    QColor background, ink;
};

// The most common colour of widget's area in image and the one of highest contrast with it.
Ink inkOf(const QImage& image, const QWidget& root, const QWidget& widget, const QRect& part) {
    const QRect area = areaInImage(image, root, widget, part);
    // Both colours are then invalid and have zero channels, so inkContrast gives 1, as for
    // invisible text.
    if (area.isEmpty()) return {};
    // This format holds each pixel in 32 bits, which the cast of a scan line to QRgb below relies
    // on.
    const QImage pixels = image.copy(area).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) ++counts[line[x]];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Between equally common colours the first in the hash's order wins, and that order is
        // arbitrary, so the result is stable only where one colour dominates.
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // The ink starts as the background with the lowest possible ratio, so an area of a single
    // colour gives a contrast of 1.
    Ink found{QColor(background), QColor(background)};
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrastRatio(found.background, QColor(it.key()));
        if (ratio > best) {
            best = ratio;
            found.ink = QColor(it.key());
        }
    }
    return found;
}

}  // namespace

bool saveScreenshot(const QImage& image, const QString& fileName) {
    const QString dir =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    // A null image is refused before the folder is created; mkpath also succeeds when the folder
    // already exists.
    return !image.isNull() && QDir().mkpath(dir) && image.save(QDir(dir).filePath(fileName));
}

std::vector<std::string> clippedTexts(const QWidget& root) {
    std::vector<std::string> clipped;
    for (QWidget* w : textWidgets(root)) {
        // A widget is visible only if its parents are too, so root must have been shown; otherwise
        // everything is skipped and the list comes back empty.
        if (!w->isVisible() || shownText(*w).isEmpty()) continue;
        if (!fitsItsSpace(*w)) clipped.push_back(shownText(*w).toStdString());
    }
    return clipped;
}

std::vector<std::string> missingTexts(const QWidget& root, const QStringList& wanted) {
    QStringList missing = wanted;
    for (QWidget* w : textWidgets(root)) {
        const QString text = shownText(*w);
        // One widget that passes every test is enough, even if another with the same text is
        // clipped. The match is exact, including case.
        if (!missing.contains(text) || !w->isVisible() || !fitsItsSpace(*w) || !wholeInView(root, *w))
            continue;
        missing.removeAll(text);
    }
    std::vector<std::string> result;
    for (const QString& text : missing) result.push_back(text.toStdString());
    return result;
}

QLabel* labelShowing(const QWidget& root, const QString& text) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisible() && shownText(*label) == text) return label;
    }
    return nullptr;
}

QColor colourAt(const QImage& image, const QWidget& root, const QWidget& widget, QPoint point) {
    const QPoint inRoot = &widget == &root ? point : widget.mapTo(&root, point);
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(qRound(inRoot.x() * ratio), qRound(inRoot.y() * ratio));
}

double inkContrast(const QImage& image, const QWidget& root, const QWidget& widget, const QRect& area) {
    const Ink found = inkOf(image, root, widget, area);
    return contrastRatio(found.background, found.ink);
}

QColor inkColour(const QImage& image, const QWidget& root, const QWidget& widget, const QRect& area) {
    return inkOf(image, root, widget, area).ink;
}

// For (10, 20, 30) and (12, 20, 90) the differences are 2, 0 and 60, so the result is 60.
int colourDistance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger luminance goes on top, so the order of the colours does not matter. White on
    // black gives 1.05 / 0.05 = 21, and the added 0.05 also keeps black from dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace quorvel::testing
