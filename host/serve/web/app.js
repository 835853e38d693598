// texhost live preview: builds the controls of the chosen plug-in from its descriptor (GET /api/plugins) and
// shows its value image and normal map (GET /api/render), re-rendered as the controls move.
'use strict';

const DEBOUNCE_MS = 150;
const SIZES = [64, 128, 256, 512, 1024, 2048, 4096];

const $ = (id) => document.getElementById(id);

const state = {
  catalog: null,      // the answer of /api/plugins
  plugin: null,       // the chosen plug-in's entry
  values: new Map(),  // slot -> the value's text, as the server and `texhost render -p` read it
  timer: 0,
  inFlight: false,
  again: false,       // the controls moved while a render was in flight
  objectUrls: { value: null, normal: null },
};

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

// ---------------------------------------------------------------------------------------------------------------
// Requests

function currentQuery() {
  const q = new URLSearchParams();
  q.set('plugin', state.plugin.name);
  q.set('subtype', $('subtype').value || '0');
  q.set('size', $('size').value);
  for (const p of state.plugin.params) {
    if (p.kind !== 'blank') q.set(`p.${p.slot}`, state.values.get(p.slot));
  }
  return q.toString();
}

class RenderFailure extends Error {}

async function fetchImage(query) {
  let response;
  try {
    response = await fetch(`/api/render?${query}`);
  } catch (e) {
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
  if (state.timer) setStatus('pending', 'Waiting for the controls to settle…');
  else setStatus('error', 'Error: the last images are kept');
}

function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

function showImage(which, blob) {
  const img = $(which === 'value' ? 'value-image' : 'normal-image');
  const old = state.objectUrls[which];
  const url = URL.createObjectURL(blob);
  state.objectUrls[which] = url;
  img.src = url;
  if (which === 'value') $('tiled').style.backgroundImage = `url("${url}")`;
  if (old) setTimeout(() => URL.revokeObjectURL(old), 1000);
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

// The `texhost render` command line that renders what the page shows (with the normal map when it shows one).
function renderCommand(withNormal) {
  const p = state.plugin;
  const size = $('size').value;
  const sub = p.subtypes.length ? p.subtypes[Number($('subtype').value)] : null;
  let name = p.name + (sub ? `-${sub.toLowerCase()}` : '');
  name = name.replace(/[^A-Za-z0-9_-]/g, '_');
  const words = [state.catalog.command, 'render', p.file, '-o', `${name}.png`, '--size', `${size}x${size}`];
  if (sub) words.push('--subtype', sub);
  // The page shows the plug-in's own bump normal; texhost render makes height normals unless told otherwise.
  if (withNormal) words.push('--normal-map', `${name}-normal.png`, '--normal-from', 'analytic');
  // The server renders an oversampled image on one thread after srand(1): so does this command.
  const osa = paramByName('OSA');
  if (osa && osa.kind === 'int' && typedNumber(state.values.get(osa.slot)) > 1) {
    words.push('--threads', '1', '--seed', '1');
  }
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
// Rendering: debounced, one request pair in flight, the newest setting wins; the old images stay until new ones
// arrive.

function schedule() {
  clearTimeout(state.timer);
  setStatus('pending', 'Waiting for the controls to settle…');
  state.timer = setTimeout(() => {
    state.timer = 0;
    renderNow();
  }, DEBOUNCE_MS);
}

async function renderNow() {
  clearTimeout(state.timer);
  state.timer = 0;
  if (state.inFlight) {
    state.again = true;
    return;
  }
  state.inFlight = true;
  state.again = false;
  const plugin = state.plugin;
  const query = currentQuery();
  const sizeText = $('size').value;
  const wantNormal = paramByName('Analytic BumpMp') === undefined || switchOn('Analytic BumpMp');
  const command = renderCommand(wantNormal);
  document.querySelector('.views').classList.add('busy');
  setStatus('rendering', 'Rendering…');

  // Value and normal map of one setting: the server renders once and answers both.
  const value = fetchImage(`${query}&kind=value`);
  const normal = wantNormal ? fetchImage(`${query}&kind=normal`) : null;
  const [v, n] = await Promise.allSettled([value, normal ?? Promise.resolve(null)]);

  // Results of a setting that has moved on since are still newer than what the page shows.
  if (plugin === state.plugin) {
    if (v.status === 'rejected') {
      showError(v.reason.message);
    } else {
      clearError();
      showImage('value', v.value.blob);
      $('value-image').dataset.query = query;
      const note = $('normal-off');
      if (n.status === 'fulfilled' && n.value) {
        showImage('normal', n.value.blob);
        note.hidden = true;
      } else {
        note.textContent = n.status === 'rejected' ? n.reason.message : 'No normal map: “Analytic BumpMp” is off.';
        note.hidden = false;
      }
      setLink('download-png', `/api/render?${query}&kind=value&format=png&download=1`);
      setLink('download-normal', note.hidden ? `/api/render?${query}&kind=normal&format=png&download=1` : null);
      setLink('download-exr', `/api/render?${query}&format=exr&download=1`);
      $('command').textContent = command;
      updateSeamNote();
      const ms = Math.round(v.value.seconds * 1000);
      if (state.timer) setStatus('pending', 'Waiting for the controls to settle…');
      else setStatus('ready', `${plugin.display_name}: ${sizeText}² pixels in ${ms} ms`);
    }
  }
  state.inFlight = false;
  document.querySelector('.views').classList.remove('busy');
  if (state.again) renderNow();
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

function numberRow(p) {
  const id = `p${p.slot}`;
  const row = element('div', { className: 'param number', dataset: { slot: p.slot, name: p.name, kind: p.kind } });
  if (p.tip) row.title = p.tip;
  const step = sliderStep(p);
  const text = element('input', {
    type: 'text', id, className: 'num', inputMode: p.kind === 'int' ? 'numeric' : 'decimal',
    spellcheck: false, autocomplete: 'off', value: state.values.get(p.slot),
  });
  const limits = element('div', { className: 'limits' }, `${p.min} to ${p.max}, default ${defaultText(p)}`);
  row.append(element('label', { htmlFor: id }, p.name));
  let slider = null;
  if (step > 0) {
    slider = element('input', { type: 'range', min: p.min, max: p.max, step, 'aria-label': p.name });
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
      schedule();
    });
  }
  text.addEventListener('input', () => {
    state.values.set(p.slot, text.value.trim());
    const v = mark();
    if (slider && v !== null && Number.isFinite(v)) slider.value = String(v);
    schedule();
  });
  text.addEventListener('keydown', (e) => { if (e.key === 'Enter') renderNow(); });
  mark();
  return row;
}

function switchRow(p) {
  const id = `p${p.slot}`;
  const row = element('div', { className: 'param switch', dataset: { slot: p.slot, name: p.name, kind: p.kind } });
  if (p.tip) row.title = p.tip;
  const box = element('input', { type: 'checkbox', id, role: 'switch', checked: state.values.get(p.slot) === 'on' });
  box.addEventListener('change', () => {
    state.values.set(p.slot, box.checked ? 'on' : 'off');
    schedule();
  });
  row.append(element('label', { htmlFor: id }, p.name),
             element('span', { className: 'toggle' }, box, element('span', { className: 'track' })));
  return row;
}

function buildControls() {
  const p = state.plugin;
  $('plugin-title').textContent = p.display_name;
  $('plugin-file').textContent = p.file;

  const sub = $('subtype');
  sub.replaceChildren();
  if (p.subtypes.length === 0) {
    sub.append(element('option', { value: '0' }, '(none)'));
    sub.disabled = true;
  } else {
    p.subtypes.forEach((name, i) => sub.append(element('option', { value: String(i) }, name)));
    sub.disabled = false;
  }

  const rows = p.params.map((q) => {
    if (q.kind === 'blank') {
      return element('div', { className: 'param spacer', dataset: { slot: q.slot }, 'aria-hidden': 'true' });
    }
    if (q.kind === 'switch') return switchRow(q);
    return numberRow(q);
  });
  $('params').replaceChildren(...rows);
}

function resetValues() {
  state.values = new Map();
  for (const q of state.plugin.params) if (q.kind !== 'blank') state.values.set(q.slot, defaultText(q));
}

function choosePlugin(name) {
  const p = state.catalog.plugins.find((q) => q.name === name) ?? state.catalog.plugins[0];
  state.plugin = p;
  for (const b of document.querySelectorAll('#plugin-list button')) {
    b.setAttribute('aria-pressed', b.dataset.name === p.name ? 'true' : 'false');
  }
  history.replaceState(null, '', `#${encodeURIComponent(p.name)}`);
  resetValues();
  buildControls();
  $('subtype').value = '0';
  renderNow();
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
  size.value = String(catalog.limits.default_size);

  $('subtype').addEventListener('change', renderNow);
  size.addEventListener('change', renderNow);
  $('reset').addEventListener('click', () => {
    resetValues();
    buildControls();
    $('subtype').value = '0';
    renderNow();
  });
  $('copy-command').addEventListener('click', async () => {
    const text = $('command').textContent;
    const button = $('copy-command');
    try {
      await navigator.clipboard.writeText(text);
      button.dataset.copied = 'true';
    } catch (e) {
      // No clipboard access (not a secure context): select the text for a manual copy.
      const range = document.createRange();
      range.selectNodeContents($('command'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      button.dataset.copied = 'selected';
    }
    setTimeout(() => delete button.dataset.copied, 1500);
  });

  choosePlugin(decodeURIComponent(location.hash.slice(1)));
}

start();
