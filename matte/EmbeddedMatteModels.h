// EmbeddedMatteModels.h - the person-segmentation networks compiled into the
// plug-in (from the pinned npm package, see model/model.cmake).
//   landscape: 144 x 256 RGB in, 144 x 256 person probability out (the matte's)
//   general:   256 x 256 RGB in, 256 x 256 person probability out
#pragma once

#include <cstddef>
#include <cstdint>

namespace fx {

struct MatteModelBytes {
    const uint8_t* data;
    size_t size;
};

MatteModelBytes LandscapeMatteModel();
MatteModelBytes GeneralMatteModel();

}  // namespace fx
