# Makes the tests' probe sounds: short tones as MP3 files named by resource number in OUT, so that a
# test tells which sound played by its frequency (the program ships sound-theme-freedesktop's sounds,
# guiutils/res/MakeSounds.cmake). Each entry:
# resource number, first frequency, second frequency (0: none), seconds. Then the speaker test's music
# (13562): eight seconds of a tune, one note a second, at 192 kbit/s. Run with cmake -P.
set(sounds
  "2158:400:0:1.0"   # ring-back (loops)
  "2159:660:880:0.3"
  "2160:2000:0:0.1"  # snapshot
  "2162:520:0:0.4"
  "2163:425:0:1.2"   # ringing (loops)
  "2169:740:0:0.3"
  "2170:560:0:0.3"
  "2171:780:0:0.3"
  "2172:500:0:0.4"
  "2173:350:0:0.4"
  "2174:820:0:0.3"
  "2175:380:0:0.4"
  "2176:940:0:0.3"
  "2177:1320:0:0.25" # chat message
  "2180:880:660:0.3"
  "2181:990:0:0.25"
  "2182:700:0:0.3"
  "2183:470:0:0.3"
  "2255:450:0:0.4"
  "2256:480:620:0.5"
  "2257:950:1400:0.5"
  "2258:1050:0:0.3"
  "2259:620:0:0.3"
  "2260:1100:0:0.15"
  "2261:1200:0:0.15"
  # the dial pad: DTMF pairs of 1-9, 0, * and #
  "2262:697:1209:0.15" "2263:697:1336:0.15" "2264:697:1477:0.15"
  "2265:770:1209:0.15" "2266:770:1336:0.15" "2267:770:1477:0.15"
  "2268:852:1209:0.15" "2269:852:1336:0.15" "2270:852:1477:0.15"
  "2271:941:1336:0.15" "2272:941:1209:0.15" "2273:941:1477:0.15"
)
file(MAKE_DIRECTORY ${OUT})
foreach(entry ${sounds})
  string(REPLACE ":" ";" line ${entry})
  list(GET line 0 id)
  list(GET line 1 f1)
  list(GET line 2 f2)
  list(GET line 3 seconds)
  if(f2 STREQUAL "0")
    # Mono 44100 Hz, faded in and out over 10 ms so that no sound clicks.
    execute_process(
      COMMAND sox -q -n -r 44100 -b 16 -c 1 ${OUT}/${id}.wav synth ${seconds} sine ${f1} vol 0.4 fade 0.01 ${seconds} 0.01
      RESULT_VARIABLE r1)
  else()
    # Two tones on two channels, then mixed to one.
    execute_process(COMMAND sox -q -n -r 44100 -b 16 -c 2 ${OUT}/${id}.2.wav synth ${seconds} sine ${f1} sine ${f2}
                    RESULT_VARIABLE r1)
    if(r1 EQUAL 0)
      execute_process(COMMAND sox -q ${OUT}/${id}.2.wav -c 1 ${OUT}/${id}.wav vol 0.4 fade 0.01 ${seconds} 0.01
                      RESULT_VARIABLE r1)
    endif()
  endif()
  if(NOT r1 EQUAL 0)
    message(FATAL_ERROR "sox failed for sound ${id}")
  endif()
  execute_process(COMMAND lame --quiet --nohist -b 64 ${OUT}/${id}.wav ${OUT}/${id}.mp3 RESULT_VARIABLE r2)
  if(NOT r2 EQUAL 0)
    message(FATAL_ERROR "lame failed for sound ${id}")
  endif()
  file(REMOVE ${OUT}/${id}.wav ${OUT}/${id}.2.wav)
endforeach()

# The speaker test's music, looped by the speakers check: a first note of 1 kHz, then a rising and
# falling tune, each note faded so that the joins do not click.
set(notes 1000 1250 1500 2000 1500 1250 1000 750)
set(parts)
foreach(f ${notes})
  list(APPEND parts synth 1 sine ${f} fade 0.02 1 0.02 :)
endforeach()
list(REMOVE_AT parts -1)
execute_process(COMMAND sox -q -n -r 44100 -b 16 -c 1 ${OUT}/13562.wav ${parts} vol 0.4 RESULT_VARIABLE r1)
if(NOT r1 EQUAL 0)
  message(FATAL_ERROR "sox failed for the speaker test music")
endif()
execute_process(COMMAND lame --quiet --nohist -b 192 ${OUT}/13562.wav ${OUT}/13562.mp3 RESULT_VARIABLE r2)
if(NOT r2 EQUAL 0)
  message(FATAL_ERROR "lame failed for the speaker test music")
endif()
file(REMOVE ${OUT}/13562.wav)
