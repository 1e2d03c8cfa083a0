# Turns files into one C++ source of NUL-terminated byte arrays.
# Run as: cmake -DOUT=<file.cpp> -DNAMESPACE=<ns> -DINPUTS="name1=path1|name2=path2" [-DBINARY=ON] -P EmbedText.cmake
# Text files become `const char NAME[]`, binary files (-DBINARY=ON)
# `alignas(4) const unsigned char NAME[]`; each also gets `const size_t NAME_size`.
# Bytes are written as hex so no file content can break the generated source.
if(BINARY)
  set(element "const unsigned char")
  set(align "alignas(4) ")
else()
  set(element "const char")
  set(align "")
endif()
set(body "// Generated from resource files at build time. Do not edit.\n#include <cstddef>\nnamespace ${NAMESPACE} {\n")
string(REPLACE "|" ";" INPUTS "${INPUTS}")
foreach(pair IN LISTS INPUTS)
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${pair}" ${start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR nbytes "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND body "extern ${element} ${name}[];\nextern const size_t ${name}_size;\n"
                     "${align}${element} ${name}[] = {\n${bytes}0x00};\n"
                     "const size_t ${name}_size = ${nbytes};\n")
endforeach()
string(APPEND body "}\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
