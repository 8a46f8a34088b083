// The browser backend's calls into the page (pc/backends/web/browser.cpp). The
// page's own code (page.js) is the object `KelvastPage`; this file only moves
// numbers and strings across.
mergeInto(LibraryManager.library, {
  kv_present: function (pixels, width, height, y0, y1, seconds, frames) {
    KelvastPage.present(HEAPU8.subarray(pixels, pixels + width * height * 4), width, height, y0, y1, seconds, frames);
  },
  kv_wait: function (mode) {
    return Asyncify.handleSleep(function (wakeUp) {
      if (mode === 0) KelvastPage.sleep(wakeUp);
    });
  },
  kv_next_event: function (kind, mods, repeat, code, codeLen, text, textLen) {
    var e = KelvastPage.nextEvent();
    if (!e) return 0;
    HEAP32[kind >> 2] = e.kind;
    HEAP32[mods >> 2] = e.mods | 0;
    HEAP32[repeat >> 2] = e.repeat ? 1 : 0;
    stringToUTF8(e.code || '', code, codeLen);
    stringToUTF8(e.text || '', text, textLen);
    return 1;
  },
  kv_audio_rate: function () {
    return KelvastPage.audioRate();
  },
  kv_audio_push: function (samples, n) {
    KelvastPage.audioPush(HEAP16.subarray(samples >> 1, (samples >> 1) + n));
  },
  kv_toggle_fullscreen: function () {
    KelvastPage.toggleFullscreen();
  },
  kv_stopped: function (seconds) {
    KelvastPage.stopped(seconds);
  },
  kv_offer: function (name, data, size) {
    KelvastPage.offer(UTF8ToString(name), HEAPU8.slice(data, data + size));
  },
  kv_sound_wanted: function () {
    KelvastPage.soundWanted();
  },
  kv_ended: function (how, code, message) {
    KelvastPage.ended(UTF8ToString(how), code, UTF8ToString(message));
  },
});
