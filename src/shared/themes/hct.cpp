/*
 * Converts packed ARGB colours to hue, chroma and tone and back, taking hue and chroma from the
 * CAM16 appearance model and tone from CIE L*. The forward path runs from sRGB through linear
 * light and XYZ to cone responses, and from those to the appearance values. The way back cannot be
 * computed directly, because CAM16 lightness J is not L*: findByJ bisects J until the tone fits,
 * and solveToArgb lowers the chroma when sRGB cannot show the request. Both directions read one
 * shared, constant set of viewing conditions, so they must use the same constants and matrices to
 * stay inverses of each other.
 */
#include "shared/themes/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// sRGB <-> linear light on a 0..100 scale.
double linearized(int component) {
    double normalized = component / 255.0;
    if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Out-of-gamut input is expected here. A negative value takes the linear branch, so pow never gets
// a negative base, and the clamp then pins the result to 0 or 255.
int delinearized(double component) {
    double normalized = component / 100.0;
    double value =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(value * 255.0)), 0, 255);
}

// The channels must already lie in 0..255, as delinearized ensures; a larger value would spill
// into the neighbouring channel's bits.
quint32 argbFromRgb(int r, int g, int b) {
    return 0xFF000000u | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
}

int red(quint32 argb) { return (argb >> 16) & 0xFF; }
int green(quint32 argb) { return (argb >> 8) & 0xFF; }
int blue(quint32 argb) { return argb & 0xFF; }

std::array<double, 3> xyzFromArgb(quint32 argb) {
    double r = linearized(red(argb)), g = linearized(green(argb)), b = linearized(blue(argb));
    return {0.41233895 * r + 0.35762064 * g + 0.18051042 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
            0.01932141 * r + 0.11916382 * g + 0.95034478 * b};
}

// XYZ -> sRGB, each channel clipped to the gamut.
quint32 argbFromXyz(double x, double y, double z) {
    double r = 3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z;
    double g = -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z;
    double b = 0.05562093689691305 * x - 0.20395524564760114 * y + 1.0571799111220335 * z;
    return argbFromRgb(delinearized(r), delinearized(g), delinearized(b));
}

// The two branches of labF meet at kEpsilon: kKappa * kEpsilon is 8, so the linear branch gives 24
// / 116, the same as the cube root, 6 / 29. Changing one constant alone opens a step in L*.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double labInvF(double ft) {
    double ft3 = ft * ft * ft;
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

// L* 50 gives (66 / 116) cubed, a Y of about 18.4 on the 0..100 scale.
double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }

double signum(double v) { return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0); }

// CAM16 viewing conditions of the design system: D65 white, a mid-grey background, average surround.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    std::array<double, 3> rgbD;

    // The function-local static is built on the first call and is const afterwards, so later
    // conversions skip the setup.
    static const ViewingConditions& standard() {
        static const ViewingConditions vc = make();
        return vc;
    }

  private:
    static ViewingConditions make() {
        const std::array<double, 3> white{95.047, 100.0, 108.883};
        const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        double rW = white[0] * 0.401288 + white[1] * 0.650173 + white[2] * -0.051461;
        double gW = white[0] * -0.250268 + white[1] * 1.204414 + white[2] * 0.045854;
        double bW = white[0] * -0.002079 + white[1] * 0.048952 + white[2] * 0.953127;
        // With a surround of 2.0, f is 1.0 and c comes out as 0.69.
        double f = 0.8 + surround / 10.0;
        double c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0)
                            : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        // The degree of adaptation to the white, about 0.845 here. Each rgbD factor blends full
        // scaling of the white's cone response to 100 with no scaling, in that proportion.
        double d =
            std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        std::array<double, 3> rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d,
                                   d * (100.0 / bW) + 1.0 - d};
        double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        double k4 = k * k * k * k;
        double k4F = 1.0 - k4;
        double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        double n = yFromLstar(backgroundLstar) / white[1];
        double z = 1.48 + std::sqrt(n);
        double nbb = 0.725 / std::pow(n, 0.2);
        auto adapt = [&](double v, double dv) {
            double factor = std::pow(fl * dv * v / 100.0, 0.42);
            return 400.0 * factor / (factor + 27.13);
        };
        // The achromatic response of the white itself, combined with the same weights as p2 and
        // nbb in fromArgb, so that dividing by it puts white at a J of about 100.
        double aw = (2.0 * adapt(rW, rgbD[0]) + adapt(gW, rgbD[1]) + 0.05 * adapt(bW, rgbD[2])) * nbb;
        // Positional initialisation: the order must follow the field declarations, and since
        // nearly all are doubles a swap would still compile. nbb also serves as ncb, and f as nc.
        return ViewingConditions{n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD};
    }
};

// j is CAM16 lightness, not the tone. jstar, astar and bstar hold the same colour in a space where
// straight-line distance approximates perceived difference; fromJch fills both sets so they agree.
struct Cam16 {
    double hue = 0, chroma = 0, j = 0;
    double jstar = 0, astar = 0, bstar = 0;

    static Cam16 fromArgb(quint32 argb) {
        const ViewingConditions& vc = ViewingConditions::standard();
        auto [x, y, z] = xyzFromArgb(argb);
        double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
        double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
        double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
        auto adapt = [&](double v, double dv) {
            // The power is taken of the magnitude and the sign put back afterwards, because a
            // negative base with a fractional exponent would give NaN.
            double d = dv * v;
            double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
            return signum(d) * 400.0 * af / (af + 27.13);
        };
        double rA = adapt(rC, vc.rgbD[0]), gA = adapt(gC, vc.rgbD[1]), bA = adapt(bC, vc.rgbD[2]);
        double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
        double b = (rA + gA - 2.0 * bA) / 9.0;
        double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
        double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
        double hue = std::atan2(b, a) * 180.0 / kPi;
        if (hue < 0) hue += 360.0;
        if (hue >= 360.0) hue -= 360.0;
        double ac = p2 * vc.nbb;
        double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
        // The added full turn does not alter the cosine, which is why toArgb can use the plain hue
        // and still invert this step.
        double huePrime = hue < 20.14 ? hue + 360.0 : hue;
        double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
        double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
        // The 0.305 keeps the divisor above zero for black, where the cone responses are all 0; t,
        // and with it the chroma, is then 0.
        double t = p1 * std::hypot(a, b) / (u + 0.305);
        double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
        double chroma = alpha * std::sqrt(j / 100.0);
        return fromJch(j, chroma, hue);
    }

    static Cam16 fromJch(double j, double chroma, double hue) {
        const ViewingConditions& vc = ViewingConditions::standard();
        Cam16 cam;
        cam.j = j;
        cam.chroma = chroma;
        cam.hue = hue;
        double m = chroma * vc.fLRoot;
        // Compresses J but keeps its ends: 0 stays 0 and 100 gives 170 / 1.7 = 100, while 50 rises
        // to about 63.
        cam.jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
        double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
        cam.astar = mstar * std::cos(hue * kPi / 180.0);
        cam.bstar = mstar * std::sin(hue * kPi / 180.0);
        return cam;
    }

    double distance(const Cam16& other) const {
        double dJ = jstar - other.jstar, dA = astar - other.astar, dB = bstar - other.bstar;
        return 1.41 * std::pow(std::sqrt(dJ * dJ + dA * dA + dB * dB), 0.63);
    }

    // The sRGB colour of this appearance, clipped to the gamut.
    quint32 toArgb() const {
        const ViewingConditions& vc = ViewingConditions::standard();
        // Zero chroma or zero J is handled apart, since J = 0 would divide by zero. alpha = 0
        // makes t and gamma 0, which leaves a grey.
        double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
        double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
        double hRad = hue * kPi / 180.0;
        double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
        double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
        double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
        double p2 = ac / vc.nbb;
        double hSin = std::sin(hRad), hCos = std::cos(hRad);
        double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        double a = gamma * hCos, b = gamma * hSin;
        double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        auto unadapt = [&](double v, double dv) {
            // Inverts the adapt step of fromArgb. A magnitude above 400 turns the quotient
            // negative, and max holds it at 0 so that pow does not return NaN.
            double base = std::max(0.0, 27.13 * std::abs(v) / (400.0 - std::abs(v)));
            return signum(v) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / dv;
        };
        double rF = unadapt(rA, vc.rgbD[0]), gF = unadapt(gA, vc.rgbD[1]), bF = unadapt(bA, vc.rgbD[2]);
        double x = 1.86206786 * rF - 1.01125463 * gF + 0.14918677 * bF;
        double y = 0.38752654 * rF + 0.62144744 * gF - 0.00897398 * bF;
        double z = -0.01584150 * rF - 0.03412294 * gF + 1.04996444 * bF;
        return argbFromXyz(x, y, z);
    }
};

// A colour of the given hue and chroma whose L* is within 0.2 of tone, or none when sRGB cannot show it.
std::optional<quint32> findByJ(double hue, double chroma, double tone) {
    double low = 0.0, high = 100.0;
    double bestDL = 1000.0, bestDE = 1000.0;
    std::optional<quint32> best;
    // L* rises with J, so bisection applies. The interval of 100 shrinks to 0.01 or less in at
    // most 14 halvings.
    while (std::abs(low - high) > 0.01) {
        double mid = low + (high - low) / 2.0;
        // Clipping keeps the lightness search going; the hue check below rejects clipped colours that
        // drifted.
        quint32 argb = Cam16::fromJch(mid, chroma, hue).toArgb();
        double lstar = lstarFromArgb(argb);
        double dL = std::abs(tone - lstar);
        if (dL < 0.2) {
            Cam16 actual = Cam16::fromArgb(argb);
            // The reference has the actual J and chroma but the requested hue, so only hue drift
            // counts; chroma lost to clipping is not measured. Among candidates within 0.2 of the
            // tone, the smallest drift wins, not the closest tone.
            double dE = actual.distance(Cam16::fromJch(actual.j, actual.chroma, hue));
            if (dE <= 1.0 && dE <= bestDE) {
                bestDL = dL;
                bestDE = dE;
                best = argb;
            }
        }
        if (bestDL == 0.0 && bestDE == 0.0) break;
        if (lstar < tone) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return best;
}

}  // namespace

double lstarFromArgb(quint32 argb) { return 116.0 * labF(xyzFromArgb(argb)[1] / 100.0) - 16.0; }

quint32 argbFromLstar(double lstar) {
    int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

Hct Hct::fromArgb(quint32 argb) {
    Cam16 cam = Cam16::fromArgb(argb);
    Hct hct;
    hct.hue_ = cam.hue;
    hct.chroma_ = cam.chroma;
    hct.tone_ = lstarFromArgb(argb);
    // Alpha plays no part in the conversion, and the stored colour is made opaque.
    hct.argb_ = argb | 0xFF000000u;
    return hct;
}

quint32 Hct::solveToArgb(double hue, double chroma, double tone) {
    // Near-greys and tones that round to 0 or 100 have practically no room for chroma, so they
    // skip the search. A tone of 99.5 already counts as 100.
    if (chroma < 1.0 || std::lround(tone) <= 0 || std::lround(tone) >= 100) return argbFromLstar(tone);
    // The second fmod brings the hue into 0..360 for negative input too: -30 becomes 330, and 750
    // becomes 30.
    hue = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
    if (std::optional<quint32> exact = findByJ(hue, chroma, tone)) return *exact;
    // Bisect the chroma: the highest chroma that still reaches the tone inside the gamut.
    double low = 0.0, high = chroma;
    std::optional<quint32> answer;
    // A hit moves low up, so each later hit has a higher chroma and the last one is kept. From a
    // chroma of 36 the interval falls below 0.4 after seven halvings.
    while (high - low >= 0.4) {
        double mid = low + (high - low) / 2.0;
        if (std::optional<quint32> found = findByJ(hue, mid, tone)) {
            answer = found;
            low = mid;
        } else {
            high = mid;
        }
    }
    // If no chroma tried was reachable, the grey of the same tone is returned: lightness is kept
    // and hue given up.
    return answer ? *answer : argbFromLstar(tone);
}

}  // namespace quorvel
