// PersonMatte, the matte's GL side, on llvmpipe with the waiting and reading
// GL calls watched (the tracker's GL spy): it never waits, reads back only
// into its buffer behind a fence, delivers the matte of the picture two
// frames before, retries a read-back that failed, keeps one that is late,
// leaves the GL state as a host expects it, and releases everything.
// The worker runs inline here (FX_DEMO_CLOCK), so results do not depend on
// timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "FFGLABI.h"
#include "GLSpy.h"
#include "PersonMatte.h"
#include "TestGL.h"

extern "C" FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

class PersonMatteGl : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FX_DEMO_CLOCK", "1", 1);  // before the first frame: the worker runs inline
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(quad_.Create());
        testsupport::FloatImage picture = testsupport::FloatImage::Filled(160, 90, 0.2f, 0.4f, 0.6f, 1.0f);
        for (int y = 10; y < 80; ++y)
            for (int x = 60; x < 100; ++x) picture.Set(x, y, 0.9f, 0.7f, 0.5f, 1.0f);
        ASSERT_TRUE(input_.Create(picture));
    }
    void TearDown() override {
        matte_.Release();
        quad_.Release();
        input_.Release();
    }

    // One frame's Update with the spy watching and the host state checked.
    GLuint Frame() {
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLuint texture = 0;
        {
            spytest::ScopedSpy watch(spy_);
            texture = matte_.Update(quad_, input_.Id(), 1.0f, 1.0f);
        }
        EXPECT_EQ(testsupport::DescribeNonDefaultGLState(), "");
        GLint pack = 0, unpack = 0, after[4];
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glGetIntegerv(GL_VIEWPORT, after);
        EXPECT_EQ(pack, 8);
        EXPECT_EQ(unpack, 8);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], viewport[i]);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        EXPECT_EQ(spy_.BlockingCalls(), std::vector<std::string>());
        for (GLuint64 t : spy_.pollTimeouts) EXPECT_EQ(t, 0u) << "a poll with a time-out waits";
        EXPECT_EQ(spy_.readsIntoClientMemory, 0) << "a synchronous read-back";
        EXPECT_EQ(spy_.mapsBeforeSignal, 0) << "mapped before the fence signalled";
        return texture;
    }

    ffglex::FFGLScreenQuad quad_;
    testsupport::FloatTexture input_;
    fx::PersonMatte matte_;
    spytest::GLSpy spy_;
};

TEST_F(PersonMatteGl, DeliversTheMatteTwoFramesBehindWithoutWaiting) {
    EXPECT_EQ(Frame(), 0u) << "no matte before any picture went through";
    EXPECT_TRUE(matte_.ReadPending());
    EXPECT_EQ(matte_.Counters().readsStarted, 1u);
    glFinish();  // the host's: the read-back is done by the next poll

    const GLuint texture = Frame();
    EXPECT_NE(texture, 0u) << "the first picture's matte is in";
    EXPECT_EQ(matte_.Counters().submitted, 1u);
    EXPECT_EQ(matte_.Counters().uploaded, 1u);
    EXPECT_EQ(matte_.Counters().readsStarted, 2u) << "the next read starts in the same frame";
    EXPECT_EQ(spy_.fencesMade, 2);
    EXPECT_EQ(spy_.fencesDeleted, 1);

    // The matte texture the mask pass samples: the network's size, one
    // 8-bit channel (its content is checked end to end, MatteEndToEndTest).
    GLint w = 0, h = 0, format = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, fx::kMatteWidth);
    EXPECT_EQ(h, fx::kMatteHeight);
    EXPECT_EQ(format, GL_R8);
}

TEST_F(PersonMatteGl, LateFailedAndUnmappableReadBacks) {
    Frame();
    struct Case {
        const char* what;
        GLenum poll;
        bool mapFails;
        bool staysPending;
    };
    const Case cases[] = {
        {"not yet signalled: kept for the next frame", GL_TIMEOUT_EXPIRED, false, true},
        {"failed wait: dropped, a new read starts", GL_WAIT_FAILED, false, false},
        {"mapping fails: dropped, a new read starts", 0, true, false},
        {"signalled: handed to the worker", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glFinish();
        const fx::PersonMatteCounters before = matte_.Counters();
        const int made = spy_.fencesMade, deleted = spy_.fencesDeleted;
        spy_.forcePollResult = c.poll;
        spy_.forceMapFailure = c.mapFails;
        Frame();
        const fx::PersonMatteCounters after = matte_.Counters();
        EXPECT_TRUE(matte_.ReadPending());
        EXPECT_EQ(after.readsNotReady, before.readsNotReady + (c.staysPending ? 1u : 0u));
        EXPECT_EQ(after.readsDropped, before.readsDropped + (c.poll == GL_WAIT_FAILED || c.mapFails ? 1u : 0u));
        EXPECT_EQ(after.submitted, before.submitted + (!c.staysPending && !c.mapFails && c.poll == 0 ? 1u : 0u));
        EXPECT_EQ(spy_.fencesMade, made + (c.staysPending ? 0 : 1)) << "one read in flight at a time";
        EXPECT_EQ(spy_.fencesDeleted, deleted + (c.staysPending ? 0 : 1));
    }
    EXPECT_EQ(matte_.Counters().uploaded, 1u);
}

TEST_F(PersonMatteGl, ReleaseLeavesNothingAndStartsAfresh) {
    Frame();
    glFinish();
    EXPECT_NE(Frame(), 0u);
    {
        spytest::ScopedSpy watch(spy_);
        matte_.Release();
    }
    EXPECT_FALSE(matte_.ReadPending());
    EXPECT_EQ(matte_.Texture(), 0u);
    EXPECT_EQ(spy_.fencesMade, spy_.fencesDeleted) << "fences left behind";
    EXPECT_EQ(Frame(), 0u) << "a new start has no matte until a picture went through";
    glFinish();
    EXPECT_NE(Frame(), 0u);
}

// A worker slower than the frames (a manual one the test steps): the read-back
// the worker holds stays lent (mapped, out of rotation) until the worker gives
// it back, while the render thread goes on reading into the other buffers
// without waiting; a newer picture replaces the waiting one, whose buffer is
// back in the same frame; a stopped worker's loans all come back.
TEST_F(PersonMatteGl, ReadBacksLentToASlowWorker) {
    auto worker = std::make_shared<fx::MatteWorker>(fx::MatteWorker::Mode::Manual);
    matte_.UseWorker(worker);
    EXPECT_EQ(Frame(), 0u);
    EXPECT_EQ(matte_.LoansOut(), 0);
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        glFinish();
        const fx::PersonMatteCounters before = matte_.Counters();
        EXPECT_EQ(Frame(), 0u) << "the worker has not run";
        EXPECT_EQ(matte_.Counters().submitted, before.submitted + 1);
        EXPECT_EQ(matte_.Counters().readsStarted, before.readsStarted + 1) << "reads on, one a frame";
        EXPECT_EQ(matte_.Counters().readsSkipped, 0u);
        EXPECT_EQ(worker->LoansHeld(matte_.Client()), 1) << "one picture waits, the newest";
        EXPECT_EQ(matte_.LoansOut(), 1) << "what the worker holds is lent, what it gave back is not";
        EXPECT_TRUE(matte_.ReadPending());
    }
    ASSERT_TRUE(worker->Step());  // reads the loan and gives it back
    EXPECT_EQ(worker->LoansHeld(matte_.Client()), 0);
    EXPECT_EQ(matte_.LoansOut(), 1) << "unmapped only on the render thread, in its next frame";
    glFinish();
    EXPECT_NE(Frame(), 0u) << "the worker's matte";
    EXPECT_EQ(worker->LoansHeld(matte_.Client()), 1) << "the frame's picture";
    EXPECT_EQ(matte_.LoansOut(), 1);

    worker->Stop();  // as the library's de-initialise would
    glFinish();
    Frame();  // leaves the stopped worker, takes the shared one (inline here)
    EXPECT_NE(matte_.Worker(), worker.get());
    EXPECT_EQ(matte_.LoansOut(), 0) << "nothing stays lent to a stopped worker";
}

// The host de-initialises the library while this instance still runs the
// matte: the worker stops inside plugMain (the hook the matte registered), the
// instance keeps rendering its last matte and starts nothing, and after the
// host initialises again it takes a new worker and the matte moves again.
TEST_F(PersonMatteGl, DeinitialiseStopsTheWorkerUntilInitialisedAgain) {
    Frame();
    glFinish();
    const GLuint texture = Frame();
    ASSERT_NE(texture, 0u);
    std::shared_ptr<const fx::MatteWorker> stopped(matte_.Worker(), [](const fx::MatteWorker*) {});
    ASSERT_NE(stopped, nullptr);
    FFMixed none;
    none.PointerValue = nullptr;
    EXPECT_EQ(plugMain(FF_DEINITIALISE, none, nullptr).UIntValue, FFUInt32(FF_SUCCESS));
    EXPECT_TRUE(stopped->Stopped());

    const uint64_t uploaded = matte_.Counters().uploaded;
    for (int i = 0; i < 3; ++i) {
        glFinish();
        EXPECT_EQ(Frame(), texture) << "the last matte stays";
    }
    EXPECT_EQ(matte_.Worker(), nullptr) << "the stopped worker is left";
    EXPECT_EQ(matte_.Counters().uploaded, uploaded);

    plugMain(FF_INITIALISE_V2, none, nullptr);  // fails here: no plug-in is registered in this test
    Frame();
    ASSERT_NE(matte_.Worker(), nullptr);
    EXPECT_FALSE(matte_.Worker()->Stopped());
    glFinish();
    Frame();
    glFinish();
    Frame();
    EXPECT_GT(matte_.Counters().uploaded, uploaded);
}

// The input pass against a CPU evaluation: each texel of the view the worker
// asked for is the mean of 2 x 2 bilinear taps (clamped to the picture) at
// the centres of its footprint's quarters. Checked for the first tile and
// for a crop, so the mapping of the view onto the picture (and its
// orientation) is what the worker planned.
TEST_F(PersonMatteGl, InputPassReadsTheViewTheWorkerAsksFor) {
    testsupport::FloatImage picture = testsupport::FloatImage::Filled(160, 90, 0.0f, 0.0f, 0.0f, 1.0f);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)  // smooth ramps plus a sharp block, row 0 at the bottom
            picture.Set(x, y, float(x) / 159.0f, float(y) / 89.0f, x > 100 && x < 120 && y > 50 && y < 70 ? 1.0f : 0.2f, 1.0f);
    ASSERT_TRUE(input_.Create(picture));
    auto bilinear = [&](float u, float v, int c) {
        const float fx = std::min(std::max(u * 160.0f, 0.5f), 159.5f) - 0.5f;
        const float fy = std::min(std::max(v * 90.0f, 0.5f), 89.5f) - 0.5f;
        const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, 159), y1 = std::min(y0 + 1, 89);
        const float ax = fx - float(x0), ay = fy - float(y0);
        return (picture.At(x0, y0)[size_t(c)] * (1 - ax) + picture.At(x1, y0)[size_t(c)] * ax) * (1 - ay) +
               (picture.At(x0, y1)[size_t(c)] * (1 - ax) + picture.At(x1, y1)[size_t(c)] * ax) * ay;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first tile" : "a later view");
        Frame();
        const fx::MatteRequest request = matte_.LastRequest();
        ASSERT_GE(request.looks, 1);
        const fx::MatteView view = request.view[request.looks - 1];
        ASSERT_TRUE(view.square);
        const int w = view.width(), h = view.height();
        // Packed: each row is the pixels' r, g, b one after the other.
        ASSERT_TRUE(request.packed);
        std::vector<uint8_t> texels(size_t(w) * size_t(h) * 3);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, matte_.ViewFramebuffer());
        glReadPixels(0, request.Row(request.looks - 1), fx::kMattePackedWidth, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        double worst = 0;
        for (int y = 0; y < h; y += 5)
            for (int x = 0; x < w; ++x)  // every pixel: each sits differently in the packed texels
                for (int c = 0; c < 3; ++c) {
                    float sum = 0;
                    for (int t = 0; t < 4; ++t) {
                        const float fx = (float(x) + 0.25f + 0.5f * float(t & 1)) / float(w);
                        const float fy = (float(y) + 0.25f + 0.5f * float(t >> 1)) / float(h);
                        sum += 0.25f * bilinear(std::min(std::max(view.u0 + (view.u1 - view.u0) * fx, 0.0f), 1.0f),
                                                std::min(std::max(view.v0 + (view.v1 - view.v0) * fy, 0.0f), 1.0f), c);
                    }
                    worst = std::max(worst, std::fabs(double(texels[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)]) - sum * 255.0));
                }
        EXPECT_LT(worst, 4.0) << "levels, view " << view.u0 << " " << view.v0 << " " << view.u1 << " " << view.v1;
        for (int i = 0; i < 3; ++i) {  // on to another view
            glFinish();
            Frame();
        }
    }
}

}  // namespace
