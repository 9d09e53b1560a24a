# Turns the page scripts into constant strings of a C++ header, and writes the same texts as .js
# files for the page-script tests. A line "/*@include NAME@*/" takes the text of shared/NAME, so
# that what two scripts share is written once.
#
#   cmake -D SCRIPTS_DIR=<this folder> -D HEADER=<page_scripts.hpp> -D JS_DIR=<folder> -P embed.cmake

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
  string(FIND "${text}" ")js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name}.js contains )js\" and cannot be a raw string literal")
  endif()
  file(WRITE ${JS_DIR}/${name}.js "${text}")
  string(APPEND header "\n// ${comment}\ninline constexpr std::string_view ${constant} = R\"js(${text})js\";\n")
endwhile()
string(APPEND header "\n}  // namespace quillmere\n")
file(WRITE ${HEADER} "${header}")
