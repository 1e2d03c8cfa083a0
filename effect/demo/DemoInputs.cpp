// DemoInputs.cpp - makes the input frames of the photo demos: cut-out
// photographs of a person (pictures with an alpha matte, one per pose) walking
// across the frame, over transparency or over a background photograph.
//
//   pyroglimmer-demo-inputs --size WxH --frames N [--fps F] --out DIR
//       [--speed S] [--poses-per-second R] [--background PHOTO] [--darken D]
//       [--walker-height H]
//       --walker POSE,POSE,... [--place X,FEET,HEIGHT,SPEED[,ENTER]]
//       [--walker ...] [--thing PICTURE,X,FEET,HEIGHT ...]
//
// Walkers walk at S frame widths per second (default 0.15): the first starts
// at 0.18 of the width going right, the second at 0.82 going left, and so on,
// later ones a little further away; their poses change R times a second
// (default 3). Poses keep their relative sizes: the tallest is drawn H of
// the frame height (default 0.78), feet on a common ground line. --place puts
// the walker before it elsewhere: its centre starts at X (of the width, may be outside
// the frame to walk in), its feet at FEET of the height from the top, its
// tallest pose HEIGHT of the frame high, walking SPEED frame widths a second
// (negative: to the left) from ENTER seconds on (before, it is not there).
// --darken multiplies the walkers' colours by D (dark clothes). --thing puts
// a still picture (a sign, a hydrant) in the frame, placed the same way. The
// background is scaled to cover the frame and centred. Frames are written as
// DIR/frame_0001.png ... (straight alpha PNG), ready for ffgl-render's folder
// input. The output only depends on the arguments, so runs repeat exactly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "Image.h"

using hostkit::Image;

namespace {

// PNG, JPEG or GIF (first frame; its transparent colour becomes alpha 0) as a
// premultiplied bottom-up Image. The host kit reads only PNG and JPEG, and the
// costume pictures are mostly GIFs.
bool LoadPicture(const std::string& path, Image* out, std::string* error) {
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels) {
        *error = "cannot read image '" + path + "': " + stbi_failure_reason();
        return false;
    }
    *out = Image(w, h);
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy(pixels + static_cast<size_t>(h - 1 - y) * rowBytes, pixels + static_cast<size_t>(h - y) * rowBytes,
                  out->Pixel(0, y));
    stbi_image_free(pixels);
    hostkit::PremultiplyInPlace(out);
    return true;
}

struct Place {
    bool set = false;
    double x = 0.5, feet = 0.9, height = 0.78, speed = 0.0, enter = 0.0;
};

struct Thing {
    std::string path;
    Place place;
};

struct Options {
    int width = 960, height = 540;
    int frames = 36;
    double fps = 12;
    double speed = 0.15;
    double posesPerSecond = 3;
    double walkerHeight = 0.78;
    std::string out;
    std::string background;
    double darken = 1.0;
    std::vector<std::vector<std::string>> walkers;
    std::vector<Place> places;  // one per walker
    std::vector<Thing> things;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: pyroglimmer-demo-inputs --size WxH --frames N [--fps F] --out DIR\n"
                 "       [--speed S] [--poses-per-second R] [--background PHOTO] [--darken D]\n"
                 "       [--walker-height H]\n"
                 "       --walker POSE,POSE,... [--place X,FEET,HEIGHT,SPEED[,ENTER]]\n"
                 "       [--walker ...] [--thing PICTURE,X,FEET,HEIGHT ...]\n");
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &o->width, &o->height) != 2) return false;
        } else if (a == "--frames") {
            o->frames = std::atoi(v.c_str());
        } else if (a == "--fps") {
            o->fps = std::atof(v.c_str());
        } else if (a == "--speed") {
            o->speed = std::atof(v.c_str());
        } else if (a == "--poses-per-second") {
            o->posesPerSecond = std::atof(v.c_str());
        } else if (a == "--walker-height") {
            o->walkerHeight = std::atof(v.c_str());
        } else if (a == "--darken") {
            o->darken = std::atof(v.c_str());
        } else if (a == "--out") {
            o->out = v;
        } else if (a == "--background") {
            o->background = v;
        } else if (a == "--walker") {
            o->walkers.push_back(SplitCommas(v));
            o->places.emplace_back();
        } else if (a == "--place") {
            if (o->places.empty()) return false;
            Place& p = o->places.back();
            const int n = std::sscanf(v.c_str(), "%lf,%lf,%lf,%lf,%lf", &p.x, &p.feet, &p.height, &p.speed, &p.enter);
            if (n < 4 || !(p.height > 0 && p.height <= 4) || p.enter < 0) return false;
            p.set = true;
        } else if (a == "--thing") {
            const size_t comma = v.find(',');
            if (comma == std::string::npos) return false;
            Thing t;
            t.path = v.substr(0, comma);
            if (std::sscanf(v.c_str() + comma + 1, "%lf,%lf,%lf", &t.place.x, &t.place.feet, &t.place.height) != 3 ||
                !(t.place.height > 0 && t.place.height <= 4))
                return false;
            t.place.set = true;
            o->things.push_back(t);
        } else {
            return false;
        }
    }
    return o->width >= 16 && o->height >= 16 && o->width <= 8192 && o->height <= 8192 && o->frames >= 1 &&
           o->fps > 0 && o->speed >= 0 && o->posesPerSecond >= 0 && o->walkerHeight > 0 && o->walkerHeight <= 4 &&
           o->darken >= 0 && o->darken <= 1 && !o->out.empty();
}

// Premultiplied bilinear sample at a continuous pixel position (bottom-up);
// outside the picture is transparent.
void Sample(const Image& img, double x, double y, double out[4]) {
    x -= 0.5;
    y -= 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    for (int c = 0; c < 4; ++c) out[c] = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int px = x0 + i, py = y0 + j;
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
            const double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            const uint8_t* p = img.Pixel(px, py);
            for (int c = 0; c < 4; ++c) out[c] += w * p[c];
        }
}

// `src` scaled by `scale` with its bottom-centre at (cx, bottom), composited
// over `dst` (both premultiplied).
void DrawOver(Image* dst, const Image& src, double scale, double cx, double bottom) {
    const double w = src.width * scale, h = src.height * scale;
    const int xa = std::max(0, static_cast<int>(std::floor(cx - w / 2))),
              xb = std::min(dst->width, static_cast<int>(std::ceil(cx + w / 2)));
    const int ya = std::max(0, static_cast<int>(std::floor(bottom))),
              yb = std::min(dst->height, static_cast<int>(std::ceil(bottom + h)));
    for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) {
            double s[4];
            Sample(src, (x + 0.5 - (cx - w / 2)) / scale, (y + 0.5 - bottom) / scale, s);
            if (s[3] <= 0) continue;
            uint8_t* d = dst->Pixel(x, y);
            const double keep = 1.0 - s[3] / 255.0;
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::lround(std::min(255.0, s[c] + d[c] * keep)));
        }
}

// The photograph scaled to cover the frame, centred.
Image CoverFrame(const Image& photo, int width, int height) {
    Image frame(width, height);
    const double scale = std::max(static_cast<double>(width) / photo.width, static_cast<double>(height) / photo.height);
    const double ox = (width - photo.width * scale) / 2, oy = (height - photo.height * scale) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s[4];
            Sample(photo, (x + 0.5 - ox) / scale, (y + 0.5 - oy) / scale, s);
            uint8_t* d = frame.Pixel(x, y);
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::lround(std::min(255.0, s[c])));
        }
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o) || o.walkers.empty()) {
        Usage();
        return 2;
    }
    std::string error;
    Image background;
    if (!o.background.empty()) {
        Image photo;
        if (!LoadPicture(o.background, &photo, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        background = CoverFrame(photo, o.width, o.height);
    }
    std::vector<std::vector<Image>> poses(o.walkers.size());
    int tallest = 1;
    for (size_t j = 0; j < o.walkers.size(); ++j)
        for (const std::string& path : o.walkers[j]) {
            Image pose;
            if (!LoadPicture(path, &pose, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            tallest = std::max(tallest, pose.height);
            poses[j].push_back(std::move(pose));
        }
    if (o.darken < 1.0)
        for (std::vector<Image>& walker : poses)
            for (Image& pose : walker)
                for (int y = 0; y < pose.height; ++y)
                    for (int x = 0; x < pose.width; ++x) {
                        uint8_t* p = pose.Pixel(x, y);
                        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * o.darken));
                    }
    std::vector<Image> things(o.things.size());
    for (size_t j = 0; j < o.things.size(); ++j)
        if (!LoadPicture(o.things[j].path, &things[j], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);

    for (int f = 0; f < o.frames; ++f) {
        const double t = f / o.fps;
        Image frame = background.Empty() ? Image(o.width, o.height) : background;
        for (size_t j = 0; j < things.size(); ++j) {
            const Place& at = o.things[j].place;
            DrawOver(&frame, things[j], at.height * o.height / things[j].height, at.x * o.width, o.height * (1.0 - at.feet));
        }
        for (size_t j = 0; j < poses.size(); ++j) {
            const Place& at = o.places[j];
            if (at.set) {
                if (t < at.enter) continue;
                const size_t step = static_cast<size_t>(std::floor(t * o.posesPerSecond + 0.37 * static_cast<double>(j)));
                const Image& pose = poses[j][step % poses[j].size()];
                int tallestHere = 1;
                for (const Image& p : poses[j]) tallestHere = std::max(tallestHere, p.height);
                const double cx = (at.x + at.speed * (t - at.enter)) * o.width;
                DrawOver(&frame, pose, at.height * o.height / tallestHere, cx, o.height * (1.0 - at.feet));
                continue;
            }
            const double depth = 1.0 - 0.12 * static_cast<double>(j % 3);  // later walkers a little further away
            const double scale = o.walkerHeight * o.height * depth / tallest;
            const double walked = o.speed * o.width * t;
            const double cx = (j % 2 == 0) ? 0.18 * o.width + walked : 0.82 * o.width - walked;
            const size_t step = static_cast<size_t>(std::floor(t * o.posesPerSecond + 0.37 * static_cast<double>(j)));
            const Image& pose = poses[j][step % poses[j].size()];
            DrawOver(&frame, pose, scale, cx, o.height * (0.05 + 0.06 * (1.0 - depth)));
        }
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%04d.png", f + 1);
        if (!hostkit::WritePng(o.out + name, frame, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
