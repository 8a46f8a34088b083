'use strict';
// The page around the compiled programs: the canvas, keys, the sound, the
// buttons and the downloads. The browser backend (pc/backends/web) calls the
// functions of KelvastPage; the machine runs when this page wakes it: on each
// display frame (requestAnimationFrame) and at once on a key.
//
// URL parameters: run=intro|appform (default intro); stop=SECONDS, a test
// hook: the machine stops at the first frame that starts at or after that
// virtual time and the picture stays; display-rate=HZ, for measurements: the
// machine is woken HZ times a second by a timer instead of at the display's
// frames.
(function () {
  const params = new URLSearchParams(location.search);
  const program = params.get('run') === 'appform' ? 'appform' : 'intro';
  const stopAt = Math.max(0, Number(params.get('stop')) || 0);
  const displayRate = Math.min(1000, Math.max(0, Number(params.get('display-rate')) || 0));

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const view = canvas.getContext('2d', { alpha: false });
  // The picture at its own size (320x200, 720x400, ...); the visible canvas
  // holds it at a whole-number upscale, which the browser then scales
  // smoothly to the 4:3 screen: sharp pixels, no uneven ones.
  const source = document.createElement('canvas');
  const sourceCtx = source.getContext('2d', { alpha: false });
  let image = null;
  let screenW = 0, screenH = 0;

  const events = [];
  let wake = null;
  let started = false;  // the module's runtime is up
  let running = true;  // until the program has ended: the screen takes the keys
  let audio = null;
  let audioStarting = false;
  let audioFailure = '';  // why the sound could not start, once it could not
  let soundWanted = false;  // the program has sounded the speaker
  let muted = false;
  // A touch screen: a keyboard is unlikely, so appform gets an on-screen input.
  const touchScreen = navigator.maxTouchPoints > 0 && !!window.matchMedia && matchMedia('(any-pointer: coarse)').matches;

  const stats = {
    program,
    firstFrameMs: null,
    presented: 0,
    busyMs: 0,
    busyMaxMs: 0,
    virtualSeconds: 0,
    frames: 0,
    stoppedAt: null,
    ended: null,
    files: [],
    audioSamples: 0,
    audioPeak: 0,
    soundWanted: false,
  };

  document.getElementById('run-' + program).classList.add('current');
  document.title = program === 'intro' ? 'Kelvast intro' : 'Kelvast appform';

  // ---- the picture -----------------------------------------------------
  function fit() {
    if (!screenW) return;
    const full = document.fullscreenElement === stage;
    const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
    const boxW = full ? vw : Math.min(vw - 16, 1280);
    const boxH = full ? vh : vh - 160;
    let w = Math.max(160, Math.min(boxW, Math.floor((boxH * 4) / 3)));
    w -= w % 4;
    const h = (w * 3) / 4;
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    for (const row of document.querySelectorAll('.under-screen')) row.style.width = w + 'px';
    const dpr = window.devicePixelRatio || 1;
    const kx = Math.max(1, Math.min(8, Math.ceil((w * dpr) / screenW)));
    const ky = Math.max(1, Math.min(8, Math.ceil((h * dpr) / screenH)));
    if (canvas.width !== screenW * kx || canvas.height !== screenH * ky) {
      canvas.width = screenW * kx;
      canvas.height = screenH * ky;
    }
    upscale();
  }

  function upscale() {
    view.imageSmoothingEnabled = false;
    view.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  // ---- the machine ------------------------------------------------------
  function resume() {
    const w = wake;
    if (!w) return;
    wake = null;
    const t0 = performance.now();
    w();
    const dt = performance.now() - t0;
    stats.busyMs += dt;
    stats.busyMaxMs = Math.max(stats.busyMaxMs, dt);
  }

  function tick() {
    if (displayRate) setTimeout(tick, 1000 / displayRate);
    else requestAnimationFrame(tick);
    if (!document.hidden) resume();
  }

  // ---- the sound --------------------------------------------------------
  // A browser starts sound only after a key or a click. The line under the
  // screen asks for one only once the program has sounded the speaker (the
  // shipped programs never do) and while the sound is not on; a start that
  // has not finished after this long (a browser without a sound device may
  // never finish it) is reported as no sound.
  const kAudioStartMs = 3000;

  function showSoundLine() {
    const line = document.getElementById('start-hint');
    line.hidden = !running || !soundWanted || audio !== null || (audioStarting && !audioFailure);
    line.textContent = audioFailure ? 'No sound in this browser: ' + audioFailure : 'Press a key or click the screen for sound.';
  }

  async function startAudio() {
    if (audio || audioStarting) return;
    if (!window.AudioContext || !window.AudioWorkletNode) {
      audioFailure = 'it has no audio worklets.';
      showSoundLine();
      return;
    }
    audioStarting = true;
    showSoundLine();
    const late = setTimeout(() => {
      if (audio) return;
      audioFailure = 'it did not start the sound within ' + kAudioStartMs / 1000 + ' s.';
      showSoundLine();
    }, kAudioStartMs);
    try {
      const ctx = new AudioContext({ latencyHint: 'interactive' });
      await ctx.audioWorklet.addModule('speaker-worklet.js');
      const node = new AudioWorkletNode(ctx, 'speaker', { numberOfInputs: 0, outputChannelCount: [1] });
      const gain = ctx.createGain();
      gain.gain.value = muted ? 0 : 0.5;
      node.connect(gain).connect(ctx.destination);
      if (ctx.state !== 'running') await ctx.resume();
      audio = { ctx, node, gain };
      audioFailure = '';
      audioStarting = false;
    } catch (err) {
      audioFailure = err.message;
      audioStarting = false;  // the next key tries again
    }
    clearTimeout(late);
    showSoundLine();
  }

  function setMuted(on) {
    muted = on;
    const b = document.getElementById('mute');
    b.setAttribute('aria-pressed', String(on));
    b.textContent = on ? 'Unmute' : 'Mute';
    if (audio) audio.gain.gain.value = on ? 0 : 0.5;
  }

  // ---- what the backend calls -------------------------------------------
  window.KelvastPage = {
    present(rgba, w, h, y0, y1, seconds, frames) {
      if (w !== screenW || h !== screenH) {
        screenW = source.width = w;
        screenH = source.height = h;
        image = sourceCtx.createImageData(w, h);
        fit();
      }
      image.data.set(rgba.subarray(y0 * w * 4, y1 * w * 4), y0 * w * 4);
      sourceCtx.putImageData(image, 0, 0, 0, y0, w, y1 - y0);
      upscale();
      stats.presented++;
      stats.virtualSeconds = seconds;
      stats.frames = frames;
      if (stats.firstFrameMs === null) stats.firstFrameMs = performance.now();
    },
    sleep(wakeUp) {
      wake = wakeUp;
    },
    nextEvent() {
      return events.shift();
    },
    audioRate() {
      return audio ? audio.ctx.sampleRate : 0;
    },
    audioPush(samples) {
      if (!audio || audio.ctx.state !== 'running') return;
      const copy = samples.slice();
      audio.node.port.postMessage(copy);
      stats.audioSamples += copy.length;
      for (let i = 0; i < copy.length; ++i) stats.audioPeak = Math.max(stats.audioPeak, Math.abs(copy[i]));
    },
    toggleFullscreen,
    soundWanted() {
      soundWanted = stats.soundWanted = true;
      showSoundLine();
    },
    stopped(seconds) {
      stats.stoppedAt = seconds;
    },
    offer(name, bytes) {
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      const li = document.createElement('li');
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      a.textContent = 'Download ' + name + ' (' + bytes.length + ' bytes)';
      li.appendChild(a);
      const bare = name.replace(/^\.+/, '');
      if (bare !== name) {
        // A name with nothing before its dot (an empty abbreviation).
        const note = document.createElement('span');
        note.className = 'note';
        note.textContent = ': browsers drop the leading dot and save it as "' + bare + '".';
        li.appendChild(note);
      }
      document.getElementById('files').appendChild(li);
      stats.files.push(name);
      a.click();
    },
    ended(how, code, message) {
      stats.ended = { how, code, message };
      running = false;
      const p = document.getElementById('message');
      p.textContent = program + ' ended' + (message ? ': ' + message : '') + (code || !message ? ' (exit code ' + code + ')' : '');
      p.hidden = false;
      // Keys are the browser's again: Tab leaves the screen.
      document.getElementById('keys-hint').hidden = true;
      document.getElementById('touch').hidden = true;
      showSoundLine();
    },
    // For tests and measurements: the picture at its own size, and figures.
    readFrame() {
      if (!screenW) return null;
      return { width: screenW, height: screenH, rgba: Array.from(sourceCtx.getImageData(0, 0, screenW, screenH).data) };
    },
    screenText() {
      // Nothing before the module has started (a build with assertions stops
      // at a call that early). Called directly: ccall would take the
      // machine's pending wait for its own.
      if (!started) return '';
      return Module.UTF8ToString(Module._web_screen_text());
    },
    stats,
  };

  // ---- the page user's side ---------------------------------------------
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
    if (running) canvas.focus();
  }

  // Keys the browser keeps: reload, its own full screen, developer tools and
  // the system's shortcuts.
  function browserKey(e) {
    if (e.metaKey) return true;
    if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12') return true;
    if (e.ctrlKey && !e.altKey && /^[rwtnlq]$/i.test(e.key)) return true;
    return false;
  }

  function pushKey(code, mods, repeat, text) {
    events.push({ kind: 1, code, mods, repeat, text });
    resume();
  }

  function sendKey(e) {
    e.preventDefault();
    let mods = 0;
    if (e.shiftKey) mods |= 1;
    if (e.ctrlKey) mods |= 2;
    const altGr = e.getModifierState && e.getModifierState('AltGraph');
    if (altGr) mods |= 8;
    else if (e.altKey) mods |= 4;
    if (e.getModifierState && e.getModifierState('NumLock')) mods |= 16;
    pushKey(e.code, mods, e.repeat, [...e.key].length === 1 ? e.key : '');
  }

  // The way out of the screen while the program takes every key: F6 moves to
  // the next link or button of the page, as Tab would (Shift+F6: the one
  // before), wrapping around at the ends.
  function leaveScreen(forward) {
    const all = [...document.querySelectorAll('a[href], button, input, [tabindex="0"]')].filter(
      (el) => el !== canvas && !el.disabled && el.getClientRects().length > 0,
    );
    if (!all.length) return;
    const after = (el) => (canvas.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    const next = forward ? all.find(after) || all[0] : all.filter((el) => !after(el)).pop() || all[all.length - 1];
    next.focus();
  }

  canvas.addEventListener('keydown', (e) => {
    // Once the program has ended the keys are the browser's (Tab leaves).
    if (!running || browserKey(e) || e.isComposing) return;
    startAudio();
    if (e.key === 'F6' && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      leaveScreen(!e.shiftKey);
      return;
    }
    sendKey(e);
  });

  canvas.addEventListener('pointerdown', (e) => {
    canvas.focus();
    startAudio();
    if (e.pointerType === 'touch' || e.pointerType === 'pen') {
      if (program === 'appform') showTouchInput();
      events.push({ kind: 2 });
      resume();
    }
  });

  // A button pressed with the mouse while the program runs gives the screen
  // its keys back; pressed with a key (or by touch) it keeps the focus.
  let pointerOnButton = '';
  for (const id of ['mute', 'fullscreen']) {
    document.getElementById(id).addEventListener('pointerdown', (e) => {
      pointerOnButton = e.pointerType;
    });
  }
  function afterButton(e) {
    if (running && e.detail > 0 && pointerOnButton === 'mouse') canvas.focus();
    pointerOnButton = '';
  }
  document.getElementById('mute').addEventListener('click', (e) => {
    setMuted(!muted);
    afterButton(e);
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    fit();
    if (running && document.fullscreenElement === stage) canvas.focus();
  });
  window.addEventListener('resize', fit);
  // Hidden, the machine is not woken (the programs' time stands still) and the
  // sound stops; shown again, both go on.
  document.addEventListener('visibilitychange', () => {
    if (!audio) return;
    if (document.hidden) audio.ctx.suspend();
    else audio.ctx.resume();
  });

  // ---- typing on a touch screen ------------------------------------------
  // A text box that brings up the system's keyboard: what is typed into it
  // goes to the program character by character (as text without a key), and
  // the box stays empty; the buttons beside it are the keys a phone's keyboard
  // lacks. Keys of a real keyboard that type nothing are passed on as they are.
  const typeBox = document.getElementById('type');
  const passedKeys = /^(Enter|Backspace|Escape|Arrow(Up|Down|Left|Right)|Home|End|PageUp|PageDown|Insert|Delete|F([1-9]|10))$/;

  function showTouchInput() {
    if (!running) return;
    document.getElementById('hint').hidden = false;
    document.getElementById('touch').hidden = false;
  }

  function sendTyped() {
    const typed = typeBox.value;
    typeBox.value = '';
    for (const ch of typed) pushKey('', 0, false, ch);
  }

  typeBox.addEventListener('keydown', (e) => {
    if (!running || e.isComposing || browserKey(e) || !passedKeys.test(e.key)) return;
    startAudio();
    sendKey(e);
  });
  typeBox.addEventListener('input', (e) => {
    if (!e.isComposing) sendTyped();
  });
  typeBox.addEventListener('compositionend', sendTyped);
  for (const b of document.querySelectorAll('#touch button')) {
    // Pressing a button leaves the focus (and the system's keyboard) where it is.
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      startAudio();
      if (running) pushKey(b.dataset.code, 0, false, '');
    });
  }

  if (touchScreen) {
    document.getElementById('keys-hint').hidden = true;  // F6 is for keyboards
    if (program === 'appform') showTouchInput();
  }

  setInterval(() => {
    const per = stats.presented ? stats.busyMs / stats.presented : 0;
    document.getElementById('stats').textContent =
      stats.presented + ' frames shown, ' + per.toFixed(2) + ' ms of main thread per frame';
  }, 1000);

  window.Module = {
    print: (s) => console.log(s),
    printErr: (s) => console.warn(s),
    onRuntimeInitialized() {
      started = true;
      canvas.focus();
      tick();
      Module.ccall('web_run', 'number', ['string', 'number'], [program, stopAt], { async: true });
    },
  };
  canvas.focus();
})();
