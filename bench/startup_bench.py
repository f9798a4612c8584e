#!/usr/bin/env python3
"""Start-up of the real desktop program to its first painted main window,
with empty lists and with 3 x 10,000 entries, and the ratio of the two.

Each run starts `tavrin` in a fresh program folder (TAVRIN_HOME) on the
offscreen platform; the program writes "painted <ns>" (CLOCK_MONOTONIC) to
its trace file after the main window's first paint. The time from just
before the process is started to that stamp is one sample; the program is
then ended with SIGTERM (its normal exit sequence). Usage:
    startup_bench.py BUILD_DIR [RUNS]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ENTRIES = 10_000
STATES = {"Current.btd": (1, 4, 5, 6), "History.btd": (2, 3), "Huishou.btd": (2, 6)}


def entry_line(list_name, i):
    state = STATES[list_name][i % len(STATES[list_name])]
    title = f"铃声{i:05d} - 周杰伦 稻香"
    name = f"ring{i:05d}.mp3"
    fields = ["0", str(state), title, name, f"/tmp/tavrin-bench/downloads/{name}",
              f"http://127.0.0.1/files/{name}", f"http://127.0.0.1/info/{i}",
              f"{100 + i % 900}K", "2026-12-13 08:00:00", "0", "", "", "", "", ""]
    return "\t".join(fields)


def make_home(root, with_entries):
    home = os.path.join(root, "home-full" if with_entries else "home-empty")
    para = os.path.join(home, "ParaFile")
    os.makedirs(para)
    for list_name in STATES:
        with open(os.path.join(para, list_name), "w", encoding="utf-8", newline="") as f:
            if with_entries:
                f.write("\r\n".join(entry_line(list_name, i) for i in range(ENTRIES)) + "\r\n")
    return home


def one_run(program, home, scratch):
    trace = os.path.join(scratch, "trace.txt")
    if os.path.exists(trace):
        os.remove(trace)
    env = dict(os.environ, TAVRIN_HOME=home, TAVRIN_TRACE=trace, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
               XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_DATA_HOME=os.path.join(scratch, "data"),
               XDG_RUNTIME_DIR=scratch)
    start = time.monotonic_ns()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    painted = None
    deadline = time.monotonic() + 60
    try:
        while painted is None and time.monotonic() < deadline and proc.poll() is None:
            if os.path.exists(trace):
                with open(trace, encoding="utf-8") as f:
                    for line in f:
                        if line.startswith("painted "):
                            painted = int(line.split()[1])
            if painted is None:
                time.sleep(0.002)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if painted is None:
        raise SystemExit("startup_bench: the program never reported its first paint")
    return (painted - start) / 1e6


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    program = os.path.join(build, "bin", "tavrin")
    root = tempfile.mkdtemp(prefix="tavrin-startup-")
    try:
        homes = {"empty": make_home(root, False), "3 x 10,000": make_home(root, True)}
        results = {}
        for label, home in homes.items():
            scratch = os.path.join(root, "scratch-" + label.replace(" ", "").replace(",", ""))
            os.makedirs(scratch, mode=0o700)
            one_run(program, home, scratch)  # warm the page cache and fontconfig
            results[label] = [one_run(program, home, scratch) for _ in range(runs)]
        print(f"start-up to first painted main window ({runs} runs, ms: min / median / max)")
        for label, samples in results.items():
            print(f"  {label:>11}: {min(samples):7.1f} / {statistics.median(samples):7.1f} / {max(samples):7.1f}")
        ratio = statistics.median(results["3 x 10,000"]) / statistics.median(results["empty"])
        print(f"  ratio 30,000 entries / empty (medians): {ratio:.2f}  (target <= 1.5)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
