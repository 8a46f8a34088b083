// The page in headless Firefox ESR, driven over WebDriver BiDi: the intro's
// picture at 3 s is the native recording's, pixel for pixel, and appform's
// courier road ends in a download of the courier layout; the page asks for no
// keyboard there, F6 leaves the screen, and the sound either starts or says
// it cannot; no console errors, no request to another server. Needs
// build/web, build/bin/kelvast-record and firefox-esr.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pageTestSetup, nativeIntroFrame, pixelsDiffering, courierAnswers, courierLayout } from './lib.mjs';
import { launchFirefox } from './firefox.mjs';

const setup = pageTestSetup(launchFirefox);

const hasText = (t) => `KelvastPage.screenText().includes(${JSON.stringify(t)})`;

test('Firefox: the intro frame stopped at 3 s is the native recording of that time', async () => {
  const { browser: firefox, server } = setup;
  const want = nativeIntroFrame(setup.work);
  await firefox.goto(server.url + '?run=intro&stop=3');
  await firefox.waitFor('KelvastPage.stats.stoppedAt !== null', 30000);
  const got = await firefox.evaluate('KelvastPage.readFrame()');
  assert.equal(`${got.width}x${got.height}`, `${want.width}x${want.height}`);
  const differ = pixelsDiffering(want, got);
  assert.equal(differ, 0, `${differ} pixels differ`);
  assert.ok(firefox.requests.some((u) => u.endsWith('/kelvast.wasm')), "the page's requests are seen");
  assert.deepEqual(firefox.problems, []);
  assert.deepEqual(firefox.requests.filter((u) => !/^(blob|data):/.test(u) && !u.startsWith(server.url)), []);
});

test('Firefox: the courier road ends in a download; no keyboard asked for; F6 leaves the screen; sound starts or says why not', async () => {
  const { browser: firefox, server } = setup;
  await firefox.goto(server.url + '?run=appform');
  await firefox.waitFor(hasText('Apply as a Courier'));
  assert.equal(await firefox.evaluate("document.getElementById('hint').hidden"), true);
  assert.equal(await firefox.evaluate("document.getElementById('touch').hidden"), true);
  assert.equal(await firefox.evaluate('document.activeElement.id'), 'screen');
  await firefox.press('F6');
  assert.equal(await firefox.evaluate('document.activeElement.id'), 'mute');
  await firefox.press('Shift+Tab');
  assert.equal(await firefox.evaluate('document.activeElement.id'), 'screen');

  await firefox.press('ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter');
  await firefox.waitFor(hasText('Apply As A Courier'));
  await firefox.waitFor("(KelvastPage.screenText().split('\\n')[16] || '').startsWith('Line 2:')");
  for (const a of courierAnswers) {
    await firefox.type(a);
    await firefox.press('Enter');
  }
  await firefox.waitFor(hasText('Save Application?'));
  await firefox.type('Y');
  await firefox.waitFor(hasText('Abbreviation of your handle'));
  await firefox.type('ABC');
  await firefox.press('Enter');
  const saved = path.join(firefox.downloads, 'ABC.APP');
  const want = courierLayout();
  const end = Date.now() + 20000;
  while (!(fs.existsSync(saved) && fs.statSync(saved).size === want.length) && Date.now() < end)
    await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(saved), 'ABC.APP was not downloaded');
  assert.ok(fs.readFileSync(saved).equals(want), 'ABC.APP is not the courier layout');

  // The keys above started the sound: it runs, or the line says it cannot
  // (a browser without a sound device) within the page's time limit.
  await firefox.evaluate('KelvastPage.soundWanted()');
  await firefox.waitFor("KelvastPage.audioRate() > 0 || /^No sound/.test(document.getElementById('start-hint').textContent)", 6000);
  console.log('sound: ' + (await firefox.evaluate("KelvastPage.audioRate() > 0 ? 'on' : document.getElementById('start-hint').textContent")));
  assert.deepEqual(firefox.problems, []);
  assert.deepEqual(firefox.requests.filter((u) => !/^(blob|data):/.test(u) && !u.startsWith(server.url)), []);
});
