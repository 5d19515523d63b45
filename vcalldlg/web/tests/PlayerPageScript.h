// Test support: the script every fixture page of the watch-together player carries, in the player
// tests and in the program's wiring tests.
#pragma once

namespace player_test {

// The page functions every fixture page carries: clicks on an element (its value set first) and the
// record of the player functions' calls, each as its name and its arguments in JSON.
inline constexpr char kPageScript[] =
    "<script>\n"
    "var calls = [];\n"
    "function rec(name) { return function() {"
    " calls.push(name + JSON.stringify(Array.prototype.slice.call(arguments))); return true; }; }\n"
    "var VelmoPlayer = {pause: rec('pause'), play: rec('play'), status: rec('status'),"
    " setVolume: rec('setVolume'), getVolume: rec('getVolume'), onMaximize: rec('onMaximize'),"
    " mute: rec('mute'), unMute: rec('unMute'), deleteOpenGraphPost: rec('deleteOpenGraphPost')};\n"
    "function recorded() { return calls.join(';'); }\n"
    "function clickIt(id, value) { var el = document.getElementById(id);"
    " if (value !== undefined) el.value = value; el.click(); return id; }\n"
    "function setAttr(id, name, value) { document.getElementById(id).setAttribute(name, value); return name; }\n"
    "</script>\n";

} // namespace player_test
