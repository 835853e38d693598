"""The proctex Python package's speed rows (bench/run prints them after the C++ table; or run it alone:
PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py). Each figure is the best of a few runs, on
this machine's CPU, named in the first line.

  evaluate      10^6 points in this process on 1 thread, against the plug-in's entry point called in a C++ loop
                over the same points (the cost of the plug-in calls themselves); then on 2, 4 ... threads, beside
                the renderer's speed-up on the same thread counts
  render        a 2048^2 render in this process, the Python call against the engine's own time for it (the
                in-memory render texhost does), and the same render in texhost's worker process
  dask          a 16384^2 render on a 4-worker dask.distributed LocalCluster (chunks of 2048^2, gathered into
                one array) against one render of the whole image on this machine
"""
import os
import platform
import sys
import time

import numpy

import proctex
import proctex.dask


def cpu_name() -> str:
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def best(f, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def row(name, seconds, note=""):
    print(f"{name:<46} {seconds * 1e3:10.1f} ms  {note}")


def main():
    cores = proctex._proctex.available_cores
    print(f"proctex Python rows: {cpu_name()}, {cores} cores this process may use, Python {platform.python_version()}")
    plugin = os.environ.get("PROCTEX_BENCH_PLUGIN", "masontex")
    tex = proctex.open(plugin, isolated=False)

    # evaluate against the plug-in calls themselves
    points = numpy.random.default_rng(1).uniform(-1, 1, (1_000_000, 3)).astype(numpy.float32)
    plain = min(tex._engine.time_plain_calls(points) for _ in range(3))
    row(f"{plugin} plain calls, 10^6 points, 1 thread", plain)
    one = best(lambda: tex.evaluate(points, threads=1))
    row(f"{plugin} evaluate, 10^6 points, 1 thread", one, f"{one / plain:.2f}x the plain calls")
    render_one = best(lambda: tex.render(1024, threads=1), runs=2)
    threads = 2
    while threads <= cores:
        t = best(lambda: tex.evaluate(points, threads=threads))
        r = best(lambda: tex.render(1024, threads=threads), runs=2)
        row(f"{plugin} evaluate, 10^6 points, {threads} threads", t,
            f"speed-up {one / t:.2f} (renderer 1024^2: {render_one / r:.2f})")
        threads *= 2

    # render in this process against the engine's own in-memory time, and in texhost's worker process
    wall, engine = [], []
    for _ in range(3):
        start = time.perf_counter()
        tex.render(2048)
        wall.append(time.perf_counter() - start)
        engine.append(tex._engine.last_render_seconds)
    row(f"{plugin} render 2048^2, in-process (Python call)", min(wall),
        f"{min(wall) / min(engine):.3f}x Renderer::render to memory ({min(engine) * 1e3:.1f} ms)")
    isolated = proctex.open(plugin)
    row(f"{plugin} render 2048^2, texhost worker process", best(lambda: isolated.render(2048)))

    # Dask on four worker processes against one render of the whole image
    if os.environ.get("PROCTEX_BENCH_NO_DASK") == "1":
        return
    import distributed
    size, chunk = 16384, 2048
    single = best(lambda: isolated.render(size), runs=2)
    row(f"{plugin} render {size}^2, one render on this machine", single)
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        per_worker = max(1, cores // 4)
        seeds = iter(range(1, 100))

        def image():
            # A new seed each run (masontex draws nothing: the same work), so no run finds another's chunks.
            return proctex.dask.render(plugin, size, chunks=chunk, threads=per_worker, seed=next(seeds))

        client.compute(image()[:chunk, :chunk]).result()  # every worker's plug-in loaded before the clock starts
        client.run(lambda: proctex.dask._texture(plugin, True))
        gathered = best(lambda: client.compute(image()).result(), runs=2)
        row(f"{plugin} dask {size}^2, 4 workers x {per_worker} threads, gathered", gathered,
            f"{gathered / single:.2f}x the one render")
        reduced = best(lambda: client.compute(image().mean()).result(), runs=2)
        row(f"{plugin} dask {size}^2, 4 workers, reduced (mean)", reduced, f"{reduced / single:.2f}x the one render")

if __name__ == "__main__":
    sys.exit(main())
