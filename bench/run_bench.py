#!/usr/bin/env python3
"""Times the plugin on generated descriptions and prints a table.

Called by scripts/bench.sh, which builds the plugin and generates the inputs;
run that rather than this. Usage:

  run_bench.py --plugin CMD --dir DIR [--runs N] [--no-check]
               --startup FILE  ROUTES=FILE...

CMD is a shell command (a quoted binary path, or e.g. "cat > /dev/null" to test
the harness without the plugin). DIR is the "Dir" the inputs name; the plugin
writes DIR/internal/perms/perms.go, which is removed before every run and, with
checking on, must exist after it.

For each input the measured pipelines are exactly
    cat FILE | CMD > /dev/null 2>&1        and        cat FILE | cat > /dev/null
each run through /bin/sh -c, alternated, after one untimed warm-up of each (so
the file is in the page cache); the figure reported is the median wall time.
The start-up row times the 1-route FILE as
    cat FILE | exec CMD > /dev/null 2>&1      and        cat FILE | exec /bin/true
and reports their ratio against the target of 1.3.
With taskset present, both pipelines are timed again pinned to CPUs 0 and 1
(taskset -c 0,1). Peak resident memory comes from a separate, untimed run
under /usr/bin/time -f %M
(or, where that is missing, getrusage(RUSAGE_CHILDREN) in a fresh python that
only waits for the plugin), still fed by `cat FILE |`.
"""

import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1e6
MiB = 1 << 20
GNU_TIME = "/usr/bin/time"
STARTUP_TARGET = 1.3  # 1-route run against `exec /bin/true` in the same pipeline


def run_sh(script, *args, capture=False):
    """Runs script under /bin/sh -c; returns (seconds, returncode, output)."""
    argv = ["/bin/sh", "-c", script, "sh", *args]
    out = subprocess.PIPE if capture else subprocess.DEVNULL
    t0 = time.perf_counter()
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    t1 = time.perf_counter()
    text = p.stdout.decode("utf-8", "replace") if capture else ""
    return t1 - t0, p.returncode, text


class Bench:
    def __init__(self, plugin, out_dir, runs, check):
        self.plugin = plugin
        self.perms_go = os.path.join(out_dir, "internal", "perms", "perms.go")
        self.runs = runs
        self.check = check

    def fail(self, msg):
        sys.stderr.write("bench: %s\n" % msg)
        sys.exit(1)

    def _before_plugin(self):
        try:
            os.remove(self.perms_go)
        except FileNotFoundError:
            pass

    def _after_plugin(self, rc, what, output=""):
        if rc != 0:
            self.fail("%s exited with status %d%s" % (what, rc, (":\n" + output) if output else ""))
        if self.check and not os.path.isfile(self.perms_go):
            self.fail("%s did not write %s" % (what, self.perms_go))

    def plugin_run(self, script, file, what, capture=False):
        self._before_plugin()
        secs, rc, text = run_sh(script, file, capture=capture)
        self._after_plugin(rc, what, text)
        return secs, text

    def alternate(self, plugin_script, base_script, file, runs, what):
        """Median wall times (plugin, baseline), alternating, after a warm-up of each."""
        self.plugin_run(plugin_script, file, what)
        run_sh(base_script, file)
        p_times, b_times = [], []
        for _ in range(runs):
            p_times.append(self.plugin_run(plugin_script, file, what)[0])
            secs, rc, _ = run_sh(base_script, file)
            if rc != 0:
                self.fail("baseline pipeline exited with status %d" % rc)
            b_times.append(secs)
        return statistics.median(p_times), statistics.median(b_times)

    def peak_rss(self, file, what):
        """Peak resident set of the plugin alone, in bytes, fed by `cat FILE |`."""
        inner = "exec %s >/dev/null 2>&1" % self.plugin
        with tempfile.NamedTemporaryFile("r", prefix="rss-", suffix=".txt") as tf:
            if os.access(GNU_TIME, os.X_OK):
                script = 'cat "$1" | %s -f %%M -o %s /bin/sh -c %s' % (
                    GNU_TIME, shlex.quote(tf.name), shlex.quote(inner))
            else:
                wrapper = ("import resource,subprocess,sys;"
                           "r=subprocess.run(['/bin/sh','-c',sys.argv[1]]);"
                           "open(sys.argv[2],'w').write('%d\\n'%resource.getrusage("
                           "resource.RUSAGE_CHILDREN).ru_maxrss);sys.exit(r.returncode)")
                script = 'cat "$1" | %s -c %s %s %s' % (
                    shlex.quote(sys.executable), shlex.quote(wrapper),
                    shlex.quote(inner), shlex.quote(tf.name))
            self.plugin_run(script, file, what + " (memory run)")
            lines = [l for l in tf.read().split() if l.strip().isdigit()]
            if not lines:
                self.fail("could not read peak memory for %s" % file)
            return int(lines[-1]) * 1024  # KiB


def fmt_size(n):
    return "%.1f MB" % (n / MB) if n >= MB else "%.1f KB" % (n / 1e3)


def fmt_time(s):
    return "%.1f ms" % (s * 1e3)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--startup-runs", type=int, default=101)
    ap.add_argument("--no-check", action="store_true")
    ap.add_argument("--startup", required=True)
    ap.add_argument("inputs", nargs="+", metavar="ROUTES=FILE")
    a = ap.parse_args()
    if a.runs < 1 or a.startup_runs < 1:
        ap.error("--runs and --startup-runs must be at least 1")
    b = Bench(a.plugin, a.dir, a.runs, not a.no_check)
    plugin_pipe = 'cat "$1" | %s >/dev/null 2>&1' % a.plugin
    cat_pipe = 'cat "$1" | cat >/dev/null'
    # Start-up: the plugin against a program that does nothing, exec'd in the same place.
    startup_pipe = 'cat "$1" | exec %s >/dev/null 2>&1' % a.plugin
    true_pipe = 'cat "$1" | exec /bin/true'

    # One checked run with output kept, to show what the plugin says it made.
    _, said = b.plugin_run('cat "$1" | %s 2>&1' % a.plugin, a.startup, "plugin", capture=True)
    said = [l for l in said.strip().splitlines() if l.startswith("grantsmith:")] or said.strip().splitlines()

    print("grantsmith benchmark: %d CPUs, %s; plugin: %s" % (os.cpu_count() or 0, cpu_model(), a.plugin))
    print("median of %d alternating runs (start-up: %d); MB = 10^6 bytes" % (a.runs, a.startup_runs))
    print("plugin says (1 route): %s" % (said[-1] if said else "(nothing)"))
    print()

    s_plugin, s_true = b.alternate(startup_pipe, true_pipe, a.startup, a.startup_runs, "plugin")
    s_ratio = s_plugin / s_true
    print("start-up, 1 route (%s):  cat FILE | grantsmith %.2f ms   cat FILE | exec /bin/true %.2f ms   "
          "ratio %.2fx (target <= %.1fx: %s)"
          % (fmt_size(os.path.getsize(a.startup)), s_plugin * 1e3, s_true * 1e3, s_ratio,
             STARTUP_TARGET, "ok" if s_ratio <= STARTUP_TARGET else "OVER"))
    print()

    head = ("routes", "input", "grantsmith", "cat", "ratio", "MB/s", "peak RSS", "RSS/input", "target", "")
    widths = (8, 9, 11, 9, 7, 7, 11, 9, 11, 4)
    line = lambda cells: "  ".join(str(c).rjust(w) for c, w in zip(cells, widths)).rstrip()
    print(line(head))
    print(line(["-" * w for w in widths[:-1]] + [""]))
    over = 0
    for spec in a.inputs:
        routes, _, file = spec.partition("=")
        size = os.path.getsize(file)
        t_plugin, t_cat = b.alternate(plugin_pipe, cat_pipe, file, a.runs, "plugin")
        rss = b.peak_rss(file, "plugin")
        target = 1.25 * size + 16 * MiB
        ok = rss <= target
        over += not ok
        print(line(("{:,}".format(int(routes)).replace(",", " "), fmt_size(size),
                    fmt_time(t_plugin), fmt_time(t_cat), "%.2fx" % (t_plugin / t_cat),
                    "%.0f" % (size / MB / t_plugin), "%.1f MiB" % (rss / MiB),
                    "%.2fx" % (rss / size), "%.1f MiB" % (target / MiB), "ok" if ok else "OVER")))
        sys.stdout.flush()
    print()
    print("target: peak RSS <= 1.25 x input + 16 MiB; %s" %
          ("met for every input" if not over else "missed for %d input(s)" % over))

    # The same pipelines with both of their processes on CPUs 0 and 1 only,
    # as on a small machine or a busy one.
    if shutil.which("taskset"):
        pin = lambda script: "exec taskset -c 0,1 /bin/sh -c %s sh \"$1\"" % shlex.quote(script)
        print()
        print("pinned to CPUs 0,1 (taskset -c 0,1), both pipelines:")
        print(line(head[:5]))
        print(line(["-" * w for w in widths[:5]]))
        for entry in a.inputs:
            routes, _, file = entry.partition("=")
            t_plugin, t_cat = b.alternate(pin(plugin_pipe), pin(cat_pipe), file, a.runs, "plugin (pinned)")
            print(line(("{:,}".format(int(routes)).replace(",", " "), fmt_size(os.path.getsize(file)),
                        fmt_time(t_plugin), fmt_time(t_cat), "%.2fx" % (t_plugin / t_cat))))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
