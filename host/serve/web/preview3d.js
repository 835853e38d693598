// The lit 3-D preview (WebGL 2): a sphere, a plane or a draped square of cloth, shaded with the look's material
// (base colour, roughness and normal map, no metal) under one directional light that follows the pointer and a
// dim ambient light, seen by a camera that orbits the shape (or follows a drag).
//
// The shading is a small physically based model: Lambert diffuse plus a GGX (Trowbridge-Reitz) specular lobe with
// Smith's height-correlated visibility and Schlick's Fresnel at the reflectance of a dielectric (4 %), the lobe's
// width the roughness squared, as glTF's metallic-roughness material has it; lighting is summed in linear light
// and written as sRGB. A rough brick thus shows a broad dim sheen, a polished marble a small bright highlight.
//
// Base colour: the server's composed colour (a layered look's value image is its base colour, sRGB), or the grey
// value image coloured through the ramp (a look of one plug-in: ramp edits recolour it without a render).
// Roughness: the server's roughness image (linear grey), else kDefaultRoughness.
//
// Texture coordinates: s runs with texture x (to the right of the image), t with texture y (up the image), and
// the images are uploaded bottom row first, so that t = 0 is the image's bottom row. The normal map's red and
// green are the tangent-space X (along s) and Y (along t), as the server encodes them; "green down" flips Y.

// The roughness shown until the server's arrives: that of a look of one plug-in (host/material/single_look.h).
const kDefaultRoughness = 0.6;

const VERTEX_SHADER = `#version 300 es
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 tangent;
layout(location = 3) in vec2 uv;
uniform mat4 viewProjection;
uniform vec2 repeats;
out vec3 vPosition;
out vec3 vNormal;
out vec3 vTangent;
out vec2 vUv;
void main() {
  vPosition = position;
  vNormal = normal;
  vTangent = tangent;
  vUv = uv * repeats;
  gl_Position = viewProjection * vec4(position, 1.0);
}`;

const FRAGMENT_SHADER = `#version 300 es
precision highp float;
in vec3 vPosition;
in vec3 vNormal;
in vec3 vTangent;
in vec2 vUv;
uniform sampler2D value;        // grey value image (red channel)
uniform sampler2D ramp;         // 256 x 1 colour table (sRGB)
uniform sampler2D colourMap;    // the composed base colour (an sRGB texture: sampled as linear)
uniform sampler2D normalMap;    // tangent-space normal map
uniform sampler2D roughnessMap; // linear roughness (red channel)
uniform bool hasColourMap;
uniform bool hasNormalMap;
uniform bool hasRoughnessMap;
uniform float defaultRoughness;
uniform float greenSign;        // 1, or -1 for a green-down normal map
uniform vec3 lightDirection;    // towards the light, world space
uniform vec3 eye;
out vec4 colour;

const float PI = 3.14159265358979;
const vec3 LIGHT = vec3(3.0);       // the directional light's radiance
const vec3 AMBIENT = vec3(0.12);    // a uniform sky, diffuse only
const vec3 F0 = vec3(0.04);         // a dielectric's reflectance at normal incidence

vec3 srgbToLinear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}
vec3 linearToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}

void main() {
  vec3 albedo;
  if (hasColourMap) {
    albedo = texture(colourMap, vUv).rgb;
  } else {
    float grey = texture(value, vUv).r;
    albedo = srgbToLinear(texture(ramp, vec2((grey * 255.0 + 0.5) / 256.0, 0.5)).rgb);
  }
  float roughness = hasRoughnessMap ? texture(roughnessMap, vUv).r : defaultRoughness;
  float alpha = max(roughness * roughness, 0.002);

  vec3 n = normalize(vNormal);
  vec3 t = normalize(vTangent - n * dot(n, vTangent));
  vec3 b = cross(n, t);
  if (hasNormalMap) {
    vec3 m = texture(normalMap, vUv).rgb * 2.0 - 1.0;
    m.y *= greenSign;
    n = normalize(t * m.x + b * m.y + n * m.z);
  }
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(eye - vPosition);
  vec3 l = normalize(lightDirection);
  vec3 h = normalize(l + v);
  float nl = max(dot(n, l), 0.0);
  float nv = max(dot(n, v), 1e-4);
  float nh = max(dot(n, h), 0.0);
  float vh = max(dot(v, h), 0.0);

  // GGX distribution, Smith height-correlated visibility, Schlick Fresnel.
  float a2 = alpha * alpha;
  float d = nh * nh * (a2 - 1.0) + 1.0;
  float distribution = a2 / (PI * d * d);
  float visV = nl * sqrt(nv * nv * (1.0 - a2) + a2);
  float visL = nv * sqrt(nl * nl * (1.0 - a2) + a2);
  float visibility = 0.5 / max(visV + visL, 1e-5);
  vec3 fresnel = F0 + (1.0 - F0) * pow(1.0 - vh, 5.0);
  vec3 specular = fresnel * distribution * visibility;
  vec3 diffuse = (1.0 - fresnel) * albedo / PI;

  vec3 lit = (diffuse + specular) * LIGHT * nl + albedo * AMBIENT;
  colour = vec4(linearToSrgb(lit), 1.0);
}`;

// A grid mesh from a surface function f(s, t) -> [x, y, z] over [0, 1]^2: positions, normals and tangents (by
// finite differences), texture coordinates and triangles.
function gridMesh(f, columns, rows) {
  const positions = [];
  const normals = [];
  const tangents = [];
  const uvs = [];
  const e = 1e-3;
  const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const unit = (a) => {
    const l = Math.hypot(...a) || 1;
    return a.map((c) => c / l);
  };
  for (let j = 0; j <= rows; ++j) {
    for (let i = 0; i <= columns; ++i) {
      const s = i / columns;
      const t = j / rows;
      const p = f(s, t);
      const ds = sub(f(Math.min(1, s + e), t), f(Math.max(0, s - e), t));
      const dt = sub(f(s, Math.min(1, t + e)), f(s, Math.max(0, t - e)));
      // At a sphere's poles the s direction vanishes: the normal is then the direction from the centre.
      let n = cross(ds, dt);
      if (Math.hypot(...n) < 1e-12) n = unit(p);
      positions.push(...p);
      normals.push(...unit(n));
      tangents.push(...unit(Math.hypot(...ds) < 1e-9 ? cross(dt, n) : ds));
      uvs.push(s, t);
    }
  }
  const indices = [];
  for (let j = 0; j < rows; ++j) {
    for (let i = 0; i < columns; ++i) {
      const a = j * (columns + 1) + i;
      const b = a + 1;
      const c = a + columns + 1;
      const d = c + 1;
      indices.push(a, b, d, a, d, c);
    }
  }
  return { positions, normals, tangents, uvs, indices };
}

// The shapes, each a surface over [0, 1]^2 and how often the texture repeats on it.
const SHAPES = {
  // Longitude with s (the texture wraps twice around), latitude with t; outward normals.
  sphere: {
    repeats: [2, 1],
    closed: true,
    mesh: () => gridMesh((s, t) => {
      const phi = s * 2 * Math.PI;
      const theta = (1 - t) * Math.PI;
      return [-Math.sin(theta) * Math.sin(phi), Math.cos(theta), -Math.sin(theta) * Math.cos(phi)];
    }, 96, 48),
  },
  // A square on the ground, seen from above at an angle.
  plane: {
    repeats: [2, 2],
    mesh: () => gridMesh((s, t) => [(s - 0.5) * 2.4, -0.3, (0.5 - t) * 2.4], 1, 1),
  },
  // A square of cloth draped over a round table top: flat on the top, hanging in folds beyond its edge.
  cloth: {
    repeats: [2, 2],
    mesh: () => gridMesh((s, t) => {
      const x = (s - 0.5) * 2.6;
      const z = (0.5 - t) * 2.6;
      const r = Math.hypot(x, z);
      const table = 0.7;
      if (r <= table) return [x, 0.35, z];
      const a = Math.atan2(z, x);
      const out = r - table;
      const fold = Math.sin(a * 9) * 0.12 * Math.min(1, out / 0.6);
      // The cloth falls steeply past the edge, keeping its length: the radius grows slowly as it drops.
      const radius = table + out * 0.35 + fold;
      return [Math.cos(a) * radius, 0.35 - out * 0.95 + Math.abs(fold) * 0.2, Math.sin(a) * radius];
    }, 96, 96),
  },
};

function mat4Multiply(a, b) {
  const out = new Float32Array(16);
  for (let c = 0; c < 4; ++c) {
    for (let r = 0; r < 4; ++r) {
      let v = 0;
      for (let k = 0; k < 4; ++k) v += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = v;
    }
  }
  return out;
}

function perspective(fovY, aspect, near, far) {
  const f = 1 / Math.tan(fovY / 2);
  return new Float32Array([f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1,
                           0, 0, (2 * far * near) / (near - far), 0]);
}

function lookAt(eye, target, up) {
  const sub = (a, b) => a.map((c, i) => c - b[i]);
  const unit = (a) => a.map((c) => c / Math.hypot(...a));
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const zAxis = unit(sub(eye, target));
  const xAxis = unit(cross(up, zAxis));
  const yAxis = cross(zAxis, xAxis);
  return new Float32Array([xAxis[0], yAxis[0], zAxis[0], 0, xAxis[1], yAxis[1], zAxis[1], 0,
                           xAxis[2], yAxis[2], zAxis[2], 0, -dot(xAxis, eye), -dot(yAxis, eye), -dot(zAxis, eye), 1]);
}

export class Preview3d {
  // Returns null when the browser has no WebGL 2.
  static create(canvas) {
    const gl = canvas.getContext('webgl2', { antialias: true, preserveDrawingBuffer: true });
    return gl ? new Preview3d(canvas, gl) : null;
  }

  constructor(canvas, gl) {
    this.canvas = canvas;
    this.gl = gl;
    this.shape = 'sphere';
    this.orbit = true;
    this.yaw = 0.6;
    this.pitch = 0.45;
    this.light = [0.5, 0.6, 0.62];  // in view space: right, up, towards the viewer
    this.greenSign = 1;
    this.hasNormalMap = false;
    this.hasColourMap = false;
    this.hasRoughnessMap = false;
    this.frames = 0;
    this.imageSets = 0;
    this.dirty = true;
    this.lastTime = 0;
    this.holdOrbit = () => false;

    this.program = this.link();
    this.meshes = {};
    this.textures = {
      value: this.texture(new Uint8Array([128, 128, 128, 255]), 1, 1),
      normalMap: this.texture(new Uint8Array([128, 128, 255, 255]), 1, 1),
      colourMap: this.texture(new Uint8Array([128, 128, 128, 255]), 1, 1, undefined, gl.SRGB8_ALPHA8),
      roughnessMap: this.texture(new Uint8Array([153, 153, 153, 255]), 1, 1),
      ramp: this.texture(new Uint8Array(256 * 4).fill(255), 256, 1, gl.CLAMP_TO_EDGE),
    };
    this.bindPointer();
    requestAnimationFrame((t) => this.frame(t));
  }

  link() {
    const gl = this.gl;
    const compile = (type, source) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    };
    const p = gl.createProgram();
    gl.attachShader(p, compile(gl.VERTEX_SHADER, VERTEX_SHADER));
    gl.attachShader(p, compile(gl.FRAGMENT_SHADER, FRAGMENT_SHADER));
    gl.linkProgram(p);
    if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
    const uniforms = {};
    for (const name of ['viewProjection', 'repeats', 'value', 'ramp', 'colourMap', 'normalMap', 'roughnessMap',
                        'hasColourMap', 'hasNormalMap', 'hasRoughnessMap', 'defaultRoughness', 'greenSign',
                        'lightDirection', 'eye']) {
      uniforms[name] = gl.getUniformLocation(p, name);
    }
    this.uniforms = uniforms;
    return p;
  }

  texture(pixels, width, height, wrap, format) {
    const gl = this.gl;
    const t = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, wrap ?? gl.REPEAT);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, wrap ?? gl.REPEAT);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, wrap ? gl.NEAREST : gl.LINEAR);
    gl.texImage2D(gl.TEXTURE_2D, 0, format ?? gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    return t;
  }

  mesh(name) {
    if (this.meshes[name]) return this.meshes[name];
    const gl = this.gl;
    const m = SHAPES[name].mesh();
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    [[m.positions, 3], [m.normals, 3], [m.tangents, 3], [m.uvs, 2]].forEach(([data, size], location) => {
      const buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(location);
      gl.vertexAttribPointer(location, size, gl.FLOAT, false, 0, 0);
    });
    const ib = gl.createBuffer();
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ib);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint32Array(m.indices), gl.STATIC_DRAW);
    gl.bindVertexArray(null);
    this.meshes[name] = { vao, count: m.indices.length };
    return this.meshes[name];
  }

  // The images of a render, as Blobs: `value` the value PNG (a layered look's is its base colour: `colour` true
  // says so), `normal` the normal map and `roughness` the roughness image (each may be null).
  async setImages({ value, colour = false, normal = null, roughness = null }) {
    const options = { imageOrientation: 'flipY', premultiplyAlpha: 'none', colorSpaceConversion: 'none' };
    const [v, n, r] = await Promise.all([createImageBitmap(value, options),
                                         normal ? createImageBitmap(normal, options) : null,
                                         roughness ? createImageBitmap(roughness, options) : null]);
    const gl = this.gl;
    const upload = (texture, bitmap, format = gl.RGBA8) => {
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, format, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
      gl.generateMipmap(gl.TEXTURE_2D);
      bitmap.close();
    };
    if (colour) upload(this.textures.colourMap, v, gl.SRGB8_ALPHA8);
    else upload(this.textures.value, v);
    if (n) upload(this.textures.normalMap, n);
    if (r) upload(this.textures.roughnessMap, r);
    this.hasColourMap = colour;
    this.hasNormalMap = n !== null;
    this.hasRoughnessMap = r !== null;
    // What the view draws with, and how many sets of images it has taken, for the page's tests.
    this.canvas.dataset.maps = [colour ? 'colour' : 'value+ramp', n ? 'normal' : null, r ? 'roughness' : null]
      .filter(Boolean).join(' ');
    this.imageSets += 1;
    this.canvas.dataset.imageSets = String(this.imageSets);
    this.redraw();
  }

  setRamp(table) {
    const gl = this.gl;
    gl.bindTexture(gl.TEXTURE_2D, this.textures.ramp);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, table);
    this.redraw();
  }

  setShape(name) {
    if (!(name in SHAPES)) return;
    this.shape = name;
    this.redraw();
  }

  setGreenDown(down) {
    this.greenSign = down ? -1 : 1;
    this.redraw();
  }

  setOrbit(on) {
    this.orbit = on;
    this.redraw();
  }

  // Light direction from a point of the canvas (client coordinates): the light sits in front of the shape, towards
  // the pointer.
  lightFromPointer(clientX, clientY) {
    const r = this.canvas.getBoundingClientRect();
    const x = ((clientX - r.left) / r.width) * 2 - 1;
    const y = 1 - ((clientY - r.top) / r.height) * 2;
    this.light = [x * 1.5, y * 1.5, 0.7];
    this.redraw();
  }

  bindPointer() {
    const c = this.canvas;
    let drag = null;
    c.addEventListener('pointermove', (e) => {
      if (drag) {
        this.yaw -= (e.clientX - drag.x) * 0.01;
        this.pitch = Math.max(-1.4, Math.min(1.4, this.pitch + (e.clientY - drag.y) * 0.01));
        drag = { x: e.clientX, y: e.clientY };
      }
      this.lightFromPointer(e.clientX, e.clientY);
    });
    c.addEventListener('pointerdown', (e) => {
      drag = { x: e.clientX, y: e.clientY };
      c.setPointerCapture?.(e.pointerId);
    });
    const end = () => { drag = null; };
    c.addEventListener('pointerup', end);
    c.addEventListener('pointercancel', end);
    c.addEventListener('keydown', (e) => {
      const turns = { ArrowLeft: [0.1, 0], ArrowRight: [-0.1, 0], ArrowUp: [0, 0.1], ArrowDown: [0, -0.1] };
      if (!(e.key in turns)) return;
      e.preventDefault();
      this.yaw += turns[e.key][0];
      this.pitch = Math.max(-1.4, Math.min(1.4, this.pitch + turns[e.key][1]));
      this.redraw();
    });
  }

  redraw() {
    this.dirty = true;
  }

  frame(time) {
    const elapsed = this.lastTime ? Math.min(0.1, (time - this.lastTime) / 1000) : 0;
    this.lastTime = time;
    // The orbit waits while new images are being fetched: on a software renderer its frames would take the time
    // the live updates need.
    if (this.orbit && !this.holdOrbit()) {
      this.yaw += elapsed * 0.35;
      this.dirty = true;
    }
    if (this.dirty) this.draw();
    requestAnimationFrame((t) => this.frame(t));
  }

  draw() {
    this.dirty = false;
    const gl = this.gl;
    const c = this.canvas;
    const size = Math.round(c.clientWidth * (window.devicePixelRatio || 1));
    if (size > 0 && (c.width !== size || c.height !== size)) {
      c.width = size;
      c.height = size;
    }
    gl.viewport(0, 0, c.width, c.height);
    gl.clearColor(0.13, 0.14, 0.15, 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.enable(gl.DEPTH_TEST);

    const distance = 3.4;
    const eye = [distance * Math.cos(this.pitch) * Math.sin(this.yaw), distance * Math.sin(this.pitch),
                 distance * Math.cos(this.pitch) * Math.cos(this.yaw)];
    const view = lookAt(eye, [0, 0, 0], [0, 1, 0]);
    const viewProjection = mat4Multiply(perspective(0.75, c.width / c.height || 1, 0.1, 20), view);
    // The light is given in view space (it stays where the pointer is as the camera turns): rotate it to world.
    const l = this.light;
    const world = [0, 1, 2].map((k) => view[k * 4] * l[0] + view[k * 4 + 1] * l[1] + view[k * 4 + 2] * l[2]);

    const u = this.uniforms;
    gl.useProgram(this.program);
    gl.uniformMatrix4fv(u.viewProjection, false, viewProjection);
    gl.uniform2fv(u.repeats, SHAPES[this.shape].repeats);
    gl.uniform3fv(u.lightDirection, world);
    gl.uniform3fv(u.eye, eye);
    gl.uniform1i(u.hasColourMap, this.hasColourMap ? 1 : 0);
    gl.uniform1i(u.hasNormalMap, this.hasNormalMap ? 1 : 0);
    gl.uniform1i(u.hasRoughnessMap, this.hasRoughnessMap ? 1 : 0);
    gl.uniform1f(u.defaultRoughness, kDefaultRoughness);
    gl.uniform1f(u.greenSign, this.greenSign);
    [['value', 0], ['ramp', 1], ['normalMap', 2], ['colourMap', 3], ['roughnessMap', 4]].forEach(([name, unit]) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, this.textures[name]);
      gl.uniform1i(u[name], unit);
    });
    // A closed shape's far side is hidden: not drawn at all (the depth test would only discard it after shading).
    if (SHAPES[this.shape].closed) gl.enable(gl.CULL_FACE);
    else gl.disable(gl.CULL_FACE);
    const m = this.mesh(this.shape);
    gl.bindVertexArray(m.vao);
    gl.drawElements(gl.TRIANGLES, m.count, gl.UNSIGNED_INT, 0);
    gl.bindVertexArray(null);
    this.frames += 1;
    this.canvas.dataset.frames = String(this.frames);
  }
}
