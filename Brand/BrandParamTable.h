// BrandParamTable.h - the brand kit's parameter table: the rows of `Font` and
// the logo parameters, in the order the host lists them after the declared
// text parameters.
//
// Two defaults are the effect's (DeclareTextLines): `Font`'s index, clamped
// to the catalogue, and `Logo_Place`'s; the rows hold what a reader takes
// when the parameter is missing (the first face, "Off"). `Font`'s labels are
// the font catalogue's, known at run time. The text parameters are the
// effect's own specs (TextLineSpec), registered in the group "Text".
#pragma once

#include "ParamTable.h"

namespace brand {

inline constexpr char kTextGroup[] = "Text";
inline constexpr char kLogoGroup[] = "Logo";

namespace params {

inline constexpr const char* kLogoExtensions[] = {"png", "jpg", "jpeg", "bmp", "tga", "gif"};
inline constexpr const char* kLogoPlaceLabels[] = {"Off",         "With Text",    "Top Left", "Top Right",
                                                   "Bottom Left", "Bottom Right", "Center"};

// Its group is "Text" when the effect declared text lines, else none.
inline constexpr fx::ParamRow kFont = fx::OptionParam("Font", fx::TextList(), 0);
inline constexpr fx::ParamRow kLogo = fx::FileParam("Logo", kLogoExtensions).InGroup(kLogoGroup);
inline constexpr fx::ParamRow kLogoPlace = fx::OptionParam("Logo_Place", kLogoPlaceLabels, 0).InGroup(kLogoGroup);
inline constexpr fx::ParamRow kLogoSize = fx::RangeParam("Logo_Size", 1.0f, 0.1f, 4.0f).InGroup(kLogoGroup);
inline constexpr fx::ParamRow kLogoX = fx::RangeParam("Logo_X", 0.0f, -0.5f, 0.5f).InGroup(kLogoGroup);
inline constexpr fx::ParamRow kLogoY = fx::RangeParam("Logo_Y", 0.0f, -0.5f, 0.5f).InGroup(kLogoGroup);
inline constexpr fx::ParamRow kLogoOpacity = fx::RangeParam("Logo_Opacity", 1.0f, 0.0f, 1.0f).InGroup(kLogoGroup);

// The logo parameters after `Font`, in the order the host lists them.
inline constexpr const fx::ParamRow* kLogoRows[] = {&kLogo, &kLogoPlace, &kLogoSize, &kLogoX, &kLogoY, &kLogoOpacity};

}  // namespace params
}  // namespace brand
