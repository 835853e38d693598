// The "Layers" panel: the layers of a layered look above the page's plug-in and setting (the base), top to bottom,
// each with its plug-in, a preset of that plug-in to start from, its blend, opacity and mask; buttons add, remove
// and move layers. A layer is kept in the form of a look file's "layers" entry (what the render query's `layers=`
// and `texhost render --params` read), so the page sends, keeps in the address and saves exactly what it edits.

export const BLENDS = ['mix', 'multiply', 'screen', 'overlay', 'add', 'subtract', 'height-max'];
export const MAX_LAYERS = 8;  // the server's bound (kMaxQueryLayers)

// The text of a parameter's default, as the host turns the float default into a slot value.
export function defaultText(p) {
  const d = p.default ?? 0;
  if (p.kind === 'switch') return Math.trunc(d) !== 0 ? 'on' : 'off';
  if (p.kind === 'int') return String(Math.trunc(d));
  return String(d);
}

// The catalogue's plug-in a layer names: by file name, then file or display name in any case (as the server reads it).
export function layerPlugin(catalog, name) {
  const wanted = String(name ?? '').trim();
  const lower = wanted.toLowerCase();
  return catalog.plugins.find((p) => p.name === wanted) ??
         catalog.plugins.find((p) => p.name.toLowerCase() === lower || p.display_name.toLowerCase() === lower);
}

// A parameter's slot text as a look file writes its value: true/false for a switch, a number otherwise.
function lookValue(p, text) {
  if (p.kind === 'switch') return text === 'on' || text === '1';
  const v = Number(text);
  return Number.isFinite(v) ? v : text;
}

// What a preset of the layer's plug-in gives a layer: its sub-type, the parameters it changes, its ramp and value
// range, from the preset's setting as the server resolved it (GET /api/plugins), so that the layer renders what the
// preset renders. Region, normals and the rest of a preset belong to a whole look, not to a layer.
export function presetFill(plugin, preset) {
  const s = preset.setting ?? {};
  const fill = {};
  const subtype = Number.parseInt(s.subtype, 10);
  if (Number.isInteger(subtype) && subtype !== 0) fill.subtype = subtype;
  const params = {};
  for (const p of plugin.params) {
    const text = s.params?.[String(p.slot)];
    if (p.kind === 'blank' || text === undefined || text === defaultText(p)) continue;
    params[p.name] = lookValue(p, text);
  }
  fill.params = params;
  if (typeof s.ramp === 'string') fill.ramp = s.ramp;
  if (typeof s['value-range'] === 'string') fill['value-range'] = s['value-range'].split(',').map(Number);
  return fill;
}

const FILLED = ['subtype', 'params', 'ramp', 'value-range'];

// The fields a preset fills, in one comparable form.
function filledKey(plugin, layer) {
  let subtype = layer.subtype ?? 0;
  if (typeof subtype === 'string') {
    const named = plugin.subtypes.findIndex((n) => n.toLowerCase() === subtype.trim().toLowerCase());
    subtype = named >= 0 ? named : subtype;
  }
  const params = Object.entries(layer.params ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return JSON.stringify([subtype, params, layer.ramp ?? null, layer['value-range'] ?? null]);
}

// The preset of the layer's plug-in whose fill the layer holds, or undefined.
export function layerPreset(plugin, layer) {
  const key = filledKey(plugin, layer);
  return (plugin.presets ?? []).find((q) => filledKey(plugin, presetFill(plugin, q)) === key);
}

// A layer list as the address or a link gives it: a JSON list of layer objects, each naming a plug-in; null if not.
export function parseLayers(text) {
  if (!text) return null;
  try {
    const list = JSON.parse(text);
    if (!Array.isArray(list) || list.length > MAX_LAYERS) return null;
    return list.every((l) => l && typeof l === 'object' && !Array.isArray(l) && typeof l.plugin === 'string') ? list : null;
  } catch (e) {
    return null;
  }
}

// The layer (or 'base') a mask names: an index (0 the base) or a name, as a look file has it.
function maskTarget(layers, mask) {
  if (mask === undefined || mask === null) return null;
  if (mask === 0 || (typeof mask === 'string' && mask.trim().toLowerCase() === 'base')) return 'base';
  if (Number.isInteger(mask)) return layers[mask - 1] ?? null;
  const name = String(mask).trim().toLowerCase();
  return layers.find((l) => typeof l.name === 'string' && l.name.trim().toLowerCase() === name) ?? null;
}

// A new DOM element: `props` set as properties where the element has them (className, value ...), `dataset`
// merged, the rest as attributes; then the children appended. The page's controls are built with it too.
export function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k in e) e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

export class LayersPanel {
  // `list`: the <ol> of rows; `add`: the "Add layer" button; onChange(final) after every edit (final: not in the
  // middle of a drag).
  constructor({ list, add, onChange }) {
    this.list = list;
    this.addButton = add;
    this.onChange = onChange;
    this.catalog = null;
    this.base = null;
    this.layers = [];
    add.addEventListener('click', () => this.addLayer());
  }

  // Shows `layers` (edited in place) over the base plug-in `base`.
  show(catalog, base, layers) {
    this.catalog = catalog;
    this.base = base;
    this.layers = layers;
    this.render();
  }

  addLayer() {
    if (this.layers.length >= MAX_LAYERS) return;
    const plugin = layerPlugin(this.catalog, 'vaportex') ?? this.base;
    this.layers.push({ plugin: plugin.name, blend: 'mix', opacity: 0.5 });
    this.changed(true);
    this.list.querySelector('.layer-plugin')?.focus();
  }

  // Moves or removes layers keeping each mask on the layer it names; a mask that is then not below its layer (or
  // names a layer gone) is dropped, as a mask can only name an earlier layer.
  restructure(edit) {
    const targets = this.layers.map((l) => maskTarget(this.layers, l.mask));
    const before = [...this.layers];
    edit();
    this.layers.forEach((l) => {
      const target = targets[before.indexOf(l)];
      if (target === null) return;
      const at = target === 'base' ? 0 : this.layers.indexOf(target) + 1;
      const own = this.layers.indexOf(l) + 1;
      if (at >= 0 && (target === 'base' || at > 0) && at < own) {
        if (l.mask !== undefined) l.mask = at;
      } else {
        delete l.mask;
        delete l['mask-invert'];
      }
    });
    this.changed(true);
  }

  move(index, by) {
    const to = index + by;
    if (to < 0 || to >= this.layers.length) return;
    this.restructure(() => {
      const [l] = this.layers.splice(index, 1);
      this.layers.splice(to, 0, l);
    });
    this.list.querySelector(`.layer[data-index="${to}"] .${by > 0 ? 'layer-up' : 'layer-down'}`)?.focus();
  }

  remove(index) {
    this.restructure(() => this.layers.splice(index, 1));
    this.addButton.focus();
  }

  changed(final, rebuild = true) {
    if (rebuild) this.render();
    this.onChange(final);
  }

  render() {
    const rows = [];
    for (let k = this.layers.length - 1; k >= 0; --k) rows.push(this.row(k));
    rows.push(element('li', { className: 'layer base', dataset: { index: 'base' } },
                      element('span', { className: 'layer-title' }, 'Base'),
                      element('span', { className: 'layer-base-name' },
                              `${this.base?.display_name ?? ''}: the plug-in and setting above`)));
    this.list.replaceChildren(...rows);
    this.addButton.disabled = this.layers.length >= MAX_LAYERS;
  }

  row(k) {
    const layer = this.layers[k];
    const n = k + 1;
    const plugin = layerPlugin(this.catalog, layer.plugin);
    const label = `Layer ${n}`;
    const li = element('li', { className: 'layer', dataset: { index: String(k) } });
    const title = element('span', { className: 'layer-title' }, label + (layer.name ? ` (${layer.name})` : ''));

    const pluginMenu = element('select', { className: 'layer-plugin', 'aria-label': `${label} plug-in` },
      ...this.catalog.plugins.map((p) => element('option', { value: p.name }, p.display_name)));
    if (!plugin) pluginMenu.append(element('option', { value: layer.plugin }, layer.plugin));
    pluginMenu.value = plugin ? plugin.name : layer.plugin;
    pluginMenu.addEventListener('change', () => {
      // Another plug-in: its own defaults (the sub-type, parameters and colour were the old plug-in's).
      for (const key of FILLED) delete layer[key];
      layer.plugin = pluginMenu.value;
      this.changed(true);
    });

    const presets = plugin?.presets ?? [];
    const presetMenu = element('select', { className: 'layer-preset', 'aria-label': `${label} preset` },
      element('option', { value: '' }, presets.length ? '(its own setting)' : '(no presets)'),
      ...presets.map((q) => element('option', { value: q.name }, q.name)));
    presetMenu.disabled = presets.length === 0;
    presetMenu.value = plugin ? layerPreset(plugin, layer)?.name ?? '' : '';
    presetMenu.addEventListener('change', () => {
      const preset = presets.find((q) => q.name === presetMenu.value);
      if (!preset) return;
      for (const key of FILLED) delete layer[key];
      Object.assign(layer, presetFill(plugin, preset));
      this.changed(true);
    });

    const blend = element('select', { className: 'layer-blend', 'aria-label': `${label} blend` },
      ...BLENDS.map((b) => element('option', { value: b }, b)));
    blend.value = BLENDS.includes(layer.blend) ? layer.blend : 'mix';
    blend.addEventListener('change', () => {
      layer.blend = blend.value;
      this.changed(true, false);
    });

    const opacity = layer.opacity ?? 1;
    const slider = element('input', { type: 'range', className: 'layer-opacity-slider', min: '0', max: '1',
                                      step: '0.01', value: String(opacity), 'aria-label': `${label} opacity slider` });
    const number = element('input', { type: 'text', className: 'num layer-opacity', inputMode: 'decimal',
                                      value: String(opacity), 'aria-label': `${label} opacity` });
    const setOpacity = (text, final) => {
      const v = Number(text);
      const ok = text.trim() !== '' && v >= 0 && v <= 1;
      number.classList.toggle('invalid', !ok);
      number.setAttribute('aria-invalid', ok ? 'false' : 'true');
      if (!ok) return;
      layer.opacity = v;
      this.changed(final, false);
    };
    slider.addEventListener('input', () => {
      number.value = slider.value;
      setOpacity(slider.value, false);
    });
    slider.addEventListener('change', () => this.onChange(true));
    number.addEventListener('input', () => {
      if (Number(number.value) >= 0 && Number(number.value) <= 1) slider.value = number.value;
      setOpacity(number.value, false);
    });
    number.addEventListener('change', () => this.onChange(true));

    const mask = element('select', { className: 'layer-mask', 'aria-label': `${label} mask` },
      element('option', { value: '' }, 'none'), element('option', { value: '0' }, 'base'));
    for (let j = 1; j < n; ++j) {
      const other = this.layers[j - 1];
      mask.append(element('option', { value: String(j) }, `layer ${j}${other.name ? ` (${other.name})` : ''}`));
    }
    const target = maskTarget(this.layers, layer.mask);
    const at = target === 'base' ? 0 : target ? this.layers.indexOf(target) + 1 : -1;
    mask.value = at >= 0 && at < n ? String(at) : '';
    const invert = element('input', { type: 'checkbox', className: 'layer-mask-invert', checked: layer['mask-invert'] === true,
                                      disabled: at < 0, 'aria-label': `${label} mask inverted` });
    mask.addEventListener('change', () => {
      if (mask.value === '') {
        delete layer.mask;
        delete layer['mask-invert'];
      } else {
        layer.mask = Number(mask.value);
      }
      this.changed(true);
    });
    invert.addEventListener('change', () => {
      if (invert.checked) layer['mask-invert'] = true;
      else delete layer['mask-invert'];
      this.changed(true, false);
    });

    const up = element('button', { type: 'button', className: 'layer-up', disabled: k === this.layers.length - 1,
                                   'aria-label': `Move ${label.toLowerCase()} up`, title: 'Move up' }, '↑');
    const down = element('button', { type: 'button', className: 'layer-down', disabled: k === 0,
                                     'aria-label': `Move ${label.toLowerCase()} down`, title: 'Move down' }, '↓');
    const remove = element('button', { type: 'button', className: 'layer-remove',
                                       'aria-label': `Remove ${label.toLowerCase()}`, title: 'Remove' }, '✕');
    up.addEventListener('click', () => this.move(k, 1));
    down.addEventListener('click', () => this.move(k, -1));
    remove.addEventListener('click', () => this.remove(k));

    const field = (text, ...controls) => element('label', { className: 'layer-field' },
                                                 element('span', {}, text), ...controls);
    li.append(
      element('div', { className: 'layer-head' }, title, element('span', { className: 'layer-buttons' }, up, down, remove)),
      field('Plug-in', pluginMenu), field('Preset', presetMenu), field('Blend', blend),
      field('Opacity', slider, number),
      element('div', { className: 'layer-field' }, element('span', {}, 'Mask'), mask,
              element('label', { className: 'inline' }, invert, 'inverted')));
    return li;
  }
}
