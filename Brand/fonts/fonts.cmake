# The eight typefaces built into the brand kit, compiled in as byte arrays,
# and their SIL Open Font Licence texts copied beside the plug-in.
#
# The TTF files come from npm packages pinned in package.json/package-lock.json
# here; nothing of them is committed. Install them with:
#   npm ci --prefix Brand/fonts
set(ZUB_FONT_PACKAGES ${CMAKE_CURRENT_LIST_DIR}/node_modules/@expo-google-fonts)
set(ZUB_FONT_LICENSE_DIR ${CMAKE_BINARY_DIR}/licenses/fonts)

# array name | npm package | file inside it | licence file name
set(ZUB_EMBEDDED_FONTS
  "anton|anton|400Regular/Anton_400Regular.ttf|Anton-OFL.txt"
  "oswald|oswald|400Regular/Oswald_400Regular.ttf|Oswald-OFL.txt"
  "bebas_neue|bebas-neue|400Regular/BebasNeue_400Regular.ttf|BebasNeue-OFL.txt"
  "be_vietnam_pro_black|be-vietnam-pro|900Black/BeVietnamPro_900Black.ttf|BeVietnamPro-OFL.txt"
  "archivo_black|archivo-black|400Regular/ArchivoBlack_400Regular.ttf|ArchivoBlack-OFL.txt"
  "share_tech_mono|share-tech-mono|400Regular/ShareTechMono_400Regular.ttf|ShareTechMono-OFL.txt"
  "vt323|vt323|400Regular/VT323_400Regular.ttf|VT323-OFL.txt"
  "press_start_2p|press-start-2p|400Regular/PressStart2P_400Regular.ttf|PressStart2P-OFL.txt")

set(zub_font_pairs "")
set(zub_font_deps "")
set(zub_font_licenses "")
set(zub_font_missing "")
foreach(font IN LISTS ZUB_EMBEDDED_FONTS)
  string(REPLACE "|" ";" fields "${font}")
  list(GET fields 0 array_name)
  list(GET fields 1 package)
  list(GET fields 2 ttf)
  list(GET fields 3 license_name)
  set(ttf_path ${ZUB_FONT_PACKAGES}/${package}/${ttf})
  set(license_path ${ZUB_FONT_PACKAGES}/${package}/LICENSE_FONT)
  if(NOT EXISTS ${ttf_path} OR NOT EXISTS ${license_path})
    list(APPEND zub_font_missing "@expo-google-fonts/${package}")
    continue()
  endif()
  list(APPEND zub_font_pairs "${array_name}=${ttf_path}")
  list(APPEND zub_font_deps ${ttf_path})
  set(license_out ${ZUB_FONT_LICENSE_DIR}/${license_name})
  add_custom_command(
    OUTPUT ${license_out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${license_path} ${license_out}
    DEPENDS ${license_path}
    COMMENT "Copying the licence of ${package}"
    VERBATIM)
  list(APPEND zub_font_licenses ${license_out})
endforeach()
if(zub_font_missing)
  list(JOIN zub_font_missing ", " zub_font_missing_text)
  message(FATAL_ERROR "The embedded typefaces are not installed (missing: ${zub_font_missing_text}).\n"
                      "Install them with:  npm ci --prefix ${CMAKE_CURRENT_LIST_DIR}")
endif()

string(REPLACE ";" "|" zub_font_pairs_escaped "${zub_font_pairs}")
set(ZUB_FONT_DATA_CPP ${CMAKE_BINARY_DIR}/generated/brand/EmbeddedFontData.cpp)
add_custom_command(
  OUTPUT ${ZUB_FONT_DATA_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${ZUB_FONT_DATA_CPP} -DNAMESPACE=brand::fontdata
          "-DINPUTS=${zub_font_pairs_escaped}" -DBINARY=ON -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${zub_font_deps} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  COMMENT "Embedding the brand typefaces"
  VERBATIM)
target_sources(zub_brand PRIVATE ${ZUB_FONT_DATA_CPP})

add_custom_target(zub_font_licenses ALL DEPENDS ${zub_font_licenses})
add_dependencies(zub_brand zub_font_licenses)

# stb_truetype follows offsets it finds in files with plain int arithmetic;
# make its overflow wrap (defined) instead of undefined behaviour.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/../StbTrueType.cpp APPEND PROPERTY COMPILE_OPTIONS -fwrapv)
