# Makes the header that holds the viewer page of kavdump --html: viewer.html with the style and
# the script put in, cut where the data go, as two character arrays. The page allows only this
# style and this script, named by their SHA-256 in its content security policy.
#   cmake -DSOURCE_DIR=<this directory> -DOUTPUT=<header> -P embed.cmake

# The base64 text of the bytes whose hexadecimal digits are given.
function(hex_to_base64 hex result)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(text "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${left} group)
    math(EXPR at "${at} + ${left}")
    math(EXPR bytes "${left} / 2")
    # The group as 24 bits, the bytes it lacks as zeros.
    math(EXPR bits "0x${group} << (8 * (3 - ${bytes}))")
    foreach(i 0 1 2 3)
      if(i GREATER bytes)
        string(APPEND text "=")
      else()
        math(EXPR digit "(${bits} >> (18 - 6 * ${i})) & 63")
        string(SUBSTRING "${alphabet}" ${digit} 1 char)
        string(APPEND text "${char}")
      endif()
    endforeach()
  endwhile()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

function(c_array name content result)
  string(HEX "${content}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  set(${result} "inline constexpr char ${name}[] = {\n${bytes}'\\0'};\n" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE_DIR}/viewer.html" page)
file(READ "${SOURCE_DIR}/viewer.css" style)
file(READ "${SOURCE_DIR}/viewer.js" script)
string(SHA256 style_hex "${style}")
string(SHA256 script_hex "${script}")
hex_to_base64("${style_hex}" style_hash)
hex_to_base64("${script_hex}" script_hash)

foreach(marker "/*kav:style*/" "/*kav:script*/" "<!--kav:data-->" "kav:style-hash" "kav:script-hash")
  string(FIND "${page}" "${marker}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "viewer.html lacks ${marker}")
  endif()
endforeach()
string(REPLACE "kav:style-hash" "sha256-${style_hash}" page "${page}")
string(REPLACE "kav:script-hash" "sha256-${script_hash}" page "${page}")
string(REPLACE "/*kav:style*/" "${style}" page "${page}")
string(REPLACE "/*kav:script*/" "${script}" page "${page}")
string(FIND "${page}" "<!--kav:data-->" cut)
string(SUBSTRING "${page}" 0 ${cut} head)
string(LENGTH "<!--kav:data-->" marker_length)
math(EXPR rest "${cut} + ${marker_length}")
string(SUBSTRING "${page}" ${rest} -1 tail)

c_array(kKdViewerHead "${head}" head_array)
c_array(kKdViewerTail "${tail}" tail_array)
file(WRITE "${OUTPUT}.new"
     "// Made by tools/kavdump/html/embed.cmake from viewer.html, viewer.css and viewer.js.\n"
     "#pragma once\n\n"
     "// The page up to where the data go, and the rest of it.\n"
     "${head_array}${tail_array}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
