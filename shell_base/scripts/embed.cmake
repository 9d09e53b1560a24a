# Turns the page scripts into constant strings of a C++ header, and writes the same texts as .js
# files for the page-script tests. A line "/*@include NAME@*/" takes the text of shared/NAME, so
# that what two scripts share is written once.
#
# Some text is one platform's only: a line ending in " //@windows" or " //@linux" is kept (without
# that ending) in that platform's build and dropped in the other's, and "/*@linux:TEXT@*/" is TEXT
# in the Linux build and nothing in the Windows one. A script with such text is also written as
# NAME.windows.js and NAME.linux.js, so that the tests see both.
#
#   cmake -D SCRIPTS_DIR=<this folder> -D HEADER=<page_scripts.hpp> -D JS_DIR=<folder>
#         -D PLATFORM=windows|linux -P embed.cmake

# Script file, constant, comment; in the order the scripts are registered and evaluated.
set(scripts
  font_substitution font_substitution_script
    "Puts Windows fonts in place of the vendor's system fonts. Runs in all frames."
  toolbar_hiding toolbar_hiding_script
    "Hides the service's own top toolbar. Runs in all frames."
  window_chrome window_chrome_script
    "Paints the title bar, whose buttons send the page message {\"chromeAction\": \"<name>\"}. Main frame only.")

set(header "// Generated at build time from shell_base/scripts/*.js: edit those.
// The page scripts, in the order they are registered as initialization scripts and evaluated
// again after every page load. Each is idempotent.
#pragma once

#include <string_view>

namespace quillmere {
")
if(NOT PLATFORM MATCHES "^(windows|linux)$")
  message(FATAL_ERROR "PLATFORM must be windows or linux, not \"${PLATFORM}\"")
endif()

# The text of `text` for `platform`, into `out`.
function(platform_text text platform out)
  if(platform STREQUAL "windows")
    set(other linux)
  else()
    set(other windows)
  endif()
  string(REGEX REPLACE "[^\n]* //@${other}\n" "" text "${text}")
  string(REPLACE " //@${platform}\n" "\n" text "${text}")
  if(platform STREQUAL "linux")
    string(REGEX REPLACE "/\\*@linux:([^@]*)@\\*/" "\\1" text "${text}")
  else()
    string(REGEX REPLACE "/\\*@linux:[^@]*@\\*/" "" text "${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${JS_DIR})
while(scripts)
  list(POP_FRONT scripts name constant comment)
  file(READ ${SCRIPTS_DIR}/${name}.js text)
  # Each included line takes the indentation of its marker.
  string(REGEX MATCHALL "[ ]*/\\*@include [^@]+@\\*/" includes "${text}")
  list(REMOVE_DUPLICATES includes)
  foreach(marker IN LISTS includes)
    string(REGEX REPLACE "^([ ]*)/\\*@include ([^@]+)@\\*/$" "\\1" indent "${marker}")
    string(REGEX REPLACE "^([ ]*)/\\*@include ([^@]+)@\\*/$" "\\2" shared "${marker}")
    if(NOT EXISTS ${SCRIPTS_DIR}/shared/${shared})
      message(FATAL_ERROR "${name}.js includes shared/${shared}, which does not exist")
    endif()
    file(READ ${SCRIPTS_DIR}/shared/${shared} shared_text)
    string(STRIP "${shared_text}" shared_text)
    string(REPLACE "\n" "\n${indent}" shared_text "${indent}${shared_text}")
    string(REGEX REPLACE "\n[ ]+\n" "\n\n" shared_text "${shared_text}")
    string(REPLACE "${marker}" "${shared_text}" text "${text}")
  endforeach()
  if(text MATCHES "//@(windows|linux)\n|/\\*@linux:")
    foreach(variant windows linux)
      platform_text("${text}" ${variant} variant_text)
      file(WRITE ${JS_DIR}/${name}.${variant}.js "${variant_text}")
    endforeach()
  endif()
  platform_text("${text}" ${PLATFORM} text)
  string(FIND "${text}" ")js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name}.js contains )js\" and cannot be a raw string literal")
  endif()
  file(WRITE ${JS_DIR}/${name}.js "${text}")
  string(APPEND header "\n// ${comment}\ninline constexpr std::string_view ${constant} = R\"js(${text})js\";\n")
endwhile()
string(APPEND header "\n}  // namespace quillmere\n")
file(WRITE ${HEADER} "${header}")
