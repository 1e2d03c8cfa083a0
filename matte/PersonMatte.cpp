// PersonMatte.cpp - read-back, hand-over, smoothing and upload of the person
// matte (see PersonMatte.h).
#include "PersonMatte.h"


#include "FFGLPluginInfo.h"
#include "FrameClock.h"
#include "FrameworkShaders.h"
#include "PassRun.h"

namespace fx {

namespace {

constexpr size_t kReadBytes = size_t(kMattePackedWidth) * kMatteMaxRows * 4;
// The parts of a read-back: the small copy and the looks (matte_input.vert.glsl
// has room for this many).
constexpr int kParts = 1 + kMatteMaxLooks;
static_assert(kParts <= 4, "matte_input.vert.glsl holds four parts");

}  // namespace

PersonMatte::~PersonMatte() { LeaveWorker(); }

void PersonMatte::LeaveWorker() {
    if (!worker_) return;
    worker_->Unregister(client_);  // from here on nothing reads what was lent
    worker_.reset();  // the last instance to leave joins the thread here
    loansOut_ = true;
}

void PersonMatte::UseWorker(std::shared_ptr<MatteWorker> worker) {
    LeaveWorker();
    worker_ = std::move(worker);
    if (worker_) client_ = worker_->Register();
    schedule_ = MatteReadSchedule{};
}

void PersonMatte::Release() {
    LeaveWorker();  // first: the read-back buffers may be lent to the worker
    readback_.Release();
    loansOut_ = false;
    program_.Release();
    programFailed_ = false;
    smallTarget_.Release();
    matteTexture_.Release();
    matteReady_ = false;
}

bool PersonMatte::CompileProgram() {
    if (!program_.IsReady() && !programFailed_ &&
        !program_.Compile(ffglex::SourceText(glsl::matte_input_vert), ffglex::SourceText(glsl::matte_input_frag)))
        programFailed_ = true;
    return program_.IsReady();
}

bool PersonMatte::EnsureResources() {
    // A stopped worker: the host de-initialised the library. Nothing starts
    // again until it initialises or instantiates again; then this instance
    // takes the new worker.
    if (worker_ && worker_->Stopped()) LeaveWorker();
    if (loansOut_) {  // a worker left holds nothing any more
        readback_.GiveBackAll();
        loansOut_ = false;
    }
    if (!worker_) {
        if (LibraryDeinitialised()) return false;
        AddLibraryDeinitialiseHook(&ShutdownMatteService);
        // The demo clock renders offline and must repeat exactly: there the
        // network runs inside the frame instead of on the worker's thread.
        UseWorker(AcquireMatteService(FrameClock::DemoClockEnabled()));
    }
    if (!CompileProgram()) return false;
    if (!smallTarget_.IsValid() &&
        !smallTarget_.Create(static_cast<GLuint>(kMattePackedWidth), static_cast<GLuint>(kMatteMaxRows), GL_RGBA8))
        return false;
    if (!matteTexture_.IsValid()) {
        matteReady_ = false;
        if (!matteTexture_.Create(static_cast<GLuint>(kMatteWidth), static_cast<GLuint>(kMatteHeight), GL_R8))
            return false;
    }
    return true;
}

GLuint PersonMatte::Update(const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU, float maxV,
                           float aspect) {
    if (EnsureResources()) {
        ++frame_;
        CollectRead();
        CollectResult();
        TakeBackLoans();
        if (readback_.Pending()) return Texture();
        if (!schedule_.ReadNow(frame_))
            ++counters_.readsDeferred;  // the worker is busy with the last picture
        else if (readback_.CanStart())
            StartRead(quad, inputTexture, maxU, maxV, aspect);
        else
            ++counters_.readsSkipped;  // every buffer is still lent
    }
    return Texture();
}

void PersonMatte::CollectRead() {
    ffglex::LendingReadback::Loan loan;
    switch (readback_.Poll(&loan)) {
    case ffglex::LendingReadback::Result::Idle:
        return;
    case ffglex::LendingReadback::Result::NotReady:
        ++counters_.readsNotReady;
        return;
    case ffglex::LendingReadback::Result::WaitFailed:
    case ffglex::LendingReadback::Result::MapFailed:
        ++counters_.readsDropped;
        return;
    case ffglex::LendingReadback::Result::Lent:
        break;
    }
    // The mapped bytes themselves go to the worker, which gives them back
    // once it has unpacked them (TakeBackLoans).
    if (worker_->Lend(client_, loan.bytes, loan.size, loan.id, ++frameTag_, readRequest_))
        ++counters_.submitted;
    else
        readback_.GiveBack(loan.id);
}

void PersonMatte::TakeBackLoans() {
    uint64_t loans[2 * ffglex::LendingReadback::kBuffers];
    MatteWorker::Progress progress;
    const int n =
        worker_->TakeGivenBack(client_, loans, static_cast<int>(sizeof(loans) / sizeof(loans[0])), &progress);
    for (int i = 0; i < n; ++i) readback_.GiveBack(loans[i]);
    schedule_.Observe(frame_, progress);
}

void PersonMatte::CollectResult() {
    uint64_t tag = 0;
    if (!worker_->TakeResult(client_, upload_, &tag) || upload_.size() != kMattePixels) return;
    {
        ffglex::ScopedPixelStore unpack(ffglex::PixelTransfer::Unpack, 1);
        ffglex::ScopedSamplerActivation unit0(0);
        ffglex::Scoped2DTextureBinding bind(matteTexture_.GetTextureID());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kMatteWidth, kMatteHeight, GL_RED, GL_UNSIGNED_BYTE, upload_.data());
    }
    matteReady_ = true;
    ++counters_.uploaded;
}

void PersonMatte::StartRead(const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU, float maxV,
                            float aspect) {
    readRequest_ = worker_->NextRequest(client_, aspect);
    readRequest_.packed = true;
    // The parts of the read-back, one above the other: the small copy of the
    // whole picture, then each look. One instance of the quad each, all in
    // one draw.
    const int rows = readRequest_.Rows();
    float rect[4 * kParts] = {}, view[4 * kParts] = {}, part[4 * kParts] = {};
    int parts = 0;
    auto add = [&](const MatteView& v, int row, int width, int height) {
        float* r = rect + 4 * parts;
        r[0] = -1.0f;
        r[1] = -1.0f + 2.0f * static_cast<float>(row) / static_cast<float>(rows);
        r[2] = -1.0f + 2.0f * static_cast<float>(width * 3 / 4) / static_cast<float>(kMattePackedWidth);
        r[3] = -1.0f + 2.0f * static_cast<float>(row + height) / static_cast<float>(rows);
        float* w = view + 4 * parts;
        w[0] = v.u0;
        w[1] = v.v0;
        w[2] = v.u1;
        w[3] = v.v1;
        float* p = part + 4 * parts;
        p[0] = static_cast<float>(width);
        p[1] = static_cast<float>(height);
        p[2] = static_cast<float>(row);
        ++parts;
    };
    if (readRequest_.thumbnail) add(MatteView{}, 0, kMatteThumbWidth, kMatteThumbHeight);
    for (int k = 0; k < readRequest_.looks; ++k)
        add(readRequest_.view[k], readRequest_.Row(k), kMatteWidth, readRequest_.view[k].height());
    {
        fx::Pass pass(program_, fx::PassTarget::Of(smallTarget_).Area(kMattePackedWidth, rows));
        pass.Input("inputTexture", inputTexture).Set("maxUV", maxU, maxV);
        glUniform4fv(program_.Location("rect"), parts, rect);
        glUniform4fv(program_.Location("view"), parts, view);
        glUniform4fv(program_.Location("part"), parts, part);
        quad.DrawInstanced(parts);

        // Queued, never waited for; the store stays at the largest read.
        const size_t bytes = size_t(kMattePackedWidth) * size_t(rows) * 4;
        if (readback_.Start(0, 0, kMattePackedWidth, rows, GL_RGBA, GL_UNSIGNED_BYTE, bytes, kReadBytes))
            ++counters_.readsStarted;
    }
}

}  // namespace fx
