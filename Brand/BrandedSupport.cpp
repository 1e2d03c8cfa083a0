// BrandedSupport.cpp - the parameter registration, line collection and
// per-frame uniform work behind Branded<Base>.
#include "Branded.h"

#include "FaceCache.h"
#include "FFGLPluginInfo.h"
#include "FontCatalog.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace brand {
namespace {

// The text of a text (or file) parameter; false when there is none of that name.
bool FindText(const ffglqs::Plugin& plugin, const std::string& name, std::string* text) {
    // The cast yields null both when no parameter has that name and when the one found is not a
    // text parameter, so a parameter of another kind with that name reads as missing.
    auto param = std::dynamic_pointer_cast<ffglqs::ParamText>(plugin.GetParam(name));
    if (!param) return false;
    *text = param->GetText();
    return true;
}

}  // namespace

void AddTextLineParams(ffglqs::Plugin& plugin, const std::vector<TextLineSpec>& specs,
                       std::vector<DeclaredText>* declared) {
    // A spec whose parameter already exists, registered by the effect itself or by an earlier spec
    // of the same name, is not registered again, but AppendDeclared still runs for it.
    for (const TextLineSpec& spec : specs) {
        // A null spec name is taken as the empty name.
        const std::string name = spec.name ? spec.name : "";
        if (!plugin.GetParam(name))
            plugin.AddParam(fx::MakeParam(fx::TextParam(name.c_str(), spec.defaultText ? spec.defaultText : "")
                                              .InGroup(kTextGroup)));
        AppendDeclared(spec, declared);
    }
}

namespace {
// Raised by each Branded constructor and lowered by its destructor; being atomic, counts changed
// from several threads lose no updates.
std::atomic<int> g_brandedInstances{0};
}  // namespace

void CountBrandedInstance(int delta) { g_brandedInstances += delta; }

void ReleaseBrandCaches() {
    // While any instance is alive the caches stay, since ReleaseTextCaches frees face records that
    // a line being drawn may hold.
    if (g_brandedInstances.load() == 0) ReleaseTextCaches();
}

void AddBrandParams(ffglqs::Plugin& plugin, bool withFont, int placementDefault, int fontDefault, bool textDeclared) {
    // The hook is registered on every call, whether or not `Font` is added.
    AddLibraryDeinitialiseHook(&ReleaseBrandCaches);
    if (withFont && !plugin.GetParam(params::kFont.name)) {
        const std::vector<std::string> names = FontCatalog::Get().Names();
        // The default index is limited by the catalogue's size as found at run time, since that
        // list depends on the installed faces.
        const int fontIndex = ClampFontDefault(fontDefault, static_cast<int>(names.size()));
        plugin.AddParam(fx::MakeOptionParam(params::kFont.InGroup(textDeclared ? kTextGroup : ""), names, fontIndex));
    }
    // Only `Logo_Place` takes the effect's default, placementDefault as a float option index;
    // every other logo row keeps its table default.
    for (const fx::ParamRow* row : params::kLogoRows)
        plugin.AddParam(row == &params::kLogoPlace ? fx::MakeParam(*row, static_cast<float>(placementDefault))
                                                   : fx::MakeParam(*row));
}

std::vector<std::string> TextLinesFromParams(const ffglqs::Plugin& plugin, const std::vector<DeclaredText>& declared) {
    return ComposeTextLines(declared,
                            [&plugin](const std::string& name, std::string* text) { return FindText(plugin, name, text); });
}

// x is the line's width as a fraction of the atlas width, at least one texel so an empty line
// still spans something; y and z are the top and bottom of slot k as fractions of the atlas
// height, so k = 2 gives 2/kAtlasSlots and 3/kAtlasSlots; w is the width in slot heights, 0 for a
// line drawn 0 texels wide.
BrandRow MakeBrandRow(int k, float widthTexels) {
    BrandRow row;
    row.x = std::max(widthTexels, 1.0f) / static_cast<float>(kAtlasWidth);
    row.y = static_cast<float>(kAtlasSlotHeight * k) / static_cast<float>(kAtlasSlotHeight * kAtlasSlots);
    row.z = static_cast<float>(kAtlasSlotHeight * k + kAtlasSlotHeight) /
            static_cast<float>(kAtlasSlotHeight * kAtlasSlots);
    row.w = widthTexels > 0.0f ? widthTexels / static_cast<float>(kAtlasSlotHeight) : 0.0f;
    return row;
}

void BrandUniforms::Resolve(ffglex::ProgramView linked) {
    // Both id and GL name must match to skip the lookups; a differing id alone forces a fresh
    // lookup even when the GL name is the same.
    if (linked.id == program.id && linked.name == program.name) return;
    program = linked;
    // A location of -1 makes the matching glUniform call in ApplyBrandFrame do nothing under GL's
    // rules.
    rows = glGetUniformLocation(linked.name, "brandRow");
    lineCount = glGetUniformLocation(linked.name, "brandLines");
    logoInfo = glGetUniformLocation(linked.name, "brandLogoInfo");
    logoPos = glGetUniformLocation(linked.name, "brandLogoPos");
}

void BrandParams::Resolve(const ffglqs::Plugin& plugin) {
    for (fx::ParamRef* row : {&font, &logo, &logoPlace, &logoSize, &logoX, &logoY, &logoOpacity})
        row->Resolve(plugin);
    // Set after every row has been tried, found or not, so BrandParamTable resolves only once.
    resolved = true;
}

std::string BrandParams::LogoText() const {
    const auto* text = dynamic_cast<const ffglqs::ParamText*>(logo.Param());
    return text ? text->GetText() : std::string();
}

void ApplyBrandFrame(const BrandParams& params, const std::vector<std::string>& lines, LineAtlas* atlas,
                     LogoState* logo, fx::FrameContext& frame, BrandUniforms* uniforms, BrandLayout* layout,
                     bool updateLogo) {
    // Resolved first so the locations belong to this frame's program before any glUniform call.
    uniforms->Resolve(frame.Program().View());
    const FontEntry& font = FontCatalog::Get().Resolve(params.font.Found(), params.font.Value());

    atlas->Ensure(kAtlasWidth, kAtlasSlotHeight, kAtlasSlots);
    // Zeroed, so the rows past lineCount reach the shader as all zero.
    float rows[kMaxTextLines * 4] = {};
    // Lines beyond kMaxTextLines are dropped; each kept line k is drawn into slot k and its width
    // in texels becomes its row.
    const int lineCount = static_cast<int>(std::min(lines.size(), static_cast<size_t>(kMaxTextLines)));
    for (int k = 0; k < lineCount; ++k) {
        const BrandRow row = MakeBrandRow(k, atlas->RenderLine(k, font, lines[static_cast<size_t>(k)]));
        rows[4 * k + 0] = row.x;
        rows[4 * k + 1] = row.y;
        rows[4 * k + 2] = row.z;
        rows[4 * k + 3] = row.w;
    }

    // Updated before the samplers are added, so LogoTexture gives this frame's texture.
    if (updateLogo) UpdateLogo(logo, params.LogoText());

    frame.AddSampler("brandTex", atlas->Texture());
    frame.AddSampler("brandLogo", LogoTexture(*logo));

    glUniform4fv(uniforms->rows, kMaxTextLines, rows);
    glUniform1i(uniforms->lineCount, lineCount);

    // The option value rounds to the nearest label index, e.g. 2.5 gives 3 ("Top Right").
    const float placement = std::round(params.logoPlace.Value());  // halves away from zero
    const float size = params.logoSize.Value();
    const float offsetX = params.logoX.Value();
    const float offsetY = params.logoY.Value();
    const float opacity = params.logoOpacity.Value();
    // The layout copy below is taken from these same arrays, so BrandFrameLayout reads exactly
    // what was sent.
    const float logoInfo[4] = {logo->loaded ? 1.0f : 0.0f, logo->aspect, placement, opacity};
    const float logoPos[4] = {offsetX, offsetY, size, static_cast<float>(logo->textureHeight)};
    glUniform4f(uniforms->logoInfo, logoInfo[0], logoInfo[1], logoInfo[2], logoInfo[3]);
    glUniform4f(uniforms->logoPos, logoPos[0], logoPos[1], logoPos[2], logoPos[3]);
    if (layout) {
        layout->lineCount = lineCount;
        // All kMaxTextLines widths are written, the zeros past lineCount included, so widths from
        // an earlier, longer frame do not linger.
        for (int k = 0; k < kMaxTextLines; ++k) layout->lineWidth[k] = rows[4 * k + 3];
        std::copy(logoInfo, logoInfo + 4, layout->logoInfo);
        std::copy(logoPos, logoPos + 4, layout->logoPos);
    }
}

bool RefreshLogo(const BrandParams& params, LogoState* logo) {
    // The same update ApplyBrandFrame makes; a caller that runs this passes updateLogo false
    // there, so the logo moves on once per frame.
    UpdateLogo(logo, params.LogoText());
    return logo->loaded;
}

}  // namespace brand
