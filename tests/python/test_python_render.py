"""proctex renders and evaluations against texhost: the same numbers as its OpenEXR files, the same messages."""
import os
import subprocess

import numpy
import pytest

import proctex
from images import read_exr


def bits(a):
    """The bit patterns of a float32 array, so that equality is bit for bit (NaN included, -0 apart from 0)."""
    return numpy.ascontiguousarray(a, numpy.float32).view(numpy.uint32)


def texhost_exr(texhost, tmp_path, plugin, args):
    out = tmp_path / "out.exr"
    subprocess.run([texhost, "render", plugin, "-q", "--exr-compression", "none", "-o", str(out), *args], check=True)
    return read_exr(str(out))


# plug-in, texhost render options, the same as render() keywords
PARITY = [
    ("masontex", ["--size", "96"], dict(size=96)),
    ("masontex", ["--size", "80x48", "--preset", "red brick", "--subtype", "Tile"],
     dict(size=(80, 48), preset="red brick", subtype="Tile")),
    ("graintex", ["--size", "64", "-p", "OSA=4", "--seed", "7"], dict(size=64, params={"OSA": 4}, seed=7)),
    ("vaportex", ["--size", "72x40", "--region", "-3,-1,2,0.5", "--z", "0.25", "-p", "Noise Depth=5"],
     dict(size=(72, 40), region=(-3, -1, 2, 0.5), z=0.25, params={"Noise Depth": 5})),
    ("veintex", ["--size", "200", "--crop", "10,20,50,40"], dict(size=200, crop=(10, 20, 50, 40))),
    ("loomtex", ["--size", "64", "--no-antialias", "-p", "OSA=3"], dict(size=64, aa=False, params={"OSA": 3})),
]


@pytest.mark.parametrize("plugin,args,kwargs", PARITY, ids=[f"{p}-{i}" for i, (p, _, _) in enumerate(PARITY)])
def test_value_equals_texhost_exr(texhost, tmp_path, plugin, args, kwargs):
    exr = texhost_exr(texhost, tmp_path, plugin, args)
    value = proctex.open(plugin).render(**kwargs)
    assert value.dtype == numpy.float32 and value.shape == exr["Y"].shape
    assert numpy.array_equal(bits(value), bits(exr["Y"]))


def test_in_process_render_equals_texhost_exr(texhost, tmp_path):
    exr = texhost_exr(texhost, tmp_path, "masontex", ["--size", "128", "--preset", "grey tile"])
    value = proctex.open("masontex", isolated=False).render(128, preset="grey tile")
    assert numpy.array_equal(bits(value), bits(exr["Y"]))


def test_height_normals_and_colour_equal_texhost_exr(texhost, tmp_path):
    # "Analytic BumpMp" is on in masontex's defaults: the OpenEXR image holds the height normals beside the value.
    exr = texhost_exr(texhost, tmp_path, "masontex", ["--size", "64", "--ramp", "heat", "--value-range", "0.2,0.9"])
    out = proctex.open("masontex").render(64, normals="height", colour=True, ramp="heat", value_range=(0.2, 0.9))
    assert numpy.array_equal(bits(out.value), bits(exr["Y"]))
    for axis, name in enumerate(["N.X", "N.Y", "N.Z"]):
        assert numpy.array_equal(bits(out.normal[..., axis]), bits(exr[name]))
    for axis, name in enumerate("RGB"):
        assert numpy.array_equal(bits(out.colour[..., axis]), bits(exr[name]))


def test_oversampling_in_process_is_refused_not_wrong():
    # In a Python process the plug-ins' rand() is the C library's: an oversampled render would depend on thread
    # timing, so the engine refuses it (isolated renders run in texhost, which has one generator per thread).
    with pytest.raises(ValueError, match="rand"):
        proctex.open("graintex", isolated=False).render(32, params={"OSA": 4})


def pixel_centres(width, height, region=(-1.0, -1.0, 1.0, 1.0), z=0.0):
    """The texture point of every pixel centre, row 0 at the top: x0 + (x1 - x0) (i + 0.5) / W in double."""
    x0, y0, x1, y1 = region
    xs = x0 + (x1 - x0) * (numpy.arange(width) + 0.5) / width
    ys = y1 - (y1 - y0) * (numpy.arange(height) + 0.5) / height
    pts = numpy.empty((height, width, 3), numpy.float32)
    pts[..., 0] = xs.astype(numpy.float32)[None, :]
    pts[..., 1] = ys.astype(numpy.float32)[:, None]
    pts[..., 2] = numpy.float32(z)
    return pts.reshape(-1, 3)


@pytest.mark.parametrize("plugin,params", [("masontex", {"Tiles X": 3}), ("vaportex", {}), ("veintex", {})])
@pytest.mark.parametrize("isolated", [True, False])
def test_evaluate_equals_render_at_pixel_centres(plugin, params, isolated):
    tex = proctex.open(plugin, isolated=isolated)
    out = tex.render((48, 40), aa=False, normals="analytic", params=params)
    values, normals = tex.evaluate(pixel_centres(48, 40), params=params)
    assert values.shape == (48 * 40,) and normals.shape == (48 * 40, 3)
    assert numpy.array_equal(bits(values), bits(out.value.reshape(-1)))
    assert numpy.array_equal(bits(normals), bits(out.normal.reshape(-1, 3)))


def test_evaluate_is_the_same_on_any_thread_count_and_for_hostile_points():
    rng = numpy.random.default_rng(5)
    pts = rng.uniform(-50, 50, (200_003, 3)).astype(numpy.float32)
    pts[:6] = [[numpy.nan, 0, 0], [numpy.inf, 0, 0], [-numpy.inf, 1, 2], [3e38, -3e38, 0], [0, 0, 0], [-0.0, 0, 0]]
    tex = proctex.open("masontex", isolated=False)
    one = tex.evaluate(pts, threads=1)
    many = tex.evaluate(pts, threads=7)
    child = proctex.open("masontex").evaluate(pts, threads=3)
    for a, b, c in zip(one, many, child):
        assert numpy.array_equal(bits(a), bits(b)) and numpy.array_equal(bits(a), bits(c))


def cli_message(texhost, tmp_path, args):
    r = subprocess.run([texhost, "render", "masontex", "-o", str(tmp_path / "x.png"), *args],
                       capture_output=True, text=True)
    assert r.returncode != 0
    return r.stderr.strip().removeprefix("texhost render: ")


# render() keywords, the texhost options that say the same, how the command line spells the setting
SAME_WORDS = [
    (dict(size=0), ["--size", "0"], "--size", "size"),
    (dict(seed=-1), ["--seed", "-1"], "--seed", "seed"),
    (dict(subtype="Nope"), ["--subtype", "Nope"], None, None),
    (dict(params={"Tiles Z": 1}), ["-p", "Tiles Z=1"], None, None),
    (dict(params={"Tiles X": "many"}), ["-p", "Tiles X=many"], None, None),
    (dict(region=(0, 0, 0, 1)), ["--region", "0,0,0,1"], "--region", "region"),
    (dict(z=float("inf")), ["--z", "inf"], "--z", "z"),
    (dict(preset="nope"), ["--preset", "nope"], None, None),
    (dict(size=256, crop=(0, 0, 300, 10)), ["--size", "256", "--crop", "0,0,300,10"], "--crop", "crop"),
    (dict(ramp="0:#zz0000,1:#ffffff"), ["--ramp", "0:#zz0000,1:#ffffff"], "--ramp", "ramp"),
    (dict(value_range=(1, 1)), ["--value-range", "1,1"], "--value-range", "value_range"),
]


@pytest.mark.parametrize("kwargs,args,cli_key,key", SAME_WORDS, ids=[a[0] for _, a, _, _ in SAME_WORDS])
def test_bad_values_raise_value_error_in_the_words_of_the_command_line(texhost, tmp_path, kwargs, args, cli_key, key):
    expected = cli_message(texhost, tmp_path, args)
    if cli_key:
        expected = expected.replace(cli_key, key)
    with pytest.raises(ValueError) as caught:
        proctex.open("masontex").render(**{"size": 16, **kwargs})
    assert str(caught.value) == expected


# calls with an argument of the wrong type or shape, and the exception each raises
BAD_CALLS = [
    (lambda t: t.render("big"), TypeError),
    (lambda t: t.render(16, region=(0, 1)), TypeError),
    (lambda t: t.render(16, seed=1.5), TypeError),
    (lambda t: t.render(16, aa=1), TypeError),
    (lambda t: t.render(16, params=["Tiles X=2"]), TypeError),
    (lambda t: t.render(16, normals="sideways"), ValueError),
    (lambda t: t.render(16, colour=True), ValueError),
    (lambda t: t.evaluate(numpy.zeros((4, 3))), TypeError),
    (lambda t: t.evaluate([[0.0, 0.0, 0.0]]), TypeError),
    (lambda t: t.evaluate(numpy.zeros((4, 2), numpy.float32)), ValueError),
    (lambda t: t.evaluate(numpy.zeros((4, 3), numpy.float32), dx=numpy.zeros(3, numpy.float32)), ValueError),
    (lambda t: t.evaluate(numpy.zeros((4, 3), numpy.float32), numpy.zeros((5, 3), numpy.float32),
                          numpy.zeros((5, 3), numpy.float32)), ValueError),
]


@pytest.mark.parametrize("call,error", BAD_CALLS)
def test_bad_arguments_raise(call, error):
    with pytest.raises(error):
        call(proctex.open("masontex", isolated=False))


def test_names_paths_and_descriptors(build_dir):
    with pytest.raises(ValueError, match="did you mean 'masontex'"):
        proctex.open("masontx")
    with pytest.raises(proctex.LoadError):
        proctex.open(str(build_dir / "no-such-plugin.so"))
    tex = proctex.open("MasonTex")
    assert os.path.basename(tex.path) == "masontex.so" and tex.subtypes == ["Shift", "Tile"]
    tiles = next(p for p in tex.params if p["name"] == "Tiles X")
    assert (tiles["kind"], tiles["default"], tiles["min"], tiles["max"]) == ("int", 1, 1, 20)
    assert tiles["description"]
    assert "red brick" in [p["name"] for p in tex.presets]
    assert {p["name"] for p in proctex.plugins()} >= {"loomtex", "masontex", "veintex", "graintex", "vaportex"}
    assert "preset" in proctex.open.__doc__ and "TimeLimit" in proctex.Texture.render.__doc__


@pytest.mark.parametrize("isolated", [True, False])
def test_oversampled_evaluation_is_refused_not_wrong(isolated):
    # Jittered calls would draw from the C library's rand() here and in a forked child alike.
    d = numpy.full(3, 0.01, numpy.float32)
    with pytest.raises(ValueError, match="rand"):
        proctex.open("graintex", isolated=isolated).evaluate(numpy.zeros((8, 3), numpy.float32), d, d,
                                                             params={"OSA": 4})
