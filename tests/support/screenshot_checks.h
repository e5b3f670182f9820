#pragma once

#include "support/app_theme_mode_printing.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

class QLabel;
class QWidget;

// Failure messages name colours as #AARRGGBB.
inline void PrintTo(const QColor& colour, std::ostream* out) {
    *out << colour.name(QColor::HexArgb).toStdString();
}

namespace quorvel::testing {

// Saves a picture under build/<folder>/screenshots for people to look at; false when it cannot be written.
bool saveScreenshot(const QImage& image, const QString& fileName);

// (Texts come as std::string so that failure messages print them.)
// The texts of the visible labels and buttons under root that do not fit the space they were given: a
// single-line text wider or taller than its widget, a wrapped one taller than its widget.
std::vector<std::string> clippedTexts(const QWidget& root);

// The texts among wanted that no label or button under root shows in full and unobscured by its parents.
std::vector<std::string> missingTexts(const QWidget& root, const QStringList& wanted);

// The visible label under root that shows text, or null.
QLabel* labelShowing(const QWidget& root, const QString& text);

// The colour of image (a grab of root) at point of widget, a descendant of root or root itself.
QColor colourAt(const QImage& image, const QWidget& root, const QWidget& widget, QPoint point);

// How far the ink of widget stands out from its background in image (a grab of root): the contrast ratio
// (1 to 21) between the most common colour of the widget's area (or of area, in the widget's coordinates)
// and the colour least like it. Readable text gives at least 3 (a little under the contrast of its colours,
// as few of its pixels are drawn at full strength); text drawn in its background's colour gives 1.
double inkContrast(const QImage& image, const QWidget& root, const QWidget& widget, const QRect& area = {});

// The colour of that ink: the colour of the area in image least like its most common one.
QColor inkColour(const QImage& image, const QWidget& root, const QWidget& widget, const QRect& area = {});

// The largest difference of two colours in one of their red, green and blue channels, 0 to 255.
int colourDistance(const QColor& a, const QColor& b);

// The contrast ratio of two colours by their relative luminance, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace quorvel::testing
