// BenchFigures.h - what the benchmark commands share: the median of timed
// rounds and the picture they feed the passes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

// The middle value of the rounds (0 for none).
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A premultiplied person-like RGBA8 picture: a soft ellipse with texture.
inline std::vector<unsigned char> PersonPicture(int w, int h) {
    std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - 0.5 * w) / (0.18 * w), dy = (y - 0.45 * h) / (0.4 * h);
            const double a = std::clamp((1.0 - std::sqrt(dx * dx + dy * dy)) * 8.0, 0.0, 1.0);
            const double g = 0.5 + 0.4 * std::sin(x * 0.05) * std::cos(y * 0.07);
            unsigned char* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = static_cast<unsigned char>(std::lround(255.0 * g * a));
            p[1] = static_cast<unsigned char>(std::lround(255.0 * 0.8 * g * a));
            p[2] = static_cast<unsigned char>(std::lround(255.0 * 0.6 * g * a));
            p[3] = static_cast<unsigned char>(std::lround(255.0 * a));
        }
    return rgba;
}

}  // namespace bench
