"""Plug-ins that crash, end their process or hang raise Python exceptions; the interpreter goes on."""
import numpy
import pytest

import proctex

# The test plug-ins misbehave where a point's x is above 0.5: a render of the default region crosses that.
RIGHT = numpy.array([[0.75, 0.0, 0.0]] * 64, numpy.float32)
LEFT = numpy.array([[-0.5, 0.0, 0.0]] * 64, numpy.float32)

# fault, what happens, the exception, words of its message
FAULTS = [
    ("crash", "render", proctex.PluginCrashed, "SIGSEGV"),
    ("crash", "evaluate", proctex.PluginCrashed, "SIGSEGV"),
    ("exit", "render", proctex.PluginCrashed, "ended its process"),
    ("exit", "evaluate", proctex.PluginCrashed, "ended its process"),
    ("hang", "render", proctex.TimeLimit, "time limit"),
    ("hang", "evaluate", proctex.TimeLimit, "time limit"),
]


@pytest.mark.parametrize("fault,call,error,words", FAULTS, ids=[f"{f}-{c}" for f, c, _, _ in FAULTS])
def test_a_failing_plugin_raises_and_the_texture_goes_on(bad_plugin, fault, call, error, words):
    tex = proctex.open(bad_plugin(fault))
    with pytest.raises(error, match=words):
        if call == "render":
            tex.render(64, time_limit=1)
        else:
            tex.evaluate(RIGHT, time_limit=1)
    # The same texture renders and evaluates where the plug-in behaves: a fresh worker or child each time.
    assert tex.render((32, 8), region=(-1, -1, 0, 1), time_limit=5).shape == (8, 32)
    values, _ = tex.evaluate(LEFT, time_limit=5)
    assert values.shape == (64,)


def test_isolated_errors_are_the_types_the_docs_name():
    assert issubclass(proctex.PluginCrashed, RuntimeError)
    assert issubclass(proctex.TimeLimit, TimeoutError)
    assert issubclass(proctex.LoadError, ValueError)


def test_a_plugin_that_hangs_while_loading_is_stopped(bad_plugin):
    with pytest.raises((proctex.LoadError, proctex.TimeLimit, proctex.PluginCrashed)):
        proctex.open(bad_plugin("load_hang"), load_time_limit=1)


@pytest.mark.parametrize("fault", ["version", "param_count", "name_unterminated"])
def test_a_malformed_plugin_is_a_load_error(bad_plugin, fault):
    for isolated in (True, False):
        with pytest.raises(proctex.LoadError):
            proctex.open(bad_plugin(fault), isolated=isolated)
