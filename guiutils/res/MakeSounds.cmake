# Makes the built-in sounds from sound-theme-freedesktop: each named sound converted to the MP3 the
# sound code plays (sox reads the Ogg Vorbis, mono at 44.1 kHz; lame encodes), named by resource number
# in OUT; only the files this table names are converted. The dial pad's keys are DTMF pairs made by sox.
# Run with cmake -P.
set(theme /usr/share/sounds/freedesktop/stereo)
set(sounds
  "2163:phone-incoming-call" "2158:phone-outgoing-calling" "2172:phone-outgoing-busy" "2256:phone-outgoing-busy"
  "2177:message-new-instant" "2169:message" "2182:message" "2174:complete" "2171:complete"
  "2173:dialog-warning" "2175:dialog-warning" "2257:dialog-warning" "2159:service-login" "2180:service-logout"
  "2181:bell" "2170:device-added" "2176:device-added" "2258:device-added"
  "2162:device-removed" "2183:device-removed" "2255:device-removed" "2259:device-removed"
  "2160:camera-shutter" "2260:audio-volume-change" "2261:audio-volume-change"
)
set(dtmf
  "2262:697:1209" "2263:697:1336" "2264:697:1477" "2265:770:1209" "2266:770:1336" "2267:770:1477"
  "2268:852:1209" "2269:852:1336" "2270:852:1477" "2271:941:1336" "2272:941:1209" "2273:941:1477"
)
file(MAKE_DIRECTORY ${OUT})

function(encode id bitrate)
  execute_process(COMMAND lame --quiet --nohist -b ${bitrate} ${OUT}/${id}.wav ${OUT}/${id}.mp3 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lame failed for sound ${id}")
  endif()
  file(REMOVE ${OUT}/${id}.wav)
endfunction()

foreach(entry ${sounds})
  string(REPLACE ":" ";" line ${entry})
  list(GET line 0 id)
  list(GET line 1 name)
  execute_process(COMMAND sox -q ${theme}/${name}.oga -r 44100 -b 16 -c 1 ${OUT}/${id}.wav RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sox could not read ${theme}/${name}.oga for sound ${id}")
  endif()
  encode(${id} 96)
endforeach()

foreach(entry ${dtmf})
  string(REPLACE ":" ";" line ${entry})
  list(GET line 0 id)
  list(GET line 1 low)
  list(GET line 2 high)
  # The two tones on two channels, then mixed to one, faded so that no key clicks.
  execute_process(COMMAND sox -q -n -r 44100 -b 16 -c 2 ${OUT}/${id}.2.wav synth 0.15 sine ${low} sine ${high}
                  RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND sox -q ${OUT}/${id}.2.wav -c 1 ${OUT}/${id}.wav vol 0.4 fade 0.01 0.15 0.01 RESULT_VARIABLE rc)
  endif()
  file(REMOVE ${OUT}/${id}.2.wav)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sox failed for key tone ${id}")
  endif()
  encode(${id} 64)
endforeach()

# The speaker test's clip (13562): the theme's test signal played six times over, about 8 s at 192 kbit/s.
execute_process(COMMAND sox -q ${theme}/audio-test-signal.oga -r 44100 -b 16 -c 1 ${OUT}/13562.wav repeat 5
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sox could not read the test signal")
endif()
encode(13562 192)
