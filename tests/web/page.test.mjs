// The page in headless Chromium: the intro's picture at a fixed virtual time
// is the native recording's, pixel for pixel; a key (or a tap) ends it with its
// message; appform's courier road ends in a download of the courier layout,
// also typed on a touch screen; a save the native program refuses ends as it
// does; the keyboard always has a way out of the screen. Every page loads with
// no console error and asks nothing of other servers.
// Needs build/web (the web preset) and build/bin/kelvast-record (the release preset).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, pageTestSetup, nativeIntroFrame, pixelsDiffering, courierAnswers, courierLayout,
  binDir } from './lib.mjs';

const setup = pageTestSetup(launch);
const record = path.join(binDir, 'kelvast-record');

async function open(query, options = {}) {
  const { browser, server } = setup;
  const context = await browser.newContext({ viewport: { width: 1024, height: 860 }, acceptDownloads: true, ...options });
  const { page, problems } = await openPage(context, server.url);
  await page.goto(server.url + query);
  return { context, page, problems };
}

const screenText = (page) => page.evaluate(() => KelvastPage.screenText());

async function waitForText(page, text, timeout = 20000) {
  await page.waitForFunction((t) => KelvastPage.screenText().includes(t), text, { timeout });
}

async function waitForRowStart(page, row, text, timeout = 20000) {
  await page.waitForFunction(([r, t]) => (KelvastPage.screenText().split('\n')[r - 1] || '').startsWith(t), [row, text], {
    timeout,
  });
}

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el.id || (el.closest('#files') ? 'download ' + el.download : el.tagName);
  });

// The courier road from the menu to the abbreviation prompt. `keys` types:
// press(name) for a key without a character, type(text) for text.
async function courierToAbbreviation(page, keys, downs = 3) {
  await waitForText(page, 'Apply as a Courier');
  for (let i = 0; i < downs; ++i) await keys.press('ArrowDown');
  await keys.press('Enter');
  await waitForText(page, 'Apply As A Courier');
  await waitForRowStart(page, 17, 'Line 2:');
  // The first answer typed with a slip, taken back with Backspace.
  await keys.type('Nightowk');
  await keys.press('Backspace');
  await keys.type('l');
  await keys.press('Enter');
  for (const a of courierAnswers.slice(1)) {
    await keys.type(a);
    await keys.press('Enter');
  }
  await waitForText(page, 'Save Application?');
  await keys.type('Y');
  await waitForText(page, 'Abbreviation of your handle to save app under (MAX 8 characters):');
}
const keyboardOf = (page) => ({ press: (k) => page.keyboard.press(k), type: (t) => page.keyboard.type(t) });

test('intro: the frame stopped at 3 s is the native recording of that time', async () => {
  const want = nativeIntroFrame(setup.work);
  const { context, page, problems } = await open('?run=intro&stop=3');
  await page.waitForFunction(() => KelvastPage.stats.stoppedAt !== null, null, { timeout: 30000 });
  const got = await page.evaluate(() => KelvastPage.readFrame());
  assert.equal(`${got.width}x${got.height}`, `${want.width}x${want.height}`);
  const differ = pixelsDiffering(want, got);
  assert.equal(differ, 0, `${differ} pixels differ`);
  const stats = await page.evaluate(() => KelvastPage.stats);
  console.log(`first frame ${stats.firstFrameMs.toFixed(0)} ms after the page began to load`);
  assert.deepEqual(problems, []);
  await context.close();
});

test('intro: a key ends it and its message shows, as the native program ends', async () => {
  const text = path.join(setup.work, 'intro-end.txt');
  execFileSync(record, ['intro', '--time', '10', '--key', '2:Space', '--text', text], { stdio: 'ignore' });
  const message = fs.readFileSync(text, 'utf8').split('\n')[0].trimEnd();
  assert.notEqual(message, '');

  const { context, page, problems } = await open('?run=intro');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the canvas has the focus');
  await page.waitForFunction(() => KelvastPage.stats.virtualSeconds > 2, null, { timeout: 20000 });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => KelvastPage.stats.ended !== null, null, { timeout: 20000 });
  const ended = await page.evaluate(() => KelvastPage.stats.ended);
  assert.deepEqual(ended, { how: 'exit', code: 0, message });
  assert.equal(await page.locator('#message').isVisible(), true);
  assert.match(await page.locator('#message').innerText(), new RegExp(message.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  assert.deepEqual(problems, []);
  await context.close();
});

test('a touch screen: a tap ends the intro; appform is filled in with the on-screen input and its buttons', async () => {
  const touch = { hasTouch: true, isMobile: true, viewport: { width: 800, height: 700 } };
  const intro = await open('?run=intro', touch);
  assert.equal(await intro.page.locator('#touch').isVisible(), false, 'the intro needs no input');
  await intro.page.waitForFunction(() => KelvastPage.stats.virtualSeconds > 1, null, { timeout: 20000 });
  await intro.page.tap('#screen');
  await intro.page.waitForFunction(() => KelvastPage.stats.ended !== null, null, { timeout: 20000 });
  assert.deepEqual(intro.problems, []);
  await intro.context.close();

  const { context, page, problems } = await open('?run=appform', touch);
  assert.equal(await page.locator('#hint').isVisible(), true);
  assert.equal(await page.locator('#touch').isVisible(), true);
  assert.equal(await page.locator('#keys-hint').isVisible(), false, 'no F6 line without a keyboard');
  // Characters go through the text box (which keeps the focus, so the
  // system's keyboard stays up); the keys a phone lacks are the buttons.
  await page.tap('#type');
  const buttons = { ArrowDown: 'Down', Enter: 'Enter', Backspace: 'Bksp' };
  const keys = {
    press: async (k) => {
      await page.tap(`#touch button[data-code="${k}"]`);
      assert.equal(await focused(page), 'type', `after ${buttons[k]}`);
    },
    type: (t) => page.keyboard.type(t),
  };
  await courierToAbbreviation(page, keys);
  // The box takes text as an input method gives it: many characters at once.
  await page.keyboard.insertText('PHO');
  assert.equal(await page.inputValue('#type'), '');
  const downloaded = page.waitForEvent('download', { timeout: 20000 });
  await keys.press('Enter');
  const download = await downloaded;
  assert.equal(download.suggestedFilename(), 'PHO.APP');
  assert.ok(fs.readFileSync(await download.path()).equals(courierLayout()));
  assert.deepEqual(problems, []);
  await context.close();
});

test('appform: the courier road ends in a download of the courier layout; page keys go to the program', async () => {
  const { context, page, problems } = await open('?run=appform');
  // Keys the browser would otherwise act on reach the program instead.
  await page.evaluate(() => {
    window.keysKept = [];
    window.addEventListener('keydown', (e) => {
      if (!e.defaultPrevented) window.keysKept.push(e.key);
    });
  });
  // With a keyboard (no touch screen) the page neither asks for one nor
  // shows the on-screen input.
  assert.equal(await page.locator('#hint').isVisible(), false);
  assert.equal(await page.locator('#touch').isVisible(), false);
  await courierToAbbreviation(page, keyboardOf(page));
  await page.keyboard.type('ABC');
  const downloaded = page.waitForEvent('download', { timeout: 20000 });
  await page.keyboard.press('Enter');
  const download = await downloaded;
  assert.equal(download.suggestedFilename(), 'ABC.APP');
  const bytes = fs.readFileSync(await download.path());
  assert.ok(bytes.equals(courierLayout()), 'ABC.APP is not the courier layout');
  await waitForText(page, 'Apply as a Courier');
  assert.deepEqual(await page.evaluate(() => KelvastPage.stats.files), ['ABC.APP'], 'only the saved file is offered');
  assert.match(await page.locator('#files').innerText(), /Download ABC\.APP \(\d+ bytes\)/);

  for (const key of ['Tab', 'Space', 'ArrowUp', 'ArrowLeft', 'Backspace']) await page.keyboard.press(key);
  assert.deepEqual(await page.evaluate(() => window.keysKept), []);
  assert.deepEqual(problems, []);
  await context.close();
});

test('keyboard: the way out of the screen is shown; F6 leaves it, a download opens by keys, Tab leaves once ended', async () => {
  const { context, page, problems } = await open('?run=appform');
  assert.match(await page.locator('#keys-hint').innerText(), /F6 leaves the screen/);
  await waitForText(page, 'Apply as a Courier');
  // Tab and Shift+Tab are the program's while it runs.
  for (const key of ['Tab', 'Shift+Tab', 'Escape']) {
    await page.keyboard.press(key);
    assert.equal(await focused(page), 'screen', key);
  }
  // F6 goes on to the next control, Shift+F6 back to the one before (the
  // links above, the screen's own row after it).
  const steps = [['F6', 'mute'], ['Tab', 'fullscreen'], ['Shift+Tab', 'mute'], ['Shift+Tab', 'screen'],
    ['Shift+F6', 'run-appform'], ['Tab', 'screen']];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    assert.equal(await focused(page), want, key);
  }
  // Mute by keys keeps the focus where it is; by the mouse it gives the
  // screen its keys back.
  await page.keyboard.press('F6');
  await page.keyboard.press('Space');
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true');
  assert.equal(await focused(page), 'mute');
  await page.click('#mute');
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'false');
  assert.equal(await focused(page), 'screen');

  // A saved file: its download is the control after the buttons.
  await courierToAbbreviation(page, keyboardOf(page));
  await page.keyboard.type('KEY');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => KelvastPage.stats.files.length === 1, null, { timeout: 20000 });
  await waitForText(page, 'Apply as a Courier');
  await page.keyboard.press('F6');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'download KEY.APP');
  const again = page.waitForEvent('download', { timeout: 20000 });
  await page.keyboard.press('Enter');
  assert.equal((await again).suggestedFilename(), 'KEY.APP');

  // Quit (the item after the courier's); then Tab leaves the screen.
  await page.focus('#screen');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => KelvastPage.stats.ended !== null, null, { timeout: 20000 });
  assert.deepEqual(await page.evaluate(() => KelvastPage.stats.ended), { how: 'exit', code: 0, message: '' });
  assert.equal(await page.locator('#keys-hint').isVisible(), false);
  await page.focus('#screen');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'mute');
  await page.focus('#screen');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'run-appform');
  assert.deepEqual(problems, []);
  await context.close();
});

test('appform: an abbreviation the native program refuses ends with its runtime error; an empty one is noted', async () => {
  const { context, page, problems } = await open('?run=appform');
  // Nothing before ".APP": offered so, with what browsers make of the name.
  await courierToAbbreviation(page, keyboardOf(page));
  const downloaded = page.waitForEvent('download', { timeout: 20000 });
  await page.keyboard.press('Enter');
  const download = await downloaded;
  assert.deepEqual(await page.evaluate(() => KelvastPage.stats.files), ['.APP']);
  assert.equal(download.suggestedFilename(), 'APP');
  assert.match(await page.locator('#files li').innerText(), /^Download \.APP \(\d+ bytes\): browsers drop the leading dot and save it as "APP"\.$/);

  // 126 x "░" (382 bytes in UTF-8, longer than a host file name may be),
  // typed as characters without a PC key: the native program prints this
  // line and ends with 3; so does the page, with nothing saved.
  await courierToAbbreviation(page, keyboardOf(page), 0);
  await page.evaluate(() => {
    for (let i = 0; i < 126; ++i)
      document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', { key: '\u2591', bubbles: true, cancelable: true }));
  });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => KelvastPage.stats.ended !== null, null, { timeout: 20000 });
  const error = 'Runtime error 003 at 0000:0105.';
  assert.deepEqual(await page.evaluate(() => KelvastPage.stats.ended), { how: 'exit', code: 3, message: error });
  assert.equal(await page.locator('#message').innerText(), `appform ended: ${error} (exit code 3)`);
  assert.deepEqual(await page.evaluate(() => KelvastPage.stats.files), ['.APP'], 'nothing more was saved');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the page: the intro stands still while the tab is hidden; mute toggles; full screen; the canvas at 4:3', async () => {
  const { context, page, problems } = await open('?run=intro');
  await page.waitForFunction(() => KelvastPage.stats.virtualSeconds > 0.5, null, { timeout: 20000 });
  const setHidden = (hidden) =>
    page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { value: h, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
  await setHidden(true);
  await page.waitForTimeout(100);
  const hiddenAt = await page.evaluate(() => KelvastPage.stats.virtualSeconds);
  await page.waitForTimeout(1500);
  assert.equal(await page.evaluate(() => KelvastPage.stats.virtualSeconds), hiddenAt, 'virtual time went on while hidden');
  await setHidden(false);
  await page.waitForFunction((t) => KelvastPage.stats.virtualSeconds > t + 0.2, hiddenAt, { timeout: 5000 });
  // Time goes on from where it stood, not by the time spent hidden.
  assert.ok((await page.evaluate(() => KelvastPage.stats.virtualSeconds)) < hiddenAt + 1);

  // A click starts the sound: the speaker's stream reaches the worklet at the
  // pace of the clock.
  await page.click('#screen');
  await page.waitForFunction(() => KelvastPage.stats.audioSamples > 0, null, { timeout: 10000 });
  const [n0, t0, rate] = await page.evaluate(() => [KelvastPage.stats.audioSamples, performance.now(), KelvastPage.audioRate()]);
  await page.waitForTimeout(1000);
  const [n1, t1] = await page.evaluate(() => [KelvastPage.stats.audioSamples, performance.now()]);
  const pace = (n1 - n0) / (((t1 - t0) / 1000) * rate);
  assert.ok(pace > 0.8 && pace < 1.2, `samples came at ${pace.toFixed(2)} times the sample rate`);
  await page.click('#mute');
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true');
  await page.click('#mute');
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'false');
  const box = await page.locator('#screen').boundingBox();
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `canvas ${box.width}x${box.height}`);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  assert.deepEqual(problems, []);
  await context.close();
});

test('sound: asked for only once the program sounds; a start that never finishes ends in the no-sound line', async () => {
  // The shipped intro's tune is silent and a key ends it: no line about sound.
  const intro = await open('?run=intro');
  await intro.page.waitForFunction(() => KelvastPage.stats.virtualSeconds > 2, null, { timeout: 20000 });
  assert.equal(await intro.page.locator('#start-hint').isVisible(), false);
  assert.equal(await intro.page.evaluate(() => KelvastPage.stats.soundWanted), false);
  assert.deepEqual(intro.problems, []);
  await intro.context.close();

  // A browser whose sound never starts (as one without a sound device).
  const { context, page, problems } = await open('?run=appform');
  await context.addInitScript(() => {
    const never = () => new Promise(() => {});
    AudioContext.prototype.resume = never;
    AudioWorklet.prototype.addModule = never;
  });
  await page.reload();
  await waitForText(page, 'Apply as a Courier');
  assert.equal(await page.locator('#start-hint').isVisible(), false);
  // What the backend calls when the speaker first sounds.
  await page.evaluate(() => KelvastPage.soundWanted());
  assert.equal(await page.locator('#start-hint').innerText(), 'Press a key or click the screen for sound.');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#start-hint').isVisible(), false, 'starting');
  await page.waitForFunction(() => !document.getElementById('start-hint').hidden, null, { timeout: 6000 });
  assert.equal(await page.locator('#start-hint').innerText(), 'No sound in this browser: it did not start the sound within 3 s.');
  assert.deepEqual(problems, []);
  await context.close();
});
