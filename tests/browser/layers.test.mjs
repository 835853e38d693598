// The "Layers" panel of the live page: a layered preset lists its layers; adding, removing, reordering and editing
// layers changes the query the page sends and the image it shows; the address keeps the layers; and the look
// "Save look" downloads, rendered by the copied `texhost render --params` command, gives the page's image byte for
// byte.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { imageDigest, openLivePage, settled, shownQuery } from './harness.mjs';

const run = promisify(execFile);

let server;
let browser;
let page;
let pageErrors;
let catalog;

const rows = () => page.locator('#layers .layer:not(.base)');
// The layers of the query on show (none: []).
async function sentLayers() {
  const text = (await shownQuery(page)).get('layers');
  return text === null ? [] : JSON.parse(text);
}

async function bytesOf(url) {
  return page.evaluate(async (u) => {
    const r = await fetch(u);
    if (!r.ok) throw new Error(`${u}: ${r.status} ${await r.text()}`);
    return Array.from(new Uint8Array(await r.arrayBuffer()));
  }, url);
}

function preset(plugin, name) {
  return catalog.plugins.find((p) => p.name === plugin).presets.find((p) => p.name === name);
}

describe('layers in the live page', () => {
  before(async () => {
    ({ server, browser, page, errors: pageErrors, catalog } = await openLivePage());
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('lists a layered preset\'s layers, top to bottom over the base, and sends them', async () => {
    await page.goto(`${server.url}#plugin=masontex&size=64&preset=red+brick`);
    assert.equal(await settled(page), 'ready');
    const brick = preset('masontex', 'red brick');
    const layers = brick.setting.layers;
    assert.ok(layers.length >= 2, 'red brick is layered');
    assert.equal(await rows().count(), layers.length);
    // The top row is the last layer; the base is the last row.
    for (let k = 0; k < layers.length; ++k) {
      const row = page.locator(`#layers .layer[data-index="${k}"]`);
      assert.equal(await rows().nth(layers.length - 1 - k).getAttribute('data-index'), String(k));
      assert.equal(await row.locator('.layer-plugin').inputValue(), layers[k].plugin);
      assert.equal(await row.locator('.layer-blend').inputValue(), layers[k].blend);
      assert.equal(Number(await row.locator('.layer-opacity').inputValue()), layers[k].opacity ?? 1);
      assert.equal(await row.locator('.layer-mask').inputValue(), layers[k].mask === undefined ? '' : String(layers[k].mask));
    }
    assert.match(await page.locator('#layers .layer.base').textContent(), /MasonTex/);
    assert.equal(await page.locator('#layers .layer').last().getAttribute('data-index'), 'base');
    // The query carries them as /api/plugins resolved them; the address holds nothing but the preset.
    assert.deepEqual(await sentLayers(), layers);
    assert.equal(new URLSearchParams(await page.evaluate(() => location.hash.slice(1))).get('layers'), null);
    assert.equal(await page.locator('#preset option:checked').textContent(), 'red brick');

    // Another preset: its own layers replace these.
    await page.locator('#preset').selectOption({ label: 'grey tile' });
    assert.equal(await settled(page), 'ready');
    assert.deepEqual(await sentLayers(), preset('masontex', 'grey tile').setting.layers);
    assert.equal(await rows().count(), preset('masontex', 'grey tile').setting.layers.length);
    // "Reset to defaults": no layers.
    await page.locator('#reset').click();
    assert.equal(await settled(page), 'ready');
    assert.equal(await rows().count(), 0);
    assert.equal((await shownQuery(page)).get('layers'), null);
  });

  it('adds, edits, reorders and removes layers: the query and the image follow, the address keeps them', async () => {
    await page.goto(`${server.url}#plugin=masontex&size=64`);
    assert.equal(await settled(page), 'ready');
    const plain = await imageDigest(page, 'value-image');
    assert.equal((await shownQuery(page)).get('layers'), null);

    await page.locator('#add-layer').click();
    assert.equal(await settled(page), 'ready');
    assert.deepEqual(await sentLayers(), [{ plugin: 'vaportex', blend: 'mix', opacity: 0.5 }]);
    const one = await imageDigest(page, 'value-image');
    assert.notEqual(one, plain, 'a layer changes the image');

    // A preset of the layer's plug-in fills its sub-type, parameters, ramp and range.
    const sky = preset('vaportex', 'fair sky');
    await rows().first().locator('.layer-preset').selectOption({ label: 'fair sky' });
    assert.equal(await settled(page), 'ready');
    const [filled] = await sentLayers();
    assert.equal(filled.ramp, sky.setting.ramp);
    const vapor = catalog.plugins.find((p) => p.name === 'vaportex');
    for (const [name, value] of Object.entries(filled.params)) {
      const slot = vapor.params.find((q) => q.name === name).slot;
      const text = sky.setting.params[String(slot)];
      assert.equal(typeof value === 'boolean' ? (value ? 'on' : 'off') : String(value), text, name);
    }
    assert.equal(await rows().first().locator('.layer-preset').inputValue(), 'fair sky');
    const skyImage = await imageDigest(page, 'value-image');
    assert.notEqual(skyImage, one);

    // Blend and opacity, typed: the query and the image change.
    await rows().first().locator('.layer-blend').selectOption('multiply');
    assert.equal(await settled(page), 'ready');
    assert.equal((await sentLayers())[0].blend, 'multiply');
    const multiplied = await imageDigest(page, 'value-image');
    assert.notEqual(multiplied, skyImage);
    const opacity = rows().first().locator('.layer-opacity');
    await opacity.fill('0.8');
    await opacity.dispatchEvent('change');
    assert.equal(await settled(page), 'ready');
    assert.equal((await sentLayers())[0].opacity, 0.8);
    const bottom = await imageDigest(page, 'value-image');

    // A second layer, of another plug-in, masked by the first: on top.
    await page.locator('#add-layer').click();
    await rows().first().locator('.layer-plugin').selectOption('graintex');
    await rows().first().locator('.layer-mask').selectOption('1');
    assert.equal(await settled(page), 'ready');
    let sent = await sentLayers();
    assert.deepEqual(sent.map((l) => l.plugin), ['vaportex', 'graintex']);
    assert.equal(sent[1].mask, 1);
    const two = await imageDigest(page, 'value-image');
    assert.notEqual(two, bottom);

    // The address keeps the layers: a reload shows the same layers and the same image.
    const hash = await page.evaluate(() => location.hash);
    assert.ok(new URLSearchParams(hash.slice(1)).get('layers'), 'the address holds the layers');
    await page.reload();
    assert.equal(await settled(page), 'ready');
    assert.deepEqual(await sentLayers(), sent);
    assert.equal(await rows().count(), 2);
    assert.equal(await rows().first().locator('.layer-plugin').inputValue(), 'graintex');
    assert.equal(await imageDigest(page, 'value-image'), two);

    // Move the top layer down: the order in the query swaps, and the mask that named the now upper layer goes.
    await rows().first().locator('.layer-down').click();
    assert.equal(await settled(page), 'ready');
    sent = await sentLayers();
    assert.deepEqual(sent.map((l) => l.plugin), ['graintex', 'vaportex']);
    assert.equal(sent[0].mask, undefined, 'a mask only names a layer below');
    assert.notEqual(await imageDigest(page, 'value-image'), two);

    // Remove the top (vaportex): graintex alone; remove it: the plain image again.
    await rows().first().locator('.layer-remove').click();
    assert.equal(await settled(page), 'ready');
    assert.deepEqual((await sentLayers()).map((l) => l.plugin), ['graintex']);
    await rows().first().locator('.layer-remove').click();
    assert.equal(await settled(page), 'ready');
    assert.equal((await shownQuery(page)).get('layers'), null);
    assert.equal(await imageDigest(page, 'value-image'), plain);

    // Back: the removed layer returns, in the address and the query.
    await page.goBack();
    assert.equal(await settled(page), 'ready');
    assert.deepEqual((await sentLayers()).map((l) => l.plugin), ['graintex']);
    assert.deepEqual(pageErrors, []);
  });

  it('removes a preset\'s layers in the address, so a link keeps them removed', async () => {
    await page.goto(`${server.url}#plugin=vaportex&size=64&preset=fair+sky`);
    assert.equal(await settled(page), 'ready');
    assert.equal(await rows().count(), preset('vaportex', 'fair sky').setting.layers.length);
    const composed = await imageDigest(page, 'value-image');
    await rows().first().locator('.layer-remove').click();
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.locator('#preset option:checked').textContent(), 'fair sky (edited)');
    assert.deepEqual(await sentLayers(), []);
    const bare = await imageDigest(page, 'value-image');
    assert.notEqual(bare, composed, 'the preset\'s layers are gone from the image');
    const hash = await page.evaluate(() => location.hash);
    assert.equal(new URLSearchParams(hash.slice(1)).get('layers'), '[]');
    await page.goto('about:blank');
    await page.goto(`${server.url}${hash}`);
    assert.equal(await settled(page), 'ready');
    assert.equal(await rows().count(), 0);
    assert.deepEqual(await sentLayers(), []);
    assert.equal(await imageDigest(page, 'value-image'), bare);
  });

  it('saves the look, and the copied command renders the page\'s image from it, byte for byte', async () => {
    await page.goto(`${server.url}#plugin=masontex&size=64&preset=red+brick`);
    assert.equal(await settled(page), 'ready');
    await page.locator('#add-layer').click();
    await rows().first().locator('.layer-blend').selectOption('screen');
    assert.equal(await settled(page), 'ready');

    const folder = await mkdtemp(path.join(os.tmpdir(), 'texhost-layers-'));
    try {
      const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#download-look').click()]);
      assert.equal(download.suggestedFilename(), 'masontex-look.json');
      await download.saveAs(path.join(folder, download.suggestedFilename()));
      const look = JSON.parse(await readFile(path.join(folder, 'masontex-look.json'), 'utf8'));
      assert.equal(look.plugin, 'MasonTex');
      assert.equal(look.presets.length, 1);
      assert.equal(look.presets[0].layers.length, preset('masontex', 'red brick').setting.layers.length + 1);
      assert.equal(look.presets[0].layers.at(-1).blend, 'screen');

      const command = await page.locator('#command').textContent();
      assert.match(command, / --params masontex-look\.json /);
      await run('bash', ['-c', command], { cwd: folder });
      const rendered = await readFile(path.join(folder, 'masontex-shift.png'));
      const shown = await bytesOf(await page.locator('#download-png').getAttribute('href'));
      assert.ok(Buffer.from(shown).equals(rendered), 'the command renders the page\'s value image');
      const normalHref = await page.locator('#download-normal').getAttribute('href');
      assert.ok(normalHref && command.includes('--normal-map masontex-shift-normal.png'));
      assert.ok(Buffer.from(await bytesOf(normalHref)).equals(await readFile(path.join(folder, 'masontex-shift-normal.png'))),
                'and its normal map');
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
  });
});
