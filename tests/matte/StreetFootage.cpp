// StreetFootage.cpp - the street clips, their rendering and their scores.
#include "StreetFootage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "MatteWorker.h"

namespace mattetest {

namespace {

// One path per character of suffixes: Poses("dan", "123456") yields six paths, from
// Costumes/People/dan1.gif to dan6.gif, in that order.
std::vector<std::string> Poses(const char* stem, const char* suffixes) {
    std::vector<std::string> out;
    for (const char* s = suffixes; *s; ++s) out.push_back(std::string("Costumes/People/") + stem + *s + ".gif");
    return out;
}

// As ScoreClip uses them, height is a fraction of the picture height, x of its width, feet of its
// height from the top, speed a fraction of the width per frame and enter the first frame drawn;
// person and darken keep Actor's defaults.
Actor Walker(std::vector<std::string> poses, float height, float x, float feet, float speed, int enter) {
    Actor a;
    a.poses = std::move(poses);
    a.height = height;
    a.x = x;
    a.feet = feet;
    a.speed = speed;
    a.enter = enter;
    return a;
}

// A single pose; person is cleared so it counts as background in scoring, and darken 1 leaves its
// colour as drawn.
Actor Thing(const char* path, float height, float x, float feet) {
    Actor a;
    a.poses = {std::string("Costumes/Things/") + path};
    a.height = height;
    a.x = x;
    a.feet = feet;
    a.person = false;
    a.darken = 1.0f;
    return a;
}

// The buckets match PrintScores' labels: heights 0.125 and 0.15 fall in class 0, 0.2 and 0.25 in
// class 1, 0.33 and 0.8 in class 2.
int HeightClass(float height) { return height < 0.17f ? 0 : height < 0.27f ? 1 : 2; }

// An actor's coverage at one frame: a rectangle of the picture (may reach
// outside it) with premultiplied colour and alpha per pixel.
struct Sprite {
    // The rectangle in picture pixels; x0 and y0 may be negative and w, h may reach past the
    // picture.
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<float> rgba;
    // alphaSum adds the alpha of every sprite pixel, alphaInside only of those inside the picture;
    // ScoreClip compares the two to decide visibility.
    double alphaSum = 0, alphaInside = 0;
};

// 3 x 3 samples per picture pixel (the poses are scaled down a lot).
Sprite Render(const Picture& pose, float scale, float centreX, float feetY, float darken, int width, int height) {
    Sprite s;
    const float w = scale * static_cast<float>(pose.width), h = scale * static_cast<float>(pose.height);
    // floor on the left and top and ceil on the right and bottom make the rectangle cover every
    // partly touched pixel: centreX 100.3 and w 20.2 span 90.2 to 110.4, giving x0 90 and w 21.
    s.x0 = static_cast<int>(std::floor(centreX - 0.5f * w));
    s.y0 = static_cast<int>(std::floor(feetY - h));
    s.w = static_cast<int>(std::ceil(centreX + 0.5f * w)) - s.x0;
    s.h = static_cast<int>(std::ceil(feetY)) - s.y0;
    s.rgba.assign(static_cast<size_t>(s.w) * static_cast<size_t>(s.h) * 4, 0.0f);
    const float left = centreX - 0.5f * w, top = feetY - h;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            float sum[4] = {0, 0, 0, 0};
            // Nine sub-samples at offsets 1/6, 1/2 and 5/6 of the pixel; k % 3 is the column and k
            // / 3 the row.
            for (int k = 0; k < 9; ++k) {
                const float px = static_cast<float>(s.x0 + x) + (static_cast<float>(k % 3) + 0.5f) / 3.0f;
                const float py = static_cast<float>(s.y0 + y) + (static_cast<float>(k / 3) + 0.5f) / 3.0f;
                float f[4];
                SamplePremultiplied(pose, (px - left) / scale, (py - top) / scale, f);
                for (int c = 0; c < 4; ++c) sum[c] += f[c] / 9.0f;
            }
            float* o = s.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(s.w) + static_cast<size_t>(x)) * 4;
            // darken scales the premultiplied colour but not alpha, so the sprite gets darker
            // without changing its coverage.
            for (int c = 0; c < 3; ++c) o[c] = sum[c] * darken;
            o[3] = sum[3];
            s.alphaSum += sum[3];
            const int gx = s.x0 + x, gy = s.y0 + y;
            // Only pixels inside the width x height picture count towards alphaInside.
            if (gx >= 0 && gy >= 0 && gx < width && gy < height) s.alphaInside += sum[3];
        }
    return s;
}

// Premultiplied over onto an opaque picture; pixels outside it are skipped and the picture's alpha
// stays as it was.
void DrawOver(const Sprite& s, Picture& picture) {
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int gx = s.x0 + x, gy = s.y0 + y;
            if (gx < 0 || gy < 0 || gx >= picture.width || gy >= picture.height) continue;
            const float* f = s.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(s.w) + static_cast<size_t>(x)) * 4;
            float* o = picture.rgba.data() + (static_cast<size_t>(gy) * static_cast<size_t>(picture.width) + static_cast<size_t>(gx)) * 4;
            for (int c = 0; c < 3; ++c) o[c] = std::min(f[c] + (1.0f - f[3]) * o[c], 1.0f);
        }
}

Picture Cover(const Picture& photo, int width, int height) {
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // The same crop as Composite: the photo scaled by the larger ratio so it covers the picture,
    // and centred.
    const float cover = std::max(static_cast<float>(width) / static_cast<float>(photo.width),
                                 static_cast<float>(height) / static_cast<float>(photo.height));
    const float bx = 0.5f * (static_cast<float>(photo.width) - static_cast<float>(width) / cover);
    const float by = 0.5f * (static_cast<float>(photo.height) - static_cast<float>(height) / cover);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float b[4];
            SamplePremultiplied(photo, bx + (static_cast<float>(x) + 0.5f) / cover, by + (static_cast<float>(y) + 0.5f) / cover, b);
            float* o = out.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            // Dividing by the sampled coverage undoes the premultiplication, which matters where
            // the photo's outer half pixel left b[3] below one.
            for (int c = 0; c < 3; ++c) o[c] = b[3] > 0 ? std::min(b[c] / b[3], 1.0f) : 0.0f;
            o[3] = 1.0f;
        }
    return out;
}

// The mask (0..1) at a picture pixel, bilinear on the matte.
float MaskAt(const MatteFrame& matte, float u, float v) {
    // u and v run 0..1 with v up, as every caller passes them; moving to cell centres and clamping
    // to the outermost cells makes edge values repeat.
    const float fx = std::min(std::max(u * fx::kMatteWidth - 0.5f, 0.0f), static_cast<float>(fx::kMatteWidth - 1));
    const float fy = std::min(std::max(v * fx::kMatteHeight - 0.5f, 0.0f), static_cast<float>(fx::kMatteHeight - 1));
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, fx::kMatteWidth - 1), y1 = std::min(y0 + 1, fx::kMatteHeight - 1);
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    // Matte bytes 0..255 become 0..1.
    auto at = [&](int x, int y) { return static_cast<float>(matte[static_cast<size_t>(y) * fx::kMatteWidth + static_cast<size_t>(x)]) / 255.0f; };
    return (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) + (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
}

// Share of the sprite's alpha inside the picture that the mask holds.
double FoundShare(const Sprite& s, const MatteFrame& matte, int width, int height) {
    double inside = 0, sum = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int gx = s.x0 + x, gy = s.y0 + y;
            if (gx < 0 || gy < 0 || gx >= width || gy >= height) continue;
            const float a = s.rgba[(static_cast<size_t>(y) * static_cast<size_t>(s.w) + static_cast<size_t>(x)) * 4 + 3];
            // Transparent pixels are skipped, adding neither to the sum nor to what is found.
            if (a <= 0.0f) continue;
            sum += a;
            const float u = (static_cast<float>(gx) + 0.5f) / static_cast<float>(width);
            // The picture counts rows from the top and the matte from the bottom, hence 1 minus.
            const float v = 1.0f - (static_cast<float>(gy) + 0.5f) / static_cast<float>(height);
            // A pixel counts when the mask there exceeds a half; the result is alpha-weighted, so
            // a faint sprite edge weighs less than a solid body.
            if (MaskAt(matte, u, v) > 0.5f) inside += a;
        }
    // A sprite with no alpha inside the picture scores 0 rather than dividing by zero.
    return sum > 0 ? inside / sum : 0.0;
}

struct Box {
    float u0, v0, u1, v1;
    // All four bounds are inclusive.
    bool Holds(float u, float v) const { return u >= u0 && u <= u1 && v >= v0 && v <= v1; }
};

// The sprite's rectangle in texture coordinates, grown by `grow` of its
// height on every side.
Box Around(const Sprite& s, int width, int height, float grow) {
    // g is in pixels: grow 0.3 of a 50-pixel-high sprite is 15 pixels on every side.
    const float g = grow * static_cast<float>(s.h);
    // v0 comes from the sprite's bottom edge because v runs upwards: y0 100, h 50, g 15 and height
    // 360 give v0 = 1 - 165/360 ≈ 0.542 and v1 = 1 - 85/360 ≈ 0.764.
    return {(static_cast<float>(s.x0) - g) / static_cast<float>(width),
            1.0f - (static_cast<float>(s.y0 + s.h) + g) / static_cast<float>(height),
            (static_cast<float>(s.x0 + s.w) + g) / static_cast<float>(width),
            1.0f - (static_cast<float>(s.y0) - g) / static_cast<float>(height)};
}

void Dump(const std::string& dir, const Clip& clip, int frame, const Picture& picture, const MatteFrame& matte) {
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const float* p = picture.At(x, y);
            // With an empty matte m is 0 and the picture is written unchanged.
            const float m = matte.empty() ? 0.0f
                                          : MaskAt(matte, (static_cast<float>(x) + 0.5f) / static_cast<float>(picture.width),
                                                   1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(picture.height));
            uint8_t* o = rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3;
            // Where the mask is set the pixel is tinted red: red moves towards 1 while green and
            // blue are scaled by 1 - 0.6 m, so at m = 1 grey 0.5 becomes 0.8, 0.2, 0.2.
            o[0] = static_cast<uint8_t>(std::min(255.0f, 255.0f * (p[0] * (1 - 0.6f * m) + 0.6f * m)));
            o[1] = static_cast<uint8_t>(255.0f * p[1] * (1 - 0.6f * m));
            o[2] = static_cast<uint8_t>(255.0f * p[2] * (1 - 0.6f * m));
        }
    char name[64];
    // The file is named after the clip and the two-digit frame, e.g. eighth_05.png; snprintf cuts
    // names that do not fit 64 bytes.
    std::snprintf(name, sizeof(name), "/%s_%02d.png", clip.name.c_str(), frame);
    // Rows are written top first, as Picture stores them.
    stbi_write_png((dir + name).c_str(), picture.width, picture.height, 3, rgb.data(), picture.width * 3);
}

}  // namespace

std::vector<Clip> StreetClips(bool full) {
    // Each pose list is shared by several clips and copied into each Walker.
    const std::vector<std::string> boy = Poses("boy4-walking-", "abcde");
    const std::vector<std::string> dan = Poses("dan", "123456");
    const std::vector<std::string> anjuli = Poses("anjuli-", "12345");
    const std::vector<std::string> cassy = Poses("cassy-dancing-", "1234");
    std::vector<Clip> clips;
    // Four walkers an eighth of the height high, far apart, two in at the
    // sides later, one walking out; a hydrant stands among them.
    Clip eighth;
    eighth.name = "eighth";
    eighth.background = "Backgrounds/Outdoors/route66.jpg";
    // Walker arguments are height, x, feet, speed and enter: anjuli starts at x -0.03, just past
    // the left edge, appears at frame 8 and moves 0.0075 of the width per frame to the right,
    // while cassy comes in from 1.03 at frame 16 moving left.
    eighth.actors = {Walker(boy, 0.125f, 0.2f, 0.9f, 0.007f, 0), Walker(dan, 0.125f, 0.9f, 0.62f, 0.008f, 0),
                     Walker(anjuli, 0.125f, -0.03f, 0.75f, 0.0075f, 8), Walker(cassy, 0.125f, 1.03f, 0.97f, -0.0085f, 16),
                     Thing("fire-hydrant.gif", 0.12f, 0.55f, 0.7f)};
    clips.push_back(eighth);
    // Three a fifth of the height high; a sign.
    Clip fifth;
    fifth.name = "fifth";
    fifth.background = "Backgrounds/Outdoors/boardwalk.jpg";
    fifth.actors = {Walker(dan, 0.2f, 0.15f, 0.85f, 0.011f, 0), Walker(boy, 0.2f, 1.04f, 0.95f, -0.013f, 6),
                    Walker(anjuli, 0.2f, 0.7f, 0.7f, 0.012f, 0), Thing("scoreboard.gif", 0.18f, 0.45f, 0.45f)};
    clips.push_back(fifth);
    // Two a third of the height high, one coming in; a lamp.
    Clip third;
    third.name = "third";
    third.background = "Backgrounds/Outdoors/village.jpg";
    third.actors = {Walker(cassy, 0.33f, 0.25f, 0.9f, 0.019f, 0), Walker(boy, 0.33f, 1.06f, 0.98f, -0.021f, 10),
                    Thing("lamp.gif", 0.3f, 0.5f, 0.55f)};
    clips.push_back(third);
    // All three sizes together.
    Clip mixed;
    mixed.name = "mixed";
    mixed.background = "Backgrounds/Outdoors/city-with-water.jpg";
    mixed.actors = {Walker(anjuli, 0.125f, 0.1f, 0.62f, -0.0075f, 0), Walker(dan, 0.2f, 0.45f, 0.85f, -0.012f, 4),
                    Walker(boy, 0.33f, 1.05f, 0.98f, -0.02f, 12), Walker(cassy, 0.125f, 1.03f, 0.55f, -0.008f, 20),
                    Thing("umbrella.gif", 0.15f, 0.3f, 0.5f)};
    clips.push_back(mixed);
    // Two walkers of different sizes passing each other, one in front.
    if (full) {
        Clip crossing;
        crossing.name = "crossing";
        crossing.background = "Backgrounds/Outdoors/houses.jpg";
        crossing.actors = {Walker(anjuli, 0.15f, 0.2f, 0.75f, 0.009f, 0), Walker(dan, 0.25f, 0.7f, 0.9f, -0.015f, 0)};
        clips.push_back(crossing);
    }
    // A still seated person, large.
    Clip portrait;
    portrait.name = "portrait";
    portrait.background = "Backgrounds/Indoors/room1.jpg";
    // Still clips run 30 frames in full mode and 16 otherwise; the walking clips keep Clip's
    // default frame count.
    portrait.frames = full ? 30 : 16;
    // speed 0 makes this the still person around whom ScoreClip measures mask change; with one
    // pose it never changes pose either.
    Actor sitting = Walker({"Costumes/People/cassy-sitting-1.gif"}, 0.8f, 0.45f, 0.97f, 0.0f, 0);
    sitting.darken = 0.6f;
    portrait.actors = {sitting};
    clips.push_back(portrait);
    // Only still things.
    Clip things;
    things.name = "things";
    things.background = "Backgrounds/Outdoors/driveway.jpg";
    things.frames = full ? 30 : 16;
    things.actors = {Thing("fire-hydrant.gif", 0.2f, 0.2f, 0.9f), Thing("scoreboard.gif", 0.3f, 0.6f, 0.6f),
                     Thing("lamp.gif", 0.35f, 0.85f, 0.95f)};
    clips.push_back(things);
    // Outside full mode no clip runs longer than 30 frames.
    if (!full)
        for (Clip& c : clips) c.frames = std::min(c.frames, 30);
    return clips;
}

bool ScoreClip(const std::string& media, const Clip& clip, const MatteStep& step, ClipScore* score, std::string* error,
               const std::string& dumpDir) {
    *score = ClipScore{};
    Picture photo;
    if (!LoadPicture(media + "/" + clip.background, &photo)) {
        *error = "cannot read " + clip.background;
        return false;
    }
    // The background is scaled once and copied for each frame.
    const Picture background = Cover(photo, clip.width, clip.height);
    struct Cast {
        std::vector<Picture> poses;
        // tallest starts at 1 so the scale division is never by zero; all poses of an actor share
        // the scale of the tallest, so poses keep their relative sizes.
        int tallest = 1;
        // The first frame the actor was present and visible, and the first it was found; -1 until
        // then.
        int firstSeen = -1, firstFound = -1;
    };
    std::vector<Cast> cast(clip.actors.size());
    for (size_t i = 0; i < clip.actors.size(); ++i)
        for (const std::string& path : clip.actors[i].poses) {
            Picture p;
            if (!LoadPicture(media + "/" + path, &p)) {
                *error = "cannot read " + path;
                return false;
            }
            cast[i].tallest = std::max(cast[i].tallest, p.height);
            cast[i].poses.push_back(std::move(p));
        }
    // The dump directory is only created when frames are to be written.
    if (!dumpDir.empty()) std::filesystem::create_directories(dumpDir);
    // The previous frame's matte, used to measure how much the mask changes around a still person.
    MatteFrame last;
    double falseArea = 0;
    // Setting MATTE_STREET_VERBOSE prints each visible actor's share per frame.
    const bool verbose = std::getenv("MATTE_STREET_VERBOSE") != nullptr;
    for (int f = 0; f < clip.frames; ++f) {
        Picture picture = background;
        std::vector<Sprite> sprites(clip.actors.size());
        std::vector<bool> present(clip.actors.size(), false);
        for (size_t i = 0; i < clip.actors.size(); ++i) {
            const Actor& a = clip.actors[i];
            // Before its enter frame an actor is not drawn and stays absent.
            if (f < a.enter) continue;
            // The pose changes every three frames, offset by the actor's index so walkers sharing
            // a pose list are out of step; dan as actor 1 at frame 7 takes pose (7 / 3 + 1) % 6 =
            // 3.
            const Picture& pose = cast[i].poses[static_cast<size_t>(f / 3 + static_cast<int>(i)) % cast[i].poses.size()];
            const float scale = a.height * static_cast<float>(clip.height) / static_cast<float>(cast[i].tallest);
            // x advances speed times the frames since entry: the eighth clip's boy at frame 10
            // stands at 0.2 + 0.007 × 10 = 0.27 of the width.
            const float x = (a.x + a.speed * static_cast<float>(f - a.enter)) * static_cast<float>(clip.width);
            sprites[i] = Render(pose, scale, x, a.feet * static_cast<float>(clip.height), a.darken, clip.width, clip.height);
            // present depends only on the sprite having any alpha, even off the picture;
            // visibility is judged later.
            present[i] = sprites[i].alphaSum > 0;
            // Actors are drawn in list order, so later ones cover earlier ones.
            DrawOver(sprites[i], picture);
        }
        // The step sees the finished frame; an empty matte is allowed and scores as nothing found.
        const MatteFrame matte = step(picture, f);
        if (!dumpDir.empty()) Dump(dumpDir, clip, f, picture, matte);
        ++score->frames;
        // People and things.
        std::vector<Box> people;
        for (size_t i = 0; i < clip.actors.size(); ++i) {
            if (!present[i]) continue;
            const Actor& a = clip.actors[i];
            const Sprite& s = sprites[i];
            // Every present person, visible or not, gets a box grown by 0.3 of its height inside
            // which mask is not counted as false.
            if (a.person) people.push_back(Around(s, clip.width, clip.height, 0.3f));
            // An actor is scored only when at least half of its alpha lies inside the picture.
            const bool visible = s.alphaInside >= 0.5 * s.alphaSum;
            if (!visible) continue;
            const double share = matte.empty() ? 0.0 : FoundShare(s, matte, clip.width, clip.height);
            // Found means at least 30% of its visible alpha lies under mask above one half.
            const bool found = share >= 0.3;
            if (verbose)
                std::printf("  %s frame %d actor %zu at %.2f,%.2f share %.2f\n", clip.name.c_str(), f, i,
                            static_cast<double>(s.x0 + s.w / 2) / clip.width, static_cast<double>(s.y0 + s.h) / clip.height, share);
            if (!a.person) {
                ++score->objectFrames;
                // Things are tallied separately and never count as newcomers or dropouts.
                score->objectFound += found;
                continue;
            }
            Cast& c = cast[i];
            const int k = HeightClass(a.height);
            ++score->personFrames[k];
            score->foundFrames[k] += found;
            // firstSeen is set on the first visible frame, not on entry.
            if (c.firstSeen < 0) c.firstSeen = f;
            if (found && c.firstFound < 0) c.firstFound = f;
            // Every frame a person is missed after first being found adds one dropout, so a
            // three-frame gap counts three.
            if (!found && c.firstFound >= 0) ++score->dropouts;
            // A still person: how much the mask changes around them.
            if (a.speed == 0.0f && f >= 5 && !matte.empty() && last.size() == matte.size()) {
                const Box b = Around(s, clip.width, clip.height, 0.1f);
                double change = 0;
                int n = 0;
                for (int y = 0; y < fx::kMatteHeight; ++y)
                    for (int x = 0; x < fx::kMatteWidth; ++x) {
                        // Matte cell centres in 0..1; v comes straight from the row index because
                        // matte rows run upwards.
                        const float u = (static_cast<float>(x) + 0.5f) / fx::kMatteWidth;
                        const float v = (static_cast<float>(y) + 0.5f) / fx::kMatteHeight;
                        if (!b.Holds(u, v)) continue;
                        const size_t j = static_cast<size_t>(y) * fx::kMatteWidth + static_cast<size_t>(x);
                        // The absolute byte change between consecutive mattes, in 0..1, averaged
                        // over the cells inside the box.
                        change += std::fabs(static_cast<double>(matte[j]) - static_cast<double>(last[j])) / 255.0;
                        ++n;
                    }
                if (n) {
                    // Per-frame means are summed here and divided by stillFrames after the loop.
                    score->stillChange += change / n;
                    ++score->stillFrames;
                }
            }
        }
        // The mask away from every person (things count as background).
        int wrong = 0;
        if (!matte.empty())
            for (int y = 0; y < fx::kMatteHeight; ++y)
                for (int x = 0; x < fx::kMatteWidth; ++x) {
                    // Cells below 128 do not count as mask.
                    if (matte[static_cast<size_t>(y) * fx::kMatteWidth + static_cast<size_t>(x)] < 128) continue;
                    const float u = (static_cast<float>(x) + 0.5f) / fx::kMatteWidth;
                    const float v = (static_cast<float>(y) + 0.5f) / fx::kMatteHeight;
                    bool near = false;
                    // Things add no box, so mask on a thing counts as wrong.
                    for (const Box& b : people) near = near || b.Holds(u, v);
                    wrong += !near;
                }
        // A frame is a false find from 8 wrong cells on, while falseArea adds the wrong fraction
        // of all matte cells on every frame.
        if (wrong >= 8) ++score->falseFrames;
        falseArea += static_cast<double>(wrong) / static_cast<double>(fx::kMattePixels);
        // Kept for the next frame's still-change measure.
        last = matte;
    }
    // max keeps a clip of zero frames from dividing by zero.
    score->falseArea = falseArea / std::max(score->frames, 1);
    if (score->stillFrames) score->stillChange /= score->stillFrames;
    for (size_t i = 0; i < clip.actors.size(); ++i) {
        const Cast& c = cast[i];
        // Only people that were ever visible count as newcomers.
        if (!clip.actors[i].person || c.firstSeen < 0) continue;
        ++score->newcomers;
        if (c.firstFound < 0) {
            ++score->neverFound;
            continue;
        }
        // Frames from first seen to first found: seen at 8 and found at 11 gives 3.
        const int frames = c.firstFound - c.firstSeen;
        score->newcomerFrames += frames;
        score->newcomerWorst = std::max(score->newcomerWorst, frames);
    }
    return true;
}

Totals Total(const std::vector<ClipScore>& scores) {
    Totals t;
    int person[3] = {0, 0, 0}, found[3] = {0, 0, 0}, newcomers = 0, newcomerFrames = 0, stillFrames = 0;
    double still = 0;
    for (const ClipScore& s : scores) {
        for (int k = 0; k < 3; ++k) {
            person[k] += s.personFrames[k];
            found[k] += s.foundFrames[k];
        }
        // Only newcomers that were found enter the mean delay, matching newcomerFrames, which sums
        // only those.
        newcomers += s.newcomers - s.neverFound;
        newcomerFrames += s.newcomerFrames;
        t.newcomerWorst = std::max(t.newcomerWorst, s.newcomerWorst);
        t.neverFound += s.neverFound;
        t.falseFrames += s.falseFrames;
        t.objectFound += s.objectFound;
        // Each clip's still change is an average, so it is weighted back by its frame count before
        // pooling.
        still += s.stillChange * s.stillFrames;
        stillFrames += s.stillFrames;
    }
    int all = 0, allFound = 0;
    for (int k = 0; k < 3; ++k) {
        // A height class with no frames reports 0.
        t.found[k] = person[k] ? static_cast<double>(found[k]) / person[k] : 0.0;
        all += person[k];
        allFound += found[k];
    }
    // foundAll pools the frames of all classes, so classes with more frames weigh more.
    t.foundAll = all ? static_cast<double>(allFound) / all : 0.0;
    t.newcomerMean = newcomers ? static_cast<double>(newcomerFrames) / newcomers : 0.0;
    t.stillChange = stillFrames ? still / stillFrames : 0.0;
    return t;
}

void PrintScores(const char* title, const std::vector<Clip>& clips, const std::vector<ClipScore>& scores) {
    static const char* kClass[3] = {"1/8", "1/5", "1/3+"};
    std::printf("%s\n", title);
    std::printf("%-9s %5s %-6s %11s %12s %8s %9s %11s %11s %12s\n", "clip", "frames", "height", "found", "newcomer",
                "dropouts", "false fr", "false area", "things fnd", "still chg");
    for (size_t i = 0; i < clips.size() && i < scores.size(); ++i) {
        const ClipScore& s = scores[i];
        bool printed = false;
        for (int k = 0; k < 3; ++k) {
            // Empty classes are skipped, except that a clip with no person frames at all still
            // gets one row, under the last class, with "-" for found.
            if (!s.personFrames[k] && (printed || k < 2)) continue;
            char found[32], newcomer[32], things[32], still[32];
            std::snprintf(found, sizeof(found), "%d/%d %3.0f%%", s.foundFrames[k], s.personFrames[k],
                          s.personFrames[k] ? 100.0 * s.foundFrames[k] / s.personFrames[k] : 0.0);
            // The mean delay divides by the newcomers that were found; " +miss" marks a clip where
            // some never were.
            const int met = s.newcomers - s.neverFound;
            std::snprintf(newcomer, sizeof(newcomer), "%.1f/%d%s", met ? static_cast<double>(s.newcomerFrames) / met : 0.0,
                          s.newcomerWorst, s.neverFound ? " +miss" : "");
            std::snprintf(things, sizeof(things), "%d/%d", s.objectFound, s.objectFrames);
            // With no still frames the format is "-" and the value passed is not printed.
            std::snprintf(still, sizeof(still), s.stillFrames ? "%.4f" : "-", s.stillChange);
            // The first row carries every clip column; further classes print only their label and
            // found count.
            if (!printed)
                std::printf("%-9s %5d %-6s %11s %12s %8d %9d %10.3f%% %11s %12s\n", clips[i].name.c_str(), s.frames,
                            kClass[k], s.personFrames[k] ? found : "-", s.newcomers ? newcomer : "-", s.dropouts,
                            s.falseFrames, 100.0 * s.falseArea, things, still);
            else
                std::printf("%-9s %5s %-6s %11s\n", "", "", kClass[k], found);
            printed = true;
        }
    }
    const Totals t = Total(scores);
    std::printf("total: found 1/8 %.0f%%, 1/5 %.0f%%, 1/3+ %.0f%%, all %.0f%%; newcomer mean %.1f worst %d frames, "
                "never found %d; false-find frames %d; things found %d; still change %.4f\n",
                100 * t.found[0], 100 * t.found[1], 100 * t.found[2], 100 * t.foundAll, t.newcomerMean, t.newcomerWorst,
                t.neverFound, t.falseFrames, t.objectFound, t.stillChange);
}

}  // namespace mattetest

namespace mattetest {

std::vector<uint8_t> ReadRequest(const Picture& picture, const fx::MatteRequest& request) {
    std::vector<uint8_t> read;
    // reserve only sizes the buffer ahead; what follows decides its length.
    read.reserve(request.pixels() * 4);
    if (request.thumbnail) {  // the small copy at the start of its rows
        // The whole picture, 0,0 to 1,1, at thumbnail size.
        const std::vector<uint8_t> small = ReadBack(picture, 0, 0, 1, 1, fx::kMatteThumbWidth, fx::kMatteThumbHeight);
        // The thumbnail block is kMatteWidth wide and kMatteThumbHeight rows high, zero apart from
        // the thumbnail at the start of each row.
        read.assign(size_t(fx::kMatteWidth) * fx::kMatteThumbHeight * 4, 0);
        // Copied row by row because the block's rows are wider than the thumbnail's.
        for (int y = 0; y < fx::kMatteThumbHeight; ++y)
            std::copy(small.begin() + y * fx::kMatteThumbWidth * 4, small.begin() + (y + 1) * fx::kMatteThumbWidth * 4,
                      read.begin() + y * fx::kMatteWidth * 4);
    }
    // Each view's read-back follows in order, packed at that view's own width.
    for (int k = 0; k < request.looks; ++k) {
        const fx::MatteView& view = request.view[k];
        const std::vector<uint8_t> part = ReadBack(picture, view.u0, view.v0, view.u1, view.v1, view.width(), view.height());
        read.insert(read.end(), part.begin(), part.end());
    }
    return read;
}

MatteStep DriveWorker(fx::MatteWorker& worker) {
    // Registered once when the step is made; every call of the returned step uses this client.
    const fx::MatteWorker::ClientId client = worker.Register();
    // Shared so that copies of the step share the last result; worker is captured by reference and
    // must outlive the step.
    auto shown = std::make_shared<MatteFrame>();
    return [&worker, client, shown](const Picture& picture, int frame) {
        // The mask returned is the one held before this frame's work, so each frame gets a result
        // from earlier frames, at least one call behind.
        const MatteFrame mask = *shown;
        const float aspect = static_cast<float>(picture.width) / static_cast<float>(picture.height);
        const fx::MatteRequest request = worker.NextRequest(client, aspect);
        std::vector<uint8_t> read = ReadRequest(picture, request);
        // Frame numbers go in one-based, so frame 0 is submitted as 1.
        worker.Submit(client, read, static_cast<uint64_t>(frame) + 1, request);
        worker.Step();
        MatteFrame result;
        // When no result is ready the previous mask stays and is returned again on the next call.
        if (worker.TakeResult(client, result, nullptr)) *shown = std::move(result);
        return mask;
    };
}

}  // namespace mattetest
