#!/usr/bin/env python3
"""Start-up of the real desktop program with its resource browser, against
the same program without it (TAVRIN_NO_BROWSER=1), in the same run.

Each run starts `tavrin` in a fresh program folder (TAVRIN_HOME) whose
Config.ini names the demo site (tools/demo-site.sh, nginx on loopback). The
program writes "painted <ns>" (CLOCK_MONOTONIC) after the main window's first
paint and "document <ns>" when the start page's first document completed in
its first tab. Printed: time from just before the process starts to the
first paint, with and without the browser (alternating runs, medians and
the ratio), time to the start page's document-complete, and the peak RSS
(VmHWM) of the program and of the web engine's helper processes, read once
the start page completed. Usage:
    browser_startup_bench.py BUILD_DIR [RUNS]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    """Every process below `pid` (the engine's zygote forks its renderers)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def one_run(program, site, root, browser):
    home = tempfile.mkdtemp(dir=root, prefix="home-")
    os.makedirs(os.path.join(home, "ParaFile"))
    with open(os.path.join(home, "ParaFile", "Config.ini"), "w", encoding="utf-8", newline="") as f:
        f.write(f"[Site]\r\nAddress={site}\r\n")
    scratch = tempfile.mkdtemp(dir=root, prefix="scratch-")
    os.chmod(scratch, 0o700)
    trace = os.path.join(scratch, "trace.txt")
    env = dict(os.environ, TAVRIN_HOME=home, TAVRIN_TRACE=trace,
               QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
               XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_DATA_HOME=os.path.join(scratch, "data"),
               XDG_RUNTIME_DIR=scratch, HOME=scratch)
    if not browser:
        env["TAVRIN_NO_BROWSER"] = "1"
    start = time.monotonic_ns()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stamps = {}
    wanted = {"painted", "document"} if browser else {"painted"}
    deadline = time.monotonic() + 60
    rss = (0, 0)
    try:
        while not wanted <= stamps.keys() and time.monotonic() < deadline and proc.poll() is None:
            if os.path.exists(trace):
                with open(trace, encoding="utf-8") as f:
                    for line in f:
                        word, _, value = line.strip().partition(" ")
                        if word in wanted:
                            stamps[word] = int(value)
            time.sleep(0.002)
        time.sleep(0.3)  # the page's last paint
        rss = (peak_kib(proc.pid), sum(peak_kib(p) for p in descendants(proc.pid)))
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if not wanted <= stamps.keys():
        raise SystemExit(f"browser_startup_bench: no {sorted(wanted - stamps.keys())} in the trace")
    ms = {k: (v - start) / 1e6 for k, v in stamps.items()}
    return ms, rss


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    program = os.path.join(build, "bin", "tavrin")
    root = tempfile.mkdtemp(prefix="tavrin-browser-startup-")
    site_dir = os.path.join(root, "site")
    script = os.path.join(REPO, "tools", "demo-site.sh")
    try:
        site = subprocess.run(["bash", script, "start", str(free_port()), site_dir], check=True,
                              capture_output=True, text=True).stdout.strip().splitlines()[-1]
        one_run(program, site, root, True)  # warm the page cache, fontconfig and the engine's files
        with_browser, without = [], []
        for _ in range(runs):
            with_browser.append(one_run(program, site, root, True))
            without.append(one_run(program, site, root, False))
        def stats(samples):
            return f"{min(samples):7.1f} / {statistics.median(samples):7.1f} / {max(samples):7.1f}"
        paint_with = [ms["painted"] for ms, _ in with_browser]
        paint_without = [ms["painted"] for ms, _ in without]
        document = [ms["document"] for ms, _ in with_browser]
        print(f"start-up with the resource browser ({runs} alternating runs each, ms: min / median / max)")
        print(f"  first paint, browser:     {stats(paint_with)}")
        print(f"  first paint, no browser:  {stats(paint_without)}")
        print(f"  ratio browser / none (medians): {statistics.median(paint_with) / statistics.median(paint_without):.2f}"
              "  (target <= 1.2)")
        print(f"  start page document-complete: {stats(document)}")
        print("peak RSS (MiB, median of the runs)")
        print(f"  program with browser:     {statistics.median(r[0] for _, r in with_browser) / 1024:7.1f}")
        print(f"  web engine processes:     {statistics.median(r[1] for _, r in with_browser) / 1024:7.1f}")
        print(f"  program without browser:  {statistics.median(r[0] for _, r in without) / 1024:7.1f}")
    finally:
        subprocess.run(["bash", script, "stop", site_dir], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
