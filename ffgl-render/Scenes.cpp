// Scenes.cpp - the synthetic scenes of Scenes.h.
#include "Scenes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hostkit {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec2 {
    double x, y;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

struct Rgb {
    double r, g, b;
};

// A body part: a capsule from a to b with radius r (a circle when a == b),
// in figure units (feet at y = 0, top of the head at about y = 1).
struct Part {
    Vec2 a, b;
    double radius;
    Rgb colour;
    double shade;  // overall brightness factor (far limbs are darker)
};

double CapsuleDistance(Vec2 p, const Part& part) {
    const Vec2 ab = part.b - part.a;
    const double len2 = Dot(ab, ab);
    const double h = len2 > 0 ? std::clamp(Dot(p - part.a, ab) / len2, 0.0, 1.0) : 0.0;
    const Vec2 d = p - (part.a + ab * h);
    return std::sqrt(Dot(d, d)) - part.radius;
}

Vec2 Limb(Vec2 from, double length, double angleFromDown) {
    return {from.x + length * std::sin(angleFromDown), from.y - length * std::cos(angleFromDown)};
}

const Rgb kSkin{0.87, 0.67, 0.53};
const Rgb kHair{0.28, 0.17, 0.09};
const Rgb kShirt{0.20, 0.45, 0.78};
const Rgb kTrousers{0.26, 0.23, 0.33};
const Rgb kShoes{0.12, 0.10, 0.10};

// The figure's parts at walk phase `phase` (radians), in figure units.
std::vector<Part> FigureParts(double phase) {
    std::vector<Part> parts;
    const double bob = 0.012 * std::cos(2 * phase);
    const Vec2 hip{0, 0.48 + bob};
    const Vec2 shoulder{0.01, 0.75 + bob};
    for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? 1.0 : -1.0;
        const double shade = side == 0 ? 0.78 : 1.0;  // side 0 is the far side
        const double s = std::sin(phase) * sign;
        // Leg: thigh swings, the knee bends mostly while the leg swings forward.
        const double thigh = 0.42 * s;
        const double knee = 0.55 * std::max(0.0, std::sin(phase * sign + 1.9));
        const Vec2 kneePos = Limb(hip, 0.235, thigh);
        const Vec2 ankle = Limb(kneePos, 0.235, thigh - knee);
        parts.push_back({hip, kneePos, 0.048, kTrousers, shade});
        parts.push_back({kneePos, ankle, 0.038, kTrousers, shade});
        parts.push_back({ankle, ankle + Vec2{0.07, -0.005}, 0.026, kShoes, shade});
        // Arm: swings opposite to the leg on the same side, elbow slightly bent.
        const double upper = -0.5 * s;
        const Vec2 elbow = Limb(shoulder, 0.16, upper);
        const Vec2 hand = Limb(elbow, 0.15, upper + 0.35 + 0.15 * s);
        parts.push_back({shoulder, elbow, 0.036, kShirt, shade * 0.95});
        parts.push_back({elbow, hand, 0.029, kSkin, shade});
        if (side == 0) {
            // Torso, hips, neck and head sit between the far and near limbs.
            parts.push_back({{0, 0.53 + bob}, {0.01, 0.74 + bob}, 0.085, kShirt, 1.0});
            parts.push_back({{-0.01, 0.50 + bob}, {0.01, 0.50 + bob}, 0.07, kTrousers, 1.0});
            parts.push_back({{0.015, 0.80 + bob}, {0.02, 0.85 + bob}, 0.03, kSkin, 0.92});
            parts.push_back({{0.03, 0.91 + bob}, {0.03, 0.91 + bob}, 0.075, kSkin, 1.0});
        }
    }
    return parts;
}

void MakeFigure(Image* img, double t) {
    const int w = img->width, h = img->height;
    const double figureHeight = 0.8 * h;  // pixels
    const double margin = 0.3 * figureHeight;
    const double crossingSeconds = 6.0;
    double f = 0.45 + t / crossingSeconds;
    f -= std::floor(f);
    const double centreX = -margin + (w + 2 * margin) * f;
    const double groundY = 0.08 * h;
    const double stepsPerSecond = 0.9;
    // The phase offset keeps the legs apart in the first frame.
    const std::vector<Part> parts = FigureParts(2 * kPi * stepsPerSecond * t + 1.2);
    const Part& head = parts[8];  // side 0 adds five limbs, then torso, hips, neck, head

    // Pixel box that can be touched: the figure spans about +-0.35 units.
    const int x0 = std::max(0, static_cast<int>(std::floor(centreX - 0.4 * figureHeight)));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(centreX + 0.4 * figureHeight)));
    const int y0 = std::max(0, static_cast<int>(std::floor(groundY - 0.08 * figureHeight)));
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(groundY + 1.05 * figureHeight)));
    const double softPixels = 1.5;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const Vec2 p{(x + 0.5 - centreX) / figureHeight, (y + 0.5 - groundY) / figureHeight};
            // Coverage follows the union of all parts; the colour is that of
            // the last part drawn over the pixel, or of the nearest part on
            // the soft edge outside.
            double best = 1e9;
            const Part* nearest = nullptr;
            const Part* topmost = nullptr;
            for (const Part& part : parts) {
                const double d = CapsuleDistance(p, part);
                if (d < best) {
                    best = d;
                    nearest = &part;
                }
                if (d < 0) topmost = &part;
            }
            if (topmost) nearest = topmost;
            const double coverage = std::clamp(0.5 - best * figureHeight / softPixels, 0.0, 1.0);
            if (coverage <= 0) continue;
            Rgb c = nearest->colour;
            // Hair on the top and back of the head.
            if (nearest == &head && (p.y > head.a.y + 0.025 || p.x < head.a.x - 0.045)) c = kHair;
            // Light from the upper left: brighter towards the head and the front.
            const double light = nearest->shade * (0.72 + 0.28 * std::clamp(p.y, 0.0, 1.0)) *
                                 (1.0 + 0.12 * std::clamp((p.x - nearest->a.x) / 0.1, -1.0, 1.0));
            uint8_t* q = img->Pixel(x, y);
            q[0] = static_cast<uint8_t>(std::lround(std::clamp(c.r * light, 0.0, 1.0) * coverage * 255));
            q[1] = static_cast<uint8_t>(std::lround(std::clamp(c.g * light, 0.0, 1.0) * coverage * 255));
            q[2] = static_cast<uint8_t>(std::lround(std::clamp(c.b * light, 0.0, 1.0) * coverage * 255));
            q[3] = static_cast<uint8_t>(std::lround(coverage * 255));
        }
    }
}

// Length of [a0, a1] inside [b0, b1].
double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

void MakeSquare(Image* img, double t) {
    const SquareBox box = SquareSceneBox(img->width, img->height, t);
    for (int y = 0; y < img->height; ++y) {
        const double cy = Overlap(y, y + 1, box.bottom, box.bottom + box.side);
        if (cy <= 0) continue;
        for (int x = 0; x < img->width; ++x) {
            const double cx = Overlap(x, x + 1, box.left, box.left + box.side);
            if (cx <= 0) continue;
            const uint8_t v = static_cast<uint8_t>(std::lround(cx * cy * 255));
            uint8_t* q = img->Pixel(x, y);
            q[0] = q[1] = q[2] = q[3] = v;
        }
    }
}

void MakeGradient(Image* img) {
    const int w = img->width, h = img->height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = w > 1 ? static_cast<double>(x) / (w - 1) : 0.0;
            const double g = h > 1 ? static_cast<double>(y) / (h - 1) : 0.0;
            uint8_t* q = img->Pixel(x, y);
            q[0] = static_cast<uint8_t>(std::lround(r * 255));
            q[1] = static_cast<uint8_t>(std::lround(g * 255));
            q[2] = static_cast<uint8_t>(255 - q[0]);
            q[3] = 255;
        }
}

}  // namespace

bool SceneFromName(const std::string& name, Scene* out) {
    static const Scene all[] = {Scene::Figure, Scene::Grey, Scene::Square, Scene::Gradient};
    for (Scene s : all)
        if (name == SceneName(s)) {
            *out = s;
            return true;
        }
    return false;
}

const char* SceneName(Scene scene) {
    switch (scene) {
        case Scene::Figure: return "figure";
        case Scene::Grey: return "grey";
        case Scene::Square: return "square";
        case Scene::Gradient: return "gradient";
    }
    return "?";
}

std::string SceneHelpText() {
    return "  scene:figure    a walking figure with a soft alpha matte over transparency; it\n"
           "                  crosses the frame left to right every 6 s (near the centre at t=0)\n"
           "  scene:grey      opaque mid-grey (128)\n"
           "  scene:square    opaque white square, side 0.25*height, vertically centred, on\n"
           "                  transparent black; left edge at x = 0.1*width + 0.2*width/s * t,\n"
           "                  moving right for the first 2 s and still afterwards\n"
           "  scene:gradient  opaque ramp: red = x (left 0 .. right 1), green = y (bottom 0 ..\n"
           "                  top 1), blue = 1 - red\n";
}

SquareBox SquareSceneBox(int width, int height, double tSeconds) {
    SquareBox box;
    box.side = 0.25 * height;
    box.left = 0.1 * width + 0.2 * width * std::clamp(tSeconds, 0.0, 2.0);
    box.bottom = (height - box.side) / 2;
    return box;
}

Image RenderScene(Scene scene, int width, int height, double tSeconds) {
    Image img(width, height);
    switch (scene) {
        case Scene::Figure: MakeFigure(&img, tSeconds); break;
        case Scene::Grey:
            for (size_t i = 0; i < img.rgba.size(); i += 4) {
                img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] = 128;
                img.rgba[i + 3] = 255;
            }
            break;
        case Scene::Square: MakeSquare(&img, tSeconds); break;
        case Scene::Gradient: MakeGradient(&img); break;
    }
    return img;
}

}  // namespace hostkit
