// BlobFX.cpp - asynchronous field read-back, the per-frame tracker update and
// the blob uniforms.
#include "BlobFX.h"

#include <cstring>

namespace {

// The read moves only the channel detection uses: one float a pixel for the
// red, green or blue channel. The pixel formats of a read have no lone alpha,
// so the alpha channel (mask luma) comes with the whole pixel.
struct ReadFormat {
    GLenum format = GL_RGBA;
    int channelCount = 4;
    int channelInRead = 0;  // where detection finds the field's channel in a read pixel
};

ReadFormat ReadFormatFor(int fieldChannel) {
    static const GLenum kSingle[3] = {GL_RED, GL_GREEN, GL_BLUE};
    if (fieldChannel >= 0 && fieldChannel < 3) return {kSingle[fieldChannel], 1, 0};
    return {GL_RGBA, 4, fieldChannel};
}

GLsizeiptr ReadbackBytes(int width, int height, int channelCount) {
    return static_cast<GLsizeiptr>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                   static_cast<std::size_t>(channelCount) * sizeof(float));
}

}  // namespace

BlobFX::BlobFX() = default;
BlobFX::~BlobFX() = default;

FFResult BlobFX::Init() {
    for (fx::ParamRef* row : {&params_.blobSource, &params_.scope, &params_.threshold, &params_.maxBlobs,
                              &params_.blobSmooth})
        row->Resolve(*this);
    return FXBase::Init();
}

fx::BlobParams BlobFX::ReadBlobParams() const {
    fx::BlobParams p;
    p.blobSource = params_.blobSource.Value();
    p.scope = params_.scope.Value();
    p.threshold = params_.threshold.Value();
    p.maxBlobs = params_.maxBlobs.Value();
    p.blobSmooth = params_.blobSmooth.Value();
    return p;
}

void BlobFX::UpdateFromFields() {
    const fx::Size2 field = GetFieldSize();
    if (field.width < 1 || field.height < 1) return;  // no field yet: tracks neither move nor fade

    const fx::BlobParams params = ReadBlobParams();
    GLint hostPackBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &hostPackBuffer);

    FinishOrKeepReadback(params);
    if (!fence_) StartReadback(params);

    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(hostPackBuffer));
}

void BlobFX::FinishOrKeepReadback(const fx::BlobParams& params) {
    ++counters_.trackingRuns;
    if (!fence_) {
        fx::TrackKeptBlobs(tracker_, params);
        return;
    }

    // Time-out 0: this only asks; the flush makes sure the fence gets to the
    // GPU at all.
    const GLenum status = glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) {
        if (status == GL_WAIT_FAILED) {
            glDeleteSync(fence_);
            fence_ = nullptr;
            ++counters_.waitFailed;
        } else {
            ++counters_.notReady;  // stays pending
        }
        fx::TrackKeptBlobs(tracker_, params);
        return;
    }

    glDeleteSync(fence_);
    fence_ = nullptr;
    const ReadFormat read = ReadFormatFor(pendingChannel_);
    const GLsizeiptr bytes = ReadbackBytes(pendingWidth_, pendingHeight_, read.channelCount);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, readBuffer_);
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    bool copied = false;
    if (mapped) {
        readCopy_.resize(static_cast<std::size_t>(bytes) / sizeof(float));
        std::memcpy(readCopy_.data(), mapped, static_cast<std::size_t>(bytes));
        // GL_FALSE: the store was lost while mapped, so the copy is garbage.
        copied = glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    }
    if (!copied) {
        ++counters_.mapFailed;
        fx::TrackKeptBlobs(tracker_, params);
        return;
    }

    ++counters_.completed;
    fx::FieldPicture picture;
    picture.pixels = readCopy_.data();
    picture.width = pendingWidth_;
    picture.height = pendingHeight_;
    picture.channelCount = read.channelCount;
    picture.valueCount = readCopy_.size();
    fx::DetectAndTrackBlobs(tracker_, picture, read.channelInRead, params);
}

void BlobFX::StartReadback(const fx::BlobParams& params) {
    const fx::Size2 field = GetFieldSize();
    const fx::BlobReadSource source = fx::ChooseBlobReadSource(params);
    const ffglex::FFGLFBO& target = source.field == fx::BlobField::Mask ? GetMaskFieldTarget() : GetMotionFieldTarget();
    if (!target.GetGLID()) return;

    if (!readBuffer_) glGenBuffers(1, &readBuffer_);
    if (!readBuffer_) return;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, readBuffer_);
    const ReadFormat read = ReadFormatFor(source.channel);
    const GLsizeiptr bytes = ReadbackBytes(field.width, field.height, read.channelCount);
    if (bytes != readBufferBytes_) {
        glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        readBufferBytes_ = bytes;
    }

    {
        ffglex::ScopedFBOBinding bindSource(target.GetGLID());
        GLint packAlignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // With a pack buffer bound this only queues the copy; offset 0.
        glReadPixels(0, 0, field.width, field.height, read.format, GL_FLOAT, nullptr);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    }

    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence_) return;  // nothing pending: the next frame reads again
    ++counters_.started;
    pendingWidth_ = field.width;
    pendingHeight_ = field.height;
    pendingChannel_ = source.channel;
}

void BlobFX::SetEffectUniforms() {
    fx::BlobUniforms uniforms;
    fx::FillBlobUniforms(tracker_.tracks, uniforms);
    ffglex::FFGLShader& program = EffectShader();
    const GLint boxLocation = program.Location("blobBox");
    const GLint infoLocation = program.Location("blobInfo");
    const GLint countLocation = program.Location("blobCount");
    if (boxLocation >= 0) glUniform4fv(boxLocation, fx::kMaxBlobTracks, uniforms.box);
    if (infoLocation >= 0) glUniform4fv(infoLocation, fx::kMaxBlobTracks, uniforms.info);
    if (countLocation >= 0) glUniform1i(countLocation, uniforms.count);
}

void BlobFX::Clean() {
    if (fence_) glDeleteSync(fence_);
    fence_ = nullptr;
    if (readBuffer_) glDeleteBuffers(1, &readBuffer_);
    readBuffer_ = 0;
    readBufferBytes_ = 0;
    FXBase::Clean();
}
