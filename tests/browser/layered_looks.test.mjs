// Layered looks on the live page: the value view shows a layered preset's composed colour (not its base layer
// alone, and not coloured a second time through the ramp), the lit 3-D view draws with the look's base colour,
// normal map and roughness, and the material download of a layered preset is the set `texhost render --material`
// writes of it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { launchBrowser, pageFor, pluginDir, settled, startServer, texhostBin } from './harness.mjs';

const run = promisify(execFile);
const PRESET = 'red brick';

let server;
let browser;
let page;
let pageErrors;
// Replacement images for the next answers of /api/render, by kind (see `answer`): null passes the request on.
const replaced = { value: null, normal: null, roughness: null };
const asked = [];

// What /api/render is asked; a kind answered with a replacement image where the test set one.
async function answer(route) {
  const url = new URL(route.request().url());
  asked.push(`${url.pathname}${url.search}`);
  const kind = url.searchParams.get('kind') ?? 'value';
  if (replaced[kind]) {
    await route.fulfill({ status: 200, contentType: 'image/png', body: replaced[kind],
                          headers: { 'Cache-Control': 'no-store', 'X-Texhost-Render-Seconds': '0',
                                     ...(kind === 'value' ? { 'X-Texhost-Layers': '2' } : {}) } });
    return;
  }
  await route.continue();
}

// A PNG of `size` x `size` pixels of one RGB colour, made by the browser.
async function solidPng(rgb, size = 16) {
  const base64 = await page.evaluate(async ([r, g, b, n]) => {
    const c = new OffscreenCanvas(n, n);
    const g2 = c.getContext('2d');
    g2.fillStyle = `rgb(${r}, ${g}, ${b})`;
    g2.fillRect(0, 0, n, n);
    const bytes = new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return btoa(text);
  }, [...rgb, size]);
  return Buffer.from(base64, 'base64');
}

// The 3-D canvas's pixels: mean red, green and blue over the pixels the shape covers (not the background), the
// brightest pixel's sum, and a digest of all of them.
function canvasPixels() {
  return page.evaluate(async () => {
    const gl = document.getElementById('view3d');
    const copy = new OffscreenCanvas(gl.width, gl.height);
    const c = copy.getContext('2d');
    c.drawImage(gl, 0, 0);
    const { data } = c.getImageData(0, 0, gl.width, gl.height);
    const sum = [0, 0, 0];
    let covered = 0;
    let brightest = 0;
    for (let k = 0; k < data.length; k += 4) {
      if (Math.abs(data[k] - 33) < 3 && Math.abs(data[k + 1] - 36) < 3 && Math.abs(data[k + 2] - 38) < 3) continue;
      covered += 1;
      for (let q = 0; q < 3; ++q) sum[q] += data[k + q];
      brightest = Math.max(brightest, data[k] + data[k + 1] + data[k + 2]);
    }
    const digest = await crypto.subtle.digest('SHA-256', data);
    return {
      mean: sum.map((v) => v / Math.max(covered, 1)),
      covered,
      brightest,
      digest: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join(''),
    };
  });
}

// Renders a new setting (the next "Tiles X") and waits until the 3-D view has taken its images and drawn them.
let tiles = 4;
async function nextLit() {
  const sets = Number(await page.locator('#view3d').getAttribute('data-image-sets') ?? 0);
  tiles = tiles === 4 ? 5 : 4;
  await page.locator('#params .param[data-name="Tiles X"] .num').fill(String(tiles));
  assert.equal(await settled(page), 'ready');
  await page.waitForFunction((n) => Number(document.getElementById('view3d').dataset.imageSets ?? 0) > n, sets);
  // Two animation frames: the new images are drawn.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return canvasPixels();
}

// Mean absolute difference, in levels, between the decoded pixels of two images: each an address the page fetches,
// or a PNG's bytes (a Buffer).
function meanDifference(imageA, imageB) {
  const arg = (image) => (Buffer.isBuffer(image) ? { base64: image.toString('base64') } : { url: image });
  return page.evaluate(async ([a, b]) => {
    const pixels = async ({ url, base64 }) => {
      const blob = url ? await (await fetch(url)).blob()
                       : new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'image/png' });
      const bitmap = await createImageBitmap(blob);
      const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
      c.drawImage(bitmap, 0, 0);
      return c.getImageData(0, 0, bitmap.width, bitmap.height).data;
    };
    const [pa, pb] = await Promise.all([pixels(a), pixels(b)]);
    if (pa.length !== pb.length) return Infinity;
    let total = 0;
    for (let k = 0; k < pa.length; ++k) if (k % 4 !== 3) total += Math.abs(pa[k] - pb[k]);
    return total / (pa.length * 0.75);
  }, [arg(imageA), arg(imageB)]);
}

describe('layered looks', () => {
  before(async () => {
    server = await startServer(['--quiet']);
    browser = await launchBrowser();
    ({ page, errors: pageErrors } = await pageFor(browser, server));
    await page.route(/\/api\/render\?/, answer);
    await page.goto(`${server.url}#plugin=masontex&preset=${encodeURIComponent(PRESET).replace(/%20/g, '+')}`);
    assert.equal(await settled(page), 'ready');
  });

  after(async () => {
    await browser?.close();
    if (server) {
      const { code } = await server.stop();
      assert.equal(code, 0, `texhost serve stops cleanly:\n${server.output()}`);
    }
    assert.deepEqual(pageErrors, []);
  });

  it('shows a layered preset in its composed colour, not its base layer alone', async () => {
    const value = page.locator('#value-image');
    assert.equal(await value.getAttribute('data-composed'), '1', 'the server said the value is composed');
    assert.equal(await value.evaluate((e) => e.classList.contains('ramped')), false, 'not coloured again');
    assert.equal(await page.locator('#tiled').evaluate((e) => e.classList.contains('ramped')), false);
    // The query names the look's layers (by its preset, or as a list), and the image on show is the look's colour
    // as the server composes it, far from the base layer through the preset's ramp alone.
    const query = new URLSearchParams(await value.getAttribute('data-query'));
    assert.ok(query.has('preset') || query.has('layers'), `the query names the layers: ${query}`);
    const composed = `/api/render?${query}&kind=colour`;
    const src = await value.getAttribute('src');
    assert.equal(await meanDifference(src, composed), 0, 'the value view is the composed base colour');
    const preset = (await (await fetch(`${server.url}api/plugins`)).json()).plugins
      .find((p) => p.name === 'masontex').presets.find((p) => p.name === PRESET);
    // The base layer alone through the preset's ramp: the query on show without its layers.
    const base = new URLSearchParams(await value.getAttribute('data-query'));
    base.delete('layers');
    base.delete('preset');
    base.set('ramp', preset.setting.ramp);
    const alone = await fetch(`${server.url}api/render?${base}&kind=colour`);
    assert.ok(alone.ok, await alone.clone().text());
    assert.equal(alone.headers.get('X-Texhost-Layers'), null, 'one layer');
    const difference = await meanDifference(src, Buffer.from(await alone.arrayBuffer()));
    assert.ok(difference > 3, `the composed colour differs from the base layer's (${difference} levels)`);
  });

  it('lights the 3-D view with the look\'s colour, normal map and roughness', async () => {
    assert.equal(await page.locator('#view3d').isVisible(), true, 'WebGL 2 is available');
    await page.locator('#orbit').uncheck();
    await page.locator('#shape').selectOption('sphere');
    await page.locator('#view3d').scrollIntoViewIfNeeded();
    // The maps of a real layered look: every kind the view needs, of the query on show.
    await page.waitForFunction(() => document.getElementById('view3d').dataset.maps === 'colour normal roughness');
    const shown = await page.locator('#value-image').getAttribute('data-query');
    for (const kind of ['value', 'normal', 'roughness']) {
      assert.ok(asked.some((a) => a.startsWith(`/api/render?${shown}&kind=${kind}`)),
                `the page asked for kind=${kind} of the setting on show`);
    }

    // Each map alone changes the picture: a grey surface, flat, fairly glossy, then one map changed at a time.
    const grey = await solidPng([128, 128, 128]);
    const flat = await solidPng([128, 128, 255]);
    const glossy = await solidPng([64, 64, 64]);
    Object.assign(replaced, { value: grey, normal: flat, roughness: glossy });
    const start = await nextLit();
    assert.ok(start.covered > 1000, `the sphere is drawn (${start.covered} pixels)`);
    assert.ok(Math.abs(start.mean[0] - start.mean[2]) < 3, `a grey surface is grey: ${start.mean}`);

    replaced.value = await solidPng([200, 30, 30]);
    const red = await nextLit();
    assert.ok(red.mean[0] > 2 * red.mean[1] && red.mean[0] > 2 * red.mean[2], `a red colour map is red: ${red.mean}`);
    replaced.value = grey;

    replaced.roughness = await solidPng([255, 255, 255]);
    const rough = await nextLit();
    assert.notEqual(rough.digest, start.digest, 'the roughness map changes the light');
    assert.ok(start.brightest > rough.brightest + 30,
              `a glossy surface has a brighter highlight (${start.brightest}) than a rough one (${rough.brightest})`);
    replaced.roughness = glossy;

    replaced.normal = await solidPng([230, 128, 180]);
    const tilted = await nextLit();
    assert.notEqual(tilted.digest, start.digest, 'the normal map changes the light');
    const again = await nextLit();
    replaced.normal = flat;
    const back = await nextLit();
    assert.equal(again.digest, tilted.digest, 'the same maps draw the same picture');
    assert.equal(back.digest, start.digest, 'the first maps again draw the first picture');
    Object.assign(replaced, { value: null, normal: null, roughness: null });
  });

  it('downloads the composed material set of a layered preset', async () => {
    await nextLit();
    const link = page.locator('#download-material');
    const size = new URLSearchParams(await page.locator('#value-image').getAttribute('data-query')).get('size');
    assert.match(await link.getAttribute('href'), /^\/api\/material\?plugin=masontex&/);
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const dir = await mkdtemp(path.join(os.tmpdir(), 'texhost-layered-'));
    try {
      const zip = path.join(dir, 'set.zip');
      await download.saveAs(zip);
      await run('/usr/bin/python3', ['-m', 'zipfile', '-e', zip, path.join(dir, 'zip')]);
      const [folder] = await readdir(path.join(dir, 'zip'));
      // The same look by texhost render: the preset, with "Tiles X" as the page has it now.
      await run(texhostBin, ['render', path.join(pluginDir, 'masontex.so'), '--preset', PRESET, '--size', size,
                             '-p', `Tiles X=${tiles}`, '--material', path.join(dir, 'cli'), '-q']);
      const names = (await readdir(path.join(dir, 'cli'))).sort();
      assert.deepEqual((await readdir(path.join(dir, 'zip', folder))).sort(), names);
      // Every image and the plane's buffer byte for byte (the documents also hold the material's name: the
      // preset's when the query names the preset, else the plug-in's).
      for (const name of names.filter((n) => !/\.(gltf|mtlx)$/.test(n))) {
        const [a, b] = await Promise.all([readFile(path.join(dir, 'zip', folder, name)),
                                          readFile(path.join(dir, 'cli', name))]);
        assert.ok(a.equals(b), `${name} is the file texhost render --material writes`);
      }
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});
