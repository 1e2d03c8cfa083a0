// MatteSearch.cpp - motion, people and the looks of the next picture (see
// MatteSearch.h).
#include "MatteSearch.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr float kMotionFade = 0.7f;       // the motion field per picture
constexpr float kMoving = 0.1f;           // colour change that counts as motion
constexpr float kRecentFade = 0.95f;      // what moved in the last two seconds or so
constexpr float kRecent = 0.2f;
constexpr float kCameraMoved = 0.3f;      // more of the picture moving: no regions
constexpr int kMotionPixels = 6;          // smallest motion region, matte pixels
constexpr int kFoundPixels = 24;          // smallest region found, network pixels
constexpr float kStillPerson = 0.6f;      // still regions this high (of the picture) are people
constexpr float kCropPerPerson = 2.0f;    // a crop is this many times a person's height
constexpr float kCropMinimum = 0.25f;     // of the picture height
constexpr float kGrow = 0.25f;            // a person's matte may reach this far (of their height) past their box
constexpr float kStillPace = 0.03f;       // of their height a picture: slower is standing
constexpr int kForgetUnseen = 12;         // pictures a person may go unlooked-at and unfound

struct Box {
    float u0, v0, u1, v1;
    float Area() const { return std::max(u1 - u0, 0.0f) * std::max(v1 - v0, 0.0f); }
};

Box Grown(const MattePerson& p, float aspect) {
    const float g = kGrow * p.h() + 0.01f;
    return {p.u0 - g / aspect, p.v0 - g, p.u1 + g / aspect, p.v1 + g};
}

float Overlap(const Box& a, const Box& b) {
    const Box i{std::max(a.u0, b.u0), std::max(a.v0, b.v0), std::min(a.u1, b.u1), std::min(a.v1, b.v1)};
    return i.u1 > i.u0 && i.v1 > i.v0 ? i.Area() : 0.0f;
}

bool Inside(float u, float v, const MatteView& view) { return u >= view.u0 && u <= view.u1 && v >= view.v0 && v <= view.v1; }

// The square crop (sides in picture heights) that shows `b` with each person
// about half of it high.
float CropSide(const Box& b, float aspect) {
    const float largest = std::min(1.0f, aspect);
    const float h = b.v1 - b.v0, w = (b.u1 - b.u0) * aspect;
    return std::min(std::max(std::max(kCropPerPerson * h, 1.4f * w), kCropMinimum), largest);
}

MatteView CropAround(const Box& b, float side, float aspect) {
    MatteView view;
    view.square = view.crop = true;
    const float su = side / aspect, sv = side;
    const float cu = 0.5f * (b.u0 + b.u1), cv = 0.5f * (b.v0 + b.v1);
    view.u0 = std::min(std::max(cu - 0.5f * su, 0.0f), std::max(1.0f - su, 0.0f));
    view.v0 = std::min(std::max(cv - 0.5f * sv, 0.0f), std::max(1.0f - sv, 0.0f));
    view.u1 = view.u0 + su;
    view.v1 = view.v0 + sv;
    return view;
}

// `b` well inside `view` (a tenth of its side from every border, or at the
// picture's border).
bool Holds(const MatteView& view, const Box& b) {
    const float mu = 0.1f * (view.u1 - view.u0), mv = 0.1f * (view.v1 - view.v0);
    return (b.u0 >= view.u0 + mu || view.u0 <= 0.0f) && (b.u1 <= view.u1 - mu || view.u1 >= 1.0f) &&
           (b.v0 >= view.v0 + mv || view.v0 <= 0.0f) && (b.v1 <= view.v1 - mv || view.v1 >= 1.0f);
}

}  // namespace

std::vector<MatteSearch::Region> MatteSearch::Regions(const float* mask, int w, int h, const MatteView& view,
                                                      int minimum) {
    std::vector<Region> out;
    std::vector<uint8_t> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::vector<int> stack;
    const float du = (view.u1 - view.u0) / static_cast<float>(w), dv = (view.v1 - view.v0) / static_cast<float>(h);
    for (int start = 0; start < w * h; ++start) {
        if (seen[static_cast<size_t>(start)] || !(mask[start] > 0.5f)) continue;
        int count = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
        seen[static_cast<size_t>(start)] = 1;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            ++count;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int n = ny * w + nx;
                    if (seen[static_cast<size_t>(n)] || !(mask[n] > 0.5f)) continue;
                    seen[static_cast<size_t>(n)] = 1;
                    stack.push_back(n);
                }
        }
        if (count < minimum) continue;
        Region r;
        r.u0 = view.u0 + static_cast<float>(x0) * du;
        r.u1 = view.u0 + static_cast<float>(x1 + 1) * du;
        r.v1 = view.v1 - static_cast<float>(y0) * dv;  // rows run from the top
        r.v0 = view.v1 - static_cast<float>(y1 + 1) * dv;
        r.pixels = count;
        r.edge = x0 == 0 || y0 == 0 || x1 == w - 1 || y1 == h - 1;
        out.push_back(r);
    }
    return out;
}

void MatteSearch::See(const uint8_t* thumbnail) {
    const size_t n = kMattePixels;
    std::vector<float> rgb(n * 3);
    // each pixel of the small copy covers 2 x 2 of the matte's
    for (int y = 0; y < kMatteHeight; ++y) {
        const uint8_t* src = thumbnail + static_cast<size_t>(kMatteThumbHeight - 1 - y / 2) * kMatteWidth * 4;
        float* dst = rgb.data() + static_cast<size_t>(y) * kMatteWidth * 3;
        for (int x = 0; x < kMatteWidth; ++x)
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<float>(src[(x / 2) * 4 + c]) * (1.0f / 255.0f);
    }
    moving_.clear();
    if (previous_.size() != rgb.size()) {
        previous_.swap(rgb);
        motion_.assign(n, 0.0f);
        recent_.assign(n, 0.0f);
        return;
    }
    std::vector<float> mask(n, 0.0f);
    size_t moving = 0;
    for (size_t i = 0; i < n; ++i) {
        float d = 0.0f;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::fabs(rgb[i * 3 + c] - previous_[i * 3 + c]));
        motion_[i] = std::max(d, motion_[i] * kMotionFade);
        recent_[i] = d > kMoving ? 1.0f : recent_[i] * kRecentFade;
        if (motion_[i] > kMoving) {
            ++moving;
            // a 3 x 3 neighbourhood, so the pieces of one walker join
            const int x = static_cast<int>(i % kMatteWidth), y = static_cast<int>(i / kMatteWidth);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < kMatteWidth && ny < kMatteHeight)
                        mask[static_cast<size_t>(ny) * kMatteWidth + static_cast<size_t>(nx)] = 1.0f;
                }
        }
    }
    previous_.swap(rgb);
    if (static_cast<float>(moving) > kCameraMoved * static_cast<float>(n)) return;  // the camera moved, or a cut
    moving_ = Regions(mask.data(), kMatteWidth, kMatteHeight, MatteView{}, kMotionPixels);
}

void MatteSearch::Found(const MatteView& view, const float* probability) {
    for (const Region& r : Regions(probability, view.width(), view.height(), view, kFoundPixels)) found_.push_back(r);
}

void MatteSearch::Finish(const MatteRequest& request, std::vector<float>& layer, const std::vector<float>& before,
                         float aspect) {
    started_ = true;
    // Motion inside a box, in matte pixels.
    auto moved = [&](const Box& b) {
        if (recent_.size() != kMattePixels) return false;
        const int x0 = std::max(static_cast<int>(b.u0 * kMatteWidth), 0), x1 = std::min(static_cast<int>(std::ceil(b.u1 * kMatteWidth)), kMatteWidth);
        const int y0 = std::max(static_cast<int>((1.0f - b.v1) * kMatteHeight), 0), y1 = std::min(static_cast<int>(std::ceil((1.0f - b.v0) * kMatteHeight)), kMatteHeight);
        int count = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                ++all;
                count += recent_[static_cast<size_t>(y) * kMatteWidth + static_cast<size_t>(x)] > kRecent;
            }
        return count >= std::max(2, all / 25);
    };
    // Who was looked at.
    std::vector<bool> looked(people_.size(), false), matched(people_.size(), false);
    std::vector<Box> union_(people_.size());
    for (size_t i = 0; i < people_.size(); ++i) {
        const MattePerson& p = people_[i];
        const float cu = 0.5f * (p.u0 + p.u1), cv = 0.5f * (p.v0 + p.v1);
        for (int k = 0; k < request.looks; ++k) looked[i] = looked[i] || Inside(cu, cv, request.view[k]);
    }
    std::vector<MattePerson> born;
    std::vector<Box> dropped;  // regions that are nobody
    for (const Region& r : found_) {
        const Box b{r.u0, r.v0, r.u1, r.v1};
        int best = -1;
        float bestShare = 0.0f;
        for (size_t i = 0; i < people_.size(); ++i) {
            const float share = Overlap(b, Grown(people_[i], aspect)) / std::max(b.Area(), 1e-9f);
            if (share > bestShare) {
                bestShare = share;
                best = static_cast<int>(i);
            }
        }
        if (best >= 0 && bestShare > 0.3f) {
            const size_t i = static_cast<size_t>(best);
            union_[i] = matched[i] ? Box{std::min(union_[i].u0, b.u0), std::min(union_[i].v0, b.v0),
                                         std::max(union_[i].u1, b.u1), std::max(union_[i].v1, b.v1)}
                                   : b;
            matched[i] = true;
            continue;
        }
        bool merged = false;  // pieces of one newcomer found in two looks
        for (MattePerson& p : born) {
            const Box pb{p.u0, p.v0, p.u1, p.v1};
            if (Overlap(b, pb) > 0.3f * std::min(b.Area(), pb.Area())) {
                p.u0 = std::min(p.u0, b.u0);
                p.v0 = std::min(p.v0, b.v0);
                p.u1 = std::max(p.u1, b.u1);
                p.v1 = std::max(p.v1, b.v1);
                merged = true;
            }
        }
        if (merged) continue;
        if (moved(b) || b.v1 - b.v0 >= kStillPerson) {
            MattePerson p;
            p.u0 = b.u0;
            p.v0 = b.v0;
            p.u1 = b.u1;
            p.v1 = b.v1;
            born.push_back(p);
        } else {
            dropped.push_back(b);
        }
    }
    // Crops that found nobody: motion there is not looked at again soon.
    for (EmptyLook& e : empty_) ++e.age;
    empty_.erase(std::remove_if(empty_.begin(), empty_.end(), [](const EmptyLook& e) { return e.age > 4; }), empty_.end());
    for (int k = 0; k < request.looks; ++k) {
        const MatteView& view = request.view[k];
        if (!view.crop) continue;
        bool anyone = false;
        for (const Region& r : found_) anyone = anyone || (r.u0 < view.u1 && r.u1 > view.u0 && r.v0 < view.v1 && r.v1 > view.v0);
        if (!anyone) empty_.push_back({view, 0});
    }
    found_.clear();
    // Found, missed or forgotten.
    std::vector<MattePerson> kept;
    std::vector<Box> restore;
    for (size_t i = 0; i < people_.size(); ++i) {
        MattePerson p = people_[i];
        ++p.age;
        if (matched[i]) {
            const Box& b = union_[i];
            const float steps = static_cast<float>(p.unseen + 1);
            // The box's move: of its centre, or of the edge away from the
            // picture's border while the person walks in or out there.
            auto move = [](float a0, float a1, float b0, float b1) {
                const bool low = a0 <= 0.005f || b0 <= 0.005f, high = a1 >= 0.995f || b1 >= 0.995f;
                if (low && !high) return b1 - a1;
                if (high && !low) return b0 - a0;
                return 0.5f * (b0 + b1) - 0.5f * (a0 + a1);
            };
            const float du = move(p.u0, p.u1, b.u0, b.u1) / steps;
            const float dv = move(p.v0, p.v1, b.v0, b.v1) / steps;
            // the walking pace, not the swing of a limb or a box that grew
            const float keep = p.age <= 1 ? 0.0f : 0.5f;
            // steady: moving on the way they went, at a walking pace
            const bool onward = du * p.du + dv * p.dv > 0.0f && std::hypot(du * aspect, dv) >= kStillPace * p.h();
            p.steady = onward ? p.steady + 1 : 0;
            p.du = keep * p.du + (1.0f - keep) * du;
            p.dv = keep * p.dv + (1.0f - keep) * dv;
            p.u0 = b.u0;
            p.v0 = b.v0;
            p.u1 = b.u1;
            p.v1 = b.v1;
            p.missed = 0;
            p.unseen = 0;
        } else {
            ++p.unseen;
            if (looked[i]) {
                ++p.missed;
                restore.push_back(Grown(p, aspect));
            }
            if (p.missed > kMatteMemory || p.unseen > kForgetUnseen) continue;
        }
        if (p.u1 <= 0.0f || p.u0 >= 1.0f || p.v1 <= 0.0f || p.v0 >= 1.0f) continue;  // left the picture
        kept.push_back(p);
    }
    for (const MattePerson& p : born) kept.push_back(p);
    // One person found twice (two boxes that overlap mostly): the older stays.
    people_.clear();
    for (const MattePerson& p : kept) {
        const Box pb{p.u0, p.v0, p.u1, p.v1};
        bool twice = false;
        for (MattePerson& q : people_) {
            const Box qb{q.u0, q.v0, q.u1, q.v1};
            if (Overlap(pb, qb) > 0.5f * std::min(pb.Area(), qb.Area())) {
                if (p.unseen < q.unseen) q = p;
                twice = true;
                break;
            }
        }
        if (!twice) people_.push_back(p);
    }
    // The matte: kept where a person was missed, nobody's dropped.
    if (layer.size() == kMattePixels) {
        for (int y = 0; y < kMatteHeight; ++y) {
            const float v = 1.0f - (static_cast<float>(y) + 0.5f) / kMatteHeight;
            for (int x = 0; x < kMatteWidth; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / kMatteWidth;
                const size_t i = static_cast<size_t>(y) * kMatteWidth + static_cast<size_t>(x);
                bool someone = false;
                for (const MattePerson& p : people_) {
                    const Box g = Grown(p, aspect);
                    someone = someone || (u >= g.u0 && u <= g.u1 && v >= g.v0 && v <= g.v1);
                }
                if (!someone) {
                    layer[i] = 0.0f;
                    continue;
                }
                if (before.size() == kMattePixels)
                    for (const Box& b : restore)
                        if (u >= b.u0 && u <= b.u1 && v >= b.v0 && v <= b.v1) layer[i] = std::max(layer[i], before[i]);
            }
        }
    }
    (void)dropped;
    Plan(aspect);
}

void MatteSearch::Lead(const std::vector<float>& layer, float frames, float aspect, std::vector<float>& out) const {
    out = layer;
    if (layer.size() != kMattePixels) return;
    struct Shift {
        int x0, y0, x1, y1;  // the person's grown box, matte pixels (rows from the top), exclusive ends
        float dx, dy;        // matte pixels (rows down)
    };
    std::vector<Shift> shifts;
    auto pixels = [&](const Box& g, Shift& s) {
        s.x0 = std::max(static_cast<int>(std::floor(g.u0 * kMatteWidth)), 0);
        s.x1 = std::min(static_cast<int>(std::ceil(g.u1 * kMatteWidth)), kMatteWidth);
        s.y0 = std::max(static_cast<int>(std::floor((1.0f - g.v1) * kMatteHeight)), 0);
        s.y1 = std::min(static_cast<int>(std::ceil((1.0f - g.v0) * kMatteHeight)), kMatteHeight);
    };
    for (const MattePerson& p : people_) {
        if (p.steady < 2 || p.unseen > 0) continue;  // a steady pace is known
        // at most a quarter of their height a picture
        const float limit = 0.25f * p.h();
        const float du = std::min(std::max(p.du * aspect, -limit), limit) / aspect;
        const float dv = std::min(std::max(p.dv, -limit), limit);
        // a box that only jitters (a still person, a waving arm) stays
        if (std::hypot(du * aspect, dv) < kStillPace * p.h()) continue;
        Shift s;
        pixels(Grown(p, aspect), s);
        s.dx = du * frames * kMatteWidth;
        s.dy = -dv * frames * kMatteHeight;
        if (std::fabs(s.dx) < 0.25f && std::fabs(s.dy) < 0.25f) continue;
        shifts.push_back(s);
    }
    if (shifts.empty()) return;
    for (const Shift& s : shifts)
        for (int y = s.y0; y < s.y1; ++y)
            for (int x = s.x0; x < s.x1; ++x) out[static_cast<size_t>(y) * kMatteWidth + static_cast<size_t>(x)] = 0.0f;
    // people who stay where they are keep their matte
    for (const MattePerson& p : people_) {
        Shift s;
        pixels(Grown(p, aspect), s);
        bool moving = false;
        for (const Shift& m : shifts) moving = moving || (m.x0 == s.x0 && m.y0 == s.y0 && m.x1 == s.x1 && m.y1 == s.y1);
        if (moving) continue;
        for (int y = s.y0; y < s.y1; ++y)
            for (int x = s.x0; x < s.x1; ++x) {
                const size_t i = static_cast<size_t>(y) * kMatteWidth + static_cast<size_t>(x);
                out[i] = std::max(out[i], layer[i]);
            }
    }
    for (const Shift& s : shifts) {
        const int tx0 = std::max(static_cast<int>(std::floor(static_cast<float>(s.x0) + std::min(s.dx, 0.0f))), 0);
        const int tx1 = std::min(static_cast<int>(std::ceil(static_cast<float>(s.x1) + std::max(s.dx, 0.0f))), kMatteWidth);
        const int ty0 = std::max(static_cast<int>(std::floor(static_cast<float>(s.y0) + std::min(s.dy, 0.0f))), 0);
        const int ty1 = std::min(static_cast<int>(std::ceil(static_cast<float>(s.y1) + std::max(s.dy, 0.0f))), kMatteHeight);
        for (int y = ty0; y < ty1; ++y)
            for (int x = tx0; x < tx1; ++x) {
                // bilinear from where this pixel was, inside the person's box
                const float fx = static_cast<float>(x) - s.dx, fy = static_cast<float>(y) - s.dy;
                if (fx < static_cast<float>(s.x0) || fy < static_cast<float>(s.y0) || fx > static_cast<float>(s.x1 - 1) ||
                    fy > static_cast<float>(s.y1 - 1))
                    continue;
                const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
                const int jx = std::min(ix + 1, s.x1 - 1), jy = std::min(iy + 1, s.y1 - 1);
                const float ax = fx - static_cast<float>(ix), ay = fy - static_cast<float>(iy);
                auto at = [&](int px, int py) { return layer[static_cast<size_t>(py) * kMatteWidth + static_cast<size_t>(px)]; };
                const float value = (at(ix, iy) * (1 - ax) + at(jx, iy) * ax) * (1 - ay) + (at(ix, jy) * (1 - ax) + at(jx, jy) * ax) * ay;
                float& o = out[static_cast<size_t>(y) * kMatteWidth + static_cast<size_t>(x)];
                o = std::max(o, value);
            }
    }
}

std::vector<MatteView> MatteSearch::Kept(float aspect) const {
    std::vector<MatteView> out;
    for (const MattePerson& p : people_) {
        const Box g = Grown(p, aspect);
        MatteView view;
        view.u0 = g.u0;
        view.v0 = g.v0;
        view.u1 = g.u1;
        view.v1 = g.v1;
        out.push_back(view);
    }
    return out;
}

MatteRequest MatteSearch::Request(float aspect) const {
    if (started_) return next_;
    MatteRequest first;
    first.thumbnail = true;
    first.looks = 1;
    first.view[0] = MatteTileView(0, aspect);
    return first;
}

void MatteSearch::Plan(float aspect) {
    struct Candidate {
        Box box;
        float priority;
    };
    std::vector<Candidate> candidates;
    for (const MattePerson& p : people_) {
        // where they will be in the next picture
        const Box b{p.u0 + p.du, p.v0 + p.dv, p.u1 + p.du, p.v1 + p.dv};
        candidates.push_back({b, 1.0f + static_cast<float>(p.unseen)});
    }
    for (const Region& r : moving_) {
        const Box b{r.u0, r.v0, r.u1, r.v1};
        bool known = false;
        for (const MattePerson& p : people_) known = known || Overlap(b, Grown(p, aspect)) > 0.5f * b.Area();
        bool lookedEmpty = false;
        for (const EmptyLook& e : empty_)
            lookedEmpty = lookedEmpty || (b.u0 >= e.view.u0 && b.u1 <= e.view.u1 && b.v0 >= e.view.v0 && b.v1 <= e.view.v1);
        if (!known) candidates.push_back({b, lookedEmpty ? 1.5f : 100.0f});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
    // Groups that one square shows well.
    std::vector<Candidate> groups;
    for (const Candidate& c : candidates) {
        bool merged = false;
        for (Candidate& g : groups) {
            const Box u{std::min(g.box.u0, c.box.u0), std::min(g.box.v0, c.box.v0), std::max(g.box.u1, c.box.u1),
                        std::max(g.box.v1, c.box.v1)};
            // people of about one size, close enough for one square
            const float a = CropSide(g.box, aspect), b = CropSide(c.box, aspect);
            if (std::min(a, b) >= 0.6f * std::max(a, b) && CropSide(u, aspect) <= 1.2f * std::max(a, b)) {
                g.box = u;
                g.priority = std::max(g.priority, c.priority);
                merged = true;
                break;
            }
        }
        if (!merged) groups.push_back(c);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
    MatteRequest next;
    next.thumbnail = true;
    std::vector<MatteView> crops;
    for (const Candidate& g : groups) {
        if (next.looks >= kMatteMaxLooks) break;
        const float side = CropSide(g.box, aspect);
        MatteView view = CropAround(g.box, side, aspect);
        // The square of the last picture while they are well inside it and
        // it is about the right size: a still person is seen the same way.
        for (const MatteView& last : crops_) {
            const float lastSide = last.v1 - last.v0;
            if (lastSide >= 0.85f * side && lastSide <= 1.25f * side && Holds(last, g.box)) {
                view = last;
                break;
            }
        }
        next.view[next.looks++] = view;
        crops.push_back(view);
    }
    if (next.looks < kMatteMaxLooks) {
        tile_ = (tile_ + 1) % MatteTileCount(aspect);
        next.view[next.looks++] = MatteTileView(tile_, aspect);
    }
    crops_ = crops;
    next_ = next;
}

}  // namespace fx
