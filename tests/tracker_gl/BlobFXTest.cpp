// BlobFXTest.cpp - BlobFX on llvmpipe: a test effect on BlobFX is driven
// in-process the way a host drives it (InitGL, SetTime, ProcessOpenGL,
// DeInitGL into an output framebuffer of the test's own), with every
// waiting or reading GL call watched by GLSpy and the FFGL exit state
// checked after every call.
//
// The test effect registers the tracker's parameters as the effect does and
// draws the tracks it is handed: red = inside a blobBox entry below
// blobCount, green = blobCount / 16, blue = blobInfo[0].x (alpha of track 0),
// so the picture shows what the uniforms carried.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "TestGL.h"
#include "BlobFX.h"
#include "GLSpy.h"
#include "InProcessHost.h"
#include "GLStateCheck.h"
#include "HeadlessGL.h"
#include "HostGL.h"
#include "Scenes.h"

namespace {

constexpr int kOutW = 96, kOutH = 54;  // the field is 480 x 270 for this viewport
constexpr double kCellU = 4.0 / 480.0;  // one grid cell in uv
constexpr double kCellV = 4.0 / 270.0;
// Detection's edges sit on cell edges, within about half a cell of where the
// mask crosses the threshold; 67 rows span 268 of the 270 texel rows, which
// moves a row edge by up to 0.005 at the top of the square.
constexpr double kTargetTolU = 1.5 * kCellU;
constexpr double kTargetTolV = 1.5 * kCellV + 0.005;

const char* const kBoxBody = R"GLSL(
uniform vec4 blobBox[16];
uniform vec4 blobInfo[16];
uniform int blobCount;

void main()
{
    vec2 p = gl_FragCoord.xy / resolution;
    float inside = 0.0;
    for (int i = 0; i < 16; ++i) {
        if (i >= blobCount) break;
        vec4 b = blobBox[i];
        if (p.x >= b.x && p.x < b.z && p.y >= b.y && p.y < b.w) inside = 1.0;
    }
    fragColor = vec4(inside, float(blobCount) / 16.0, blobInfo[0].x, 1.0);
}
)GLSL";

class BoxEffect : public BlobFX {
public:
    BoxEffect() {
        SetMotionFieldOn(true);
        AddParam(ffglqs::ParamOption::Create("Blob_Source", {{"Motion"}, {"Bright"}, {"Person"}}, 2));
        AddParam(ffglqs::ParamRange::Create("Threshold", 0.5f, {0.02f, 0.98f}));
        AddParam(ffglqs::ParamRange::Create("Max_Blobs", 8.0f, {1.0f, 16.0f}));
        AddParam(ffglqs::ParamRange::Create("Blob_Smooth", 0.6f, {0.0f, 1.0f}));
        SetupFramework(kBoxBody, 0, 5, 0);  // Scope "Person", Mask_Source "Alpha (ZubAlpha)"
    }
    void Set(const char* name, float value) {
        std::shared_ptr<ffglqs::Param> p = GetParam(name);
        ASSERT_TRUE(p) << name;
        p->SetValue(value);
    }
};

fx::BlobBox SquareUv(double t) {
    const hostkit::SquareBox s = hostkit::SquareSceneBox(kOutW, kOutH, t);
    fx::BlobBox b;
    b.x0 = float(s.left / kOutW);
    b.y0 = float(s.bottom / kOutH);
    b.x1 = float((s.left + s.side) / kOutW);
    b.y1 = float((s.bottom + s.side) / kOutH);
    return b;
}

std::string Describe(const fx::BlobBox& b) {
    std::ostringstream os;
    os << "(" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ")";
    return os.str();
}

void ExpectBoxNear(const fx::BlobBox& got, const fx::BlobBox& want, double tolU, double tolV, const std::string& what) {
    EXPECT_NEAR(got.x0, want.x0, tolU) << what << ": " << Describe(got) << " vs " << Describe(want);
    EXPECT_NEAR(got.x1, want.x1, tolU) << what << ": " << Describe(got) << " vs " << Describe(want);
    EXPECT_NEAR(got.y0, want.y0, tolV) << what << ": " << Describe(got) << " vs " << Describe(want);
    EXPECT_NEAR(got.y1, want.y1, tolV) << what << ": " << Describe(got) << " vs " << Describe(want);
}

bool SameBox(const fx::BlobBox& a, const fx::BlobBox& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The square scene made opaque: black background with alpha 1, so the alpha
// mask covers everything and only the luma shows the square.
hostkit::Image OpaqueSquare(double t) {
    hostkit::Image img = hostkit::RenderScene(hostkit::Scene::Square, kOutW, kOutH, t);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

class BlobFXGpu : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(host_.Create(kOutW, kOutH, &error)) << error;
    }

    void TearDown() override {
        if (effect_ && initialised_) DeInit();
        effect_.reset();
        for (const std::string& line : spy_.BlockingCalls()) ADD_FAILURE() << "the plug-in waited: " << line;
        EXPECT_EQ(spy_.fencesMade, spy_.fencesDeleted) << "fences left behind";
        host_.Release();
    }

    void ExpectCleanState(const char* when) { host_.ExpectCleanState(when); }

    // A fresh effect with `setup` applied to its parameters, GL-initialised.
    void Init(const std::function<void(BoxEffect&)>& setup = {}) {
        effect_ = std::make_unique<BoxEffect>();
        effect_->Set("Edge_Smooth", 0.0f);  // no temporal smoothing of the mask: the field shows this frame
        if (setup) setup(*effect_);
        InitAgain();
    }

    void InitAgain() {
        output_.Bind();
        FFGLViewportStruct vp{0, 0, kOutW, kOutH};
        ASSERT_EQ(effect_->InitGL(&vp), FF_SUCCESS);
        initialised_ = true;
        ExpectCleanState("after InitGL");
    }

    void DeInit() {
        output_.Bind();
        {
            spytest::ScopedSpy watch(spy_);
            EXPECT_EQ(effect_->DeInitGL(), FF_SUCCESS);
        }
        initialised_ = false;
        ExpectCleanState("after DeInitGL");
    }

    // One host frame at time t with `picture` as input. checkState false
    // leaves the exit-state check to the caller.
    FFResult Frame(double t, const hostkit::Image& picture, bool checkState = true) {
        std::string error;
        EXPECT_TRUE(host_.Upload(picture, &error)) << error;
        return host_.ProcessWith(
            [&](ProcessOpenGLStruct* pgl) {
                spytest::ScopedSpy watch(spy_);
                effect_->SetTime(t);
                if (checkState) ExpectCleanState("after SetTime");
                return effect_->ProcessOpenGL(pgl);
            },
            checkState);
    }

    FFResult SquareFrame(double t) { return Frame(t, hostkit::RenderScene(hostkit::Scene::Square, kOutW, kOutH, t)); }

    testsupport::InProcessHost host_;
    hostkit::OutputTarget& output_ = host_.output;
    spytest::GLSpy spy_;
    std::unique_ptr<BoxEffect> effect_;
    bool initialised_ = false;
};


// The square moves right at 0.2 uv/s for 2 s, then stays. Frames at 10 per
// second (llvmpipe is slow): 0.02 uv (2.4 cells) per frame.
TEST_F(BlobFXGpu, TrackFollowsMovingSquareWithoutWaiting) {
    Init();
    constexpr double kDt = 1.0 / 10.0;
    constexpr int kFrames = 31;  // 2 s moving, 1 s still
    // Registered Blob_Smooth 0.6: k = 0.7 - 0.62 * 0.6 per update. On a ramp
    // of d per frame the smoothed box trails its target by d (1 - k) / k, and
    // the target trails the square by the age of its data (d per frame).
    const double k = 0.7 - 0.62 * 0.6;
    const double d = 0.2 * kDt;

    double pendingReadTime = -1.0;  // time of the frame whose field the pending read holds
    fx::BlobReadbackCounters seen;
    int firstTrackFrame = -1;
    int maxDataAgeFrames = 0;
    int framesSinceFresh = 0;
    for (int f = 0; f < kFrames; ++f) {
        const double t = f * kDt;
        const double readTime = pendingReadTime;
        ASSERT_EQ(SquareFrame(t), FF_SUCCESS) << "frame " << f;
        const fx::BlobReadbackCounters& c = effect_->ReadbackCounters();
        const std::vector<fx::BlobTrack>& tracks = effect_->Tracker().tracks;
        EXPECT_EQ(c.trackingRuns, seen.trackingRuns + 1) << "one tracking update per frame";
        EXPECT_TRUE(effect_->ReadbackPending()) << "a read-back is always in flight after a frame";
        if (c.completed > seen.completed) {
            // Fresh detection: the square as it was in the frame the read was issued.
            ASSERT_GE(readTime, 0.0);
            ASSERT_EQ(effect_->Tracker().detections.size(), 1u) << "frame " << f;
            ASSERT_EQ(tracks.size(), 1u) << "frame " << f;
            ExpectBoxNear(tracks[0].target, SquareUv(readTime), kTargetTolU, kTargetTolV,
                          "target at frame " + std::to_string(f));
            maxDataAgeFrames = std::max(maxDataAgeFrames, int(std::lround((t - readTime) / kDt)));
            framesSinceFresh = 0;
        } else {
            ++framesSinceFresh;
        }
        if (c.started > seen.started) pendingReadTime = t;
        seen = c;

        if (!tracks.empty() && firstTrackFrame < 0) firstTrackFrame = f;
        if (firstTrackFrame >= 0) {
            ASSERT_EQ(tracks.size(), 1u) << "frame " << f;
            EXPECT_EQ(tracks[0].id, 1) << "the identifier stays while the square moves";
            EXPECT_EQ(tracks[0].missed, 0);
            // The smoothed box follows within the data's age plus the smoothing lag.
            const double lagU = d * (maxDataAgeFrames + framesSinceFresh + (1.0 - k) / k) + kTargetTolU;
            ExpectBoxNear(tracks[0].box, SquareUv(t), lagU, kTargetTolV, "box at frame " + std::to_string(f));
        }
    }
    EXPECT_GE(firstTrackFrame, 1) << "the first frame only starts the read-back";
    EXPECT_LE(firstTrackFrame, 3) << "a track appears within a few frames";
    EXPECT_LE(maxDataAgeFrames, 3) << "read-backs complete within a few frames";
    EXPECT_GE(seen.completed, uint64_t(kFrames / 2));
    // A second after the square stopped the smoothed box has settled on it.
    const fx::BlobTrack track = effect_->Tracker().tracks.at(0);
    ExpectBoxNear(track.box, SquareUv(3.0), kTargetTolU, kTargetTolV, "settled box");
    EXPECT_GT(track.alpha, 0.99f);

    // The picture drew exactly the box and count the tracker holds.
    const hostkit::Image out = output_.ReadBack();
    ExpectCleanState("after the host's read-back");  // rebinds nothing of the plug-in's
    int insideWrong = 0, countWrong = 0, alphaWrong = 0;
    for (int y = 0; y < kOutH; ++y) {
        for (int x = 0; x < kOutW; ++x) {
            const uint8_t* p = out.Pixel(x, y);
            const double u = (x + 0.5) / kOutW, v = (y + 0.5) / kOutH;
            const bool nearEdge = std::fabs(u - track.box.x0) < 1e-4 || std::fabs(u - track.box.x1) < 1e-4 ||
                                  std::fabs(v - track.box.y0) < 1e-4 || std::fabs(v - track.box.y1) < 1e-4;
            const bool inside = u >= track.box.x0 && u < track.box.x1 && v >= track.box.y0 && v < track.box.y1;
            if (!nearEdge && (p[0] > 127) != inside) ++insideWrong;
            if (std::abs(int(p[1]) - int(std::lround(255.0 / 16.0))) > 1) ++countWrong;
            if (std::abs(int(p[2]) - int(std::lround(track.alpha * 255.0))) > 1) ++alphaWrong;
        }
    }
    EXPECT_EQ(insideWrong, 0) << "pixels disagreeing with blobBox[0] = " << Describe(track.box);
    EXPECT_EQ(countWrong, 0) << "pixels whose blobCount is not 1";
    EXPECT_EQ(alphaWrong, 0) << "pixels whose blobInfo[0].x is not " << track.alpha;
}

// A read-back that fails or is not ready: tracking goes on with the kept
// detections (the target stays where the last completed read-back put it
// although the square moved on), and a dropped read-back is replaced by a new
// one in the same frame.
TEST_F(BlobFXGpu, FailedOrUnreadyReadbackKeepsDetections) {
    struct Case {
        const char* name;
        GLenum pollResult;  // 0 = the driver's answer
        bool mapFails;
        bool dropped;
    };
    const Case cases[] = {
        {"wait failed", GL_WAIT_FAILED, false, true},
        {"mapping failed", 0, true, true},
        {"not yet signalled", GL_TIMEOUT_EXPIRED, false, false},
    };
    constexpr double kDt = 1.0 / 20.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init();
        int f = 0;
        for (; f < 5; ++f) {
            glFinish();  // the host's: every fence has signalled by the next poll
            ASSERT_EQ(SquareFrame(f * kDt), FF_SUCCESS);
        }
        ASSERT_EQ(effect_->Tracker().tracks.size(), 1u);
        const fx::BlobTrack before = effect_->Tracker().tracks[0];
        const fx::BlobReadbackCounters was = effect_->ReadbackCounters();
        const GLsync fenceBefore = effect_->PendingFence();
        const int made = spy_.fencesMade, deleted = spy_.fencesDeleted, maps = spy_.maps;

        glFinish();
        spy_.forcePollResult = c.pollResult;
        spy_.forceMapFailure = c.mapFails;
        ASSERT_EQ(SquareFrame(f * kDt), FF_SUCCESS);
        ++f;
        const fx::BlobReadbackCounters& now = effect_->ReadbackCounters();
        ASSERT_EQ(effect_->Tracker().tracks.size(), 1u);
        const fx::BlobTrack after = effect_->Tracker().tracks[0];
        EXPECT_TRUE(SameBox(after.target, before.target))
            << "kept detection " << Describe(before.target) << " became " << Describe(after.target);
        EXPECT_EQ(after.missed, 0);
        EXPECT_EQ(after.id, before.id);
        EXPECT_NEAR(after.age, before.age + 1.0f / 60.0f, 1e-5f);
        EXPECT_EQ(now.trackingRuns, was.trackingRuns + 1);
        EXPECT_EQ(now.completed, was.completed);
        EXPECT_EQ(now.waitFailed, was.waitFailed + (c.pollResult == GL_WAIT_FAILED ? 1u : 0u));
        EXPECT_EQ(now.mapFailed, was.mapFailed + (c.mapFails ? 1u : 0u));
        EXPECT_EQ(now.notReady, was.notReady + (c.pollResult == GL_TIMEOUT_EXPIRED ? 1u : 0u));
        EXPECT_EQ(spy_.maps, maps + (c.mapFails ? 1 : 0)) << "only a signalled fence leads to a map";
        EXPECT_TRUE(effect_->ReadbackPending());
        if (c.dropped) {
            EXPECT_EQ(spy_.fencesDeleted, deleted + 1) << "the dropped read-back's fence is deleted";
            EXPECT_EQ(now.started, was.started + 1) << "a new read-back starts in the same frame";
            EXPECT_EQ(spy_.fencesMade, made + 1);
        } else {
            EXPECT_EQ(effect_->PendingFence(), fenceBefore) << "the read-back stays pending";
            EXPECT_EQ(now.started, was.started);
            EXPECT_EQ(spy_.fencesDeleted, deleted);
            EXPECT_EQ(spy_.fencesMade, made);
        }

        // The next completed read-back moves the target on again.
        glFinish();
        ASSERT_EQ(SquareFrame(f * kDt), FF_SUCCESS);
        EXPECT_EQ(effect_->ReadbackCounters().completed, was.completed + 1);
        ASSERT_EQ(effect_->Tracker().tracks.size(), 1u);
        EXPECT_GT(effect_->Tracker().tracks[0].target.x0, before.target.x0);
        EXPECT_EQ(effect_->Tracker().tracks[0].id, before.id);

        DeInit();
    }
}

// Clean releases the buffer and the fence and keeps the tracks; with no
// field the update does nothing; after a new initialisation the same track
// goes on with a new buffer.
TEST_F(BlobFXGpu, CleanReleasesGLObjectsAndKeepsTracks) {
    Init();
    for (int f = 0; f < 4; ++f) ASSERT_EQ(SquareFrame(2.5), FF_SUCCESS);
    ASSERT_EQ(effect_->Tracker().tracks.size(), 1u);
    const fx::BlobTrack before = effect_->Tracker().tracks[0];
    const GLuint buffer = effect_->ReadbackBuffer();
    ASSERT_NE(buffer, 0u);
    ASSERT_TRUE(effect_->ReadbackPending());

    DeInit();
    EXPECT_FALSE(effect_->ReadbackPending());
    EXPECT_EQ(effect_->ReadbackBuffer(), 0u);
    EXPECT_EQ(glIsBuffer(buffer), GL_FALSE);
    EXPECT_EQ(spy_.fencesMade, spy_.fencesDeleted);

    // No field now: nothing moves, nothing is made.
    const uint64_t runs = effect_->ReadbackCounters().trackingRuns;
    const ffglex::FFGLFBO none;
    effect_->UpdateFromFields(fx::FieldsFrame{fx::Size2{0, 0}, none, none, 1.0f / 60.0f});
    EXPECT_EQ(effect_->ReadbackCounters().trackingRuns, runs);
    EXPECT_EQ(effect_->ReadbackBuffer(), 0u);
    ASSERT_EQ(effect_->Tracker().tracks.size(), 1u);
    const fx::BlobTrack kept = effect_->Tracker().tracks[0];
    EXPECT_TRUE(SameBox(kept.box, before.box));
    EXPECT_EQ(kept.age, before.age);
    EXPECT_EQ(kept.id, before.id);

    InitAgain();
    const uint64_t completed = effect_->ReadbackCounters().completed;
    for (int f = 0; f < 3; ++f) {
        glFinish();
        ASSERT_EQ(SquareFrame(2.5), FF_SUCCESS);
    }
    EXPECT_NE(effect_->ReadbackBuffer(), 0u);
    EXPECT_GT(effect_->ReadbackCounters().completed, completed);
    ASSERT_EQ(effect_->Tracker().tracks.size(), 1u);
    EXPECT_EQ(effect_->Tracker().tracks[0].id, before.id) << "the track goes on under its identifier";
    EXPECT_EQ(effect_->Tracker().nextId, 2);
}

// Which field and channel is read, for every source under both scopes; the
// read moves only that channel (a lone alpha cannot be read: whole pixels).
TEST_F(BlobFXGpu, SourceChoosesFieldAndChannel) {
    struct Case {
        float blobSource, scope;
        bool mask;
        int channel;
    };
    const Case cases[] = {
        {0, 1, false, 0},  // Motion
        {1, 1, true, 3},   // Bright: mask luma
        {2, 1, true, 0},   // Person: mask coverage
        {2, 0, false, 0},  // Person under Full Frame: motion
        {1, 0, true, 3},   // Bright under Full Frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Blob_Source " + std::to_string(c.blobSource) + " Scope " + std::to_string(c.scope));
        Init([&](BoxEffect& e) {
            e.Set("Blob_Source", c.blobSource);
            e.Set("Scope", c.scope);
        });
        spy_.lastReadFramebuffer = -1;
        ASSERT_EQ(SquareFrame(0.0), FF_SUCCESS);
        const GLuint want = c.mask ? effect_->GetMaskFieldTarget().GetGLID() : effect_->GetMotionFieldTarget().GetGLID();
        EXPECT_EQ(spy_.lastReadFramebuffer, GLint(want)) << (c.mask ? "mask field" : "motion field");
        EXPECT_EQ(effect_->PendingChannel(), c.channel);
        GLint bytes = 0;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, effect_->ReadbackBuffer());
        glGetBufferParameteriv(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &bytes);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        const fx::Size2 field = effect_->GetFieldSize();
        const int floatsPerTexel = c.channel == 3 ? 4 : 1;
        EXPECT_EQ(bytes, GLint(sizeof(float)) * field.width * field.height * floatsPerTexel);
        DeInit();
    }
}

// The same rule seen in the tracks: an opaque still picture with a white
// square, so the mask covers the whole frame, the luma shows the square and
// nothing moves.
TEST_F(BlobFXGpu, SourceRuleShowsInTracks) {
    struct Case {
        const char* name;
        float blobSource, scope;
        int tracks;
        fx::BlobBox box;
    };
    const fx::BlobBox whole{0.0f, 0.0f, 1.0f, 1.0f};
    const Case cases[] = {
        {"Bright finds the square in the luma", 1, 0, 1, SquareUv(2.5)},
        {"Person under Full Frame reads the (still) motion", 2, 0, 0, {}},
        {"Person under Person reads the mask: the whole frame", 2, 1, 1, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init([&](BoxEffect& e) {
            e.Set("Blob_Source", c.blobSource);
            e.Set("Scope", c.scope);
        });
        const hostkit::Image picture = OpaqueSquare(2.5);
        for (int f = 0; f < 5; ++f) {
            glFinish();
            ASSERT_EQ(Frame(2.5 + f / 60.0, picture), FF_SUCCESS);
        }
        const std::vector<fx::BlobTrack>& tracks = effect_->Tracker().tracks;
        ASSERT_EQ(int(tracks.size()), c.tracks);
        if (c.tracks) ExpectBoxNear(tracks[0].target, c.box, kTargetTolU, kTargetTolV, "target");
        DeInit();
    }
}

// The host's pixel-pack buffer and pack alignment survive the frame, both on
// the frame that starts a read-back and on those that map one.
TEST_F(BlobFXGpu, HostPackStateIsRestored) {
    Init();
    GLuint hostBuffer = 0;
    glGenBuffers(1, &hostBuffer);
    for (int f = 0; f < 3; ++f) {
        glFinish();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, hostBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        ASSERT_EQ(Frame(f / 60.0, hostkit::RenderScene(hostkit::Scene::Square, kOutW, kOutH, f / 60.0), false),
                  FF_SUCCESS);
        GLint bound = 0, alignment = 0;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(bound, GLint(hostBuffer)) << "frame " << f;
        EXPECT_EQ(alignment, 2) << "frame " << f;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ExpectCleanState("after ProcessOpenGL");
    }
    EXPECT_GE(effect_->ReadbackCounters().completed, 1u);
    glDeleteBuffers(1, &hostBuffer);
}

}  // namespace
