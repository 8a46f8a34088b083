// The page in headless Firefox ESR, driven over WebDriver BiDi: the intro's
// picture at 3 s is the native recording's, pixel for pixel, and appform's
// courier road ends in a download of the courier layout; the page asks for no
// keyboard there, F6 leaves the screen, and the sound either starts or says
// it cannot. Needs build/web, build/bin/kelvast-record and firefox-esr.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serve, readPng, binDir, sourceDir } from './lib.mjs';
import { launchFirefox } from './firefox.mjs';

let server, firefox, work;

before(async () => {
  server = await serve();
  firefox = await launchFirefox();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvast-web-'));
});

after(async () => {
  if (firefox) await firefox.close();
  if (server) server.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const hasText = (t) => `KelvastPage.screenText().includes(${JSON.stringify(t)})`;

test('Firefox: the intro frame stopped at 3 s is the native recording of that time', async () => {
  const shot = path.join(work, 'intro-3s.png');
  execFileSync(path.join(binDir, 'kelvast-record'), ['intro', '--time', '4', '--shot', '3:' + shot], { stdio: 'ignore' });
  const want = readPng(shot);
  await firefox.goto(server.url + '?run=intro&stop=3');
  await firefox.waitFor('KelvastPage.stats.stoppedAt !== null', 30000);
  const got = await firefox.evaluate('KelvastPage.readFrame()');
  assert.equal(`${got.width}x${got.height}`, `${want.width}x${want.height}`);
  let differ = 0;
  for (let i = 0; i < want.rgba.length; ++i) if (want.rgba[i] !== got.rgba[i]) ++differ;
  assert.equal(differ, 0, `${differ} bytes differ`);
  assert.deepEqual(firefox.problems, []);
});

test('Firefox: the courier road ends in a download; no keyboard asked for; F6 leaves the screen; sound starts or says why not', async () => {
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
  for (const a of ['Nightowl', 'Jo Smith', '555-0100', 'Springfield/IL', 'None', 'Old Crew', '14400', 'Zmodem',
    'The Attic', 'Moon Base', 'Sysop of The Attic', 'Yes', 'Night owl.', 'Thanks!']) {
    await firefox.type(a);
    await firefox.press('Enter');
  }
  await firefox.waitFor(hasText('Save Application?'));
  await firefox.type('Y');
  await firefox.waitFor(hasText('Abbreviation of your handle'));
  await firefox.type('ABC');
  await firefox.press('Enter');
  const saved = path.join(firefox.downloads, 'ABC.APP');
  const want = fs.readFileSync(path.join(sourceDir, 'tests/appform/data/courier.app'));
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
});
