# cmake -DOUT=<file> -DHEADER=<file> -DSOURCE=<file> -P Concat.cmake: writes
# the header and then the source into OUT (the ocean sources follow their
# shared interpolant header; the shader preprocessors take no #include).
# With -DWAVES=<template>, the line "; WAVES-BLOCK" of the source becomes five
# copies of the template, one per wave (constants c30 + 2i and c31 + 2i;
# waves 0 to 3 read table A, wave 4 table B; @F@ names the register
# component of the wave's grid fade), and WAVES is defined first.
# -DPREFIX=<text> puts more definitions in front.
cmake_minimum_required(VERSION 3.20)
file(READ ${HEADER} header)
file(READ ${SOURCE} source)
# An HLSL source is told so first (-DHLSL=1), for the header's input record.
set(prefix "")
if(HLSL)
  set(prefix "#define OCEAN_HLSL 1\n")
endif()
if(PREFIX)
  string(REPLACE "|" "\n" more "${PREFIX}")
  string(APPEND prefix "${more}\n")
endif()
if(WAVES)
  file(READ ${WAVES} template)
  set(block "")
  foreach(I RANGE 0 4)
    math(EXPR A "30 + 2 * ${I}")
    math(EXPR K "31 + 2 * ${I}")
    if(I LESS 4)
      set(H x)
      set(S y)
    else()
      set(H z)
      set(S w)
    endif()
    # The register component that holds the wave's grid fade (programs
    # that fade their waves): r11.x to r11.w for waves 0 to 3, r10.x for 4.
    set(FADES "r11.x;r11.y;r11.z;r11.w;r10.x")
    list(GET FADES ${I} F)
    string(CONFIGURE "${template}" one @ONLY)
    string(APPEND block "${one}")
  endforeach()
  string(REPLACE "; WAVES-BLOCK\n" "${block}" source "${source}")
  string(APPEND prefix "#define WAVES 1\n")
endif()
file(WRITE ${OUT} "${prefix}${header}${source}")
