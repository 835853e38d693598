// The live preview page in a real headless browser: controls built from every plug-in's descriptor, images that
// follow the controls, out-of-range and bad values, downloads and the copied command line.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { defaultText, imageDigest as digestOf, openLivePage, settled, shownQuery as queryOf } from './harness.mjs';

const MAX_OSA = 8;  // the server's "OSA" limit in these tests

let server;
let browser;
let page;
let catalog;
let pageErrors;

const imageDigest = (id) => digestOf(page, id);
const shownQuery = () => queryOf(page);

function row(name) {
  return page.locator(`#params .param[data-name="${name}"]`);
}

async function choose(pluginName) {
  await page.locator(`#plugin-list button[data-name="${pluginName}"]`).click();
  assert.equal(await settled(page), 'ready', `${pluginName} renders at its defaults`);
  assert.equal(await page.locator('#plugin-title').textContent(),
               catalog.plugins.find((p) => p.name === pluginName).display_name);
}

describe('live preview page', () => {
  before(async () => {
    ({ server, browser, page, errors: pageErrors, catalog } =
      await openLivePage({ args: ['--max-osa', String(MAX_OSA), '--quiet'] }));
  });

  after(async () => {
    await browser?.close();
    if (server) {
      const { code, signal } = await server.stop();
      assert.equal(code, 0, `texhost serve stops cleanly on SIGTERM (signal ${signal}):\n${server.output()}`);
    }
  });

  it('lists every plug-in of the folder', async () => {
    const names = catalog.plugins.map((p) => p.name).sort();
    assert.deepEqual(names, ['graintex', 'loomtex', 'masontex', 'vaportex', 'veintex']);
    const buttons = await page.locator('#plugin-list button').evaluateAll((bs) => bs.map((b) => b.dataset.name));
    assert.deepEqual(buttons.sort(), names);
  });

  it('builds each plug-in\'s controls from its descriptor alone', async () => {
    for (const plugin of catalog.plugins) {
      await choose(plugin.name);

      // Sub-types by name, or a disabled selector when there are none.
      const options = await page.locator('#subtype option').allTextContents();
      if (plugin.subtypes.length) {
        assert.deepEqual(options, plugin.subtypes, plugin.name);
        assert.equal(await page.locator('#subtype').isDisabled(), false);
      } else {
        assert.deepEqual(options, ['(none)'], plugin.name);
        assert.equal(await page.locator('#subtype').isDisabled(), true);
      }

      // One row per ParamSpec entry, in slot order, by type code.
      const rows = page.locator('#params > .param');
      assert.equal(await rows.count(), plugin.params.length, plugin.name);
      for (const p of plugin.params) {
        const r = rows.nth(p.slot);
        const what = `${plugin.name} slot ${p.slot} "${p.name}"`;
        assert.equal(await r.getAttribute('data-slot'), String(p.slot), what);
        if (p.kind === 'blank') {
          assert.match(await r.getAttribute('class'), /spacer/, what);
          assert.equal(await r.locator('input').count(), 0, `${what}: a spacer has no control`);
          continue;
        }
        assert.equal(await r.getAttribute('data-name'), p.name, what);
        assert.equal(await r.getAttribute('title') ?? '', p.description || p.tip,
                     `${what}: the description (else the tip) is the tooltip`);
        if (p.kind === 'switch') {
          assert.equal(await r.locator('input[type=checkbox]').isChecked(), p.default !== 0, what);
          assert.equal(await r.locator('input[type=range]').count(), 0, what);
        } else {
          const slider = r.locator('input[type=range]');
          assert.equal(Number(await slider.getAttribute('min')), p.min, what);
          assert.equal(Number(await slider.getAttribute('max')), p.max, what);
          assert.equal(Number(await slider.inputValue()), p.default, `${what}: the slider starts at the default`);
          if (p.kind === 'int') assert.equal(await slider.getAttribute('step'), '1', what);
          assert.equal(await r.locator('.num').inputValue(), defaultText(p), what);
        }
      }

      // Both images at the default size, no error.
      const size = catalog.limits.default_size;
      assert.equal(await page.locator('#value-image').evaluate((i) => i.naturalWidth), size);
      assert.equal(await page.locator('#normal-image').evaluate((i) => i.naturalWidth), size);
      assert.equal(await page.locator('#error').isVisible(), false);
    }
  });

  it('re-renders as a slider moves, for every plug-in', async () => {
    for (const plugin of catalog.plugins) {
      await choose(plugin.name);
      const before = await imageDigest('value-image');
      const normalBefore = await imageDigest('normal-image');
      // "Noise Size" is one of the six parameters every plug-in shares.
      await row('Noise Size').locator('input[type=range]').fill('2.5');
      assert.equal(await row('Noise Size').locator('.num').inputValue(), '2.5');
      assert.equal(await settled(page), 'ready', plugin.name);
      assert.equal((await shownQuery()).get('p.1'), '2.5', plugin.name);
      assert.notEqual(await imageDigest('value-image'), before, `${plugin.name}: the value image changes`);
      assert.notEqual(await imageDigest('normal-image'), normalBefore, `${plugin.name}: the normal map changes`);
    }
  });

  it('keeps the last image until the next one arrives, and sends the newest setting', async () => {
    await choose('veintex');
    const slider = row('Turbulance').locator('input[type=range]');
    // A quick drag: many input events, well inside the debounce time.
    await slider.focus();
    for (let k = 0; k < 12; ++k) await page.keyboard.press('ArrowRight');
    assert.notEqual(await page.locator('#value-image').getAttribute('src'), null);
    assert.equal(await settled(page), 'ready');
    const typed = await row('Turbulance').locator('.num').inputValue();
    assert.equal((await shownQuery()).get('p.7'), typed, 'the image shows the last position');
  });

  it('toggles switches: wraps for the seamless tile, the bump normal on and off', async () => {
    await choose('vaportex');
    const before = await imageDigest('value-image');
    assert.match(await page.locator('#seam-note').textContent(), /turn on Wrap X and Wrap Y/);
    await row('Wrap X').locator('input[type=checkbox]').check();
    await row('Wrap Y').locator('input[type=checkbox]').check();
    assert.equal(await settled(page), 'ready');
    const q = await shownQuery();
    assert.equal(q.get('p.4'), 'on');
    assert.equal(q.get('p.5'), 'on');
    assert.notEqual(await imageDigest('value-image'), before);
    assert.match(await page.locator('#seam-note').textContent(), /should meet without a seam/);
    // The tiled view repeats the value image 2 x 2.
    const tiled = await page.locator('#tiled').evaluate((t) => [getComputedStyle(t).backgroundImage,
                                                                 getComputedStyle(t).backgroundSize]);
    const src = await page.locator('#value-image').getAttribute('src');
    assert.equal(tiled[0], `url("${src}")`);
    assert.equal(tiled[1], '50% 50%');

    // Height normals (the default) come from the value's slope: they stay with the bump normal off. The
    // plug-in's own normal goes with it.
    const heightNormal = await imageDigest('normal-image');
    await row('Analytic BumpMp').locator('input[type=checkbox]').uncheck();
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.locator('#normal-off').isVisible(), false);
    assert.equal(await imageDigest('normal-image'), heightNormal, 'the same height normals');
    await page.locator('#normal-from').selectOption('analytic');
    assert.equal(await settled(page), 'ready');
    assert.equal((await shownQuery()).get('normal-from'), 'analytic');
    assert.equal(await page.locator('#normal-off').isVisible(), true);
    assert.match(await page.locator('#normal-off').textContent(), /Analytic BumpMp/);
    assert.equal(await page.locator('#download-normal').getAttribute('aria-disabled'), 'true');
    await row('Analytic BumpMp').locator('input[type=checkbox]').check();
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.locator('#normal-off').isVisible(), false);
    assert.equal(await page.locator('#download-normal').getAttribute('aria-disabled'), null);
    assert.notEqual(await imageDigest('normal-image'), heightNormal, 'the plug-in\'s own normal differs');
    await page.locator('#normal-from').selectOption('height');
    assert.equal(await settled(page), 'ready');
  });

  it('picks sub-types by name', async () => {
    for (const [name, subtype] of [['masontex', 'Tile'], ['graintex', 'Rings'], ['graintex', 'Vertical']]) {
      await choose(name);
      const before = await imageDigest('value-image');
      await page.locator('#subtype').selectOption({ label: subtype });
      assert.equal(await settled(page), 'ready');
      const index = catalog.plugins.find((p) => p.name === name).subtypes.indexOf(subtype);
      assert.equal((await shownQuery()).get('subtype'), String(index));
      assert.notEqual(await imageDigest('value-image'), before, `${name} ${subtype}`);
      assert.match(await page.locator('#command').textContent(), new RegExp(`--subtype ${subtype}`));
    }
  });

  it('renders a typed value outside the declared range and marks it', async () => {
    await choose('graintex');
    const before = await imageDigest('value-image');
    const box = row('Turbulance').locator('.num');
    await box.fill('30');
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.locator('#error').isVisible(), false);
    assert.match(await box.getAttribute('class'), /out-of-range/);
    assert.equal(await box.getAttribute('aria-invalid'), 'false');
    assert.match(await row('Turbulance').locator('.limits').textContent(), /outside 0 to 20/);
    assert.equal(await row('Turbulance').locator('input[type=range]').inputValue(), '20',
                 'the slider stops at its end');
    assert.equal((await shownQuery()).get('p.7'), '30');
    assert.notEqual(await imageDigest('value-image'), before);
    assert.match(await page.locator('#command').textContent(), / -p Turbulance=30/);

    // Back inside the range: the mark goes.
    await box.fill('7');
    assert.equal(await settled(page), 'ready');
    assert.doesNotMatch(await box.getAttribute('class'), /out-of-range/);
  });

  it('shows the server\'s message for a bad value and keeps the last image', async () => {
    await choose('loomtex');
    const shown = await imageDigest('value-image');
    const cases = [
      ['Turbulance', 'abc', 'bad value \'abc\' for "Turbulance": expected a number'],
      ['Tiles', '2.5', 'bad value \'2.5\' for "Tiles": expected a whole number'],
      ['OSA', '50', `"OSA" 50 is above this server's limit of ${MAX_OSA}`],
    ];
    for (const [name, text, message] of cases) {
      const box = row(name).locator('.num');
      const good = await box.inputValue();
      await box.fill(text);
      assert.equal(await settled(page), 'error', `${name}=${text}`);
      assert.equal(await page.locator('#error').isVisible(), true);
      assert.equal(await page.locator('#error').textContent(), message);
      assert.equal(await imageDigest('value-image'), shown, 'the last good image stays');
      await box.fill(good);
      assert.equal(await settled(page), 'ready');
      assert.equal(await page.locator('#error').isVisible(), false);
    }
    assert.equal(await imageDigest('value-image'), shown);
  });

  it('answers bad requests with a clear JSON error and keeps serving', async () => {
    const cases = [
      ['plugin=..%2Fx', 'unknown plug-in \'../x\''],
      ['plugin=%2Fetc%2Fpasswd', 'unknown plug-in \'/etc/passwd\''],
      ['plugin=vaportex&size=4096', 'image size 4096 is out of range'],
      [`plugin=graintex&p.9=${MAX_OSA + 1}`, 'above this server\'s limit'],
      ['plugin=graintex&p.99=1', 'names no parameter'],
    ];
    for (const [query, message] of cases) {
      const answer = await page.evaluate(async (q) => {
        const r = await fetch(`/api/render?${q}`);
        return { status: r.status, type: r.headers.get('Content-Type'), body: await r.json() };
      }, query);
      assert.equal(answer.status, 400, query);
      assert.equal(answer.type, 'application/json', query);
      assert.ok(answer.body.error.includes(message), `${query}: ${answer.body.error}`);
    }
    await choose('vaportex');
  });

  it('resets every control to its default', async () => {
    await choose('masontex');
    const atDefaults = await imageDigest('value-image');
    await page.locator('#subtype').selectOption({ label: 'Tile' });
    await row('Space width').locator('.num').fill('0.2');
    await row('Hard Noise').locator('input[type=checkbox]').check();
    assert.equal(await settled(page), 'ready');
    assert.notEqual(await imageDigest('value-image'), atDefaults);

    await page.locator('#reset').click();
    assert.equal(await settled(page), 'ready');
    const plugin = catalog.plugins.find((p) => p.name === 'masontex');
    for (const p of plugin.params) {
      if (p.kind === 'int' || p.kind === 'float') {
        assert.equal(await row(p.name).locator('.num').inputValue(), defaultText(p));
      }
      if (p.kind === 'switch') assert.equal(await row(p.name).locator('input').isChecked(), p.default !== 0);
    }
    assert.equal(await page.locator('#subtype').inputValue(), '0');
    assert.equal(await imageDigest('value-image'), atDefaults, 'the same image as before the changes');
  });

  it('downloads the PNG and the EXR, and copies a command line that renders the same image', async () => {
    await choose('graintex');
    await page.locator('#subtype').selectOption({ label: 'Rings' });
    await row('Rings').locator('.num').fill('3.5');
    await row('Wrap X').locator('input[type=checkbox]').check();
    await row('OSA').locator('.num').fill('3');
    await page.locator('#size').selectOption('128');
    assert.equal(await settled(page), 'ready');

    const dir = await mkdtemp(path.join(os.tmpdir(), 'texhost-browser-'));
    try {
      const saved = {};
      for (const [id, file] of [['download-png', 'graintex-Rings-128x128.png'],
                                ['download-normal', 'graintex-Rings-128x128-normal.png'],
                                ['download-exr', 'graintex-Rings-128x128.exr']]) {
        const [download] = await Promise.all([page.waitForEvent('download'), page.locator(`#${id}`).click()]);
        assert.equal(download.suggestedFilename(), file);
        saved[id] = path.join(dir, file);
        await download.saveAs(saved[id]);
      }
      const png = await readFile(saved['download-png']);
      assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      assert.equal(png.readUInt32BE(16), 128, 'width');
      assert.equal(png.readUInt32BE(20), 128, 'height');
      assert.equal(createHash('sha256').update(png).digest('hex'), await imageDigest('value-image'),
                   'the download is the image on show');
      const exr = await readFile(saved['download-exr']);
      assert.deepEqual([...exr.subarray(0, 4)], [0x76, 0x2f, 0x31, 0x01], 'OpenEXR magic number');

      // The copied command line, run as it stands, renders the same bytes.
      await page.locator('#copy-command').click();
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert.equal(copied, await page.locator('#command').textContent());
      assert.match(copied, / render .*graintex\.so -o graintex-rings\.png --size 128x128 --subtype Rings /);
      assert.match(copied, /-p 'Rings=3\.5'|-p Rings=3\.5/);
      assert.match(copied, /-p 'Wrap X=on'/);
      assert.doesNotMatch(copied, /--threads|--seed/, 'every render is reproducible with the default seed');
      await promisify(execFile)('/bin/sh', ['-c', copied], { cwd: dir, timeout: 60000 });
      const rendered = await readFile(path.join(dir, 'graintex-rings.png'));
      assert.ok(rendered.equals(png), 'texhost render writes the same PNG as the page shows');
      const normal = await readFile(path.join(dir, 'graintex-rings-normal.png'));
      assert.ok(normal.equals(await readFile(saved['download-normal'])), 'and the same normal map');
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });

  it('ran without a script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
