#!/usr/bin/python3
"""Sends a file to the virtual phone through the real program's Bluetooth
page, driven over AT-SPI as an assistive tool would drive it.

Runs inside its own session bus (the runner starts it under
dbus-run-session); the AT-SPI bus is activated through that bus. This script
starts a virtual X server, the virtual phone and the program, finds the
phone's row in the device list by its accessible name, selects it through the
list's Selection (or Table) interface, presses the send button through its
Action interface, and checks that the phone received the very bytes and that the
program, ended with SIGTERM, keeps the entry in its history list as sent.

With the mode "several" there are three phones: all three rows are
selected through the same interfaces, "锁定手机" locks the selection (pressed
through its Action interface), one press of the send button fills the three
phones at once, and after SIGTERM Config.ini keeps the lock as the list of
the three addresses.

Usage: drive_bluetooth_page.py TAVRIN VPHONE STACKS_DIR SCRATCH_DIR [several]
"""
import ctypes
import os
import select
import signal
import subprocess
import sys
import time

# Deadlock guards; a normal run takes a few seconds.
WAIT_GUARD = 30.0
WHOLE_RUN_GUARD = 100

PHONE_ROW = "Demo Phone (00:11:22:33:44:55)"
DEVICE_LIST = "蓝牙设备"
SEND_BUTTON = "发 送"
LOCK_BOX = "锁定手机"
# The phones of the "several" mode: name, address.
PHONES = [("Demo Phone", "(00:11:22:33:44:55)"), ("Demo Phone 2", "(00:11:22:33:44:56)"),
          ("Demo Phone 3", "(00:11:22:33:44:57)")]


class Failure(Exception):
    pass


def die_with_parent():
    # A child must not outlive this script, even when it is killed.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def end_children(children):
    """Kills what a run started, the last started first, each wait bounded."""
    for child in reversed(children):
        if child.poll() is None:
            child.kill()
            try:
                child.wait(WAIT_GUARD)
            except subprocess.TimeoutExpired:
                pass


def wait_for(what, probe, guard=WAIT_GUARD):
    """Calls probe until it returns something other than None or False;
    bounded by guard. (An accessible without children is falsy, so found
    objects are compared with None, never tested for truth.)"""
    deadline = time.monotonic() + guard
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value is not None and value is not False:
                return value
        except Failure:
            raise
        except Exception as e:  # the tree changes under us while we look
            last_error = e
        time.sleep(0.1)
    detail = f" (last error: {last_error})" if last_error else ""
    raise Failure(f"gave up waiting for {what} after {guard:.0f} s{detail}")


def read_first_line(proc, guard=WAIT_GUARD):
    ready, _, _ = select.select([proc.stdout], [], [], guard)
    if not ready:
        raise Failure("the child printed nothing")
    return proc.stdout.readline().decode().strip()


def program_env(display, home, world, stacks, scratch):
    """The environment of the program under test: the X server's display
    with accessibility on, its own program folder, world and stand-ins."""
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "ASAN_OPTIONS": "detect_leaks=0",
        "TAVRIN_HOME": home,
        "TAVRIN_BT_WORLD": world,
        "TAVRIN_STACKS": stacks,
        "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
        "XDG_DATA_HOME": os.path.join(scratch, "data"),
    })
    return env


def start_x_server(children):
    # -displayfd lets the server pick a free display itself, so parallel
    # runs never race for one.
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                            pass_fds=[w], stdout=subprocess.DEVNULL,
                            preexec_fn=die_with_parent)
    children.append(xvfb)
    os.close(w)
    # The server writes the number and the newline separately, and fails
    # if the pipe is closed between the two.
    text = b""
    deadline = time.monotonic() + WAIT_GUARD
    while not text.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(r, 64) if ready else b""
        if not chunk:
            break
        text += chunk
    os.close(r)
    number = text.decode().strip() if text.endswith(b"\n") else ""
    if not number:
        raise Failure("Xvfb did not report a display")
    return ":" + number


def start_phone(vphone, inbox, children):
    phone = subprocess.Popen([vphone, "--tcp", "127.0.0.1:0", "--inbox", inbox], stdout=subprocess.PIPE,
                             preexec_fn=die_with_parent)
    children.append(phone)
    line = read_first_line(phone)
    if not line.startswith("listening "):
        raise Failure(f"vphone said {line!r}")
    return int(line.split()[1])


def write_world(path, ports):
    with open(path, "w") as f:
        f.write("[Stacks]\nMicrosoft=ready\n"
                "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Tavrin Demo PC\n"
                "ClassOfDevice=0x3E010C\nManufacturer=10\nSubVersion=4\n")
        for n, port in enumerate(ports):
            name, address = PHONES[n]
            f.write(f"[Device{n + 1}]\nAddress={address}\nName={name}\nClassOfDevice=0x5A020C\n"
                    f"Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:{port}\n")


def entry_line(state, title, path, size_text):
    # Reserved, State, Title, FileName, FilePath, DownUrl, InfoUrl, SizeText,
    # CreateTime, Marked, IconPath, Spare1, Spare2, Spare3, ProgressText.
    fields = ["0", str(state), title, os.path.basename(path), path, "", "", size_text, "2024-01-01 00:00:00", "-1",
              "", "", "", "", ""]
    return "\t".join(fields)


def list_entries(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
    except FileNotFoundError:
        return []
    return [line.split("\t") for line in text.split("\r\n") if line]


# ---- AT-SPI ----

def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    import pyatspi
    from gi.repository import Atspi
    return pyatspi, Atspi


def find_application(pyatspi, Atspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    # No event loop runs here, so nothing would tell a cache that the
    # program's tree changed: every question goes to the program.
    desktop.set_cache_mask(Atspi.Cache.NONE)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            app.set_cache_mask(Atspi.Cache.NONE)
            return app
    return None


def descendants(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    for i in range(acc.childCount):
        yield from descendants(acc.getChildAtIndex(i), depth + 1)


def find_named(app, name, roles):
    for acc in descendants(app):
        if acc.name == name and acc.getRole() in roles:
            return acc
    return None


def sensitive(pyatspi, acc):
    states = acc.getState()
    return states.contains(pyatspi.STATE_SENSITIVE) and states.contains(pyatspi.STATE_SHOWING)


def row_index(view, name):
    for i in range(view.childCount):
        child = view.getChildAtIndex(i)
        if child is not None and child.name == name:
            return i
    return None


def select_row(view, row):
    """Selects a row as a screen reader user would: through the list's
    Selection interface where Qt offers one (Qt 6.5 and later), else through
    its Table interface's row selection (Debian 12's Qt 6.4)."""
    interfaces = view.get_interfaces()
    if "Selection" in interfaces:
        done = view.querySelection().selectChild(row)
    elif "Table" in interfaces:
        done = view.queryTable().addRowSelection(row)
    else:
        raise Failure(f"the device list offers no way to select a row: {interfaces}")
    if not done:
        raise Failure(f"the device list refused to select row {row}")


def press(acc, what):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = next((i for i, n in enumerate(names) if n.lower() in ("press", "click", "toggle")), None)
    if index is None:
        raise Failure(f"{what} offers no press action: {names}")
    action.doAction(index)


def drive(pyatspi, Atspi, pid, inboxes, sent_bytes, program):
    def alive():
        if program.poll() is not None:
            raise Failure(f"the program ended early with status {program.returncode}")

    def application():
        alive()
        return find_application(pyatspi, Atspi, pid)

    app = wait_for("the program on the AT-SPI bus", application)
    list_roles = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)
    view = wait_for(f"the list {DEVICE_LIST!r}", lambda: alive() or find_named(app, DEVICE_LIST, list_roles))
    rows = [PHONE_ROW] if len(inboxes) == 1 else [f"{n} {a}" for n, a in PHONES[:len(inboxes)]]
    for row in rows:
        wait_for(f"the row {row!r}", lambda: alive() or row_index(view, row) is not None)

    def usable_button():
        alive()
        b = find_named(app, SEND_BUTTON, (pyatspi.ROLE_PUSH_BUTTON,))
        return b if b is not None and sensitive(pyatspi, b) else None

    # The buttons come up once the first scan round is over; a later round
    # refills the list (and drops a selection), so the row is chosen last,
    # right before the press.
    button = wait_for(f"the button {SEND_BUTTON!r} to be usable", usable_button)
    for row in rows:
        select_row(view, row_index(view, row))
        wait_for(f"the row {row!r} to read as selected",
                 lambda: view.getChildAtIndex(row_index(view, row)).getState().contains(pyatspi.STATE_SELECTED))
    if len(rows) > 1:
        if not all(view.getChildAtIndex(row_index(view, r)).getState().contains(pyatspi.STATE_SELECTED) for r in rows):
            raise Failure("selecting a row dropped another one: the list takes one row only")
        lock = wait_for(f"the check box {LOCK_BOX!r}",
                        lambda: alive() or find_named(app, LOCK_BOX, (pyatspi.ROLE_CHECK_BOX,)))
        press(lock, "the lock box")
        listed = ",".join(a for _, a in PHONES[:len(rows)])
        wait_for(f"the lock label to list {listed}",
                 lambda: alive() or find_named(app, listed, (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL)))
    press(button, "the send button")

    def arrived(inbox):
        alive()
        for entry in os.scandir(inbox):
            if entry.is_file():
                with open(entry.path, "rb") as f:
                    if f.read() == sent_bytes:
                        return entry.name
        return None

    for n, inbox in enumerate(inboxes):
        name = wait_for(f"the file in phone {n + 1}'s inbox", lambda: arrived(inbox))
        print(f"drive: phone {n + 1} received {name}")
    # The run has ended (and moved the entry) when the buttons are usable
    # again.
    wait_for("the send run to end", lambda: alive() or sensitive(pyatspi, button))


def main():
    tavrin, vphone, stacks, scratch = sys.argv[1:5]
    several = len(sys.argv) > 5 and sys.argv[5] == "several"
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("the whole run took too long")))
    signal.alarm(WHOLE_RUN_GUARD)

    home = os.path.join(scratch, "home") + "/"
    inboxes = [os.path.join(scratch, f"inbox{n}") for n in range(3 if several else 1)]
    for d in ["home/ParaFile", "config", "data"] + inboxes:
        os.makedirs(os.path.join(scratch, d), exist_ok=True)

    # A small file whose bytes are not all alike: a shifted or cut transfer
    # shows.
    payload = os.path.join(scratch, "note.txt")
    sent_bytes = bytes((i * 7 + i // 251) & 0xFF for i in range(3000))
    with open(payload, "wb") as f:
        f.write(sent_bytes)
    title = "AT-SPI note"
    with open(os.path.join(home, "ParaFile", "Current.btd"), "wb") as f:
        f.write((entry_line(1, title, payload, "3K") + "\r\n").encode("utf-8"))

    children = []
    try:
        display = start_x_server(children)
        ports = [start_phone(vphone, inbox, children) for inbox in inboxes]
        world = os.path.join(scratch, "BtWorld.ini")
        write_world(world, ports)

        env = program_env(display, home, world, stacks, scratch)
        env["TAVRIN_TRACE"] = os.path.join(scratch, "trace.log")
        program = subprocess.Popen([tavrin], env=env, preexec_fn=die_with_parent)
        children.append(program)

        pyatspi, Atspi = atspi()
        drive(pyatspi, Atspi, program.pid, inboxes, sent_bytes, program)

        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(WAIT_GUARD)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end on SIGTERM")
        if status != 0:
            raise Failure(f"the program ended with status {status}")

        para = os.path.join(home, "ParaFile")
        history = [e for e in list_entries(os.path.join(para, "History.btd")) if len(e) > 4 and e[2] == title]
        current = [e for e in list_entries(os.path.join(para, "Current.btd")) if len(e) > 4 and e[2] == title]
        if len(history) != 1 or history[0][1] != "2" or history[0][4] != payload:
            raise Failure(f"History.btd should hold the entry once, sent (state 2): {history}")
        if current:
            raise Failure(f"the sent entry is still in Current.btd: {current}")
        if several:
            with open(os.path.join(para, "Config.ini"), "rb") as f:
                config = f.read().decode("utf-8", "replace")
            listed = ",".join(a for _, a in PHONES)
            if f"DevlockAddress={listed}" not in config:
                raise Failure(f"Config.ini should keep the lock of the three phones: {config!r}")
        print("drive: passed")
        return 0
    except Exception as e:  # a Failure, or an AT-SPI call that did not answer
        print(f"drive: FAILED: {type(e).__name__}: {e}", file=sys.stderr)
        trace = os.path.join(scratch, "trace.log")
        if os.path.exists(trace):
            with open(trace, errors="replace") as f:
                print("drive: program trace:\n" + f.read(), file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        end_children(children)


if __name__ == "__main__":
    sys.exit(main())
