// texhost live preview: builds the controls of the chosen plug-in from its descriptor (GET /api/plugins), shows its
// value image (coloured through a ramp), normal map and a lit 3-D preview (GET /api/render), re-rendered while the
// controls move, and keeps the whole setting in the address (#...), so that a reload or a shared link shows the
// same thing and the browser's back and forward buttons step through the changes.
import { Preview3d } from './preview3d.js';
import { BUILTIN_RAMPS, GREY, RampEditor, isGrey, parseRamp, rampTable, formatRamp } from './ramp.js';
import { LayersPanel, defaultText, element, parseLayers } from './layers.js';
import { decodeState, encodeState } from './url_state.js';

const SIZES = [64, 128, 256, 512, 1024, 2048, 4096];
const DEFAULT_REGION = Object.freeze({ x0: -1, y0: -1, x1: 1, y1: 1 });
const Z_SPEED = 0.25;          // z per second while "Play z" runs
const WHEEL_SETTLE_MS = 400;   // a wheel gesture ends this long after its last event (a new history entry)
const ADDRESS_EVERY_MS = 150;  // the address's pace during a gesture
const LIT_EVERY_MS = 400;      // the 3-D and tiled views' pace while more images are on their way

const $ = (id) => document.getElementById(id);

const state = {
  catalog: null,      // the answer of /api/plugins
  plugin: null,       // the chosen plug-in's entry
  subtype: 0,
  values: new Map(),  // slot -> the value's text, as the server and `texhost render -p` read it
  size: 256,
  preset: '',
  ramp: GREY,
  region: { ...DEFAULT_REGION },
  z: '0',
  valueRange: ['0', '1'],
  normalStrength: '1',
  aa: '1',           // the host's anti-aliasing: N x N samples a pixel (a preset's own)
  normalYDown: false,
  normalFrom: '',     // '' = the server's default
  shape: 'sphere',
  oneToOne: false,
  layers: [],         // a layered look's layers above the base, each as a look file's "layers" entry (layers.js)
};

// The render loop: at most one request pair in flight; whatever changed meanwhile is rendered as soon as it
// returns (the newest setting wins, intermediate ones are skipped, nothing waits for the controls to stop).
const loop = {
  wanted: false,
  running: false,
  controller: null,
  sequence: 0,        // of the last job started
  shownSequence: 0,   // of the job whose images are on show
  shownQuery: null,
  shownRegion: { ...DEFAULT_REGION },
  shown: 0,           // images shown so far (for the tests and the status line)
  timings: [],
};
globalThis.texhostTimings = loop.timings;  // read by tests/browser/measure_drag.mjs

const images = {
  table: rampTable(parseRamp(GREY)),
  urls: { value: null, normal: null },
};

let preview = null;   // the 3-D preview, when the browser has WebGL 2
let rampEditor = null;
let layersPanel = null;
let historyDraft = false;  // the current history entry belongs to a gesture still going on
let addressTimer = 0;      // a gesture's address waiting to be written

// Undo and redo over the whole setting: every complete change (a whole drag is one) as the address it made.
const undo = { stack: [], index: -1, stepping: false };

// ---------------------------------------------------------------------------------------------------------------
// Values

// Slider step: 1 for integers, else a power of ten near a hundredth of the range, made finer until the minimum
// and the default lie on a step (a slider only takes min + k * step: "Rings" from 0.001 would never show 5).
function sliderStep(p) {
  if (p.kind === 'int') return 1;
  const span = p.max - p.min;
  if (!(span > 0) || !Number.isFinite(span)) return 0;
  const onStep = (v, step) => Math.abs(v / step - Math.round(v / step)) < 1e-6;
  let step = 10 ** Math.floor(Math.log10(span / 100));
  for (let k = 0; k < 6 && !(onStep(p.min, step) && onStep(p.default - p.min, step)); ++k) step /= 10;
  return step;
}

function formatSliderValue(p, raw) {
  const step = sliderStep(p);
  const v = Number(raw);
  if (p.kind === 'int' || !(step > 0)) return String(v);
  const digits = Math.max(0, -Math.round(Math.log10(step)));
  return String(Number(v.toFixed(digits)));
}

// A typed number, or null when the text is not one (the server then explains what it expects). "nan" and
// "inf" are numbers to the server too: they come back as NaN and infinities, outside every range.
function typedNumber(text) {
  const t = text.trim();
  if (/^[+-]?(nan|inf|infinity)$/i.test(t)) return /nan/i.test(t) ? NaN : (t.startsWith('-') ? -Infinity : Infinity);
  if (t === '' || !/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(t)) return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

function paramByName(name) {
  return state.plugin.params.find((p) => p.name === name);
}

function switchOn(name) {
  const p = paramByName(name);
  return p !== undefined && p.kind === 'switch' && state.values.get(p.slot) === 'on';
}

function regionText(r) {
  return `${r.x0},${r.y0},${r.x1},${r.y1}`;
}

function isDefaultRegion(r) {
  return r.x0 === -1 && r.y0 === -1 && r.x1 === 1 && r.y1 === 1;
}

// A region with its corners rounded to a ten-thousandth of its width (short numbers in the address, and the
// address gives back exactly the region it was made from).
function roundedRegion(cx, cy, half) {
  const digits = Math.min(15, Math.max(0, Math.ceil(-Math.log10(2 * half)) + 4));
  const r = (v) => Number(v.toFixed(digits));
  return { x0: r(cx - half), y0: r(cy - half), x1: r(cx + half), y1: r(cy + half) };
}

// ---------------------------------------------------------------------------------------------------------------
// Presets: the setting a preset starts from, as the server resolves it

function findPreset(name) {
  const wanted = String(name ?? '').trim().toLowerCase();
  return wanted === '' ? undefined : (state.plugin.presets ?? []).find((q) => q.name.toLowerCase() === wanted);
}

// The setting a preset gives, or the defaults without one. The server sends each preset already resolved to the
// render query's keys ("setting": sub-type index, every slot's text, the ramp as stops ...), worked out by the
// code `texhost render --preset` runs: the page only copies those keys.
function baseSetting(presetName = state.preset) {
  const values = new Map();
  for (const q of state.plugin.params) if (q.kind !== 'blank') values.set(q.slot, defaultText(q));
  const base = { subtype: 0, values, ramp: GREY, valueRange: ['0', '1'], region: { ...DEFAULT_REGION },
                 normalFrom: '', normalStrength: '1', aa: '1', layers: [] };
  const s = findPreset(presetName)?.setting;
  if (!s) return base;
  base.subtype = Number.parseInt(s.subtype, 10) || 0;
  for (const [slot, text] of Object.entries(s.params ?? {})) if (values.has(Number(slot))) values.set(Number(slot), text);
  if (typeof s.ramp === 'string') base.ramp = parseRamp(s.ramp) ? formatRamp(parseRamp(s.ramp)) : GREY;
  if (typeof s['value-range'] === 'string') base.valueRange = s['value-range'].split(',');
  if (typeof s.region === 'string') base.region = parseRegion(s.region) ?? base.region;
  if (typeof s['normal-from'] === 'string') base.normalFrom = s['normal-from'];
  if (typeof s['normal-strength'] === 'string') base.normalStrength = s['normal-strength'];
  if (typeof s.aa === 'string') base.aa = s.aa;
  if (Array.isArray(s.layers)) base.layers = s.layers;
  return base;
}

// Puts a base setting into `state` (z and the view's own choices go back to their defaults too).
function applyBase(base) {
  state.values = new Map(base.values);
  state.subtype = base.subtype;
  state.ramp = base.ramp;
  state.valueRange = [...base.valueRange];
  state.region = { ...base.region };
  state.normalFrom = base.normalFrom;
  state.normalStrength = base.normalStrength;
  state.aa = base.aa;
  state.layers = structuredClone(base.layers);
  state.z = '0';
  state.normalYDown = false;
}

function parseRegion(text) {
  const r = String(text).split(',').map(Number);
  return r.length === 4 && r.every(Number.isFinite) && r[0] !== r[2] && r[1] !== r[3]
    ? { x0: r[0], y0: r[1], x1: r[2], y1: r[3] } : null;
}

const sameRegion = (a, b) => a.x0 === b.x0 && a.y0 === b.y0 && a.x1 === b.x1 && a.y1 === b.y1;

// ---------------------------------------------------------------------------------------------------------------
// The address: the whole setting, as decoded by url_state.js. With a preset, what differs from the preset is
// written; without one, what differs from the defaults.

function currentSetting() {
  const p = state.plugin;
  const base = baseSetting();
  const params = {};
  for (const q of p.params) {
    if (q.kind === 'blank') continue;
    const text = state.values.get(q.slot);
    if (text !== base.values.get(q.slot)) params[q.name] = text;
  }
  const range = state.valueRange.join(',');
  const layers = JSON.stringify(state.layers);
  return {
    plugin: p.name,
    preset: state.preset,
    subtype: state.subtype === base.subtype ? '' : p.subtypes[state.subtype] ?? String(state.subtype),
    params,
    size: state.size === state.catalog.limits.default_size ? '' : String(state.size),
    ramp: state.ramp === base.ramp ? '' : state.ramp,
    region: sameRegion(state.region, base.region) ? '' : regionText(state.region),
    z: state.z === '0' ? '' : state.z,
    valueRange: range === base.valueRange.join(',') ? '' : range,
    normalStrength: state.normalStrength === base.normalStrength ? '' : state.normalStrength,
    aa: state.aa === base.aa ? '' : state.aa,
    normalYDown: state.normalYDown,
    normalFrom: state.normalFrom === base.normalFrom ? '' : state.normalFrom,
    shape: state.shape === 'sphere' ? '' : state.shape,
    oneToOne: state.oneToOne,
    layers: layers === JSON.stringify(base.layers) ? '' : layers,
  };
}

// Whether the setting has moved away from its preset (in what a preset holds).
function presetEdited() {
  const s = currentSetting();
  return Object.keys(s.params).length > 0 || ['subtype', 'ramp', 'region', 'valueRange', 'normalStrength',
                                               'aa', 'normalFrom', 'layers'].some((k) => s[k] !== '');
}

// Records the setting in the address. A gesture (a drag, a wheel turn, "Play z") first opens a new history entry
// and then keeps replacing it; `final` closes it. A change that is not part of a gesture is one entry of its own.
function updateAddress(final = true) {
  if (!state.plugin) return;
  if (!final && historyDraft) {
    // Inside a gesture the address follows at most every ADDRESS_EVERY_MS: writing it takes the main thread's
    // time at every pointer move, time the render loop needs.
    if (!addressTimer) {
      addressTimer = setTimeout(() => {
        addressTimer = 0;
        writeAddress(false);
      }, ADDRESS_EVERY_MS);
    }
    return;
  }
  clearTimeout(addressTimer);
  addressTimer = 0;
  writeAddress(final);
}

function writeAddress(final) {
  const hash = encodeState(currentSetting());
  if (hash !== location.hash) {
    if (historyDraft) history.replaceState(null, '', hash);
    else history.pushState(null, '', hash);
  }
  historyDraft = !final;
  if (final) recordUndo(location.hash);
  showPresetMenu();
}

function recordUndo(hash) {
  if (undo.stack[undo.index] === hash) return;
  undo.stack.splice(undo.index + 1);
  undo.stack.push(hash);
  undo.index = undo.stack.length - 1;
  showUndo();
}

function showUndo() {
  $('undo').disabled = undo.index <= 0;
  $('redo').disabled = undo.index >= undo.stack.length - 1;
}

// Steps through the recorded settings (`by` -1: undo, +1: redo); each step is also a history entry.
function stepUndo(by) {
  const to = undo.index + by;
  if (to < 0 || to >= undo.stack.length) return;
  undo.index = to;
  history.pushState(null, '', undo.stack[to]);
  undo.stepping = true;
  applyAddress();
  undo.stepping = false;
  undo.stack[to] = location.hash;
  showUndo();
}

// Takes the setting from the address (on load and on back/forward): everything it does not name is the default.
function applyAddress() {
  const s = decodeState(location.hash);
  const catalog = state.catalog;
  const plugin = catalog.plugins.find((q) => q.name === s.plugin) ?? catalog.plugins[0];
  if (plugin !== state.plugin) {
    state.plugin = plugin;
    for (const b of document.querySelectorAll('#plugin-list button')) {
      b.setAttribute('aria-pressed', b.dataset.name === plugin.name ? 'true' : 'false');
    }
  }
  // The preset (if any) first, then what the address changes from it.
  state.preset = findPreset(s.preset)?.name ?? '';
  applyBase(baseSetting());
  for (const [key, text] of Object.entries(s.params)) {
    const q = plugin.params.find((p) => p.name === key) ?? plugin.params.find((p) => String(p.slot) === key);
    if (q && q.kind !== 'blank') state.values.set(q.slot, text);
  }
  if (s.subtype !== '') {
    const named = plugin.subtypes.findIndex((n) => n.toLowerCase() === String(s.subtype).toLowerCase());
    const index = Number.parseInt(s.subtype, 10);
    state.subtype = named >= 0 ? named : (Number.isInteger(index) && index >= 0 && index < plugin.subtypes.length ? index : 0);
  }
  const size = Number.parseInt(s.size, 10);
  state.size = SIZES.includes(size) && size <= catalog.limits.max_size ? size : catalog.limits.default_size;
  if (parseRamp(s.ramp)) state.ramp = formatRamp(parseRamp(s.ramp));
  state.region = parseRegion(s.region) ?? state.region;
  state.z = s.z || '0';
  const range = s.valueRange.split(',');
  if (range.length === 2) state.valueRange = range;
  if (s.normalStrength) state.normalStrength = s.normalStrength;
  if (/^[1-8]$/.test(s.aa)) state.aa = s.aa;
  state.normalYDown = s.normalYDown;
  if (['height', 'analytic'].includes(s.normalFrom)) state.normalFrom = s.normalFrom;
  const layers = parseLayers(s.layers);
  if (layers) state.layers = layers;
  state.shape = ['sphere', 'plane', 'cloth'].includes(s.shape) ? s.shape : 'sphere';
  state.oneToOne = s.oneToOne;
  historyDraft = false;
  buildControls();
  showSetting();
  // The address in its own words (the old "#NAME", names in any case, defaults written out): the same entry.
  history.replaceState(null, '', encodeState(currentSetting()));
  // A setting reached by a link, back or forward is a change too (not one reached by undo or redo).
  if (!undo.stepping) recordUndo(location.hash);
  showPresetMenu();
  requestRender();
}

// ---------------------------------------------------------------------------------------------------------------
// Requests

// The query of /api/render for the current setting (or another one of the same plug-in: `s` has the fields of
// `state`). Settings at their defaults are left out.
function currentQuery(s = state) {
  const q = new URLSearchParams();
  q.set('plugin', state.plugin.name);
  q.set('subtype', String(s.subtype));
  q.set('size', String(s.size));
  for (const p of state.plugin.params) {
    if (p.kind !== 'blank') q.set(`p.${p.slot}`, s.values.get(p.slot));
  }
  if (!isDefaultRegion(s.region)) q.set('region', regionText(s.region));
  if (s.z !== '0') q.set('z', s.z);
  if (s.valueRange[0] !== '0' || s.valueRange[1] !== '1') q.set('value-range', s.valueRange.join(','));
  if (s.normalStrength !== '1') q.set('normal-strength', s.normalStrength);
  if (s.aa && s.aa !== '1') q.set('aa', s.aa);
  if (s.normalYDown) q.set('normal-y-down', '1');
  if (s.normalFrom) q.set('normal-from', s.normalFrom);
  return composedQuery(q, s).toString();
}

// A look with layers is composed by the server: the layers go as a list (layers=, the page's own, edited in the
// Layers panel) with the base layer's ramp ("none" for grey: a look of one plug-in is coloured on the page, its
// ramp edits need no render). A layered preset is named too, for what a look holds besides its layers (its
// roughness and tiling: the 3-D view's material); its layers are replaced by the list ("[]" once all are
// removed), and the keys the page leaves out at their defaults are given, so that none is the preset's instead.
function composedQuery(q, s) {
  const preset = s === state ? state.preset : s.preset;
  const layeredPreset = Boolean(preset && findPreset(preset)?.layers?.length);
  if (layeredPreset) {
    q.set('preset', preset);
    q.set('region', regionText(s.region));
    q.set('value-range', s.valueRange.join(','));
    q.set('normal-strength', s.normalStrength);
    q.set('aa', s.aa || '1');
  }
  if (s.layers?.length || layeredPreset) q.set('layers', JSON.stringify(s.layers ?? []));
  if (q.has('layers')) q.set('ramp', isGrey(s.ramp) ? 'none' : s.ramp);
  return q;
}

// The query with `ramp` set when it holds none yet (a download's, the pinned image's: coloured by the server).
function withRamp(query, ramp) {
  return isGrey(ramp) || new URLSearchParams(query).has('ramp') ? query : `${query}&ramp=${encodeURIComponent(ramp)}`;
}

// Whether the images on show are a layered look's: the server's colour, which the page's ramp leaves alone.
function layered() {
  return state.layers.length > 0;
}


class RenderFailure extends Error {}

async function fetchImage(query, signal) {
  let response;
  try {
    response = await fetch(`/api/render?${query}`, { signal });
  } catch (e) {
    if (e.name === 'AbortError') throw e;
    throw new RenderFailure('The server cannot be reached. Is texhost serve still running?');
  }
  if (!response.ok) {
    let message = `The server answered ${response.status}.`;
    try {
      message = (await response.json()).error || message;
    } catch (e) { /* not JSON: keep the status */ }
    throw new RenderFailure(message);
  }
  let stats = null;
  try {
    stats = JSON.parse(response.headers.get('X-Texhost-Value-Stats') ?? 'null');
  } catch (e) { /* no figures: no histogram */ }
  // A layered look's value image is its composed base colour (X-Texhost-Layers: how many layers), shown as it is.
  const composed = Number(response.headers.get('X-Texhost-Layers') ?? 0) > 1;
  return { blob: await response.blob(), seconds: Number(response.headers.get('X-Texhost-Render-Seconds')), stats,
           composed };
}

// The normals' source the server uses for the current setting.
function normalSource() {
  return state.normalFrom || settingDefault('normal-from') || 'analytic';
}

// Height normals are always there; the plug-in's own only while its bump switch (bump_slot) is on.
function wantsNormal() {
  const bump = state.plugin.bump_slot;
  return normalSource() === 'height' || bump === null || state.values.get(bump) === 'on';
}

// The query of a download: the images on show, coloured through the ramp by the server.
function downloadQuery(query) {
  return state.catalog.ramps === undefined ? query : withRamp(query, state.ramp);
}

function updateDownloads() {
  const query = loop.shownQuery;
  if (query === null) return;
  const withNormal = !$('normal-off').hidden ? null : `/api/render?${query}&kind=normal&format=png&download=1`;
  setLink('download-png', `/api/render?${downloadQuery(query)}&kind=value&format=png&download=1`);
  setLink('download-normal', withNormal);
  setLink('download-exr', `/api/render?${downloadQuery(query)}&format=exr&download=1`);
  // The material set of what is on show (the server builds sets of up to 2048 x 2048 pixels).
  setLink('download-material', state.size <= 2048 ? `/api/material?${downloadQuery(query)}` : null);
  // The look on show as a look file, under the name the copied command reads it by.
  setLink('download-look', `/api/look?${downloadQuery(query)}`);
  $('download-look').setAttribute('download', lookFileName());
}

function requestRender() {
  loop.wanted = true;
  if (!loop.running) pump();
}

// Drops whatever is in flight (a new plug-in: its images would only be thrown away).
function abortRender() {
  loop.controller?.abort();
}

async function pump() {
  loop.running = true;
  while (loop.wanted) {
    loop.wanted = false;
    const query = currentQuery();
    const job = {
      sequence: ++loop.sequence,
      plugin: state.plugin,
      query,
      region: { ...state.region },
      size: state.size,
      wantNormal: wantsNormal(),
    };
    if (query === loop.shownQuery) {
      // Back at the setting on show (after an error, say): nothing to fetch but the pinned image, if it changed.
      clearError();
      finishJob(job, null);
      try {
        const b = await pinnedFetch(new AbortController().signal);
        if (b) showPinned(b);
      } catch (e) {
        if (e.name !== 'AbortError') showError(String(e.message ?? e));
      }
      continue;
    }
    loop.controller = new AbortController();
    document.querySelector('.views').classList.add('busy');
    setStatus('rendering', 'Rendering…');
    try {
      const signal = loop.controller.signal;
      const started = performance.now();
      job.started = started;
      const value = fetchImage(`${query}&kind=value`, signal);
      const normal = job.wantNormal ? fetchImage(`${query}&kind=normal`, signal) : Promise.resolve(null);
      const rough = litMaps(query, signal);
      const pinned = pinnedFetch(signal);
      const [v, n, b, r] = await Promise.allSettled([value, normal, pinned, rough]);
      if (v.status === 'rejected' && v.reason.name === 'AbortError') continue;
      job.fetched = performance.now() - started;
      await showJob(job, v, n, r);
      if (b.status === 'fulfilled' && b.value) showPinned(b.value);
    } catch (e) {
      if (e.name !== 'AbortError') showError(String(e.message ?? e));
    }
  }
  loop.controller = null;
  loop.running = false;
  document.querySelector('.views').classList.remove('busy');
}

// ---------------------------------------------------------------------------------------------------------------
// Showing results

function setStatus(kind, text) {
  const s = $('status');
  s.dataset.state = kind;
  s.textContent = text;
}

function showError(message) {
  const e = $('error');
  e.textContent = message;
  e.hidden = false;
  setStatus(loop.wanted ? 'rendering' : 'error', 'Error: the last images are kept');
}

function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

// Shows `url` as the current `which` image's address; the one it replaces is let go a little later (a download or
// the tiled view may still be reading it).
function replaceUrl(which, url) {
  const old = images.urls[which];
  images.urls[which] = url;
  if (old) setTimeout(() => URL.revokeObjectURL(old), 1000);
  return url;
}

// Resolves once the image is decoded (so that showing it does not flash an empty frame). createImageBitmap
// decodes off the main thread and resolves as soon as it is done; an <img>'s decode() waits for the next frame
// to be drawn, which held the next request back by a paint cycle.
async function decoded(blob) {
  const bitmap = await createImageBitmap(blob);
  bitmap.close();
}

async function showJob(job, v, n, r) {
  // A response older than the images on show, or of another plug-in, is dropped.
  if (job.sequence < loop.shownSequence || job.plugin !== state.plugin) return;
  if (v.status === 'rejected') {
    showError(v.reason.message);
    return;
  }
  const normalBlob = n.status === 'fulfilled' && n.value ? n.value.blob : null;
  // Decoded before anything is replaced, so that the value, the normal map and the 3-D view change together.
  const valueUrl = URL.createObjectURL(v.value.blob);
  const normalUrl = normalBlob ? URL.createObjectURL(normalBlob) : null;
  const decodeStart = performance.now();
  try {
    await Promise.all([decoded(v.value.blob), normalBlob ? decoded(normalBlob) : null]);
  } catch (e) {
    URL.revokeObjectURL(valueUrl);
    if (normalUrl) URL.revokeObjectURL(normalUrl);
    throw new RenderFailure('The server sent an image the browser cannot read.');
  }
  if (job.sequence < loop.shownSequence || job.plugin !== state.plugin) {
    URL.revokeObjectURL(valueUrl);
    if (normalUrl) URL.revokeObjectURL(normalUrl);
    return;
  }
  loop.shownSequence = job.sequence;
  loop.shownQuery = job.query;
  loop.shownRegion = job.region;
  loop.shown += 1;
  // Where each image's time went (for tests/browser/measure_drag.mjs): the request pair, then the decoding.
  loop.timings.push({ started: job.started, fetched: job.fetched, decoded: performance.now() - decodeStart });
  if (loop.timings.length > 500) loop.timings.shift();
  showStats(v.value.stats);

  clearError();
  const valueImage = $('value-image');
  showComposed(v.value.composed);
  valueImage.src = replaceUrl('value', valueUrl);
  valueImage.dataset.query = job.query;
  valueImage.dataset.shown = String(loop.shown);
  const note = $('normal-off');
  if (normalBlob) {
    $('normal-image').src = replaceUrl('normal', normalUrl);
    note.hidden = true;
  } else {
    note.textContent = n.status === 'rejected' ? n.reason.message : 'No normal map: “Analytic BumpMp” is off.';
    note.hidden = false;
  }
  showLit({ value: v.value.blob, colour: v.value.composed, normal: normalBlob,
            roughness: r?.status === 'fulfilled' && r.value ? r.value.blob : null }, valueUrl);

  updateDownloads();
  finishJob(job, v.value.seconds);
}

// The 3-D view's material beside the value and the normal map: the roughness image of the same setting (the server
// renders a setting once for all its images; a look of one plug-in has the material set's constant roughness).
function litMaps(query, signal) {
  return preview ? fetchImage(`${query}&kind=roughness`, signal) : Promise.resolve(null);
}

// A layered look's value image is already its colour: the ramp's filter is off for it (and for the tiled view).
function showComposed(composed) {
  $('value-image').classList.toggle('ramped', !composed);
  $('tiled').classList.toggle('ramped', !composed);
  $('value-image').dataset.composed = composed ? '1' : '0';
}

// The 3-D view and the tiled view take the newest images after the next request has gone out, and while more are
// on their way at most every LIT_EVERY_MS: uploading and drawing the 3-D view (in software, without a GPU) and
// redrawing the 2 x 2 copies through the ramp's filter hold the main thread, and the next request with it.
const lit = { last: 0, timer: 0, pending: null };

function showLit(maps, valueUrl) {
  lit.pending = [maps, valueUrl];
  if (lit.timer) return;
  const wait = loop.wanted ? Math.max(0, lit.last + LIT_EVERY_MS - performance.now()) : 0;
  lit.timer = setTimeout(() => {
    lit.timer = 0;
    lit.last = performance.now();
    const [maps, url] = lit.pending;
    lit.pending = null;
    // The URL may have been let go meanwhile (replaceUrl keeps it a second): the newest one is on show then.
    $('tiled').style.backgroundImage = `url("${images.urls.value ?? url}")`;
    preview?.setImages(maps).catch(() => {});
  }, wait);
}

// Status, command line and notes once a job is done (or had nothing to fetch).
function finishJob(job, seconds) {
  $('command').textContent = renderCommand(job.wantNormal);
  updateSeamNote();
  placeValue();
  if (loop.wanted) return;
  if (!$('error').hidden) {
    setStatus('error', 'Error: the last images are kept');
    return;
  }
  const time = seconds === null ? '' : ` in ${Math.round(seconds * 1000)} ms`;
  setStatus('ready', `${job.plugin.display_name}: ${job.size}² pixels${time}`);
}

// Colours the value image and the tiled view through the ramp: an SVG filter whose three channel tables are the
// ramp's colour for each grey level (the grey image has R = G = B, so each channel's table maps the grey level).
function paintValue() {
  const table = images.table;
  for (const [channel, offset] of [['R', 0], ['G', 1], ['B', 2]]) {
    const values = [];
    for (let g = 0; g < 256; ++g) values.push((table[g * 4 + offset] / 255).toFixed(4));
    $(`ramp-${channel}`).setAttribute('tableValues', values.join(' '));
  }
}

// Places the value image on show inside the frame of the current region: while a pan or a zoom waits for its
// render, the old image moves and scales with it at once.
function placeValue() {
  placeImage($('value-image'), loop.shownRegion);
  if (compare.region) placeImage($('pinned-image'), compare.region);
}

function placeImage(img, s) {
  const c = state.region;
  const cw = c.x1 - c.x0;
  const ch = c.y1 - c.y0;
  const scale = (s.x1 - s.x0) / cw;
  const left = ((s.x0 - c.x0) / cw) * 100;
  const top = ((c.y1 - s.y1) / ch) * 100;
  const same = Math.abs(scale - 1) < 1e-9 && Math.abs(left) < 1e-9 && Math.abs(top) < 1e-9;
  img.style.transform = same ? '' : `translate(${left}%, ${top}%) scale(${scale})`;
}

// ---------------------------------------------------------------------------------------------------------------
// The value's histogram: how the values spread against the value range, what it clips, and a range that fits

const percent = (share) => `${(share * 100).toFixed(share > 0 && share < 0.001 ? 2 : 1)} %`;
const shortNumber = (v) => String(Number(v.toPrecision(6)));

function showStats(stats) {
  images.stats = stats && Array.isArray(stats.bins) ? stats : null;
  drawHistogram();
}

function drawHistogram() {
  const stats = images.stats;
  const canvas = $('histogram');
  const note = $('clip-note');
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  $('fit-range').disabled = !(stats && stats.min !== null && stats.max > stats.min);
  if (!stats) {
    note.textContent = '';
    return;
  }
  const { bins, from, to } = stats;
  const w = canvas.width;
  const h = canvas.height;
  const x = (v) => ((v - from) / (to - from || 1)) * w;
  const lo = Math.min(...state.valueRange.map(Number));
  const hi = Math.max(...state.valueRange.map(Number));
  // Outside the range: shaded (those values are clipped to the ramp's ends).
  g.fillStyle = '#fbe3c8';
  if (Number.isFinite(lo)) g.fillRect(0, 0, Math.max(0, x(lo)), h);
  if (Number.isFinite(hi)) g.fillRect(x(hi), 0, w - x(hi), h);
  const top = Math.max(1, ...bins);
  g.fillStyle = '#2f6db5';
  const bw = w / bins.length;
  bins.forEach((count, k) => {
    const bh = count ? Math.max(1, Math.sqrt(count / top) * (h - 2)) : 0;
    g.fillRect(k * bw, h - bh, Math.max(1, bw - 0.5), bh);
  });
  const clipped = stats.below + stats.above;
  note.dataset.clipped = String(clipped);
  note.classList.toggle('clipping', clipped >= 0.01);
  const spread = stats.min === null ? 'no finite value' : `values ${shortNumber(stats.min)} to ${shortNumber(stats.max)}`;
  note.textContent = `${percent(clipped)} clipped: ${percent(stats.below)} at or below the range's start, ` +
                     `${percent(stats.above)} at or above its end; ${spread}` + (stats.nan > 0 ? `; ${percent(stats.nan)} not a number` : '');
}

// The value range set to the values' own spread (an inverted range stays inverted).
function fitRange() {
  const stats = images.stats;
  if (!stats || stats.min === null || !(stats.max > stats.min)) return;
  const inverted = Number(state.valueRange[0]) > Number(state.valueRange[1]);
  const [a, b] = [shortNumber(stats.min), shortNumber(stats.max)];
  state.valueRange = inverted ? [b, a] : [a, b];
  $('range-lo').value = state.valueRange[0];
  $('range-hi').value = state.valueRange[1];
  changed(true);
}

// ---------------------------------------------------------------------------------------------------------------
// A/B: the current setting (A) beside a pinned one (B), split across the value image

const compare = { pinned: null, on: false, shownQuery: null, region: null, url: null };

function pinSetting() {
  compare.pinned = { preset: state.preset, layers: structuredClone(state.layers), subtype: state.subtype,
                     values: new Map(state.values),
                     valueRange: [...state.valueRange],
                     normalStrength: state.normalStrength, normalYDown: state.normalYDown,
                     normalFrom: state.normalFrom, ramp: state.ramp };
  compare.shownQuery = null;
  $('compare').disabled = false;
  $('pinned-label').textContent = `B: pinned ${new Date().toLocaleTimeString()}`;
  if (!compare.on) setCompare(true);
  else requestRender();
}

function setCompare(on) {
  compare.on = on && compare.pinned !== null;
  $('compare').setAttribute('aria-pressed', compare.on ? 'true' : 'false');
  $('value-frame').classList.toggle('comparing', compare.on);
  $('split-field').hidden = !compare.on;
  if (compare.on) requestRender();
}

function unpin() {
  compare.pinned = null;
  setCompare(false);
  $('compare').disabled = true;
  compare.shownQuery = null;
  compare.region = null;
  $('pinned-image').removeAttribute('src');
}

// The pinned setting's value image for the current view (size, region, z), coloured by the server through the
// pinned ramp.
function pinnedQuery() {
  const q = currentQuery({ ...compare.pinned, region: state.region, size: state.size, z: state.z });
  return withRamp(`${q}&kind=value`, compare.pinned.ramp);
}

async function pinnedFetch(signal) {
  if (!compare.on || !compare.pinned) return null;
  const query = pinnedQuery();
  if (query === compare.shownQuery) return null;
  const region = { ...state.region };
  const r = await fetchImage(query, signal);
  return { ...r, query, region };
}

function showPinned(r) {
  const url = URL.createObjectURL(r.blob);
  const img = $('pinned-image');
  const old = compare.url;
  compare.url = url;
  compare.shownQuery = r.query;
  compare.region = r.region;
  img.src = url;
  img.dataset.query = r.query;
  if (old) setTimeout(() => URL.revokeObjectURL(old), 1000);
  placeValue();
}

function setLink(id, href) {
  const a = $(id);
  if (href) {
    a.href = href;
    a.removeAttribute('aria-disabled');
  } else {
    a.removeAttribute('href');
    a.setAttribute('aria-disabled', 'true');
  }
}

function shellQuote(text) {
  return /^[A-Za-z0-9_\-.,/=:+@%]+$/.test(text) ? text : `'${text.replace(/'/g, `'\\''`)}'`;
}

// The file "Save look" downloads (the server's /api/look names it so too).
function lookFileName() {
  return `${state.plugin.name.replace(/[^A-Za-z0-9_-]/g, '_')}-look.json`;
}

// The `texhost render` command line that renders what the page shows (with the normal map when it shows one). The
// plug-in is named by the absolute path the server gives, so that the line runs from any folder. A layered look
// is read from the look file "Save look" downloads (PLUGIN-look.json, in the folder the command runs in): it holds
// the sub-type, parameters, ramp, value range, region, normals and layers; the size, z and the normal map's
// orientation are options.
function renderCommand(withNormal) {
  const p = state.plugin;
  const sub = p.subtypes.length ? p.subtypes[state.subtype] : null;
  let name = p.name + (sub ? `-${sub.toLowerCase()}` : '');
  name = name.replace(/[^A-Za-z0-9_-]/g, '_');
  if (layered()) {
    const words = [state.catalog.command, 'render', p.path ?? p.file, '--params', lookFileName(), '-o', `${name}.png`,
                   '--size', `${state.size}x${state.size}`];
    if (withNormal) words.push('--normal-map', `${name}-normal.png`);
    if (state.z !== '0') words.push('--z', state.z);
    if (state.normalYDown) words.push('--normal-y-down');
    return words.map(shellQuote).join(' ');
  }
  const words = [state.catalog.command, 'render', p.path ?? p.file, '-o', `${name}.png`,
                 '--size', `${state.size}x${state.size}`];
  if (sub) words.push('--subtype', sub);
  if (withNormal) words.push('--normal-map', `${name}-normal.png`);
  if (!isDefaultRegion(state.region)) words.push('--region', regionText(state.region));
  if (state.z !== '0') words.push('--z', state.z);
  if (state.valueRange[0] !== '0' || state.valueRange[1] !== '1') words.push('--value-range', state.valueRange.join(','));
  if (state.normalStrength !== '1') words.push('--normal-strength', state.normalStrength);
  if (state.aa !== '1') words.push('--aa', state.aa);
  if (state.normalYDown) words.push('--normal-y-down');
  if (state.normalFrom) words.push('--normal-from', state.normalFrom);
  if (state.catalog.ramps !== undefined && !isGrey(state.ramp)) words.push('--ramp', state.ramp);
  // The server renders with the default seed, as this command does: the same image, oversampled or not.
  for (const q of p.params) {
    if (q.kind === 'blank') continue;
    const text = state.values.get(q.slot);
    if (text !== defaultText(q)) words.push('-p', `${q.name}=${text}`);
  }
  return words.map(shellQuote).join(' ');
}

function updateSeamNote() {
  $('seam-note').textContent = switchOn('Wrap X') && switchOn('Wrap Y')
    ? '— Wrap X and Wrap Y are on: the copies should meet without a seam.'
    : '— turn on Wrap X and Wrap Y for a texture that tiles without seams.';
}

// ---------------------------------------------------------------------------------------------------------------
// Controls, from the descriptor alone

// A change made by the user: recorded in the address (`final`: closes a gesture) and rendered.
function changed(final) {
  updateAddress(final);
  requestRender();
}

// The frames' side: the image size asked for, in CSS pixels (the stylesheet keeps it within the column).
function showSize() {
  document.documentElement.style.setProperty('--view', `${state.size / (window.devicePixelRatio || 1)}px`);
}

function numberRow(p) {
  const id = `p${p.slot}`;
  const row = element('div', { className: 'param number', dataset: { slot: p.slot, name: p.name, kind: p.kind } });
  if (p.description || p.tip) row.title = p.description || p.tip;
  const step = sliderStep(p);
  const text = element('input', {
    type: 'text', id, className: 'num', inputMode: p.kind === 'int' ? 'numeric' : 'decimal',
    spellcheck: false, autocomplete: 'off', value: state.values.get(p.slot),
  });
  const limits = element('div', { className: 'limits' }, `${p.min} to ${p.max}, default ${defaultText(p)}`);
  row.append(element('label', { htmlFor: id }, p.name));
  let slider = null;
  if (step > 0) {
    slider = element('input', { type: 'range', min: p.min, max: p.max, step, 'aria-label': `${p.name} slider` });
    slider.value = String(typedNumber(text.value) ?? p.default);
    row.append(slider);
  } else {
    row.append(element('span'));
  }
  row.append(text, limits);
  const grid = isDiagram(p) ? diagramGrid(p) : null;
  if (grid) row.append(grid.element);

  const mark = () => {
    const v = typedNumber(text.value);
    const invalid = v === null || (p.kind === 'int' && !Number.isInteger(v));
    const outside = !invalid && !(v >= p.min && v <= p.max);
    text.classList.toggle('invalid', invalid);
    text.classList.toggle('out-of-range', outside);
    limits.classList.toggle('out-of-range', outside);
    limits.textContent = outside
      ? `outside ${p.min} to ${p.max}: rendered as typed`
      : `${p.min} to ${p.max}, default ${defaultText(p)}`;
    text.setAttribute('aria-invalid', invalid ? 'true' : 'false');
    grid?.show(invalid ? null : v);
    return v;
  };
  grid?.onToggle((value) => {
    text.value = String(value);
    state.values.set(p.slot, text.value);
    const v = mark();
    if (slider && v !== null) slider.value = String(v);
    changed(true);
  });
  if (slider) {
    slider.addEventListener('input', () => {
      text.value = formatSliderValue(p, slider.value);
      state.values.set(p.slot, text.value);
      mark();
      changed(false);
    });
    slider.addEventListener('change', () => updateAddress(true));
  }
  text.addEventListener('input', () => {
    state.values.set(p.slot, text.value.trim());
    const v = mark();
    if (slider && v !== null && Number.isFinite(v)) slider.value = String(v);
    changed(false);
  });
  text.addEventListener('change', () => updateAddress(true));
  mark();
  return row;
}

// The parameters that are a 3 × 3 diagram of nine bits, as the server names them ("diagram_slots", the rule the
// command line's -p "Pattern=xx./.x./..x" follows): the weave's "Pattern", bit 3 × row + column set where the
// vertical thread lies on top; row 0 is the lowest, at the smallest y, which the image shows at the bottom.
function isDiagram(p) {
  const slots = state.plugin.diagram_slots;
  return Array.isArray(slots) ? slots.includes(p.slot) : p.kind === 'int' && p.min === 0 && p.max === 511;
}

function diagramGrid(p) {
  const element_ = element('div', { className: 'bit-grid', role: 'group',
                                    'aria-label': `${p.name} as a 3 × 3 diagram: a filled cell has the vertical thread on top` });
  const cells = [];
  for (let shownRow = 0; shownRow < 3; ++shownRow) {
    for (let column = 0; column < 3; ++column) {
      const row = 2 - shownRow;
      const bit = 3 * row + column;
      const cell = element('button', { type: 'button', className: 'bit', dataset: { bit: String(bit) },
                                       'aria-label': `row ${row + 1} from the bottom, column ${column + 1}: bit ${bit}` });
      cells.push(cell);
      element_.append(cell);
    }
  }
  let value = null;
  let toggle = () => {};
  for (const cell of cells) {
    cell.addEventListener('click', () => {
      const bit = Number(cell.dataset.bit);
      // The other bits stay as they are (a value above 511 keeps its high bits; the plug-in reads the low nine).
      toggle((value ?? 0) ^ (1 << bit));
    });
  }
  return {
    element: element_,
    onToggle(f) { toggle = f; },
    show(v) {
      value = Number.isInteger(v) ? v : null;
      element_.classList.toggle('unknown', value === null);
      for (const cell of cells) {
        const on = value !== null && ((value >> Number(cell.dataset.bit)) & 1) === 1;
        cell.setAttribute('aria-pressed', on ? 'true' : 'false');
      }
    },
  };
}

function switchRow(p) {
  const id = `p${p.slot}`;
  const row = element('div', { className: 'param switch', dataset: { slot: p.slot, name: p.name, kind: p.kind } });
  if (p.description || p.tip) row.title = p.description || p.tip;
  const box = element('input', { type: 'checkbox', id, role: 'switch', checked: state.values.get(p.slot) === 'on' });
  box.addEventListener('change', () => {
    state.values.set(p.slot, box.checked ? 'on' : 'off');
    changed(true);
  });
  row.append(element('label', { htmlFor: id }, p.name),
             element('span', { className: 'toggle' }, box, element('span', { className: 'track' })));
  return row;
}

// The controls of the chosen plug-in, with the values of `state`.
function buildControls() {
  const p = state.plugin;
  $('plugin-title').textContent = p.display_name;
  $('plugin-file').textContent = p.path ?? p.file;

  const sub = $('subtype');
  sub.replaceChildren();
  if (p.subtypes.length === 0) {
    sub.append(element('option', { value: '0' }, '(none)'));
    sub.disabled = true;
  } else {
    p.subtypes.forEach((name, i) => sub.append(element('option', { value: String(i) }, name)));
    sub.disabled = false;
  }

  const presets = p.presets ?? [];
  const menu = $('preset');
  menu.replaceChildren(element('option', { value: '' }, presets.length ? '(choose a look)' : '(none for this plug-in)'),
                       ...presets.map((q) => element('option', { value: q.name }, q.name)));
  menu.disabled = presets.length === 0;

  const rows = p.params.map((q) => {
    if (q.kind === 'blank') {
      return element('div', { className: 'param spacer', dataset: { slot: q.slot }, 'aria-hidden': 'true' });
    }
    if (q.kind === 'switch') return switchRow(q);
    return numberRow(q);
  });
  $('params').replaceChildren(...rows);
}

// Puts the values of `state` that live outside the parameter rows into their controls.
function showSetting() {
  $('subtype').value = String(state.subtype);
  showPresetMenu();
  $('size').value = String(state.size);
  rampEditor.set(state.ramp);
  images.table = rampTable(parseRamp(state.ramp));
  preview?.setRamp(images.table);
  showRampMenu();
  $('range-lo').value = state.valueRange[0];
  $('range-hi').value = state.valueRange[1];
  $('normal-strength').value = state.normalStrength;
  $('normal-strength-slider').value = String(typedNumber(state.normalStrength) ?? 1);
  $('normal-y-down').checked = state.normalYDown;
  $('normal-from').value = state.normalFrom || settingDefault('normal-from') || 'height';
  $('z').value = state.z;
  $('z-slider').value = String(typedNumber(state.z) ?? 0);
  $('shape').value = state.shape;
  preview?.setShape(state.shape);
  preview?.setGreenDown(state.normalYDown);
  showSize();
  setOneToOne(state.oneToOne);
  showRegion();
  paintValue();
  layersPanel.show(state.catalog, state.plugin, state.layers);
}

// Back to the plug-in's defaults and the whole tile; the colour and the 3-D shape stay.
function resetSetting() {
  const ramp = state.ramp;
  state.preset = '';
  applyBase(baseSetting(''));
  state.ramp = ramp;
}

function choosePlugin(name) {
  const p = state.catalog.plugins.find((q) => q.name === name) ?? state.catalog.plugins[0];
  if (p === state.plugin) return;
  abortRender();
  unpin();
  state.plugin = p;
  for (const b of document.querySelectorAll('#plugin-list button')) {
    b.setAttribute('aria-pressed', b.dataset.name === p.name ? 'true' : 'false');
  }
  resetSetting();
  buildControls();
  showSetting();
  changed(true);
}

// A preset: the whole setting it resolves to (baseSetting); chosen again, it undoes the edits made since.
function applyPreset(name) {
  const preset = findPreset(name);
  if (!preset) {
    showPresetMenu();
    return;
  }
  state.preset = preset.name;
  applyBase(baseSetting());
  buildControls();
  showSetting();
  changed(true);
}

const EDITED = '\u0001edited';

// The preset menu: the preset on show, or "NAME (edited)" once the setting has moved away from it (so that
// choosing NAME again is a change, and applies it again).
function showPresetMenu() {
  const menu = $('preset');
  if (!state.plugin || !menu.options.length) return;
  const edited = state.preset !== '' && presetEdited();
  let mark = menu.querySelector(`option[value="${EDITED}"]`);
  if (!mark) {
    mark = element('option', { value: EDITED });
    menu.append(mark);
  }
  mark.hidden = !edited;
  mark.textContent = edited ? `${state.preset} (edited)` : '';
  menu.value = edited ? EDITED : state.preset;
}

// ---------------------------------------------------------------------------------------------------------------
// Colour

// A setting's default as the server's key table gives it (GET /api/plugins "settings"), or undefined.
function settingDefault(key) {
  return (state.catalog?.settings ?? []).find((k) => k.key === key)?.default;
}

// The ramps of the menu: the server's named ramps when it has them, else the page's own.
function rampChoices() {
  const server = state.catalog?.ramps;
  const list = Array.isArray(server) && server.length ? server.map((r) => [r.name, r.stops]) : BUILTIN_RAMPS;
  return list.map(([name, text]) => [name, parseRamp(text) ? formatRamp(parseRamp(text)) : null])
    .filter(([, text]) => text !== null);
}

// The ramp menu's entry for the ramp on show: a named ramp, the preset's own ramp ("NAME's ramp"), or "(edited)".
function showRampMenu() {
  const menu = $('ramp-choice');
  let own = $('ramp-preset-option');
  if (!own) {
    own = element('option', { id: 'ramp-preset-option', value: '' });
    menu.append(own);
  }
  const named = rampChoices().find(([, t]) => t === state.ramp);
  const base = state.preset ? baseSetting().ramp : null;
  const fromPreset = !named && base !== null && base === state.ramp;
  own.hidden = !fromPreset;
  own.value = fromPreset ? base : '\u0001preset';
  own.textContent = fromPreset ? `${state.preset}'s ramp` : '';
  menu.value = named ? named[1] : fromPreset ? base : '';
}

function setRamp(text, final) {
  state.ramp = text;
  images.table = rampTable(parseRamp(state.ramp));
  preview?.setRamp(images.table);
  paintValue();
  showRampMenu();
  updateAddress(final);
  // A layered look's colour is the server's: the base's ramp, in its query, changes the image.
  if (new URLSearchParams(currentQuery()).has('ramp')) requestRender();
  updateDownloads();
  $('command').textContent = renderCommand(wantsNormal());
}

// An edit of the layers (layers.js).
function layersChanged(final) {
  changed(final);
}

// ---------------------------------------------------------------------------------------------------------------
// View: region (pan and zoom), 1:1 and fullscreen

function showRegion() {
  const r = state.region;
  const f = (v) => String(Number(v.toPrecision(6)));
  $('region-text').textContent = `x ${f(r.x0)} to ${f(r.x1)}, y ${f(r.y0)} to ${f(r.y1)}`;
  placeValue();
}

function setRegion(region, final) {
  state.region = region;
  showRegion();
  changed(final);
}

// Zooms by `factor` (above 1: out) keeping the texture point at the frame fraction (fx, fy) where it is.
function zoomAt(factor, fx = 0.5, fy = 0.5, final = true) {
  const r = state.region;
  const half = (r.x1 - r.x0) / 2;
  const newHalf = Math.min(1e4, Math.max(1e-5, half * factor));
  const px = r.x0 + fx * (r.x1 - r.x0);
  const py = r.y1 - fy * (r.y1 - r.y0);
  const cx = px - (fx - 0.5) * 2 * newHalf;
  const cy = py + (fy - 0.5) * 2 * newHalf;
  setRegion(roundedRegion(cx, cy, newHalf), final);
}

// Moves the region by a fraction of its size (dx to the right, dy down the image).
function panBy(dx, dy, final) {
  const r = state.region;
  const half = (r.x1 - r.x0) / 2;
  setRegion(roundedRegion((r.x0 + r.x1) / 2 - dx * 2 * half, (r.y0 + r.y1) / 2 + dy * 2 * half, half), final);
}

function setOneToOne(on) {
  state.oneToOne = on;
  const frame = $('value-frame');
  $('one-to-one').setAttribute('aria-pressed', on ? 'true' : 'false');
  frame.classList.toggle('one-to-one', on);
  const side = `${state.size / (window.devicePixelRatio || 1)}px`;
  frame.style.width = on ? side : '';
  frame.style.height = on ? side : '';
}

function bindView() {
  const frame = $('value-frame');
  let wheelTimer = 0;
  frame.addEventListener('wheel', (e) => {
    e.preventDefault();
    const r = frame.getBoundingClientRect();
    const delta = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
    zoomAt(Math.exp(delta * 0.0015), (e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height, false);
    clearTimeout(wheelTimer);
    wheelTimer = setTimeout(() => updateAddress(true), WHEEL_SETTLE_MS);
  }, { passive: false });

  let drag = null;
  frame.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    drag = { x: e.clientX, y: e.clientY, moved: false };
    frame.setPointerCapture?.(e.pointerId);
    frame.classList.add('dragging');
  });
  frame.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const r = frame.getBoundingClientRect();
    const dx = (e.clientX - drag.x) / r.width;
    const dy = (e.clientY - drag.y) / r.height;
    if (dx === 0 && dy === 0) return;
    drag.x = e.clientX;
    drag.y = e.clientY;
    drag.moved = true;
    panBy(dx, dy, false);
  });
  const end = () => {
    if (drag?.moved) updateAddress(true);
    drag = null;
    frame.classList.remove('dragging');
  };
  frame.addEventListener('pointerup', end);
  frame.addEventListener('pointercancel', end);
  frame.addEventListener('keydown', (e) => {
    const pans = { ArrowLeft: [0.1, 0], ArrowRight: [-0.1, 0], ArrowUp: [0, 0.1], ArrowDown: [0, -0.1] };
    if (e.key in pans) {
      e.preventDefault();
      panBy(...pans[e.key], true);
    } else if (e.key === '+' || e.key === '=') {
      zoomAt(0.5);
    } else if (e.key === '-') {
      zoomAt(2);
    } else if (e.key === '0') {
      setRegion({ ...DEFAULT_REGION }, true);
    }
  });

  $('zoom-in').addEventListener('click', () => zoomAt(0.5));
  $('zoom-out').addEventListener('click', () => zoomAt(2));
  $('zoom-reset').addEventListener('click', () => setRegion({ ...DEFAULT_REGION }, true));
  $('one-to-one').addEventListener('click', () => {
    setOneToOne(!state.oneToOne);
    updateAddress(true);
  });
  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else frame.requestFullscreen?.().catch(() => {});
  });
}

// ---------------------------------------------------------------------------------------------------------------
// Depth (z), value range and normal map controls

// A number box with an optional slider: the text is the value (as the server reads it), the slider follows it.
function bindNumber(textId, sliderId, set) {
  const text = $(textId);
  const slider = sliderId ? $(sliderId) : null;
  const mark = () => {
    const v = typedNumber(text.value);
    text.classList.toggle('invalid', v === null || !Number.isFinite(v));
    text.setAttribute('aria-invalid', v === null || !Number.isFinite(v) ? 'true' : 'false');
    return v;
  };
  text.addEventListener('input', () => {
    const v = mark();
    if (slider && v !== null && Number.isFinite(v)) slider.value = String(v);
    set(text.value.trim());
    changed(false);
  });
  text.addEventListener('change', () => updateAddress(true));
  if (slider) {
    slider.addEventListener('input', () => {
      text.value = String(Number(Number(slider.value).toFixed(4)));
      mark();
      set(text.value);
      changed(false);
    });
    slider.addEventListener('change', () => updateAddress(true));
  }
}

let playing = null;

function setZ(v, final) {
  const slider = $('z-slider');
  const text = String(Number(v.toFixed(3)));
  state.z = text;
  $('z').value = text;
  slider.value = text;
  changed(final);
}

function togglePlay() {
  const button = $('z-play');
  if (playing) {
    cancelAnimationFrame(playing.frame);
    playing = null;
    button.setAttribute('aria-pressed', 'false');
    button.textContent = 'Play z';
    updateAddress(true);
    return;
  }
  button.setAttribute('aria-pressed', 'true');
  button.textContent = 'Stop z';
  const slider = $('z-slider');
  const lo = Number(slider.min);
  const hi = Number(slider.max);
  playing = { last: performance.now(), frame: 0 };
  const step = (now) => {
    if (!playing) return;
    const dt = Math.min(0.1, (now - playing.last) / 1000);
    playing.last = now;
    let z = (typedNumber(state.z) ?? 0) + dt * Z_SPEED;
    if (!(z <= hi)) z = lo;
    // Only as fast as the renders come back: z moves on once the last one has been asked for.
    if (!loop.wanted) setZ(z, false);
    playing.frame = requestAnimationFrame(step);
  };
  playing.frame = requestAnimationFrame(step);
}

function bindSettings() {
  bindNumber('z', 'z-slider', (t) => { state.z = t; });
  bindNumber('range-lo', null, (t) => { state.valueRange = [t, state.valueRange[1]]; drawHistogram(); });
  bindNumber('range-hi', null, (t) => { state.valueRange = [state.valueRange[0], t]; drawHistogram(); });
  bindNumber('normal-strength', 'normal-strength-slider', (t) => { state.normalStrength = t; });
  $('normal-y-down').addEventListener('change', () => {
    state.normalYDown = $('normal-y-down').checked;
    preview?.setGreenDown(state.normalYDown);
    changed(true);
  });
  $('normal-from').addEventListener('change', () => {
    state.normalFrom = $('normal-from').value;
    changed(true);
  });
  $('z-play').addEventListener('click', togglePlay);
  $('z-seed').addEventListener('click', () => {
    const slider = $('z-slider');
    const lo = Number(slider.min);
    const hi = Number(slider.max);
    setZ(lo + Math.random() * (hi - lo), true);
  });
}

// ---------------------------------------------------------------------------------------------------------------
// Start

async function copyText(text, button, fallback) {
  try {
    await navigator.clipboard.writeText(text);
    button.dataset.copied = 'true';
  } catch (e) {
    // No clipboard access (not a secure context): select the text for a manual copy.
    if (fallback) {
      const range = document.createRange();
      range.selectNodeContents(fallback);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    }
    button.dataset.copied = 'selected';
  }
  setTimeout(() => delete button.dataset.copied, 1500);
}

async function start() {
  let catalog;
  try {
    const response = await fetch('/api/plugins');
    if (!response.ok) throw new Error(`the server answered ${response.status}`);
    catalog = await response.json();
  } catch (e) {
    showError(`Cannot read the plug-in list: ${e.message}`);
    return;
  }
  state.catalog = catalog;

  const list = $('plugin-list');
  for (const p of catalog.plugins) {
    const b = element('button', { type: 'button', dataset: { name: p.name } }, p.display_name,
                      element('small', {}, `${p.name}.so`));
    b.addEventListener('click', () => choosePlugin(p.name));
    list.append(element('li', {}, b));
  }
  for (const problem of catalog.unusable) {
    $('unusable-list').append(element('li', { title: problem }, problem.split(':')[0]));
  }

  const size = $('size');
  const sizes = SIZES.filter((s) => s <= catalog.limits.max_size);
  if (!sizes.includes(catalog.limits.default_size)) sizes.push(catalog.limits.default_size);
  sizes.sort((a, b) => a - b);
  for (const s of sizes) size.append(element('option', { value: String(s) }, `${s} × ${s}`));
  $('normal-from-field').hidden = settingDefault('normal-from') === undefined;

  const choice = $('ramp-choice');
  choice.append(element('option', { value: '' }, '(edited)'),
                ...rampChoices().map(([name, text]) => element('option', { value: text }, name)));
  choice.addEventListener('change', () => {
    if (!choice.value) return;
    rampEditor.set(choice.value);
    setRamp(choice.value, true);
  });
  layersPanel = new LayersPanel({ list: $('layers'), add: $('add-layer'), onChange: layersChanged });
  rampEditor = new RampEditor({
    bar: $('ramp-bar'), stops: $('ramp-stops'), pos: $('ramp-pos'), color: $('ramp-color'),
    remove: $('ramp-remove'), reverse: $('ramp-reverse'), onChange: (text, final) => setRamp(text, final),
  });

  try {
    preview = Preview3d.create($('view3d'));
  } catch (e) {
    preview = null;
  }
  if (preview) {
    preview.holdOrbit = () => loop.running;
  } else {
    $('view3d').hidden = true;
    $('view3d-off').hidden = false;
  }
  $('shape').addEventListener('change', () => {
    state.shape = $('shape').value;
    preview?.setShape(state.shape);
    updateAddress(true);
  });
  $('orbit').addEventListener('change', () => preview?.setOrbit($('orbit').checked));

  $('subtype').addEventListener('change', () => {
    state.subtype = Number($('subtype').value);
    changed(true);
  });
  $('preset').addEventListener('change', () => applyPreset($('preset').value));
  size.addEventListener('change', () => {
    state.size = Number(size.value);
    showSize();
    setOneToOne(state.oneToOne);
    changed(true);
  });
  $('reset').addEventListener('click', () => {
    resetSetting();
    buildControls();
    showSetting();
    changed(true);
  });
  $('copy-command').addEventListener('click', () => copyText($('command').textContent, $('copy-command'), $('command')));
  $('copy-link').addEventListener('click', () => copyText(location.href, $('copy-link'), null));
  bindView();
  bindSettings();
  $('fit-range').addEventListener('click', fitRange);
  $('pin').addEventListener('click', pinSetting);
  $('compare').addEventListener('click', () => setCompare(!compare.on));
  $('split').addEventListener('input', () => {
    $('value-frame').style.setProperty('--split', `${$('split').value}%`);
  });
  $('undo').addEventListener('click', () => stepUndo(-1));
  $('redo').addEventListener('click', () => stepUndo(1));
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const key = e.key.toLowerCase();
    if (key !== 'z' && key !== 'y') return;
    // A text box keeps its own undo of what is typed in it.
    const t = e.target;
    if (t instanceof HTMLInputElement && ['text', 'number'].includes(t.type)) return;
    if (t instanceof HTMLTextAreaElement) return;
    e.preventDefault();
    stepUndo(key === 'y' || e.shiftKey ? 1 : -1);
  });

  window.addEventListener('popstate', applyAddress);
  // The old form of the address named only the plug-in: "#graintex".
  applyAddress();
}

start();
