// PersonBoxesTest.cpp - one calm box per person, through BlobFX on llvmpipe
// with the effect's own tracker settings: the built-in walking figure with
// the defaults, cut-out photographs of people walking over transparency
// (Scope "Person") and over a background photograph (opaque, the default
// Scope "Full Frame", so the tracker follows motion), and two people close
// together.
//
// Per frame the drawn boxes (tracks at strength 0.02 or more) are laid over
// the people of the input: a person is a run of columns where the cut-out
// has coverage, its box the bounds of that coverage. A drawn box is on a
// person when a third of it or more lies on the person's box. Each clip prints its figures (person-frames
// with two or more boxes, frames where the drawn count changed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BlobFX.h"
#include "HostGL.h"
#include "InProcessHost.h"
#include "Scenes.h"
#include "TestGL.h"
#include "TestSupport.h"

namespace {

constexpr int kW = 480, kH = 270;
constexpr double kFps = 24;
constexpr int kWarmUp = 8;  // frames before a box has faded in and settled

const char* const kBody = R"GLSL(
uniform vec4 blobBox[16];
uniform vec4 blobInfo[16];
uniform int blobCount;
void main() { fragColor = vec4(float(blobCount) / 16.0, blobInfo[0].x, blobBox[0].x, 1.0); }
)GLSL";

// The tracker's parameters and the fields' as the effect registers them.
class PyroTracker : public BlobFX {
public:
    PyroTracker() {
        SetMotionFieldOn(true);
        AddParam(ffglqs::ParamOption::Create("Blob_Source", {{"Motion"}, {"Bright"}, {"Person"}}, 2));
        AddParam(ffglqs::ParamRange::Create("Threshold", 0.5f, {0.02f, 0.98f}));
        AddParam(ffglqs::ParamRange::Create("Max_Blobs", 8.0f, {1.0f, 16.0f}));
        AddParam(ffglqs::ParamRange::Create("Blob_Smooth", 0.6f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.0f, 0.99f}));
        SetupFramework(kBody, 1, 5, 2);  // Scope "Full Frame" by default, as the effect
    }
    void Set(const char* name, float value) {
        std::shared_ptr<ffglqs::Param> p = GetParam(name);
        ASSERT_TRUE(p) << name;
        p->SetValue(value);
    }
};

struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1), rows from the bottom
};

// The people of a cut-out picture: runs of columns holding coverage above
// one half, runs closer than 4 pixels joined.
std::vector<PixelBox> People(const hostkit::Image& cutout) {
    std::vector<int> columnTop(kW, -1), columnBottom(kW, kH);
    for (int y = 0; y < cutout.height; ++y)
        for (int x = 0; x < cutout.width; ++x)
            if (cutout.Pixel(x, y)[3] > 128) {
                columnTop[static_cast<size_t>(x)] = std::max(columnTop[static_cast<size_t>(x)], y);
                columnBottom[static_cast<size_t>(x)] = std::min(columnBottom[static_cast<size_t>(x)], y);
            }
    std::vector<PixelBox> people;
    for (int x = 0; x < cutout.width; ++x) {
        if (columnTop[static_cast<size_t>(x)] < 0) continue;
        if (people.empty() || x - people.back().x1 >= 4) people.push_back({x, kH, x, 0});
        PixelBox& p = people.back();
        p.x1 = x + 1;
        p.y0 = std::min(p.y0, columnBottom[static_cast<size_t>(x)]);
        p.y1 = std::max(p.y1, columnTop[static_cast<size_t>(x)] + 1);
    }
    // Slivers (a hand at the frame edge) are no person.
    people.erase(std::remove_if(people.begin(), people.end(), [](const PixelBox& p) { return p.x1 - p.x0 < 6; }),
                 people.end());
    return people;
}

// A drawn box is on a person when at least a third of it lies on the
// person's box (a box on the motion field trails behind a walker).
bool OnPerson(const PixelBox& b, const PixelBox& p) {
    const long w = std::min(b.x1, p.x1) - std::max(b.x0, p.x0), h = std::min(b.y1, p.y1) - std::max(b.y0, p.y0);
    const long area = static_cast<long>(b.x1 - b.x0) * (b.y1 - b.y0);
    return w > 0 && h > 0 && 3 * w * h >= area;
}

struct ClipFigures {
    int personFrames = 0;      // after the warm-up
    int crowdedFrames = 0;     // person-frames with two or more boxes on the person
    int unboxedFrames = 0;     // person-frames without a box on the person
    int countChanges = 0;      // frame steps after the warm-up where the drawn count changed
    int mostBoxes = 0;         // most boxes drawn in one frame
    int frames = 0;
};

struct Clip {
    std::vector<hostkit::Image> inputs;   // what the effect is given
    std::vector<hostkit::Image> cutouts;  // the people over transparency (the truth)
};

// Runs the clip through a fresh tracker with `setup`; `perFrame` sees each
// frame's people and drawn boxes (in pixels) after the warm-up.
ClipFigures RunClip(const Clip& clip, const std::function<void(PyroTracker&)>& setup,
                    const std::function<void(int, const std::vector<PixelBox>&, const std::vector<PixelBox>&)>& perFrame = {}) {
    ClipFigures figures;
    std::string error;
    testsupport::InProcessHost host;
    EXPECT_TRUE(host.Create(kW, kH, &error)) << error;
    if (!error.empty()) return figures;
    auto effect = std::make_unique<PyroTracker>();
    if (setup) setup(*effect);
    host.output.Bind();
    FFGLViewportStruct vp{0, 0, kW, kH};
    EXPECT_EQ(effect->InitGL(&vp), FF_SUCCESS);
    int lastCount = -1;
    for (size_t f = 0; f < clip.inputs.size(); ++f) {
        EXPECT_TRUE(host.Upload(clip.inputs[f], &error)) << error;
        host.ProcessWith([&](ProcessOpenGLStruct* pgl) {
            effect->SetTime(static_cast<double>(f) / kFps);
            return effect->ProcessOpenGL(pgl);
        });
        std::vector<PixelBox> drawn;
        for (const fx::BlobTrack& t : effect->Tracker().tracks)
            if (t.alpha >= 0.02f)
                drawn.push_back({static_cast<int>(t.box.x0 * kW), static_cast<int>(t.box.y0 * kH),
                                 static_cast<int>(t.box.x1 * kW), static_cast<int>(t.box.y1 * kH)});
        ++figures.frames;
        if (static_cast<int>(f) < kWarmUp) continue;
        const int count = static_cast<int>(drawn.size());
        figures.mostBoxes = std::max(figures.mostBoxes, count);
        if (lastCount >= 0 && count != lastCount) ++figures.countChanges;
        lastCount = count;
        const std::vector<PixelBox> people = People(clip.cutouts[f]);
        for (const PixelBox& p : people) {
            int on = 0;
            for (const PixelBox& b : drawn) on += OnPerson(b, p) ? 1 : 0;
            ++figures.personFrames;
            figures.crowdedFrames += on >= 2 ? 1 : 0;
            figures.unboxedFrames += on == 0 ? 1 : 0;
        }
        if (perFrame) perFrame(static_cast<int>(f), people, drawn);
    }
    host.output.Bind();
    EXPECT_EQ(effect->DeInitGL(), FF_SUCCESS);
    effect.reset();
    host.Release();
    return figures;
}

void Print(const char* clip, const ClipFigures& f) {
    std::printf("[ figures  ] %s: %d of %d person-frames with 2+ boxes, %d without a box; drawn count changed on %d of "
                "%d frame steps; at most %d boxes\n",
                clip, f.crowdedFrames, f.personFrames, f.unboxedFrames, f.countChanges, f.frames - kWarmUp - 1,
                f.mostBoxes);
}

// Frames of the demo input maker: the walkers (comma lists of poses) over
// transparency, and over `background` when one is given.
Clip MakeWalkers(const testsupport::ScratchDir& dir, const std::vector<std::string>& walkers, int frames,
                 const std::string& background, const std::string& speed) {
    Clip clip;
    std::vector<std::string> common = {"--size", std::to_string(kW) + "x" + std::to_string(kH), "--frames",
                                       std::to_string(frames), "--fps", "24", "--speed", speed};
    for (const std::string& w : walkers) common.insert(common.end(), {"--walker", w});
    std::vector<std::string> clear = common;
    clear.insert(clear.end(), {"--out", dir.File("clear")});
    std::vector<std::pair<std::string, std::vector<std::string>>> runs = {{"clear", clear}};
    if (!background.empty()) {
        std::vector<std::string> opaque = common;
        opaque.insert(opaque.end(), {"--out", dir.File("opaque"), "--background", background});
        runs.push_back({"opaque", opaque});
    }
    for (const auto& [name, args] : runs) {
        const testsupport::RunResult made = testsupport::RunProcess(DEMO_INPUTS_EXE, args);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        if (made.exitCode != 0) return {};
    }
    for (int f = 1; f <= frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", f);
        std::string error;
        hostkit::Image cut, in;
        EXPECT_TRUE(hostkit::LoadImageFile(dir.File("clear") + name, &cut, &error)) << error;
        if (!background.empty()) {
            EXPECT_TRUE(hostkit::LoadImageFile(dir.File("opaque") + name, &in, &error)) << error;
        }
        clip.inputs.push_back(background.empty() ? cut : in);
        clip.cutouts.push_back(cut);
    }
    return clip;
}

std::string Poses(const std::string& media, const char* pattern, int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, i);
        list += (i > 1 ? "," : "") + media + "/Costumes/People/" + name;
    }
    return list;
}

class PersonBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        if (!std::filesystem::is_directory(kMedia))
            GTEST_SKIP() << "Debian's scratch package is not installed (scripts/install-deps.sh installs it)";
    }
    const std::string kMedia = "/usr/share/scratch/Media";
};

}  // namespace

TEST_F(PersonBoxes, WalkingFigureWithTheDefaultsGetsOneBox) {
    Clip clip;
    for (int f = 0; f < 36; ++f) {
        clip.inputs.push_back(hostkit::RenderScene(hostkit::Scene::Figure, kW, kH, f / kFps));
        clip.cutouts.push_back(clip.inputs.back());
    }
    for (const bool person : {false, true}) {
        SCOPED_TRACE(person ? "Scope Person" : "defaults");
        const ClipFigures f = RunClip(clip, [&](PyroTracker& e) { e.Set("Scope", person ? 1.0f : 0.0f); });
        Print(person ? "figure, Scope Person" : "figure, defaults", f);
        EXPECT_EQ(f.crowdedFrames, 0);
        EXPECT_EQ(f.unboxedFrames, 0);
        EXPECT_EQ(f.countChanges, 0);
    }
}

TEST_F(PersonBoxes, WalkingPhotographGetsOneBoxCutOutAndOpaque) {
    testsupport::ScratchDir dir;
    const std::string dan = Poses(kMedia, "dan%d.gif", 6);
    for (const char* speed : {"0.15", "0.4"}) {
        const Clip clip = MakeWalkers(dir, {dan}, 32, kMedia + "/Backgrounds/Outdoors/hallway_outdoors.jpg", speed);
        ASSERT_FALSE(clip.inputs.empty());
        Clip cutout = clip;
        cutout.inputs = clip.cutouts;
        const ClipFigures cut = RunClip(cutout, [](PyroTracker& e) { e.Set("Scope", 1.0f); });
        const ClipFigures opaque = RunClip(clip, {});
        Print((std::string("cut-out walker, Scope Person, speed ") + speed).c_str(), cut);
        Print((std::string("opaque composite, defaults, speed ") + speed).c_str(), opaque);
        for (const ClipFigures* f : {&cut, &opaque}) {
            SCOPED_TRACE(std::string(f == &cut ? "cut-out" : "opaque") + " at speed " + speed);
            EXPECT_EQ(f->crowdedFrames, 0);
            EXPECT_LE(f->countChanges, 1);
        }
        EXPECT_EQ(cut.unboxedFrames, 0);
    }
}

// Two people walk towards each other; while they are apart (a gap of at
// least a tenth of a person's width) each has exactly one box of its own.
TEST_F(PersonBoxes, TwoPeopleCloseTogetherKeepOneBoxEach) {
    testsupport::ScratchDir dir;
    const Clip clip = MakeWalkers(dir, {Poses(kMedia, "dan%d.gif", 6), Poses(kMedia, "cassy-dancing-%d.gif", 4)}, 40,
                                  "", "0.15");
    ASSERT_FALSE(clip.inputs.empty());
    int pairFrames = 0, closest = kW;
    const ClipFigures f = RunClip(
        clip, [](PyroTracker& e) { e.Set("Scope", 1.0f); },
        [&](int frame, const std::vector<PixelBox>& people, const std::vector<PixelBox>& drawn) {
            if (people.size() != 2) return;
            const int gap = people[1].x0 - people[0].x1;
            ++pairFrames;
            closest = std::min(closest, gap);
            for (size_t k = 0; k < 2; ++k) {
                const PixelBox& p = people[k];
                const PixelBox& other = people[1 - k];
                int own = 0;
                for (const PixelBox& b : drawn) {
                    const int cx = (b.x0 + b.x1) / 2;
                    // Its own: centred on the person and holding at most a
                    // quarter of the other's width.
                    const int intoOther = std::min(b.x1, other.x1) - std::max(b.x0, other.x0);
                    own += cx >= p.x0 && cx < p.x1 && 4 * intoOther <= other.x1 - other.x0 ? 1 : 0;
                }
                EXPECT_EQ(own, 1) << "frame " << frame + 1 << ", gap " << gap << " px, " << drawn.size() << " boxes";
            }
        });
    Print("two cut-out people walking towards each other", f);
    std::printf("[ figures  ] %d frames with both apart, closest gap %d px\n", pairFrames, closest);
    EXPECT_GT(pairFrames, 10);
    EXPECT_LT(closest, kW / 12) << "the clip should bring them close";
}
