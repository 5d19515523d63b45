#!/usr/bin/python3
"""Makes the skin pictures of the program: every PNG, GIF and icon the windows load by number.

The artwork is not part of the sources. Each picture is drawn here at the size and with the frame
count the code expects, in plain colours made from its number and frame, so that a picture probe in a
test tells which picture and which frame was drawn:
  - strips ("frames" > 1) hold equal cells side by side; cell f of picture n is filled with
    FrameColour(n, f), its four corner pixels transparent; the overlay cell of a strip (the fifth of
    five, the eighth of eight) is wholly transparent;
  - tiles ("tile") are vertical gradients, one colour a row (RowColour);
  - plain pictures are filled with FrameColour(n, 0) and a 1-pixel frame of 50 % alpha;
  - numbered strips ("strip") are strips whose cells also carry their frame number in black 3 x 5
    digits at (2, 2), so that a test that grabs a drawn cell can read which frame it was;
  - row pictures ("rows") hold one given grey a row;
  - cell strips ("cells") are strips without an overlay cell: every cell is drawn.
GIFs are animations of "frames" pictures, each filled with FrameColour(n, f).

  MakeSkinPictures.py --list         the resource paths, one a line (for the resource list)
  MakeSkinPictures.py OUTDIR         writes png/<n>.png, gif/<n>.gif and ico/<n>.png under OUTDIR
"""
import os
import struct
import sys
import zlib

# (kind, number, width, height, frames, note)
PICTURES = [
    # Caption buttons of the skinned dialog base: five cells of 21 x 15 (normal, hover, pressed,
    # disabled, overlay).
    ("png", 2002, 105, 15, 5, "caption minimize"),
    ("png", 2005, 105, 15, 5, "caption close"),
    ("png", 2006, 105, 15, 5, "caption maximize"),
    ("png", 2007, 105, 15, 5, "caption restore"),
    ("png", 2008, 105, 15, 5, "caption help"),
    ("png", 2365, 105, 15, 5, "caption pin"),
    ("png", 2366, 105, 15, 5, "caption unpin"),
    # Combo boxes: the closed country and language box (five cells of 199 x 21), the dark boxes' drop
    # button (five cells of 15 x 17) and the dial pad's (14 x 20); the phone kinds (mobile, home, office,
    # other) in cells of 20 x 15, and of 20 x 20 for the dial pad's box and its list.
    ("png", 2344, 995, 21, 5, "closed country box"), ("png", 2236, 75, 17, 5, "dark combo button"),
    ("png", 6846, 70, 20, 5, "dial pad combo button"), ("png", 10038, 80, 15, 4, "phone kinds"),
    # The country pickers' flag buttons (five cells of 38 x 20): the manual dialer's, the dialer
    # panel's and the light dialogs'.
    ("png", 2215, 190, 20, 5, "manual dialer flag button"), ("png", 2216, 190, 20, 5, "dialer flag button"),
    ("png", 9021, 190, 20, 5, "light flag button"),
    # The dialled-numbers pop-up's picture of an empty history.
    ("png", 2246, 197, 47, 1, "no dialed numbers"),
    # The phone book's save-number pane: the save button (five cells of 100 x 26); the update window's
    # animation while a change is on its way and its error picture (160 x 50).
    ("png", 16094, 500, 26, 5, "save number button"), ("gif", 9743, 160, 50, 4, "phone book updating"),
    ("png", 9741, 160, 50, 1, "phone book update failed"),
    ("png", 16082, 80, 20, 4, "dial pad phone kinds"), ("png", 16083, 80, 20, 4, "dial pad list phone kinds"),
    # The checked list's boxes: three cells of 14 x 14 (unchecked, checked, spare).
    ("png", 3367, 42, 14, 3, "checked list boxes"),
    # The report lists' check boxes: three cells of 13 x 13 (unchecked, checked, spare).
    ("png", 2023, 39, 13, 3, "report list check boxes"),
    # The phone-book header: the title separator and the name order's arrows.
    ("png", 2235, 2, 14, 1, "header separator"), ("png", 2237, 9, 5, 1, "reversed order arrow"),
    ("png", 2238, 9, 5, 1, "normal order arrow"),
    # Caption strips, tiled: active and inactive.
    ("tile", 2209, 1, 29, 1, "active caption"),
    ("tile", 2212, 1, 29, 1, "inactive caption"),
    # Rounded dialog base: header picture and close strip (five cells of 20 x 20).
    ("png", 17045, 1000, 39, 1, "rounded dialog header"),
    ("png", 17021, 100, 20, 5, "rounded dialog close"),
    # Pin button of the render panels: eight cells of 24 x 22.
    ("png", 10088, 192, 22, 8, "render pin"),
    # In-call toolkit: the device menu button (five cells of 20 x 24), the volume slider's thumb (five
    # cells of 3 x 12) with its fill and track tiles, the menu marks (two cells of 20 x 20), the
    # balloon's close button (16 x 16 cells), the alert balloon's paging buttons (14 x 13 cells), the
    # alert icons and the pin button's pinned and unpinned strips (24 x 24 cells).
    ("tile", 11201, 1, 34, 1, "toolbar background"),
    # Toolbar status items: the quality meter, the recording indicator (normal and compact) with its
    # animation, and the alerts button (five-state strips).
    ("strip", 11243, 150, 34, 5, "quality meter"), ("strip", 11245, 150, 34, 5, "recording indicator"),
    ("strip", 11246, 100, 20, 5, "recording indicator compact"), ("gif", 11213, 32, 32, 4, "recording"),
    ("strip", 11215, 150, 34, 5, "alerts button"),
    # The credits item (coin and warning button, normal and compact) and the watch-together button.
    ("png", 11214, 24, 24, 1, "credits coin"), ("png", 11248, 18, 18, 1, "credits coin compact"),
    ("strip", 11244, 150, 34, 5, "credits warning"), ("strip", 11247, 100, 20, 5, "credits warning compact"),
    ("strip", 11249, 330, 32, 5, "watch together"),
    # The camera, microphone and speaker buttons (on and off), and the mute buttons of the volume window.
    # The normal toolbar: separator, product and partner logos, end-call button; the side bar's end-call
    # button and the full-screen bar's switch to the standard view.
    ("png", 11202, 1, 34, 1, "toolbar separator"), ("png", 11203, 61, 21, 1, "toolbar logo"),
    ("png", 11204, 59, 22, 1, "partner logo placeholder"), ("strip", 11208, 370, 34, 5, "end call"),
    ("strip", 11236, 435, 34, 5, "side bar end call"),
    ("strip", 11234, 150, 34, 5, "switch to standard view"),
    ("strip", 11205, 150, 34, 5, "camera on"), ("strip", 11209, 150, 34, 5, "camera off"),
    ("strip", 11206, 150, 34, 5, "microphone on"), ("strip", 11211, 150, 34, 5, "microphone off"),
    ("strip", 11207, 150, 34, 5, "speakers on"), ("strip", 11210, 150, 34, 5, "speakers off"),
    ("strip", 11219, 130, 26, 5, "volume window microphone on"), ("strip", 11220, 130, 26, 5, "volume window microphone off"),
    ("strip", 11221, 130, 26, 5, "volume window speakers on"), ("strip", 11222, 130, 26, 5, "volume window speakers off"),
    ("strip", 11212, 100, 24, 5, "device menu button"), ("png", 11216, 15, 12, 5, "volume thumb"),
    ("png", 11217, 4, 6, 1, "volume fill"), ("png", 11218, 4, 6, 1, "volume track"),
    ("png", 11223, 40, 20, 2, "menu marks"), ("strip", 11224, 80, 16, 5, "balloon close"),
    ("png", 11225, 24, 24, 1, "alert info"), ("png", 11226, 24, 24, 1, "alert warning"),
    ("strip", 11232, 70, 13, 5, "alert previous"), ("strip", 11233, 70, 13, 5, "alert next"),
    ("strip", 11237, 120, 24, 5, "pin, pinned"), ("strip", 11238, 120, 24, 5, "pin, unpinned"),
    # The ribbon: top buttons (134 x 27 cells), its background column, the menu strip's entry buttons
    # (139 x 30 cells) and the entries' icon strip (24 x 24 icons; the last icon is one column short).
    # The call window's phones panel: heading and bottom bands, the open and fold buttons (13 x 13
    # cells), the rows' hang-up button (20 x 16 cells); the sponsor animation.
    ("tile", 9423, 1, 22, 1, "phones panel heading"), ("tile", 9424, 1, 4, 1, "phones panel bottom"),
    ("strip", 9425, 65, 13, 5, "phones panel open"), ("strip", 9426, 65, 13, 5, "phones panel fold"),
    ("strip", 9427, 100, 16, 5, "phones panel hang up"), ("gif", 17023, 120, 60, 4, "call sponsor"),
    ("strip", 11239, 670, 27, 5, "ribbon top button"), ("tile", 11240, 1, 28, 1, "ribbon background"),
    ("strip", 11241, 695, 30, 5, "ribbon entry"), ("png", 11242, 1055, 24, 43, "ribbon icons"),
    # The push-to-talk strip: talk button (117 x 40 cells), marker, lock (28 x 30 cells) and the
    # backgrounds of the normal and compact looks.
    ("strip", 11250, 585, 40, 5, "push to talk"), ("png", 11251, 10, 11, 1, "push to talk marker"),
    ("strip", 11253, 140, 30, 5, "push to talk lock"), ("tile", 11255, 10, 39, 1, "push to talk background"),
    ("tile", 11256, 10, 70, 1, "push to talk background compact"),
    # Slider thumbs (enabled, disabled), the panel caption's background, the camera placeholder and the
    # state static's busy animation.
    ("png", 2333, 12, 12, 1, "slider thumb"), ("png", 2334, 12, 12, 1, "slider thumb disabled"),
    ("png", 2179, 455, 18, 1, "panel caption"), ("png", 2367, 36, 36, 1, "camera placeholder"),
    ("gif", 9664, 20, 20, 4, "state static animation"),
    # The camera preview: its "Settings..." button (five cells of 80 x 22) and the loading animation.
    ("png", 2178, 400, 22, 5, "camera settings button"), ("gif", 2024, 32, 32, 4, "webcam loading"),
    # Shared render pictures.
    ("png", 10037, 120, 83, 1, ""), ("png", 10036, 152, 141, 1, ""),
    ("png", 17033, 415, 337, 1, ""), ("png", 10039, 24, 24, 1, ""), ("png", 10040, 24, 24, 1, ""),
    ("png", 10083, 18, 18, 1, ""), ("png", 10044, 440, 62, 1, ""), ("png", 10043, 48, 48, 1, ""),
    ("png", 10045, 48, 48, 1, ""), ("png", 10047, 66, 68, 1, ""), ("png", 10048, 79, 68, 1, ""),
    ("png", 10049, 109, 68, 1, ""), ("png", 10051, 79, 68, 1, ""), ("png", 10050, 109, 68, 1, ""),
    ("png", 10052, 34, 29, 1, ""), ("png", 10053, 36, 24, 1, ""), ("png", 10054, 36, 24, 1, ""),
    ("png", 10093, 72, 48, 1, ""), ("png", 10092, 72, 48, 1, ""), ("png", 10055, 344, 62, 1, ""),
    ("png", 10056, 36, 36, 1, ""), ("png", 10057, 36, 36, 1, ""), ("png", 10058, 26, 26, 1, ""),
    ("png", 10059, 54, 36, 1, ""), ("png", 10060, 54, 36, 1, ""), ("png", 10063, 235, 93, 1, ""),
    ("png", 10108, 470, 60, 1, ""), ("png", 10073, 152, 71, 1, ""), ("png", 10074, 121, 65, 1, ""),
    ("png", 10075, 30, 30, 1, ""), ("png", 10078, 45, 37, 1, ""), ("png", 10079, 500, 60, 1, ""),
    ("png", 10085, 572, 78, 1, ""), ("png", 10086, 124, 84, 1, ""), ("png", 10089, 32, 32, 1, ""),
    ("png", 10090, 57, 48, 1, "main view marker"),
    ("png", 10098, 36, 36, 1, ""), ("png", 10096, 72, 32, 1, ""), ("png", 10100, 32, 32, 1, ""),
    ("png", 10102, 48, 48, 1, ""), ("png", 10101, 64, 64, 1, ""),
    # Render buttons: close and cancel strips of the call-status overlays, the hang-up strips of the
    # side-bar overlays (cells of 32 x 16, 64 x 16 and 80 x 22), the phone list's arrows (cells of
    # 15 x 16) and the phone tile's drop strip (four cells).
    ("strip", 10020, 80, 16, 5, "overlay close"), ("strip", 10107, 300, 22, 5, "overlay cancel"),
    ("strip", 10109, 160, 16, 5, "bar hang up small"), ("strip", 10110, 320, 16, 5, "bar hang up medium"),
    ("strip", 10111, 400, 22, 5, "bar hang up large"),
    ("strip", 9230, 75, 16, 5, "phone list down"), ("strip", 9231, 75, 16, 5, "phone list up"),
    ("strip", 9232, 150, 16, 4, "phone tile drop"),
    # Call-status overlay icons, cells of 44 x 44: ending (10 frames), calling (10), calling a phone
    # (10), callee up / away, waiting (10), failed, waiting for a friend, switching resolution (14),
    # to high resolution (14), switching failed, sharing started and stopped, canceled (away / up),
    # and the Call Me link sent (16).
    ("strip", 10022, 440, 44, 10, "ending"), ("strip", 10023, 440, 44, 10, "calling"),
    ("strip", 10024, 440, 44, 10, "calling a phone"), ("png", 10025, 44, 44, 1, "callee up"),
    ("png", 10026, 44, 44, 1, "callee away"), ("strip", 10027, 440, 44, 10, "waiting"),
    ("png", 10028, 44, 44, 1, "failed"), ("png", 10029, 44, 44, 1, "wait for a friend"),
    ("strip", 10030, 616, 44, 14, "to standard resolution"), ("strip", 10031, 616, 44, 14, "to high resolution"),
    ("png", 10032, 44, 44, 1, "resolution failed"), ("png", 10033, 44, 44, 1, "sharing"),
    ("png", 10034, 44, 44, 1, "sharing stopped"), ("png", 10069, 44, 44, 1, "canceled, callee away"),
    ("png", 10071, 44, 44, 1, "canceled, callee up"), ("strip", 10091, 704, 44, 16, "link sent"),
    # The recording clock, the render logo, the participant tile's frame and the phone list's top rows.
    ("png", 10080, 16, 16, 1, "recording clock"), ("png", 10018, 80, 28, 1, "render logo"),
    ("png", 10103, 1, 48, 1, "phones background strip"),
    ("png", 10019, 364, 327, 1, "tile frame"), ("rows", 9339, 1, 6, 1, "phone list top"),
    # The busy animation of an animated button: eight pictures of 16 x 16.
    ("gif", 17030, 16, 16, 8, "button animation"),
    # The recorder's preview: state icons (camera, recording, playing, stopped), the text panel and the
    # logo drawn on pictures of the recorder.
    ("png", 5111, 31, 31, 1, "recorder camera"), ("png", 5108, 31, 31, 1, "recorder recording"),
    ("png", 5110, 31, 31, 1, "recorder playing"), ("png", 5109, 31, 31, 1, "recorder stopped"),
    ("png", 5135, 344, 58, 1, "recorder text panel"), ("png", 5302, 80, 28, 1, "recorder logo"),
    # Contact-row action buttons, five cells each: normal rows 18 x 18, large rows 26 x 26, the row menu
    # button 23 x 45, 31 x 90 and 23 x 30, the social-network connect button 93 x 22.
    ("png", 16224, 90, 18, 5, "row video call"), ("png", 16296, 90, 18, 5, "row plain video call"),
    ("png", 16226, 90, 18, 5, "row video message"), ("png", 16222, 90, 18, 5, "row chat"),
    ("png", 2308, 90, 18, 5, "row invitation"), ("png", 2316, 90, 18, 5, "row call-me link"),
    ("png", 2364, 90, 18, 5, "row phone call"), ("png", 16181, 90, 18, 5, "row open video message"),
    ("png", 16183, 90, 18, 5, "row edit phone book"), ("png", 16186, 90, 18, 5, "row own room"),
    ("png", 16225, 130, 26, 5, "large row video call"), ("png", 16297, 130, 26, 5, "large row plain video call"),
    ("png", 16227, 130, 26, 5, "large row video message"), ("png", 16223, 130, 26, 5, "large row chat"),
    ("png", 2304, 130, 26, 5, "large row invitation"), ("png", 2317, 130, 26, 5, "large row call-me link"),
    ("png", 2363, 130, 26, 5, "large row phone call"), ("png", 16182, 130, 26, 5, "large row open video message"),
    ("png", 16187, 130, 26, 5, "large row own room"), ("png", 16204, 130, 26, 5, "large row contact room"),
    ("png", 16230, 115, 45, 5, "row menu"), ("png", 16229, 155, 90, 5, "large row menu"),
    ("png", 16228, 115, 30, 5, "small row menu"), ("png", 16220, 465, 22, 5, "row connect"),
    # The contact tree's pictures: the default contact picture, the service, social-network and
    # phone-book logos by row size, the flat list's icons, the social-network badges, the presence strip
    # (seven 14 x 14 cells), the on-mobile icon, the expand arrows (two 8 x 8 cells) and the dimming and
    # block-mark overlays of normal, large and small rows.
    ("png", 17011, 85, 69, 1, "tree default contact picture"),
    ("png", 16180, 74, 74, 1, "tree service logo large"), ("png", 16178, 38, 38, 1, "tree service logo"),
    ("png", 16179, 18, 18, 1, "tree service logo small"),
    ("png", 16234, 74, 74, 1, "tree social logo large"), ("png", 16232, 38, 38, 1, "tree social logo"),
    ("png", 16233, 18, 17, 1, "tree social logo small"),
    ("png", 16185, 38, 38, 1, "tree phone book"), ("png", 16184, 18, 18, 1, "tree phone book small"),
    ("png", 16162, 34, 28, 1, "tree other network logo"),
    ("png", 16105, 34, 28, 1, "tree e-mail icon"), ("png", 16106, 34, 28, 1, "tree mobile icon"),
    ("png", 16118, 33, 27, 1, "tree video site icon"),
    ("png", 16235, 13, 13, 1, "tree social badge grey"), ("png", 16210, 15, 15, 1, "tree social badge blue"),
    ("png", 16237, 18, 18, 1, "tree large social badge grey"), ("png", 16236, 18, 18, 1, "tree large social badge blue"),
    ("png", 17031, 98, 14, 7, "tree presence"), ("png", 16302, 13, 14, 1, "tree on mobile"),
    ("png", 16231, 16, 8, 2, "tree expand arrows"),
    ("png", 16238, 37, 37, 1, "tree dimming"), ("png", 16244, 38, 38, 1, "tree dimming with block mark"),
    ("png", 16243, 38, 38, 1, "tree block mark"),
    ("png", 16240, 73, 73, 1, "tree large dimming"), ("png", 16242, 73, 73, 1, "tree large dimming with block mark"),
    ("png", 16241, 73, 73, 1, "tree large block mark"),
    ("png", 16245, 18, 17, 1, "tree small block mark unavailable"),
    ("png", 16246, 18, 18, 1, "tree small block mark"),
    # Menu pictures: the command strip of 20 x 20 cells and the check icon.
    ("png", 2101, 800, 20, 40, "menu command pictures"),
    ("ico", 2102, 32, 32, 1, "menu check mark"),
    # Skinned scroll bars: arrow strips of five 15 x 15 cells (down, up, left, right), the spare strip
    # and the grip of a horizontal thumb (five cells of 12 x 15).
    ("png", 13000, 75, 15, 5, "scroll down arrow"), ("png", 13001, 75, 15, 5, "scroll up arrow"),
    ("png", 13002, 75, 15, 5, "scroll bar spare"), ("png", 13003, 75, 15, 5, "scroll left arrow"),
    ("png", 13004, 75, 15, 5, "scroll right arrow"), ("png", 13005, 60, 15, 5, "scroll thumb grip"),
    # The program's icon (the small one is drawn from it scaled).
    ("ico", 248, 32, 32, 1, "program icon"),
    # The main window: the band behind its menu-bar buttons, and the tray icon with the frames of its
    # connecting animation (262 to 273).
    ("tile", 870, 1, 30, 1, "main window menu band"),
    # The main window's own pictures: its start picture, the emoticon strip (twelve 16 x 16 cells),
    # the icon strip (78 cells of 16 x 16), the pictures it shares with its lists and menus, and the
    # animated waiting picture.
    ("png", 17010, 64, 64, 1, "main window start picture"),
    ("png", 835, 192, 16, 12, "emoticon strip"),
    ("png", 832, 1248, 16, 78, "main window icon strip"),
    ("png", 150, 16, 16, 1, "main window picture 150"), ("png", 2076, 16, 16, 1, "main window picture 2076"),
    ("png", 2107, 16, 16, 1, "main window picture 2107"), ("png", 17020, 16, 16, 1, "main window picture 17020"),
    ("png", 6928, 16, 16, 1, "main window picture 6928"),
    ("gif", 834, 32, 32, 8, "main window waiting animation"),
    ("ico", 261, 16, 16, 1, "tray icon"),
    ("ico", 262, 16, 16, 1, "tray icon"),
    ("ico", 263, 16, 16, 1, "tray icon"),
    ("ico", 264, 16, 16, 1, "tray icon"),
    ("ico", 265, 16, 16, 1, "tray icon"),
    ("ico", 266, 16, 16, 1, "tray icon"),
    ("ico", 267, 16, 16, 1, "tray icon"),
    ("ico", 268, 16, 16, 1, "tray icon"),
    ("ico", 269, 16, 16, 1, "tray icon"),
    ("ico", 270, 16, 16, 1, "tray icon"),
    ("ico", 271, 16, 16, 1, "tray icon"),
    ("ico", 272, 16, 16, 1, "tray icon"),
    ("ico", 273, 16, 16, 1, "tray icon"),
    # The sending progress strip's result icons: failed, completed, no log files.
    ("ico", 6945, 16, 16, 1, "sending failed"), ("ico", 2049, 16, 16, 1, "sending completed"),
    ("ico", 2051, 16, 16, 1, "no log files"),
    # The transfer windows: the pictures of the kinds of transfer (file upload, video-message download,
    # kind 51, recording download, log upload, any other), the Cancel button (five cells of 75 x 22) and
    # the call note's icon.
    ("png", 6924, 120, 60, 1, "transfer file upload"), ("png", 6917, 120, 60, 1, "transfer video message"),
    ("png", 9629, 120, 60, 1, "transfer kind 51"), ("png", 6860, 120, 60, 1, "transfer recording download"),
    ("png", 6855, 120, 60, 1, "transfer log upload"), ("png", 6918, 120, 60, 1, "transfer other"),
    ("png", 2017, 375, 22, 5, "transfer cancel"), ("png", 6395, 40, 40, 1, "take picture icon"), ("ico", 6944, 16, 16, 1, "slow sending during a call"),
    # The recording upload's Upload button.
    ("png", 9730, 375, 22, 5, "recording upload"),
    # The receiving window's header picture.
    ("png", 6433, 120, 60, 1, "receiving header"),
    # The file chooser: its Send button (five cells of 90 x 30), the toolbar's Remove, Add and Open
    # buttons (five cells of 30 x 30); its toolbar shares the chat toolbar's tile and centre picture.
    ("png", 6915, 450, 30, 5, "chooser send"), ("png", 6920, 150, 30, 5, "chooser remove files"),
    ("png", 6921, 150, 30, 5, "chooser add files"), ("png", 6922, 150, 30, 5, "chooser open file"),
    # The chooser's Add-contacts toggle: eight cells of 26 x 26.
    ("png", 2073, 208, 26, 8, "chooser add contacts"),
    # Its Remove-contacts button: five cells of 40 x 22.
    ("png", 5126, 200, 22, 5, "chooser remove contacts"),
    # Its header pattern (laid as a brush) and the summary line's info icon.
    ("tile", 17017, 1, 30, 1, "chooser header pattern"), ("png", 6916, 10, 13, 1, "chooser info icon"),
    # The message box: its button strip (five cells of 104 x 28), top and bottom bands (tiled), the
    # footnote icon and the check box's eight 13 x 13 states.
    ("png", 17002, 520, 28, 5, "message box buttons"),
    ("png", 6667, 1300, 28, 5, "external-application consent buttons"),
    ("tile", 17004, 1, 39, 1, "message box top band"), ("tile", 17000, 1, 34, 1, "message box bottom band"),
    ("png", 17012, 20, 20, 1, "message box footnote icon"),
    # The friend-finder dialogs: the add-friends base's Close strip and the friend request window's
    # Next Request strip (five cells of 90 x 34), the request window's icons beside Accept, Ignore and
    # the privacy link, and the add-a-contact dialog's header band (tiled).
    ("png", 17046, 450, 34, 5, "add-friends close"), ("png", 14058, 450, 34, 5, "friend request next"),
    ("png", 14056, 16, 16, 1, "friend request accept icon"), ("png", 14057, 16, 16, 1, "friend request ignore icon"),
    ("png", 17016, 16, 16, 1, "friend request privacy icon"), ("tile", 14519, 1, 40, 1, "add contact header band"),
    # The friend finder's message box: its OK and Cancel strips (five cells of 75 x 25).
    ("png", 14045, 375, 25, 5, "add-friends message box OK"), ("png", 14046, 375, 25, 5, "add-friends message box cancel"),
    # The add-friends tree: the Add / Invite button (five cells of 57 x 29), the spinner (ten cells of
    # 29 x 29), the done mark, the remove button (five cells of 13 x 12) and the group arrows (two
    # halves of 10 x 10: open, closed).
    ("png", 14005, 285, 29, 5, "add-friends row button"), ("png", 14051, 290, 29, 10, "add-friends spinner"),
    ("png", 14006, 13, 12, 1, "add-friends done mark"), ("png", 14048, 65, 12, 5, "add-friends remove button"),
    ("png", 14023, 20, 10, 2, "add-friends group arrows"),
    # The invitation of one person: the sources' logos (Facebook, Twitter, Gmail, AOL, Yahoo, Outlook),
    # the Send strip (five cells of 90 x 34) and the message frame's top, middle (tiled) and bottom.
    ("png", 14008, 32, 32, 1, "invite Facebook logo"), ("png", 14009, 32, 32, 1, "invite Twitter logo"),
    ("png", 14010, 32, 32, 1, "invite Gmail logo"), ("png", 14011, 32, 32, 1, "invite AOL logo"),
    ("png", 14012, 32, 32, 1, "invite Yahoo logo"), ("png", 14013, 32, 32, 1, "invite Outlook logo"),
    ("png", 14030, 450, 34, 5, "invite send"),
    # The add-friends hub: the user search's and the e-mail invitation's row icons, the dark column
    # (laid as a brush from its bottom-left corner) and the selected row's background.
    ("png", 14014, 32, 32, 1, "hub user search icon"), ("png", 14015, 32, 32, 1, "hub invitation icon"),
    ("rows", 14019, 208, 586, 1, "hub source column"), ("png", 14020, 208, 52, 1, "hub selected row"),
    # The social friend pages' share links: "Post to your wall" and "Tweet about it".
    ("png", 14021, 18, 18, 1, "wall link picture"), ("png", 14022, 18, 18, 1, "tweet link picture"),
    ("tile", 14041, 528, 4, 1, "invite message frame top"), ("tile", 14042, 528, 1, 1, "invite message frame middle"),
    ("tile", 14043, 528, 4, 1, "invite message frame bottom"),
    # The friend finder's search pages: the search frame's left cap, middle tile and the right caps of
    # the two modes, the message icon, the Search strip (five cells of 70 x 32), the progress animation
    # and the user search's start picture.
    ("png", 14017, 5, 33, 1, "search frame left cap"), ("tile", 14018, 3, 33, 1, "search frame middle"),
    ("png", 14050, 33, 33, 1, "search frame right cap"), ("png", 14016, 33, 33, 1, "filter frame right cap"),
    ("png", 14036, 16, 17, 1, "search message icon"), ("png", 14049, 350, 32, 5, "search button"),
    ("gif", 17034, 44, 44, 8, "search progress"), ("png", 14047, 132, 135, 1, "user search start picture"),
    # The e-mail invitation page: the edit frame's top, middle (tiled) and bottom, the title icon, the
    # language box's background and arrow (five cells of 18 x 22), the sending spinner.
    ("tile", 14031, 362, 7, 1, "invite edit frame top"), ("tile", 14032, 362, 2, 1, "invite edit frame middle"),
    ("tile", 14033, 362, 7, 1, "invite edit frame bottom"), ("png", 14034, 24, 13, 1, "invite title icon"),
    ("png", 14052, 120, 22, 1, "invite language box"), ("png", 14053, 90, 22, 5, "invite language arrow"),
    ("gif", 14007, 29, 29, 8, "invite sending spinner"),
    ("png", 2154, 104, 13, 8, "message box check box"),
    # The contact picker lists (which share that check box strip): the locked contact's overlay.
    ("png", 2106, 33, 27, 1, "picker locked overlay"),
    # The video-message window's controls: the problem strip's icons (camera, microphone, warning),
    # its background tile and close strip (five cells of 19 x 11); the audio-only picture's microphone
    # and default person.
    ("png", 5686, 20, 20, 1, "problem camera icon"), ("png", 5687, 20, 20, 1, "problem microphone icon"),
    ("png", 2019, 20, 20, 1, "problem warning icon"), ("tile", 5707, 1, 32, 1, "problem strip tile"),
    ("png", 5125, 95, 11, 5, "problem strip close"),
    ("png", 5128, 31, 31, 1, "audio-only microphone"), ("png", 5689, 292, 238, 1, "audio-only default picture"),
    # The video-message controller bar: Play, Record and Stop (five cells of 36, 50 and 36 x 51), the
    # camera, microphone and speaker pairs (26 x 26) and the menu arrow (17 x 26), the centre picture,
    # the background tile and the two logos.
    ("png", 5102, 180, 51, 5, "controller play"), ("png", 5103, 250, 51, 5, "controller record"),
    ("png", 5104, 180, 51, 5, "controller stop"),
    ("png", 9379, 130, 26, 5, "controller speaker off"), ("png", 9380, 130, 26, 5, "controller speaker"),
    ("png", 9381, 130, 26, 5, "controller microphone off"), ("png", 9382, 130, 26, 5, "controller microphone"),
    ("png", 9383, 130, 26, 5, "controller camera off"), ("png", 9384, 130, 26, 5, "controller camera"),
    ("png", 9385, 85, 26, 5, "controller menu arrow"),
    ("png", 5147, 230, 70, 1, "controller centre"), ("tile", 5148, 1, 70, 1, "controller tile"),
    ("png", 5149, 61, 21, 1, "product logo"), ("png", 5709, 65, 25, 1, "product logo beside a partner's"),
    # The recorded-call player: its Save As button (five cells of 80 x 24) and the controller bar's
    # Play, Pause, Mute and Unmute (five cells of 26 x 26), Device (five of 17 x 26), the separator and
    # the bar's background tile.
    ("png", 5303, 400, 24, 5, "player save as"),
    ("png", 1011, 130, 26, 5, "player play"), ("png", 1012, 130, 26, 5, "player pause"),
    ("png", 1013, 130, 26, 5, "player mute"), ("png", 1016, 130, 26, 5, "player unmute"),
    ("png", 1014, 85, 26, 5, "player device"), ("png", 1015, 4, 16, 1, "player separator"),
    ("tile", 6628, 1, 36, 1, "player bar tile"),
    # The contact-list panel: the "Change view" menu button (five cells of 30 x 22), the small Add
    # Friends and watch-together buttons (90 x 24, 40 x 24), the three list tabs (four cells of 52 x 22),
    # the notice's Add Friends and Connect buttons (180 x 40, 230 x 40), the quick-find frame (left cap, middle
    # tile, right cap), the social-network notice picture and the loading animation.
    ("png", 16005, 150, 22, 5, "panel change view"), ("png", 16211, 450, 24, 5, "panel add friends"),
    ("png", 16307, 200, 24, 5, "panel watch together"),
    ("png", 16298, 208, 22, 4, "panel tab own list"), ("png", 16299, 208, 22, 4, "panel tab social list"),
    ("png", 16300, 208, 22, 4, "panel tab all"),
    ("png", 16295, 900, 40, 5, "panel notice add friends"), ("png", 17043, 1150, 40, 5, "panel notice connect"),
    ("png", 16277, 3, 20, 1, "quick find left"), ("tile", 16278, 1, 20, 1, "quick find middle"),
    ("png", 16279, 18, 20, 1, "quick find right"), ("png", 16303, 255, 76, 1, "panel social picture"),
    ("gif", 17037, 44, 44, 8, "panel loading"),
    # The add-contacts picker: its header band and its Add button (five cells of 100 x 24).
    ("tile", 16286, 2, 15, 1, "picker header"), ("png", 16151, 500, 24, 5, "picker add"),
    # The chat toolbar: the send-files, call and record strips (five cells of 34 x 34, 48 x 48 and
    # 34 x 34), its background centre and slice, the product logo at its right end and the lock.
    ("png", 2194, 170, 34, 5, "chat send files"), ("png", 2195, 240, 48, 5, "chat call"),
    ("png", 2196, 170, 34, 5, "chat record"), ("png", 6910, 230, 70, 1, "chat toolbar centre"),
    ("tile", 6929, 1, 70, 1, "chat toolbar slice"), ("png", 6930, 90, 30, 1, "chat toolbar logo"),
    ("png", 6991, 16, 16, 1, "chat lock"),
    # The chat window's Help and History buttons (five cells of 21 x 15 and 80 x 24).
    ("png", 4029, 105, 15, 5, "chat help"), ("png", 4032, 400, 24, 5, "chat history"),
    # The offline-chat balloon: its close button (five cells of 16 x 16), the orange Send button shape
    # and the illustration.
    ("png", 4057, 80, 16, 5, "balloon close"), ("png", 4055, 57, 29, 1, "balloon send button"),
    ("png", 4056, 261, 238, 1, "balloon illustration"),
    # The dialer panel: its top picture, the repeated band below it and the bottom edge, the number
    # area, the open utilities pane's icons (three cells of 20 x 20), the credit icons (normal and
    # low) and its buttons (five cells each): save and clear 52 x 36, phone book and dialed history
    # 55 x 35, dial 47 x 47.
    ("png", 16034, 233, 193, 1, "dialer top"), ("tile", 16031, 233, 1, 1, "dialer band"),
    ("tile", 16032, 233, 2, 1, "dialer bottom"), ("png", 16033, 212, 48, 1, "dialer number area"),
    ("png", 2240, 60, 20, 3, "dialer utilities icons"),
    ("ico", 16011, 16, 16, 1, "credit"), ("ico", 16013, 16, 16, 1, "credit low"),
    ("png", 16051, 260, 36, 5, "dialer save"), ("png", 16036, 260, 36, 5, "dialer clear"),
    ("png", 16050, 275, 35, 5, "dialer phone book"), ("png", 16035, 235, 47, 5, "dialer dial"),
    ("png", 16037, 275, 35, 5, "dialer history"),
    # The contact list's manual dialer: Dial and Phone (five cells of 23 x 23), the history drop-down
    # arrow (five of 18 x 20), the credit and talk-time icons (14 x 14) and the strip tiled behind the
    # number edit (1 x 20).
    ("png", 2227, 115, 23, 5, "manual dialer dial"), ("png", 2370, 115, 23, 5, "manual dialer phone"),
    ("png", 2226, 90, 20, 5, "manual dialer history"), ("png", 2392, 14, 14, 1, "manual dialer credits"),
    ("png", 2274, 14, 14, 1, "manual dialer minutes"), ("tile", 2372, 1, 20, 1, "manual dialer number back"),
    # The phone-book window: its header (one cell of 466 x 43), its view icon (23 x 20), New, Edit and
    # Remove (five cells of 75 x 22) and Import (five of 75 x 22).
    ("cells", 9010, 466, 43, 1, "phone book header"), ("cells", 9008, 23, 20, 1, "phone book view"),
    ("png", 9025, 375, 22, 5, "phone book new"), ("png", 9024, 375, 22, 5, "phone book edit"),
    ("png", 9023, 375, 22, 5, "phone book remove"), ("png", 9042, 375, 22, 5, "phone book import"),
    # The dialer's utilities panel: the close button (five cells of 21 x 13), the phone-book button
    # (five of 34 x 22), the header's caps (11 x 23) and fill (1 x 23), the page icons (four cells of
    # 22 x 20: phone book, history, new entry) and the empty list's box.
    ("png", 16086, 105, 13, 5, "utilities close"), ("png", 16104, 170, 22, 5, "utilities phone book"),
    ("png", 16088, 11, 23, 1, "utilities header left"), ("png", 16087, 11, 23, 1, "utilities header right"),
    ("tile", 16089, 1, 23, 1, "utilities header fill"), ("cells", 16091, 88, 20, 4, "utilities page icons"),
    ("png", 16096, 183, 50, 1, "utilities empty list"),
    # The dialer keypad's keys (five cells of 50 x 25; "0", "*" and "#" 50 x 28).
    ("png", 16039, 250, 25, 5, "key 1"), ("png", 16040, 250, 25, 5, "key 2"), ("png", 16041, 250, 25, 5, "key 3"),
    ("png", 16042, 250, 25, 5, "key 4"), ("png", 16043, 250, 25, 5, "key 5"), ("png", 16044, 250, 25, 5, "key 6"),
    ("png", 16045, 250, 25, 5, "key 7"), ("png", 16046, 250, 25, 5, "key 8"), ("png", 16047, 250, 25, 5, "key 9"),
    ("png", 16038, 250, 28, 5, "key 0"), ("png", 16048, 250, 28, 5, "key star"),
    ("png", 16049, 250, 28, 5, "key hash"),
    # The chat input pane: Send (five cells of 80 x 30), the font button (five of 33 x 24), the
    # right-to-left, left-to-right and emoticon toggles (eight of 33 x 24) and the emoticon strip's close
    # button (five of 11 x 11).
    ("png", 17036, 400, 30, 5, "chat send"), ("png", 4011, 165, 24, 5, "chat font"),
    ("png", 4037, 264, 24, 8, "chat right to left"), ("png", 4038, 264, 24, 8, "chat left to right"),
    ("png", 4039, 264, 24, 8, "chat emoticons"), ("png", 4043, 55, 11, 5, "chat close emoticons"),
    # The settings window: Save and Cancel (five cells of 90 x 22) and the bottom band; the page tree's
    # group backgrounds (current, other), the closing spacer, the group arrow and the selection marker;
    # the group icons and the pages' title icons.
    # The history windows of video messages, calls and received files: their header strips (one
    # picture a view), the views' icons (23 x 20 a view), their buttons (five cells each: 75 x 22,
    # the call-back button 165 x 22, Download 90 x 22 and Open folder 100 x 22), the message status
    # icons (six of 36 x 32), the call kinds (four of 24 x 28), the e-mail picture (two halves), the
    # pictures of several parties, a phone contact and a web-applet caller, and the file icons.
    ("cells", 9086, 1864, 43, 4, "video messages header"), ("cells", 9087, 92, 20, 4, "video messages views"),
    ("png", 9081, 375, 22, 5, "video messages open"), ("png", 9082, 375, 22, 5, "video messages remove"),
    ("png", 9083, 375, 22, 5, "video messages send"), ("png", 9084, 375, 22, 5, "history settings"),
    ("strip", 9089, 216, 32, 6, "video message states"), ("cells", 9088, 70, 29, 2, "video message e-mail"),
    ("png", 9067, 33, 27, 1, "several parties"),
    ("cells", 9063, 1844, 50, 4, "call history header"), ("cells", 9064, 92, 20, 4, "call history views"),
    ("png", 9065, 825, 22, 5, "call back"), ("png", 9066, 375, 22, 5, "call history remove"),
    ("strip", 9068, 96, 28, 4, "call kinds"), ("png", 9614, 35, 29, 1, "phone contact"),
    ("png", 9673, 35, 29, 1, "web applet caller"),
    ("cells", 9051, 466, 43, 1, "received files header"), ("cells", 9052, 23, 20, 1, "received files view"),
    ("png", 9054, 450, 22, 5, "received files download"), ("png", 9055, 375, 22, 5, "received files remove"),
    ("png", 9058, 500, 22, 5, "open folder"), ("png", 9059, 28, 24, 1, "received file"),
    ("png", 9060, 28, 24, 1, "received file in use"),
    ("png", 17001, 450, 22, 5, "settings buttons"), ("tile", 17003, 1, 30, 1, "settings band"),
    ("tile", 8407, 1, 47, 1, "settings current group"), ("tile", 8404, 1, 47, 1, "settings group"),
    ("tile", 8405, 1, 75, 1, "settings spacer"), ("png", 8406, 9, 9, 1, "settings group arrow"),
    ("png", 8535, 8, 18, 1, "settings selection marker"),
    # The settings pages' own pictures: the text chat page's Clear history button and the audio and
    # video page's Restore button (five cells each), and that page's info picture beside its check link.
    ("png", 8451, 450, 22, 5, "settings clear history"), ("png", 8510, 350, 22, 5, "settings restore"),
    ("png", 8445, 32, 32, 1, "settings audio and video info"),
    # The data folder pages' pictures beside their links (an open folder, a folder with arrows), the
    # recorded calls page's info picture, and the sounds page's Play and Replace buttons (five cells of
    # 150 x 28 each).
    ("png", 8461, 28, 28, 1, "settings open folder"), ("png", 8462, 28, 28, 1, "settings change folder"),
    ("png", 17006, 24, 24, 1, "settings info"),
    ("png", 8508, 750, 28, 5, "settings play sound"), ("png", 8509, 750, 28, 5, "settings replace sound"),
    # The audio and video check: the tabs' CHECK button (five cells of 80 x 24), the normal and the
    # current tab's background, the tab icons (webcam, speakers, microphone), the passed and failed
    # marks, the tip's light bulb and the step numbers 1 to 3, the starting page's devices and the
    # summary's all-set picture.
    ("png", 13506, 400, 24, 5, "check tab button"),
    ("png", 19604, 190, 142, 1, "check tab"), ("png", 19606, 198, 142, 1, "check tab current"),
    ("png", 13509, 56, 56, 1, "check webcam icon"), ("png", 13510, 56, 56, 1, "check speakers icon"),
    ("png", 13511, 56, 56, 1, "check microphone icon"),
    ("png", 13523, 30, 30, 1, "check passed"), ("png", 13534, 30, 30, 1, "check failed"),
    ("png", 13542, 18, 18, 1, "check tip"), ("png", 13531, 18, 18, 1, "check step 1"),
    ("png", 13532, 18, 18, 1, "check step 2"), ("png", 13533, 18, 18, 1, "check step 3"),
    ("png", 13565, 175, 302, 1, "check devices"), ("png", 13561, 96, 96, 1, "check all set"),
    # The speakers check: its Play music and Stop music buttons (five cells of 140 x 30), the Yes and
    # No buttons the speakers and microphone checks share (five cells of 120 x 26), the speaker
    # picture, its animation while the music plays and the volume icon. The microphone check: its
    # Play, Record and Stop buttons (five cells of 122 x 26) and its volume icon.
    ("png", 13527, 700, 30, 5, "check play music"), ("png", 13529, 700, 30, 5, "check stop music"),
    ("png", 13578, 600, 26, 5, "check yes and no"),
    ("png", 13520, 178, 59, 1, "check speaker"), ("gif", 13521, 178, 60, 4, "check speaker playing"),
    ("png", 13530, 20, 20, 1, "check speakers volume"),
    ("png", 13554, 610, 26, 5, "check play"), ("png", 13555, 610, 26, 5, "check record"),
    ("png", 13556, 610, 26, 5, "check stop"), ("png", 13566, 20, 20, 1, "check microphone volume"),
    # The tray pop-ups. The narrow kinds: the presence strip drawn on the contact's picture (seven
    # 14 x 14 cells by presence, the last for a social-network contact), the sign-in pop-up's link icons,
    # the kind icons of video messages, files, chat lines and contact lists, and the action pictures
    # whose presence shows the action label.
    ("cells", 17019, 98, 14, 7, "pop-up presence"),
    ("png", 7082, 24, 16, 1, "pop-up video call link"), ("png", 7080, 24, 16, 1, "pop-up chat link"),
    ("png", 6936, 40, 40, 1, "pop-up video message icon"), ("png", 6933, 40, 40, 1, "pop-up files icon"),
    ("png", 6932, 40, 40, 1, "pop-up chat icon"), ("png", 6937, 40, 40, 1, "pop-up contact list icon"),
    ("png", 6909, 16, 16, 1, "pop-up view video message"), ("png", 6926, 16, 16, 1, "pop-up download"),
    ("png", 2097, 16, 16, 1, "pop-up chat line"),
    # The Parlor pop-ups: the title band and the body (tiled) and the Parlor picture.
    ("tile", 7041, 1, 24, 1, "pop-up Parlor band"), ("tile", 7040, 1, 98, 1, "pop-up Parlor body"),
    ("png", 7039, 36, 60, 1, "pop-up Parlor picture"),
    # The wide kinds: the normal and tall backgrounds (stretched), the callers' pictures of web calls and
    # of rooms, the kind icon strip (eight 20 x 20 cells, every one shown), the call kinds' icon and
    # their animations (56 x 61, the click area at the icon's place), the actions (30 x 30: answer,
    # chat, reject; web answer and reject; accept, decline, join) and the full room's picture.
    ("png", 6878, 391, 114, 1, "pop-up background"), ("png", 6780, 391, 146, 1, "pop-up tall background"),
    ("png", 6877, 86, 73, 1, "pop-up web caller"), ("png", 6876, 86, 73, 1, "pop-up room caller"),
    ("cells", 6914, 160, 20, 8, "pop-up kind icons"), ("png", 6931, 56, 61, 1, "pop-up call icon"),
    ("gif", 6938, 56, 61, 6, "pop-up web call animation"), ("gif", 6939, 56, 61, 6, "pop-up room animation"),
    ("png", 6882, 30, 30, 1, "pop-up answer"), ("png", 6879, 30, 30, 1, "pop-up chat"),
    ("png", 6880, 30, 30, 1, "pop-up reject"), ("png", 6883, 30, 30, 1, "pop-up web answer"),
    ("png", 6881, 30, 30, 1, "pop-up web reject"), ("png", 6884, 30, 30, 1, "pop-up accept"),
    ("png", 6885, 30, 30, 1, "pop-up decline"), ("png", 6886, 30, 30, 1, "pop-up join"),
    ("png", 6887, 65, 65, 1, "pop-up room full"),
    # The call notification: the answer, chat and reject strips (five cells of 141 x 34), the "x"
    # (five of 15 x 15) and the Call Me window's Close (five of 144 x 34); the caller without a picture,
    # the charge icon, the logo, the social-network badge, the Call Me note icon, the Call Me animation
    # and the ringing bar.
    ("png", 6863, 705, 34, 5, "notification answer"), ("png", 6861, 705, 34, 5, "notification chat"),
    ("png", 6862, 705, 34, 5, "notification reject"), ("png", 6869, 75, 15, 5, "notification x"),
    ("png", 6955, 720, 34, 5, "notification close"),
    # Screen sharing: the desktop viewer's mode button (five cells of 22 x 22), its mode icons (three
    # cells of 22 x 20, Fit to size, Actual size, Full screen) and the same icons for its menu (20 x 20);
    # the sharing frame's close button (five of 15 x 15); the sharing notice's OK and Cancel (five of
    # 80 x 24) and its pictures (the shared screen, the maximized window).
    ("png", 12025, 110, 22, 5, "desktop viewer mode button"), ("cells", 12023, 66, 20, 3, "desktop viewer modes"),
    ("cells", 12024, 60, 20, 3, "desktop viewer menu modes"), ("png", 12028, 75, 15, 5, "sharing frame close"),
    ("png", 6992, 400, 24, 5, "sharing notice buttons"), ("png", 6993, 48, 48, 1, "sharing notice screen"),
    ("png", 8009, 48, 48, 1, "maximize question window"),
    ("png", 6875, 65, 55, 1, "notification caller"), ("png", 6864, 20, 20, 1, "notification charge"),
    ("png", 6871, 60, 16, 1, "notification logo"), ("png", 6865, 16, 16, 1, "notification social badge"),
    ("png", 6954, 24, 24, 1, "notification note"),
    ("gif", 6953, 100, 90, 8, "notification Call Me animation"), ("gif", 6878, 338, 28, 6, "notification ringing"),
    # The chat history window: the Back and Next link arrows (five cells of 16 x 16: normal, hover,
    # pressed, disabled, overlay), the search's not-found icon and magnifier, the loading note's icon,
    # and its buttons (five cells each): Settings, Save as, Clear history and Remove (110 x 22), the
    # search's Next and Previous (100 x 21).
    ("png", 9701, 80, 16, 5, "chat history back arrow"), ("png", 9702, 80, 16, 5, "chat history next arrow"),
    ("png", 9687, 16, 16, 1, "chat history not found"), ("png", 9693, 16, 16, 1, "chat history magnifier"),
    ("ico", 9703, 16, 16, 1, "chat history loading"),
    ("png", 9685, 550, 22, 5, "chat history settings"), ("png", 9699, 550, 22, 5, "chat history save as"),
    ("png", 9683, 550, 22, 5, "chat history clear"), ("png", 9684, 550, 22, 5, "chat history remove"),
    ("png", 9681, 500, 21, 5, "chat history find next"), ("png", 9682, 500, 21, 5, "chat history find previous"),
    # The recorded calls window: the header (one picture of 466 x 43 a view) and the views
    # (23 x 20 each), its buttons (five cells of 110 x 22): Settings, View, Upload, Save as, Remove,
    # YouTube upload, Retry, Cancel, Pause, Resume, Download, Copy and Open folder; the list's state
    # pictures (seven cells of 36 x 32, every one drawn) and the save window's icon.
    ("png", 9071, 1864, 43, 4, "recorded calls header"), ("cells", 9072, 92, 20, 4, "recorded calls views"),
    ("png", 9074, 550, 22, 5, "recorded calls view"),
    ("png", 9620, 550, 22, 5, "recorded calls upload"), ("png", 9075, 550, 22, 5, "recorded calls save as"),
    ("png", 9076, 550, 22, 5, "recorded calls remove"), ("png", 9736, 550, 22, 5, "recorded calls youtube"),
    ("png", 9098, 550, 22, 5, "recorded calls retry"), ("png", 9625, 550, 22, 5, "recorded calls cancel"),
    ("png", 9626, 550, 22, 5, "recorded calls pause"), ("png", 9627, 550, 22, 5, "recorded calls resume"),
    ("png", 9628, 550, 22, 5, "recorded calls download"), ("png", 9663, 450, 22, 5, "recorded calls copy"),
    ("cells", 9079, 252, 32, 7, "recorded calls states"), ("png", 9612, 40, 40, 1, "recording save icon"),
] + [("png", n, 32, 32, 1, "settings group icon") for n in range(8408, 8413)] + [
    ("png", n, 48, 48, 1, "settings page icon") for n in range(8413, 8428)
]


def FrameColour(number, frame):
    """An opaque (r, g, b) for cell `frame` of picture `number`; the cells of one strip differ in red."""
    return ((40 + 50 * frame) % 256, (number * 37) % 200 + 40, (number * 91) % 200 + 40)


def RowColour(number, y):
    """Rows of tall tiles stop at white."""
    base = 60 if number == 2209 else 150
    return (min(base + y, 255), min(base + y, 255), min(base + 2 * y, 255))


# Six grey rows: from mid grey down to black in the fifth row, the sixth dark grey.
ROWS = {9339: [128, 96, 64, 32, 0, 48],
        # The hub's source column: dark grey, darkest at its foot.
        14019: [max(14, 46 - y // 18) for y in range(586)]}

# 3 x 5 digits, one text a row, "#" set.
DIGITS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", "###", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", "..#", "..#", "..#"],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
}


def DrawNumber(rows, left, top, number):
    """Black digits of `number` with their top-left at (left, top), 4 pixels a digit."""
    for i, digit in enumerate(str(number)):
        for dy, line in enumerate(DIGITS[digit]):
            for dx, c in enumerate(line):
                if c == "#":
                    rows[top + dy][left + 4 * i + dx] = (0, 0, 0, 255)


def Png(width, height, pixels):
    """pixels: rows of (r, g, b, a)."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def Chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + Chunk(b"IHDR", header) + Chunk(b"IDAT", zlib.compress(raw, 9)) + Chunk(b"IEND", b"")


def StripPixels(number, width, height, frames, with_overlay=True):
    cell = width // frames
    overlay = frames - 1 if with_overlay and frames in (5, 8) else -1
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            f = min(x // cell, frames - 1)
            cx = x - f * cell
            corner = cx in (0, cell - 1) and y in (0, height - 1)
            if f == overlay or corner:
                row.append((0, 0, 0, 0))
            else:
                row.append(FrameColour(number, f) + (255,))
        rows.append(row)
    return rows


def PlainPixels(number, width, height):
    r, g, b = FrameColour(number, 0)
    rows = []
    for y in range(height):
        edge_y = y in (0, height - 1)
        rows.append([(r, g, b, 128 if edge_y or x in (0, width - 1) else 255) for x in range(width)])
    return rows


def Gif(number, width, height, frames):
    """An animated GIF, one colour a frame, looping, 100 ms a frame. LZW is sent as 7-bit literals with
    a clear code every 120 codes, so that the code width stays 8 bits."""
    colours = [FrameColour(number, f) for f in range(frames)]
    palette = b"".join(bytes(c) for c in colours) + b"\x00" * 3 * (128 - frames)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0) + palette)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    clear, end = 128, 129
    for f in range(frames):
        out += b"\x21\xf9\x04\x00" + struct.pack("<H", 10) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        codes = []
        for i in range(width * height):
            if i % 120 == 0:
                codes.append(clear)
            codes.append(f)
        codes.append(end)
        data = bytes(codes)  # 8-bit codes: one byte each
        out += b"\x07"
        for at in range(0, len(data), 255):
            block = data[at:at + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3b"
    return bytes(out)


def Path(kind, number):
    return {"png": "png/%d.png", "strip": "png/%d.png", "rows": "png/%d.png", "tile": "png/%d.png", "cells": "png/%d.png", "gif": "gif/%d.gif", "ico": "ico/%d.png"}[kind] % number


def Main():
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        for kind, number, *_ in PICTURES:
            print(Path(kind, number))
        return
    outdir = sys.argv[1]
    for sub in ("png", "gif", "ico"):
        os.makedirs(os.path.join(outdir, sub), exist_ok=True)
    for kind, number, width, height, frames, _ in PICTURES:
        if kind == "gif":
            data = Gif(number, width, height, frames)
        elif kind == "tile":
            data = Png(width, height, [[RowColour(number, y) + (255,)] * width for y in range(height)])
        elif kind == "rows":
            data = Png(width, height, [[(g, g, g, 255)] * width for g in ROWS[number]])
        elif kind == "strip":
            pixels = StripPixels(number, width, height, frames)
            for f in range(frames):
                DrawNumber(pixels, f * (width // frames) + 2, 2, f)
            data = Png(width, height, pixels)
        elif kind == "cells":
            data = Png(width, height, StripPixels(number, width, height, frames, False))
        elif frames > 1:
            data = Png(width, height, StripPixels(number, width, height, frames))
        else:
            data = Png(width, height, PlainPixels(number, width, height))
        with open(os.path.join(outdir, Path(kind, number)), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    Main()
