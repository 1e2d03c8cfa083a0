// Pyroglimmer.cpp - the effect's parameters, text lines and framework set-up.
#include "Pyroglimmer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "PyroglimmerShaders.h"

Orvo_Pyroglimmer::Orvo_Pyroglimmer() {
    // The "Motion" blob source must always have a field to read.
    SetMotionFieldOn(true);

    for (const fx::ParamRow* row : pyro::params::kFirst) AddParam(fx::MakeParam(*row));

    DeclareTextLines({std::begin(pyro::params::kTextLines), std::end(pyro::params::kTextLines)},
                     /*withFont=*/true, pyro::params::kLogoPlaceDefault, pyro::params::kFontDefault);

    // The overlay and the volume lighting are compiled out of the frames
    // that cannot show them (cheaper program variants, same picture).
    AddParamSwitch("FX_USE_HUD", pyro::params::kHud.name, 0.0f);
    AddParamSwitch("FX_USE_VOLUME", pyro::params::kVolume3D.name, 0.001f);
    // While HUD is on, the overlay is drawn only where OverlayBoxes says it
    // can show; the rest of the frame draws without it.
    SetOverlaySwitch("FX_USE_HUD");

    // Body_Heat: every part of a person warm to hot, whatever they wear.
    for (const fx::ParamRow* row : pyro::params::kAfterFramework) AddParamAfterFramework(fx::MakeParam(*row));

    // The framework lags the look behind the moving body (the body reads no
    // motion itself). 3D finish registered, "Auto" debris = "Gas Fire",
    // Scope "Full Frame".
    UseGenericInertia(true);
    SetupFramework(pyro::shaders::body, 1, 5, 2);
}

Orvo_Pyroglimmer::~Orvo_Pyroglimmer() = default;

FFResult Orvo_Pyroglimmer::Init() {
    for (fx::ParamRef* p : {&hud_, &line_, &textSize_, &bodyHeat_}) p->Resolve(*this);
    return Branded<BlobFX>::Init();
}

void Orvo_Pyroglimmer::UpdateFromFields(const fx::FieldsFrame& fields) {
    Branded<BlobFX>::UpdateFromFields(fields);
    // The levels are only read while Body_Heat is up; at 0 nothing is read
    // back and the last levels wait for it to come up again.
    if (!(bodyHeat_.Value() > 0.0f)) return;
    const fx::FrameworkParams& framework = FrameworkParamTable();
    // Under "Alpha" the mask field's luma is weighted by the input's alpha;
    // under "Luma Key" what lies outside the key is dark, so it is (nearly)
    // weighted by the coverage too. The person matte and "Full Frame" leave
    // the luma as it is.
    const int maskSource = static_cast<int>(std::lround(framework.maskSource.Value()));
    const bool lumaTimesCoverage = framework.scope.Value() >= 0.5f && (maskSource == 0 || maskSource == 1);
    pyro::BodyLevels measured;
    if (bodyStats_.Update(fields.mask, lumaTimesCoverage, &measured)) bodyLevels_.Measured(measured);
    bodyLevels_.Advance(fields.interval);
}

void Orvo_Pyroglimmer::Clean() {
    bodyStats_.Release();
    Branded<BlobFX>::Clean();
}

pyro::HudLayout Orvo_Pyroglimmer::MakeHudLayout(const fx::OverlayFrame& frame) const {
    pyro::HudLayout layout;
    layout.frame = frame;
    layout.hud = hud_.Value();
    layout.line = line_.Value();
    layout.textSize = textSize_.Value();
    // The blob uniforms as SetEffectUniforms sends them this frame.
    fx::BlobUniforms blobs;
    fx::FillBlobUniforms(Tracker().tracks, blobs);
    layout.blobCount = blobs.count;
    std::copy(blobs.box, blobs.box + 4 * fx::kMaxBlobTracks, layout.blobBox);
    std::copy(blobs.info, blobs.info + 4 * fx::kMaxBlobTracks, layout.blobInfo);
    const brand::BrandLayout& brandLayout = BrandFrameLayout();
    layout.lineCount = brandLayout.lineCount;
    std::copy(brandLayout.lineWidth, brandLayout.lineWidth + 16, layout.lineWidth);
    std::copy(brandLayout.logoInfo, brandLayout.logoInfo + 4, layout.logoInfo);
    std::copy(brandLayout.logoPos, brandLayout.logoPos + 4, layout.logoPos);
    pyro::PlaceTags(&layout);
    return layout;
}

void Orvo_Pyroglimmer::SetEffectUniforms(fx::FrameContext& frame) {
    Branded<BlobFX>::SetEffectUniforms(frame);
    const GLint tagLocation = frame.Program().Location("blobTag");
    if (tagLocation >= 0) {  // absent from a variant without the overlay
        const pyro::HudLayout layout = MakeHudLayout(frame.Drawn());
        glUniform4fv(tagLocation, fx::kMaxBlobTracks, layout.blobTag);
    }
    const GLint levelsLocation = frame.Program().Location("bodyHeatLevels");
    if (levelsLocation >= 0) glUniform2f(levelsLocation, bodyLevels_.Levels().low, bodyLevels_.Levels().high);
}

void Orvo_Pyroglimmer::OverlayBoxes(const fx::OverlayFrame& frame, std::vector<fx::OverlayBox>* boxes) {
    pyro::HudBoxes(MakeHudLayout(frame), boxes);
}
