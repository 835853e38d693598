// texhost live preview: builds the controls of the chosen plug-in from its descriptor (GET /api/plugins), shows its
// value image (coloured through a ramp), normal map and a lit 3-D preview (GET /api/render), re-rendered while the
// controls move, and keeps the whole setting in the address (#...), so that a reload or a shared link shows the
// same thing and the browser's back and forward buttons step through the changes.
import { Preview3d } from './preview3d.js';
import { BUILTIN_RAMPS, GREY, RampEditor, isGrey, parseRamp, rampTable, formatRamp } from './ramp.js';
import { decodeState, encodeState } from './url_state.js';

const SIZES = [64, 128, 256, 512, 1024, 2048, 4096];
const DEFAULT_REGION = Object.freeze({ x0: -1, y0: -1, x1: 1, y1: 1 });
const Z_SPEED = 0.25;          // z per second while "Play z" runs
const WHEEL_SETTLE_MS = 400;   // a wheel gesture ends this long after its last event (a new history entry)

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
  normalYDown: false,
  normalFrom: '',     // '' = the server's default
  shape: 'sphere',
  oneToOne: false,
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
};

const images = {
  table: rampTable(parseRamp(GREY)),
  urls: { value: null, normal: null },
};

let preview = null;   // the 3-D preview, when the browser has WebGL 2
let rampEditor = null;
let historyDraft = false;  // the current history entry belongs to a gesture still going on

// ---------------------------------------------------------------------------------------------------------------
// Values

// The text of a parameter's default, as the host turns the float default into a slot value.
function defaultText(p) {
  const d = p.default ?? 0;
  if (p.kind === 'switch') return Math.trunc(d) !== 0 ? 'on' : 'off';
  if (p.kind === 'int') return String(Math.trunc(d));
  return String(d);
}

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
// The address: the whole setting, as decoded by url_state.js

function currentSetting() {
  const p = state.plugin;
  const params = {};
  for (const q of p.params) {
    if (q.kind === 'blank') continue;
    const text = state.values.get(q.slot);
    if (text !== defaultText(q)) params[q.name] = text;
  }
  return {
    plugin: p.name,
    preset: state.preset,
    subtype: state.subtype === 0 ? '' : p.subtypes[state.subtype] ?? String(state.subtype),
    params,
    size: state.size === state.catalog.limits.default_size ? '' : String(state.size),
    ramp: isGrey(state.ramp) ? '' : state.ramp,
    region: isDefaultRegion(state.region) ? '' : regionText(state.region),
    z: state.z === '0' ? '' : state.z,
    valueRange: state.valueRange[0] === '0' && state.valueRange[1] === '1' ? '' : state.valueRange.join(','),
    normalStrength: state.normalStrength === '1' ? '' : state.normalStrength,
    normalYDown: state.normalYDown,
    normalFrom: state.normalFrom,
    shape: state.shape === 'sphere' ? '' : state.shape,
    oneToOne: state.oneToOne,
  };
}

// Records the setting in the address. A gesture (a drag, a wheel turn, "Play z") first opens a new history entry
// and then keeps replacing it; `final` closes it. A change that is not part of a gesture is one entry of its own.
function updateAddress(final = true) {
  if (!state.plugin) return;
  const hash = encodeState(currentSetting());
  if (hash !== location.hash) {
    if (historyDraft) history.replaceState(null, '', hash);
    else history.pushState(null, '', hash);
  }
  historyDraft = !final;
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
  resetValues();
  for (const [key, text] of Object.entries(s.params)) {
    const q = plugin.params.find((p) => p.name === key) ?? plugin.params.find((p) => String(p.slot) === key);
    if (q && q.kind !== 'blank') state.values.set(q.slot, text);
  }
  const named = plugin.subtypes.findIndex((n) => n.toLowerCase() === String(s.subtype).toLowerCase());
  const index = Number.parseInt(s.subtype, 10);
  state.subtype = named >= 0 ? named : (Number.isInteger(index) && index >= 0 && index < plugin.subtypes.length ? index : 0);
  state.preset = (plugin.presets ?? []).some((q) => q.name === s.preset) ? s.preset : '';
  const size = Number.parseInt(s.size, 10);
  state.size = SIZES.includes(size) && size <= catalog.limits.max_size ? size : catalog.limits.default_size;
  state.ramp = parseRamp(s.ramp) ? formatRamp(parseRamp(s.ramp)) : GREY;
  const region = s.region.split(',').map(Number);
  state.region = region.length === 4 && region.every(Number.isFinite) && region[0] !== region[2] && region[1] !== region[3]
    ? { x0: region[0], y0: region[1], x1: region[2], y1: region[3] } : { ...DEFAULT_REGION };
  state.z = s.z || '0';
  const range = s.valueRange.split(',');
  state.valueRange = range.length === 2 ? range : ['0', '1'];
  state.normalStrength = s.normalStrength || '1';
  state.normalYDown = s.normalYDown;
  state.normalFrom = ['height', 'analytic'].includes(s.normalFrom) ? s.normalFrom : '';
  state.shape = ['sphere', 'plane', 'cloth'].includes(s.shape) ? s.shape : 'sphere';
  state.oneToOne = s.oneToOne;
  historyDraft = false;
  buildControls();
  showSetting();
  // The address in its own words (the old "#NAME", names in any case, defaults written out): the same entry.
  history.replaceState(null, '', encodeState(currentSetting()));
  requestRender();
}

// ---------------------------------------------------------------------------------------------------------------
// Requests

// The query of /api/render for the current setting. Settings at their defaults are left out.
function currentQuery() {
  const q = new URLSearchParams();
  q.set('plugin', state.plugin.name);
  q.set('subtype', String(state.subtype));
  q.set('size', String(state.size));
  for (const p of state.plugin.params) {
    if (p.kind !== 'blank') q.set(`p.${p.slot}`, state.values.get(p.slot));
  }
  if (!isDefaultRegion(state.region)) q.set('region', regionText(state.region));
  if (state.z !== '0') q.set('z', state.z);
  if (state.valueRange[0] !== '0' || state.valueRange[1] !== '1') q.set('value-range', state.valueRange.join(','));
  if (state.normalStrength !== '1') q.set('normal-strength', state.normalStrength);
  if (state.normalYDown) q.set('normal-y-down', '1');
  if (state.normalFrom) q.set('normal-from', state.normalFrom);
  return q.toString();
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
  return { blob: await response.blob(), seconds: Number(response.headers.get('X-Texhost-Render-Seconds')) };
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
  return isGrey(state.ramp) || state.catalog.ramps === undefined ? query : `${query}&ramp=${encodeURIComponent(state.ramp)}`;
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
      // Back at the setting on show (after an error, say): nothing to fetch.
      clearError();
      finishJob(job, null);
      continue;
    }
    loop.controller = new AbortController();
    document.querySelector('.views').classList.add('busy');
    setStatus('rendering', 'Rendering…');
    try {
      const signal = loop.controller.signal;
      const value = fetchImage(`${query}&kind=value`, signal);
      const normal = job.wantNormal ? fetchImage(`${query}&kind=normal`, signal) : Promise.resolve(null);
      const [v, n] = await Promise.allSettled([value, normal]);
      if (v.status === 'rejected' && v.reason.name === 'AbortError') continue;
      await showJob(job, v, n);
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

// Resolves once the image at `url` is decoded (so that showing it does not flash an empty frame).
function decoded(url) {
  const img = new Image();
  img.src = url;
  return img.decode();
}

async function showJob(job, v, n) {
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
  try {
    await Promise.all([decoded(valueUrl), normalUrl ? decoded(normalUrl) : null]);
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

  clearError();
  const valueImage = $('value-image');
  valueImage.src = replaceUrl('value', valueUrl);
  valueImage.dataset.query = job.query;
  valueImage.dataset.shown = String(loop.shown);
  $('tiled').style.backgroundImage = `url("${valueUrl}")`;
  const note = $('normal-off');
  if (normalBlob) {
    $('normal-image').src = replaceUrl('normal', normalUrl);
    note.hidden = true;
  } else {
    note.textContent = n.status === 'rejected' ? n.reason.message : 'No normal map: “Analytic BumpMp” is off.';
    note.hidden = false;
  }
  preview?.setImages(v.value.blob, normalBlob).catch(() => {});

  updateDownloads();
  finishJob(job, v.value.seconds);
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
  const s = loop.shownRegion;
  const c = state.region;
  const cw = c.x1 - c.x0;
  const ch = c.y1 - c.y0;
  const scale = (s.x1 - s.x0) / cw;
  const left = ((s.x0 - c.x0) / cw) * 100;
  const top = ((c.y1 - s.y1) / ch) * 100;
  const canvas = $('value-image');
  const same = Math.abs(scale - 1) < 1e-9 && Math.abs(left) < 1e-9 && Math.abs(top) < 1e-9;
  canvas.style.transform = same ? '' : `translate(${left}%, ${top}%) scale(${scale})`;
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

// The `texhost render` command line that renders what the page shows (with the normal map when it shows one). The
// plug-in is named by the absolute path the server gives, so that the line runs from any folder.
function renderCommand(withNormal) {
  const p = state.plugin;
  const sub = p.subtypes.length ? p.subtypes[state.subtype] : null;
  let name = p.name + (sub ? `-${sub.toLowerCase()}` : '');
  name = name.replace(/[^A-Za-z0-9_-]/g, '_');
  const words = [state.catalog.command, 'render', p.path ?? p.file, '-o', `${name}.png`,
                 '--size', `${state.size}x${state.size}`];
  if (sub) words.push('--subtype', sub);
  if (withNormal) words.push('--normal-map', `${name}-normal.png`);
  if (!isDefaultRegion(state.region)) words.push('--region', regionText(state.region));
  if (state.z !== '0') words.push('--z', state.z);
  if (state.valueRange[0] !== '0' || state.valueRange[1] !== '1') words.push('--value-range', state.valueRange.join(','));
  if (state.normalStrength !== '1') words.push('--normal-strength', state.normalStrength);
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

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k in e) e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

// A change made by the user: recorded in the address (`final`: closes a gesture) and rendered.
function changed(final) {
  updateAddress(final);
  requestRender();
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
    return v;
  };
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
  $('preset').value = state.preset;
  $('size').value = String(state.size);
  rampEditor.set(state.ramp);
  images.table = rampTable(parseRamp(state.ramp));
  preview?.setRamp(images.table);
  $('ramp-choice').value = rampChoices().find(([, text]) => text === state.ramp)?.[1] ?? '';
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
  setOneToOne(state.oneToOne);
  showRegion();
  paintValue();
}

function resetValues() {
  state.values = new Map();
  for (const q of state.plugin.params) if (q.kind !== 'blank') state.values.set(q.slot, defaultText(q));
}

// Back to the plug-in's defaults and the whole tile; the colour and the 3-D shape stay.
function resetSetting() {
  resetValues();
  state.subtype = 0;
  state.preset = '';
  state.region = { ...DEFAULT_REGION };
  state.z = '0';
  state.valueRange = ['0', '1'];
  state.normalStrength = '1';
  state.normalYDown = false;
  state.normalFrom = '';
}

function choosePlugin(name) {
  const p = state.catalog.plugins.find((q) => q.name === name) ?? state.catalog.plugins[0];
  if (p === state.plugin) return;
  abortRender();
  state.plugin = p;
  for (const b of document.querySelectorAll('#plugin-list button')) {
    b.setAttribute('aria-pressed', b.dataset.name === p.name ? 'true' : 'false');
  }
  resetSetting();
  buildControls();
  showSetting();
  changed(true);
}

// A preset sets the sub-type, the parameters, the ramp and the region it names; the rest starts from the defaults.
function applyPreset(name) {
  const preset = (state.plugin.presets ?? []).find((q) => q.name === name);
  if (!preset) return;
  resetSetting();
  state.preset = name;
  if (preset.subtype !== undefined) {
    const i = state.plugin.subtypes.findIndex((n) => n.toLowerCase() === String(preset.subtype).toLowerCase());
    state.subtype = i >= 0 ? i : Number(preset.subtype) || 0;
  }
  for (const [key, value] of Object.entries(preset.params ?? {})) {
    const q = paramByName(key);
    if (q && q.kind !== 'blank') state.values.set(q.slot, q.kind === 'switch' ? (value === true || value === 'on' || value === 1 ? 'on' : 'off') : String(value));
  }
  if (preset.ramp && parseRamp(preset.ramp)) state.ramp = formatRamp(parseRamp(preset.ramp));
  const strength = preset['normal-strength'];
  if (Number.isFinite(strength)) state.normalStrength = String(strength);
  const range = preset['value-range'];
  if (Array.isArray(range) && range.length === 2) state.valueRange = range.map(String);
  if (['height', 'analytic'].includes(preset['normal-from'])) state.normalFrom = preset['normal-from'];
  if (Array.isArray(preset.region) && preset.region.length === 4) {
    const [x0, y0, x1, y1] = preset.region.map(Number);
    state.region = { x0, y0, x1, y1 };
  }
  buildControls();
  showSetting();
  changed(true);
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

function setRamp(text, final) {
  state.ramp = text;
  images.table = rampTable(parseRamp(text));
  preview?.setRamp(images.table);
  paintValue();
  $('ramp-choice').value = rampChoices().find(([, t]) => t === text)?.[1] ?? '';
  updateAddress(final);
  updateDownloads();
  $('command').textContent = renderCommand(wantsNormal());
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
  bindNumber('range-lo', null, (t) => { state.valueRange = [t, state.valueRange[1]]; });
  bindNumber('range-hi', null, (t) => { state.valueRange = [state.valueRange[0], t]; });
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

  window.addEventListener('popstate', applyAddress);
  // The old form of the address named only the plug-in: "#graintex".
  applyAddress();
}

start();
