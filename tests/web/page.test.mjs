// The page in headless Chromium: the intro's picture at a fixed virtual time
// is the native recording's, pixel for pixel; a key (or a tap) ends it with its
// message; appform's courier road ends in a download of the courier layout.
// Every page loads with no console error and asks nothing of other servers.
// Needs build/web (the web preset) and build/bin/kelvast-record (the release preset).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serve, launch, openPage, readPng, binDir, sourceDir } from './lib.mjs';

let server, browser, work;
const record = path.join(binDir, 'kelvast-record');

before(async () => {
  server = await serve();
  browser = await launch();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvast-web-'));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function open(query, options = {}) {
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

test('intro: the frame stopped at 3 s is the native recording of that time', async () => {
  const shot = path.join(work, 'intro-3s.png');
  execFileSync(record, ['intro', '--time', '4', '--shot', '3:' + shot], { stdio: 'ignore' });
  const want = readPng(shot);

  const { context, page, problems } = await open('?run=intro&stop=3');
  await page.waitForFunction(() => KelvastPage.stats.stoppedAt !== null, null, { timeout: 30000 });
  const got = await page.evaluate(() => KelvastPage.readFrame());
  assert.equal(`${got.width}x${got.height}`, `${want.width}x${want.height}`);
  let differ = 0;
  for (let i = 0; i < want.rgba.length; i += 4) {
    if (want.rgba.readUInt32LE(i) !== (got.rgba[i] | (got.rgba[i + 1] << 8) | (got.rgba[i + 2] << 16) | (got.rgba[i + 3] << 24)) >>> 0)
      ++differ;
  }
  assert.equal(differ, 0, `${differ} pixels differ`);
  const stats = await page.evaluate(() => KelvastPage.stats);
  console.log(`first frame ${stats.firstFrameMs.toFixed(0)} ms after the page began to load`);
  assert.deepEqual(problems, []);
  await context.close();
});

test('intro: a key ends it and its message shows, as the native program ends', async () => {
  const text = path.join(work, 'intro-end.txt');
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

test('intro and appform on a touch screen: a tap ends the intro; appform asks for a keyboard', async () => {
  const touch = { hasTouch: true, isMobile: true, viewport: { width: 800, height: 700 } };
  const intro = await open('?run=intro', touch);
  await intro.page.waitForFunction(() => KelvastPage.stats.virtualSeconds > 1, null, { timeout: 20000 });
  await intro.page.tap('#screen');
  await intro.page.waitForFunction(() => KelvastPage.stats.ended !== null, null, { timeout: 20000 });
  assert.deepEqual(intro.problems, []);
  await intro.context.close();

  const appform = await open('?run=appform', touch);
  await waitForText(appform.page, 'Apply as a Courier');
  await appform.page.tap('#screen');
  assert.equal(await appform.page.locator('#hint').isVisible(), true);
  assert.deepEqual(appform.problems, []);
  await appform.context.close();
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
  await waitForText(page, 'Apply as a Courier');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await waitForText(page, 'Apply As A Courier');
  await waitForRowStart(page, 17, 'Line 2:');
  const answers = ['Nightowl', 'Jo Smith', '555-0100', 'Springfield/IL', 'None', 'Old Crew', '14400', 'Zmodem',
    'The Attic', 'Moon Base', 'Sysop of The Attic', 'Yes', 'Night owl.', 'Thanks!'];
  // The first answer typed with a slip, taken back with Backspace.
  await page.keyboard.type('Nightowk');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('l');
  await page.keyboard.press('Enter');
  for (const a of answers.slice(1)) {
    await page.keyboard.type(a);
    await page.keyboard.press('Enter');
  }
  await waitForText(page, 'Save Application?');
  await page.keyboard.type('Y');
  await waitForText(page, 'Abbreviation of your handle to save app under (MAX 8 characters):');
  await page.keyboard.type('ABC');
  const downloaded = page.waitForEvent('download', { timeout: 20000 });
  await page.keyboard.press('Enter');
  const download = await downloaded;
  assert.equal(download.suggestedFilename(), 'ABC.APP');
  const bytes = fs.readFileSync(await download.path());
  assert.ok(bytes.equals(fs.readFileSync(path.join(sourceDir, 'tests/appform/data/courier.app'))), 'ABC.APP is not the courier layout');
  await waitForText(page, 'Apply as a Courier');
  assert.deepEqual(await page.evaluate(() => KelvastPage.stats.files), ['ABC.APP'], 'only the saved file is offered');
  assert.match(await page.locator('#files').innerText(), /Download ABC\.APP \(\d+ bytes\)/);

  for (const key of ['Tab', 'Space', 'ArrowUp', 'ArrowLeft', 'Backspace']) await page.keyboard.press(key);
  assert.deepEqual(await page.evaluate(() => window.keysKept), []);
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
