// Branded.h - the brand-kit layer of an effect: editable text lines in a
// chosen typeface and a logo picture, handed to the effect's shader.
//
// Branded<Base> sits between a framework layer (FXBase, BlobFX) and the
// effect. In its constructor the effect declares which of its text
// parameters feed the numbered text lines (DeclareTextLines); that registers
// the text parameters, `Font` and the logo parameters and switches branding
// on, so it must run before SetupFramework. Every frame SetBrandUniforms
// collects the lines (GetTextLines), fills in "{TIME}" and "{DATE}", draws
// changed lines into the line atlas, refreshes the logo and sets the brand
// uniforms, adding the atlas and the logo to the main pass's samplers (the
// pass unbinds them after its draws). Clean releases the atlas and the logo
// before the base layers release theirs.
#pragma once

#include "BrandParamTable.h"
#include "FXBase.h"
#include "LineAtlas.h"
#include "Logo.h"
#include "TextCompose.h"

#include <string>
#include <vector>

namespace brand {

// ---- The non-template work of Branded, over the instance's parameter list.

// Registers a text parameter (group "Text") for every spec whose name is not
// a parameter yet, and appends every spec to *declared.
void AddTextLineParams(ffglqs::Plugin& plugin, const std::vector<TextLineSpec>& specs,
                       std::vector<DeclaredText>* declared);

// Registers `Font` (when wanted and not there yet) and the logo parameters
// `Logo` .. `Logo_Opacity`. textDeclared puts `Font` in the group "Text".
void AddBrandParams(ffglqs::Plugin& plugin, bool withFont, int placementDefault, int fontDefault, bool textDeclared);

// The declared parameters' texts split into their lines.
std::vector<std::string> TextLinesFromParams(const ffglqs::Plugin& plugin, const std::vector<DeclaredText>& declared);

// The `brandRow` entry of line k drawn widthTexels wide in the atlas.
struct BrandRow {
    float x = 0, y = 0, z = 0, w = 0;
};
BrandRow MakeBrandRow(int k, float widthTexels);

// The locations of the four brand uniforms besides the two samplers in one
// program, looked up once after it is linked (Resolve) rather than by name
// every frame. -1 for a uniform the program does not use.
struct BrandUniforms {
    ffglex::ProgramView program;  // the program resolved for; id 0: none yet
    GLint rows = -1, lineCount = -1, logoInfo = -1, logoPos = -1;

    // Looks the locations up when `linked` is not the program resolved for
    // (by id: a deleted program's name may come back for another).
    void Resolve(ffglex::ProgramView linked);
    // Forgets them: a program made later may get the same name.
    void Reset() { *this = BrandUniforms(); }
};

// The brand kit's parameters read every frame, found by name once (Init); a
// missing one reads its row's fallback.
struct BrandParams {
    fx::ParamRef font{params::kFont};
    fx::ParamRef logo{params::kLogo};  // a file parameter: its text
    fx::ParamRef logoPlace{params::kLogoPlace};
    fx::ParamRef logoSize{params::kLogoSize};
    fx::ParamRef logoX{params::kLogoX};
    fx::ParamRef logoY{params::kLogoY};
    fx::ParamRef logoOpacity{params::kLogoOpacity};
    bool resolved = false;

    void Resolve(const ffglqs::Plugin& plugin);
    // The `Logo` text ("" without the parameter).
    std::string LogoText() const;
};

// The values of the brand uniforms an effect places its text and logo by,
// as last sent: for an effect that works out on the CPU where they show.
struct BrandLayout {
    int lineCount = 0;                    // brandLines
    float lineWidth[kMaxTextLines] = {};  // brandRow[k].w, width in line heights
    float logoInfo[4] = {};               // brandLogoInfo
    float logoPos[4] = {};                // brandLogoPos
};

// Draws the lines (already cut to 16 with their placeholders filled in) into
// the atlas, refreshes the logo and sets the brand uniforms of the frame's
// program, whose locations `uniforms` holds (resolved here when needed): the
// atlas (brandTex) and the logo (brandLogo) are added to the pass's samplers.
// `layout`, when given, receives the values sent.
// `updateLogo` false: the logo was brought up to date in this frame already
// (RefreshLogo), and a frame moves a loading logo on once.
void ApplyBrandFrame(const BrandParams& params, const std::vector<std::string>& lines, LineAtlas* atlas,
                     LogoState* logo, fx::FrameContext& frame, BrandUniforms* uniforms, BrandLayout* layout = nullptr,
                     bool updateLogo = true);

// Brings the logo up to date for this frame (UpdateLogo with the `Logo`
// parameter's text) before the effect program is chosen; answers whether a
// logo picture is loaded. Leaves texture unit 0 active.
bool RefreshLogo(const BrandParams& params, LogoState* logo);

// Branded instances alive in the process, the host's probe included.
void CountBrandedInstance(int delta);
// The host's de-initialise (a library de-initialise hook that AddBrandParams
// registers): once no branded instance is left, the process-wide face and
// glyph caches are emptied, so a host that keeps the library loaded between
// uses holds no text memory meanwhile.
void ReleaseBrandCaches();

}  // namespace brand

template <class Base>
class Branded : public Base {
public:
    using TextLineSpec = brand::TextLineSpec;

    Branded() { brand::CountBrandedInstance(1); }
    ~Branded() override { brand::CountBrandedInstance(-1); }
    Branded(const Branded&) = delete;
    Branded& operator=(const Branded&) = delete;

    void SetBrandUniforms(fx::FrameContext& frame) override {
        const ffglex::ProgramView effectProgram = frame.Program().View();
        std::vector<std::string> lines;
        GetTextLines(&lines);
        brand::PrepareFrameLines(&lines, brand::CurrentClockTexts());
        // A frame may draw two programs (FXBase's overlay split): the
        // locations of both are kept.
        brand::BrandUniforms* uniforms = &brandUniforms_[0];
        if (brandUniforms_[1].program.id == effectProgram.id) {
            uniforms = &brandUniforms_[1];
        } else if (brandUniforms_[0].program.id != effectProgram.id) {
            brandUniforms_[1] = brandUniforms_[0];  // the one used before stays known
        }
        // A framework that chooses program variants brings the logo up to
        // date first, once per frame (one upload step a frame, and both
        // parts of a frame drawn in two see the same logo); a layer driven
        // without that does it here.
        brand::ApplyBrandFrame(BrandParamTable(), lines, &lineAtlas_, &logo_, frame, uniforms, &layout_,
                               !logoRefreshed_);
    }

    // Finds the brand kit's parameters before the base layers initialise
    // (the framework chooses the first program variant in its Init).
    FFResult Init() override {
        brandParams_.Resolve(*this);
        return Base::Init();
    }

    // Without a loaded logo the program variant drawn has no logo reads.
    void CollectSwitchesOff(uint32_t* off) override {
        if (!brand::RefreshLogo(BrandParamTable(), &logo_) && logoSwitch_ >= 0) *off |= 1u << logoSwitch_;
        logoRefreshed_ = true;
        Base::CollectSwitchesOff(off);
    }

    // Releases the brand kit's GL objects, then the base layers' (a tracking
    // base releases its own before FXBase's).
    void Clean() override {
        brandUniforms_[0].Reset();
        brandUniforms_[1].Reset();
        layout_ = brand::BrandLayout();
        lineAtlas_.Release();
        brand::CleanLogo(&logo_);
        Base::Clean();
    }

    // The text lines of this frame, before the cut to 16 lines and the
    // placeholders. An effect may replace it.
    virtual void GetTextLines(std::vector<std::string>* lines) { *lines = brand::TextLinesFromParams(*this, declared_); }

    // ---- read-outs for tests
    const brand::LineAtlas& BrandLineAtlas() const { return lineAtlas_; }
    const brand::LogoState& BrandLogo() const { return logo_; }
    const std::vector<brand::DeclaredText>& DeclaredTextLines() const { return declared_; }
    // The brand uniforms' values as last sent.
    const brand::BrandLayout& BrandFrameLayout() const { return layout_; }
    // Loads this instance's logos with `loader` instead of the process-wide
    // loader (tests run one by hand); nullptr goes back to it.
    void UseLogoLoader(brand::LogoLoader* loader) { logo_.loader = loader; }
    // The brand parameter table, found once: in Init, or at the first use by
    // a layer driven without Init.
    const brand::BrandParams& BrandParamTable() {
        if (!brandParams_.resolved) brandParams_.Resolve(*this);
        return brandParams_;
    }

protected:
    // Called once from the effect's constructor, after its own parameters and
    // before SetupFramework: registers the text parameters of the specs (in
    // this order they own lines 0, 1, ...), then the brand parameters.
    void DeclareTextLines(const std::vector<TextLineSpec>& specs, bool withFont, int placementDefault,
                          int fontDefault) {
        brand::AddTextLineParams(*this, specs, &declared_);
        SetupBrand(withFont, placementDefault, fontDefault);
    }

    // Switches branding on and registers `Font` (when withFont) and the logo
    // parameters.
    void SetupBrand(bool withFont, int placementDefault, int fontDefault) {
        this->SetBrandingOn(true);
        logoSwitch_ = this->AddProgramSwitch("FX_USE_LOGO");
        brand::AddBrandParams(*this, withFont, placementDefault, fontDefault, !declared_.empty());
    }

private:
    std::vector<brand::DeclaredText> declared_;
    brand::LineAtlas lineAtlas_;
    brand::LogoState logo_;
    brand::BrandUniforms brandUniforms_[2];
    brand::BrandLayout layout_;
    brand::BrandParams brandParams_;
    int logoSwitch_ = -1;
    bool logoRefreshed_ = false;  // the framework calls CollectSwitchesOff every frame
};
