#!/usr/bin/env python3
"""Start-up of the real desktop program to its first painted main window,
with empty lists and with 3 x 10,000 entries, and the ratio of the two; then
its resident memory with empty lists and with 3 x 33,334 entries, and the
bytes per entry.

Each run starts `tavrin` in a fresh program folder (TAVRIN_HOME) on the
offscreen platform; the program writes "painted <ns>" (CLOCK_MONOTONIC) to
its trace file after the main window's first paint. The time from just
before the process is started to that stamp is one sample; the program is
then ended with SIGTERM (its normal exit sequence). The memory runs wait
one second after the first paint (the rows are shown by then) and read the
program's VmRSS from /proc. Usage:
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
MEMORY_ENTRIES = 33_334
STATES = {"Current.btd": (1, 4, 5, 6), "History.btd": (2, 3), "Huishou.btd": (2, 6)}


def entry_line(list_name, i):
    state = STATES[list_name][i % len(STATES[list_name])]
    title = f"铃声{i:05d} - 周杰伦 稻香"
    name = f"ring{i:05d}.mp3"
    fields = ["0", str(state), title, name, f"/tmp/tavrin-bench/downloads/{name}",
              f"http://127.0.0.1/files/{name}", f"http://127.0.0.1/info/{i}",
              f"{100 + i % 900}K", "2026-12-13 08:00:00", "0", "", "", "", "", ""]
    return "\t".join(fields)


def make_home(root, entries):
    home = os.path.join(root, f"home-{entries}")
    para = os.path.join(home, "ParaFile")
    os.makedirs(para)
    for list_name in STATES:
        with open(os.path.join(para, list_name), "w", encoding="utf-8", newline="") as f:
            if entries:
                f.write("\r\n".join(entry_line(list_name, i) for i in range(entries)) + "\r\n")
    return home


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def one_run(program, home, scratch, settle=0.0):
    trace = os.path.join(scratch, "trace.txt")
    if os.path.exists(trace):
        os.remove(trace)
    env = dict(os.environ, TAVRIN_HOME=home, TAVRIN_TRACE=trace, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
               XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_DATA_HOME=os.path.join(scratch, "data"),
               XDG_RUNTIME_DIR=scratch)
    start = time.monotonic_ns()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    painted = None
    rss = 0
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
        if painted is not None and settle > 0:
            time.sleep(settle)
            rss = rss_kib(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if painted is None:
        raise SystemExit("startup_bench: the program never reported its first paint")
    return rss if settle > 0 else (painted - start) / 1e6


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    program = os.path.join(build, "bin", "tavrin")
    root = tempfile.mkdtemp(prefix="tavrin-startup-")
    try:
        homes = {"empty": make_home(root, 0), "3 x 10,000": make_home(root, ENTRIES)}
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
        print(f"  ratio 30,000 entries / empty (medians): {ratio:.2f}  (target <= 1.3)")
        # Other work on the machine stretches some runs; the fastest run of
        # each side is the least disturbed.
        fastest = min(results["3 x 10,000"]) / min(results["empty"])
        print(f"  ratio 30,000 entries / empty (fastest runs): {fastest:.2f}")
        memory_runs = max(1, runs // 2)
        memory_homes = {"empty": homes["empty"], "3 x 33,334": make_home(root, MEMORY_ENTRIES)}
        rss = {}
        for label, home in memory_homes.items():
            scratch = os.path.join(root, "scratch-rss-" + label.replace(" ", "").replace(",", ""))
            os.makedirs(scratch, mode=0o700)
            rss[label] = statistics.median(one_run(program, home, scratch, settle=1.0) for _ in range(memory_runs))
        per_entry = (rss["3 x 33,334"] - rss["empty"]) * 1024 / (3 * MEMORY_ENTRIES)
        print(f"resident memory 1 s after the first paint (median of {memory_runs} runs)")
        print(f"  empty: {rss['empty'] / 1024:.1f} MB, 3 x 33,334 entries: {rss['3 x 33,334'] / 1024:.1f} MB")
        print(f"  bytes per entry: {per_entry:.0f}  (target <= 400)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
