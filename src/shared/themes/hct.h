#pragma once

#include <QtGlobal>

namespace quorvel {

// A colour as hue, chroma and tone: CAM16 hue and chroma with CIE L* as tone, the space the design system's
// tonal palettes are built in. Colours are opaque ARGB values (0xFFRRGGBB).
class Hct {
  public:
    static Hct fromArgb(quint32 argb);
    // The sRGB colour closest to the asked hue and chroma at exactly the asked tone (chroma is reduced until
    // the colour fits in sRGB).
    static quint32 solveToArgb(double hue, double chroma, double tone);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    quint32 toArgb() const { return argb_; }

  private:
    double hue_ = 0;
    double chroma_ = 0;
    double tone_ = 0;
    quint32 argb_ = 0xFF000000;
};

// The tones of one hue and chroma: tone(0) is black, tone(100) white.
class TonalPalette {
  public:
    TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
    quint32 tone(int t) const { return Hct::solveToArgb(hue_, chroma_, t); }
    double hue() const { return hue_; }
    double chroma() const { return chroma_; }

  private:
    double hue_;
    double chroma_;
};

// L* of a colour and the grey of a given L*.
double lstarFromArgb(quint32 argb);
quint32 argbFromLstar(double lstar);

}  // namespace quorvel
