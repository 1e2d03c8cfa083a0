// EmbeddedFonts.h - the eight TrueType files built into the plug-in.
//
// The bytes are generated at build time from the pinned npm packages
// (Brand/fonts/package.json, see Brand/fonts/fonts.cmake); their SIL Open
// Font Licence texts ship beside the plug-in.
#pragma once

#include <cstddef>

namespace brand {
namespace fontdata {

#define ZUB_EMBEDDED_FONT(name)          \
    extern const unsigned char name[];   \
    extern const size_t name##_size;
ZUB_EMBEDDED_FONT(anton)
ZUB_EMBEDDED_FONT(oswald)
ZUB_EMBEDDED_FONT(bebas_neue)
ZUB_EMBEDDED_FONT(be_vietnam_pro_black)
ZUB_EMBEDDED_FONT(archivo_black)
ZUB_EMBEDDED_FONT(share_tech_mono)
ZUB_EMBEDDED_FONT(vt323)
ZUB_EMBEDDED_FONT(press_start_2p)
#undef ZUB_EMBEDDED_FONT

}  // namespace fontdata
}  // namespace brand
