# stb_image, stb_image_write and stb_truetype, pinned: the logo and font
# readers guard against faults of exactly this version and reach into its
# internals, so the build refuses any other copy of these headers.
set(ZUB_STB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZUB_STB_SHA256
  stb_image.h       91f435e0fc6a620018b878b9859c74dff60d28046f87e649191ad6f35a98c722
  stb_truetype.h    a34d8d536ce7c11b9163ab2d524721c1f4df1452cce6595c4f11d3048384f925
  stb_image_write.h cbd5f0ad7a9cf4468affb36354a1d2338034f2c12473cf1a8e32053cb6914a05)
while(ZUB_STB_SHA256)
  list(POP_FRONT ZUB_STB_SHA256 header expected)
  file(SHA256 ${ZUB_STB_DIR}/stb/${header} actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "third_party/stb/stb/${header} is not the pinned stb version "
                        "(sha256 ${actual}, expected ${expected}); the font and logo hardening is written for it")
  endif()
endwhile()

# Both spellings are used: <stb_image.h> in the plug-in's private
# implementation files, <stb/stb_image.h> in the host and the tests.
add_library(zub_stb INTERFACE)
target_include_directories(zub_stb SYSTEM INTERFACE ${ZUB_STB_DIR} ${ZUB_STB_DIR}/stb)
