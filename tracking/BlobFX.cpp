// BlobFX.cpp - asynchronous field read-back, the per-frame tracker update and
// the blob uniforms.
#include "BlobFX.h"

#include <cstddef>

namespace {

// The read moves only the channel detection uses: one float a pixel for the
// red, green or blue channel. The pixel formats of a read have no lone alpha,
// so the alpha channel (mask luma) comes with the whole pixel.
struct ReadFormat {
    // The GL pixel format the read asks for; the all-channel GL_RGBA is kept when the field's
    // channel has no single-channel format.
    GLenum format = GL_RGBA;
    int channelCount = 4;
    int channelInRead = 0;  // where detection finds the field's channel in a read pixel
};

// Channels 0 to 2 read alone, so one float a pixel and detection looks at index 0: channel 1 gives
// {GL_GREEN, 1, 0}. Any other channel, such as 3 for luma, reads all four and keeps its index: 3
// gives {GL_RGBA, 4, 3}.
ReadFormat ReadFormatFor(int fieldChannel) {
    static const GLenum kSingle[3] = {GL_RED, GL_GREEN, GL_BLUE};
    if (fieldChannel >= 0 && fieldChannel < 3) return {kSingle[fieldChannel], 1, 0};
    return {GL_RGBA, 4, fieldChannel};
}

// Multiplied in size_t, so a large field cannot overflow int: 96 x 54 in RGBA is 96 * 54 * 4 * 4 =
// 82944 bytes.
std::size_t ReadbackBytes(int width, int height, int channelCount) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channelCount) *
           sizeof(float);
}

}  // namespace

BlobFX::BlobFX() = default;
BlobFX::~BlobFX() = default;

// The parameter references are resolved before the framework initialises, so ReadBlobParams can
// read them from the first frame on.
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

void BlobFX::UpdateFromFields(const fx::FieldsFrame& fields) {
    // Returns before the tracking counter or the tracker are touched.
    if (fields.size.width < 1 || fields.size.height < 1) return;  // no field yet: tracks neither move nor fade

    const fx::BlobParams params = ReadBlobParams();
    // Finishing comes first, so a read-back that completes or is dropped now frees the slot and
    // the next one starts in this same frame.
    FinishOrKeepReadback(params);
    if (!readback_.Pending()) StartReadback(params, fields);
}

void BlobFX::FinishOrKeepReadback(const fx::BlobParams& params) {
    ++counters_.trackingRuns;
    // Only Copied falls through to detection; every other result tracks the kept detections and
    // returns.
    switch (readback_.Finish(&readCopy_)) {
    case ffglex::AsyncReadback::Result::Copied:
        break;
    case ffglex::AsyncReadback::Result::NotReady:
        ++counters_.notReady;  // stays pending
        fx::TrackKeptBlobs(tracker_, params);
        return;
    case ffglex::AsyncReadback::Result::WaitFailed:
        ++counters_.waitFailed;
        fx::TrackKeptBlobs(tracker_, params);
        return;
    case ffglex::AsyncReadback::Result::MapFailed:
        ++counters_.mapFailed;
        fx::TrackKeptBlobs(tracker_, params);
        return;
    case ffglex::AsyncReadback::Result::Idle:
        fx::TrackKeptBlobs(tracker_, params);
        return;
    }

    ++counters_.completed;
    // The layout comes from the values recorded when the read started, not from the current
    // parameters, so the copy is read as it was written even if Blob_Source changed since.
    const ReadFormat read = ReadFormatFor(pendingChannel_);
    fx::FieldPicture picture;
    picture.pixels = readCopy_.data();
    picture.width = pendingWidth_;
    picture.height = pendingHeight_;
    picture.channelCount = read.channelCount;
    // The copy's own length goes with it, so detection can refuse a copy too short for these
    // sizes.
    picture.valueCount = readCopy_.size();
    fx::DetectAndTrackBlobs(tracker_, picture, read.channelInRead, params);
}

void BlobFX::StartReadback(const fx::BlobParams& params, const fx::FieldsFrame& fields) {
    const fx::Size2 field = fields.size;
    const fx::BlobReadSource source = fx::ChooseBlobReadSource(params);
    const ffglex::FFGLFBO& target = source.field == fx::BlobField::Mask ? fields.mask : fields.motion;
    // With no framebuffer for the chosen field nothing starts and nothing is recorded.
    if (!target.GetGLID()) return;

    const ReadFormat read = ReadFormatFor(source.channel);
    bool started = false;
    {
        // The binding lasts only for the Start call.
        ffglex::ScopedFBOBinding bindSource(target.GetGLID());
        started = readback_.Start(0, 0, field.width, field.height, read.format, GL_FLOAT,
                                  ReadbackBytes(field.width, field.height, read.channelCount));
    }
    if (!started) return;  // nothing pending: the next frame reads again
    ++counters_.started;
    pendingWidth_ = field.width;
    pendingHeight_ = field.height;
    pendingChannel_ = source.channel;
}

void BlobFX::SetEffectUniforms(fx::FrameContext& frame) {
    fx::BlobUniforms uniforms;
    fx::FillBlobUniforms(tracker_.tracks, uniforms);
    ffglex::FFGLShader& program = frame.Program();
    const GLint boxLocation = program.Location("blobBox");
    const GLint infoLocation = program.Location("blobInfo");
    const GLint countLocation = program.Location("blobCount");
    // Uniforms the program lacks have a negative location and are skipped; each array takes
    // kMaxBlobTracks vec4s.
    if (boxLocation >= 0) glUniform4fv(boxLocation, fx::kMaxBlobTracks, uniforms.box);
    if (infoLocation >= 0) glUniform4fv(infoLocation, fx::kMaxBlobTracks, uniforms.info);
    if (countLocation >= 0) glUniform1i(countLocation, uniforms.count);
}

void BlobFX::Clean() {
    // The read-back's GL objects go before the framework's; the tracker itself is left as it is.
    readback_.Release();
    FXBase::Clean();
}
