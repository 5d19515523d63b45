# Makes the strip of 16 x 16 country flags (resource 2217) as a PNG: cmake -DOUT=<file.png> -P this.
# The flag artwork is not part of the sources; each flag here is three bands of plain colours, one
# strip cell per flag, so that the country list has a picture of the right size for every entry.
set(flags
  "200 16 46|255 255 255|0 56 168"  "0 146 70|255 255 255|206 43 55"  "0 0 0|221 0 0|255 206 0"
  "0 85 164|255 255 255|239 65 53"  "255 255 255|0 57 166|213 43 30" "170 21 27|241 191 0|170 21 27"
  "0 106 167|254 204 0|0 106 167"   "255 255 255|255 0 0|255 255 255")
list(LENGTH flags count)
math(EXPR width "${count} * 16")
set(ppm "P3\n${width} 16\n255\n")
foreach(y RANGE 15)
  if(y LESS 5)
    set(band 0)
  elseif(y LESS 11)
    set(band 1)
  else()
    set(band 2)
  endif()
  set(row "")
  foreach(flag IN LISTS flags)
    string(REPLACE "|" ";" bands "${flag}")
    list(GET bands ${band} rgb)
    string(REPEAT "${rgb} " 16 cells)
    string(APPEND row "${cells}")
  endforeach()
  string(APPEND ppm "${row}\n")
endforeach()
file(WRITE "${OUT}.ppm" "${ppm}")
execute_process(COMMAND pnmtopng "${OUT}.ppm" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc ERROR_QUIET)
file(REMOVE "${OUT}.ppm")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pnmtopng failed for ${OUT}")
endif()
