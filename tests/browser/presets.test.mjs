// Presets in the live page: every preset of every plug-in shows its own look (named ramps included), chosen from
// the menu or named in a link; the menus tell a preset's setting and ramp from an edited one; choosing the preset
// again undoes the edits.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { openLivePage, settled, shownQuery } from './harness.mjs';

let server;
let browser;
let page;
let pageErrors;
let catalog;

async function bytesOf(url) {
  return page.evaluate(async (u) => {
    const r = await fetch(u);
    if (!r.ok) throw new Error(`${u}: ${r.status} ${await r.text()}`);
    const hash = await crypto.subtle.digest('SHA-256', await r.arrayBuffer());
    return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
  }, url);
}

// The page shows the preset: the coloured PNG it offers for download (its own setting and ramp, coloured by the
// server) has the bytes of the server's render of `preset=NAME`, and so has its normal map.
async function assertShowsPreset(plugin, preset) {
  assert.equal(await settled(page), 'ready', `${plugin} ${preset}`);
  const png = await page.locator('#download-png').getAttribute('href');
  const q = new URLSearchParams({ plugin, preset, size: new URL(png, server.url).searchParams.get('size') });
  const want = await bytesOf(`/api/render?${q}&kind=value&format=png`);
  assert.equal(await bytesOf(png), want, `${plugin} "${preset}": the page's coloured value is the preset's`);
  const normal = await page.locator('#download-normal').getAttribute('href');
  if (normal) {
    assert.equal(await bytesOf(normal), await bytesOf(`/api/render?${q}&kind=normal&format=png`),
                 `${plugin} "${preset}": the normal map is the preset's`);
  }
  // The menus: the preset itself, and a named ramp or the preset's own, never "(edited)".
  assert.equal(await page.locator('#preset option:checked').textContent(), preset);
  const ramp = await page.locator('#ramp-choice option:checked').textContent();
  assert.notEqual(ramp, '(edited)', `${plugin} "${preset}": the ramp menu`);
}

describe('presets in the live page', () => {
  before(async () => {
    ({ server, browser, page, errors: pageErrors, catalog } = await openLivePage());
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows every preset whole when it is chosen from the menu, one plug-in after another', async () => {
    await page.goto(`${server.url}#size=64`);  // small images: the same code, quicker renders
    let count = 0;
    for (const plugin of catalog.plugins) {
      await page.locator(`#plugin-list button[data-name="${plugin.name}"]`).click();
      assert.equal(await settled(page), 'ready');
      for (const preset of plugin.presets) {
        await page.locator('#preset').selectOption({ label: preset.name });
        await assertShowsPreset(plugin.name, preset.name);
        count += 1;
      }
    }
    assert.ok(count >= 10, `${count} presets`);
    assert.deepEqual(pageErrors, []);
  });

  it('shows the preset a link names, and what the link changes from it', async () => {
    // The last preset of each plug-in (a link opened after another plug-in's preset).
    for (const plugin of catalog.plugins) {
      const preset = plugin.presets.at(-1);
      await page.goto(`${server.url}#plugin=${plugin.name}&size=64&preset=${encodeURIComponent(preset.name).replace(/%20/g, '+')}`);
      await assertShowsPreset(plugin.name, preset.name);
    }
    // A link with a preset and a change: the change over the preset, the rest the preset's.
    await page.goto(`${server.url}#plugin=masontex&preset=red+brick&p.Tiles+X=7`);
    assert.equal(await settled(page), 'ready');
    const brick = catalog.plugins.find((p) => p.name === 'masontex').presets.find((p) => p.name === 'red brick');
    const query = await shownQuery(page);
    const tiles = catalog.plugins.find((p) => p.name === 'masontex').params.find((p) => p.name === 'Tiles X').slot;
    assert.equal(query.get(`p.${tiles}`), '7');
    for (const [slot, text] of Object.entries(brick.setting.params)) {
      if (Number(slot) !== tiles) assert.equal(query.get(`p.${slot}`), text, `slot ${slot}`);
    }
    assert.equal(await page.locator('#preset option:checked').textContent(), 'red brick (edited)');
  });

  it('marks an edited preset and applies it again when it is chosen again', async () => {
    await page.goto(`${server.url}#plugin=loomtex&size=64&preset=linen`);
    await assertShowsPreset('loomtex', 'linen');
    const linen = await page.evaluate(() => location.hash);
    // An edit of a parameter and of the ramp: both menus say so.
    const tiles = page.locator('#params .param[data-name="Tiles"] .num');
    await tiles.fill('9');
    await tiles.dispatchEvent('change');
    assert.equal(await settled(page), 'ready');
    assert.equal(await page.locator('#preset option:checked').textContent(), 'linen (edited)');
    await page.locator('#ramp-reverse').click();
    assert.equal(await page.locator('#ramp-choice option:checked').textContent(), '(edited)');
    // Chosen again: the preset as it was, edits gone.
    await page.locator('#preset').selectOption({ label: 'linen' });
    await assertShowsPreset('loomtex', 'linen');
    assert.equal(await page.evaluate(() => location.hash), linen);
    assert.equal(await tiles.inputValue(), catalog.plugins.find((p) => p.name === 'loomtex').presets
      .find((p) => p.name === 'linen').setting.params[String(
        catalog.plugins.find((p) => p.name === 'loomtex').params.find((p) => p.name === 'Tiles').slot)]);
  });

  it('names a preset\'s ramp written as stops after that preset, not "(edited)"', async () => {
    // Presets whose ramp is stops of their own (no named ramp has them).
    const named = new Set(catalog.ramps.map((r) => r.name));
    let seen = 0;
    for (const plugin of catalog.plugins) {
      for (const preset of plugin.presets) {
        if (preset.ramp === undefined || named.has(preset.ramp)) continue;
        await page.goto(`${server.url}#plugin=${plugin.name}&size=64&preset=${encodeURIComponent(preset.name)}`);
        assert.equal(await settled(page), 'ready');
        assert.equal(await page.locator('#ramp-choice option:checked').textContent(), `${preset.name}'s ramp`);
        seen += 1;
      }
    }
    assert.ok(seen >= 1);
  });
});
