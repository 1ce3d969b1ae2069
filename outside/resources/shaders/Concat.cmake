# cmake -DOUT=<file> -DHEADER=<file> -DSOURCE=<file> -P Concat.cmake: writes
# the header and then the source into OUT (the ocean sources follow their
# shared interpolant header; the shader preprocessors take no #include).
file(READ ${HEADER} header)
file(READ ${SOURCE} source)
# An HLSL source is told so first (-DHLSL=1), for the header's input record.
set(prefix "")
if(HLSL)
  set(prefix "#define OCEAN_HLSL 1\n")
endif()
file(WRITE ${OUT} "${prefix}${header}${source}")
