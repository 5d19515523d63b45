/* The page's player: jwplayer(id).setup(options) puts a <video> into the element `id` and plays
   options.file (an FLV file) through flv.js, bundled above this script. The options the page gives
   are honoured where a <video> has them: width, height, autostart, volume (0-100), allowfullscreen;
   flashplayer and skin name the Flash player's files and are not needed here. */
(function (global) {
  "use strict";
  function Player(id) {
    this.id = id;
    this.video = null;
    this.flv = null;
  }
  Player.prototype.setup = function (options) {
    options = options || {};
    var container = document.getElementById(this.id);
    if (!container)
      return this;
    var video = document.createElement("video");
    video.controls = true;
    if (options.width)
      video.width = options.width;
    if (options.height)
      video.height = options.height;
    if (typeof options.volume === "number")
      video.volume = Math.max(0, Math.min(1, options.volume / 100));
    if (options.allowfullscreen === false)
      video.setAttribute("controlsList", "nofullscreen");
    video.autoplay = !!options.autostart;
    video.muted = false;
    container.appendChild(video);
    this.video = video;
    this.file = options.file;
    var flvjs = global.flvjs;
    if (flvjs && flvjs.isSupported() && options.file) {
      this.flv = flvjs.createPlayer({ type: "flv", url: options.file });
      this.flv.attachMediaElement(video);
      this.flv.load();
      if (options.autostart) {
        var played = video.play();
        if (played && played.catch)
          played.catch(function () {});
      }
    } else if (options.file) {
      video.src = options.file;
    }
    return this;
  };
  var players = {};
  global.jwplayer = function (id) {
    if (!players[id])
      players[id] = new Player(id);
    return players[id];
  };
})(window);
