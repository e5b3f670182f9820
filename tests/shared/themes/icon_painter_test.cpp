/*
 * Instantiates the painter template with a two-value enum and its drawing function, then reads
 * single pixels back to check scaling, density, pen and icon variants. Shapes are drawn on a 24 x
 * 24 grid and at() converts grid points to image pixels, so one set of expectations serves all the
 * listed sizes.
 */
#include "shared/themes/icon_painter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

// A small set of its own: a filled dot, and a cross drawn with the pen the painter hands over.
enum class ProbeIcon { dot, cross };

void drawProbeIcon(QPainter& p, ProbeIcon icon, const QColor& color) {
    switch (icon) {
        case ProbeIcon::dot:
            fillIconShapes(p, color);
            // Radius 6 around (12, 12) covers 6 to 18 on both axes, which puts grid y 16.5 inside
            // the dot and 19.5 outside.
            p.drawEllipse(QPointF(12, 12), 6.0, 6.0);
            break;
        case ProbeIcon::cross:
            p.drawLine(QPointF(12, 4), QPointF(12, 20));
            p.drawLine(QPointF(4, 12), QPointF(20, 12));
            break;
    }
}

using ProbeIcons = IconPainter<ProbeIcon, drawProbeIcon>;

const QColor kInk(0x1E, 0x88, 0xE5);

struct Density {
    int size;
    qreal devicePixelRatio;
};

// GoogleTest finds this through argument-dependent lookup and prints parameters with it, for
// example 18px_at_2x.
void PrintTo(const Density& d, std::ostream* os) { *os << d.size << "px_at_" << d.devicePixelRatio << "x"; }

class IconPainterDensity : public ::testing::TestWithParam<Density> {};

// A grid point of the 24 x 24 drawing, as a pixel of the painted image.
QColor at(const QImage& image, double gridX, double gridY) {
    // The image's width is in device pixels, so the ratio is already counted. Size 18 at ratio 2
    // gives 36 / 24 = 1.5, and grid (12, 16.5) reads pixel (18, 24) after truncation.
    const double scale = image.width() / 24.0;
    return image.pixelColor(static_cast<int>(gridX * scale), static_cast<int>(gridY * scale));
}

TEST_P(IconPainterDensity, PaintsTheGridScaledToTheSizeAndDensity) {
    const auto [size, ratio] = GetParam();
    const QPixmap pixmap = ProbeIcons::pixmap(ProbeIcon::dot, kInk, size, ratio);
    // size() counts device pixels, 20 at ratio 1.5 being 30, while deviceIndependentSize() must
    // stay at the requested 20.
    EXPECT_EQ(pixmap.size(), QSize(size, size) * ratio);
    EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(size, size));

    const QImage image = pixmap.toImage();
    EXPECT_EQ(at(image, 12, 12), kInk) << "the middle of the dot";
    EXPECT_EQ(at(image, 12, 16.5), kInk) << "inside the dot's edge";
    EXPECT_EQ(at(image, 12, 19.5).alpha(), 0) << "outside the dot";
    EXPECT_EQ(at(image, 0.5, 0.5).alpha(), 0) << "a corner";
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconPainterDensity,
                         ::testing::Values(Density{24, 1.0}, Density{24, 2.0}, Density{18, 2.0},
                                           Density{48, 1.0}, Density{20, 1.5}));

TEST(IconPainter, LinesAreDrawnInTheIconsColourWithoutAFill) {
    const QImage image = ProbeIcons::pixmap(ProbeIcon::cross, kInk, 48, 1.0).toImage();
    EXPECT_EQ(at(image, 12, 12), kInk) << "where the lines cross";
    EXPECT_EQ(at(image, 12, 5), kInk) << "along the upright";
    // Round caps reach past each end by half the pen's width.
    EXPECT_EQ(at(image, 12, 20.2).alpha(), 255);
    // At 48 pixels the scale is 2, so this reads row 43 while the line ends at row 40: the cap
    // must stop within 1.5 grid units.
    EXPECT_EQ(at(image, 12, 21.5).alpha(), 0);
    EXPECT_EQ(at(image, 8, 8).alpha(), 0) << "between the arms";
}

TEST(IconPainter, IconOffersOrdinaryAndHighDensityPixmaps) {
    const QIcon icon = ProbeIcons::icon(ProbeIcon::dot, kInk, 20);
    // The stored sizes are device pixels: 20 at ratio 1 and 40 at ratio 2. Pixel (20, 20) below is
    // therefore the middle of the denser pixmap, inside the dot.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>({QSize(20, 20), QSize(40, 40)}));
    EXPECT_EQ(icon.pixmap(QSize(20, 20), 2.0).size(), QSize(40, 40));
    EXPECT_EQ(icon.pixmap(QSize(20, 20), 2.0).toImage().pixelColor(20, 20), kInk);
}

}  // namespace
}  // namespace quorvel
