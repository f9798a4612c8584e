#!/usr/bin/python3
"""A phone pushes a file to the real program; the question it asks is found
over AT-SPI by its text and answered "是" by its button's name, as an
assistive tool would. Checks the phone's answer, the received bytes in the
program folder's Received/ and, after SIGTERM, the entry (state 1, title the
file's name) in the current list's file.

Runs inside its own session bus (run_bluetooth_page.sh's runner).
Usage: drive_receive_question.py TAVRIN VPHONE STACKS_DIR SCRATCH_DIR
(VPHONE is not used; the runner passes the same arguments to every driver.)
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive_bluetooth_page import (Failure, WAIT_GUARD, WHOLE_RUN_GUARD, atspi, die_with_parent,  # noqa: E402
                                  end_children, find_application, find_named, list_entries, program_env, start_x_server,
                                  wait_for, descendants)

NAME = "atspi-ring.mid"
QUESTION_START = "手机 127.0.0.1:"
QUESTION_END = f" 要发送文件 {NAME}（3K），是否接收？"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def packet(opcode, headers):
    return struct.pack(">BH", opcode, 3 + len(headers)) + headers


def push(port, body, result):
    """Connect, a Put with Name and Length and half the body, the final Put."""
    def answer(sock):
        head = b""
        while len(head) < 3:
            chunk = sock.recv(3 - len(head))
            if not chunk:
                raise Failure("the receiver closed the link")
            head += chunk
        rest = struct.unpack(">H", head[1:3])[0] - 3
        while rest > 0:
            rest -= len(sock.recv(rest))
        return head[0]

    try:
        deadline = time.monotonic() + WAIT_GUARD
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        sock.settimeout(WAIT_GUARD + 60)  # the question waits for the user
        with sock:
            sock.sendall(packet(0x80, bytes([0x10, 0, 0xFF, 0xFF])))
            if answer(sock) != 0xA0:
                raise Failure("Connect was not answered Success")
            name = (NAME + "\0").encode("utf-16-be")
            half = len(body) // 2
            headers = struct.pack(">BH", 0x01, 3 + len(name)) + name + struct.pack(">BI", 0xC3, len(body))
            sock.sendall(packet(0x02, headers + struct.pack(">BH", 0x48, 3 + half) + body[:half]))
            first = answer(sock)
            if first != 0x90:
                result.append(first)
                return
            sock.sendall(packet(0x82, struct.pack(">BH", 0x49, 3 + len(body) - half) + body[half:]))
            result.append(answer(sock))
    except Exception as e:  # reported by the main thread
        result.append(e)


def drive(pyatspi, Atspi, program, home, body):
    def alive():
        if program.poll() is not None:
            raise Failure(f"the program ended early with status {program.returncode}")

    app = wait_for("the program on the AT-SPI bus", lambda: alive() or find_application(pyatspi, Atspi, program.pid))

    def question():
        alive()
        for acc in descendants(app):
            text = acc.name or ""
            if text.startswith(QUESTION_START) and text.endswith(QUESTION_END):
                return acc
        return None

    label = wait_for("the question about the pushed file", question)
    print(f"drive: asked {label.name!r}")
    if find_named(app, "否", (pyatspi.ROLE_PUSH_BUTTON,)) is None:
        raise Failure("the question has no button 否")
    yes = wait_for("the button 是", lambda: alive() or find_named(app, "是", (pyatspi.ROLE_PUSH_BUTTON,)))
    action = yes.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    press = next((i for i, n in enumerate(names) if n.lower() in ("press", "click")), None)
    if press is None:
        raise Failure(f"the button 是 offers no press action: {names}")
    action.doAction(press)

    received = os.path.join(home, "Received", NAME)

    def arrived():
        alive()
        if os.path.exists(received):
            with open(received, "rb") as f:
                return f.read() == body
        return None

    wait_for("the file in Received/", arrived)


def main():
    tavrin, _vphone, stacks, scratch = sys.argv[1:5]
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("the whole run took too long")))
    signal.alarm(WHOLE_RUN_GUARD)
    home = os.path.join(scratch, "home") + "/"
    for d in ("home/ParaFile", "config", "data"):
        os.makedirs(os.path.join(scratch, d), exist_ok=True)
    port = free_port()
    world = os.path.join(scratch, "BtWorld.ini")
    with open(world, "w") as f:
        f.write("[Stacks]\nMicrosoft=ready\n"
                "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Tavrin Demo PC\n"
                f"PushEndpoint=tcp:127.0.0.1:{port}\n")
    body = bytes((i * 13 + i // 251) & 0xFF for i in range(3000))

    children = []
    result = []
    try:
        display = start_x_server(children)
        env = program_env(display, home, world, stacks, scratch)
        program = subprocess.Popen([tavrin], env=env, preexec_fn=die_with_parent)
        children.append(program)
        pusher = threading.Thread(target=push, args=(port, body, result), daemon=True)
        pusher.start()

        pyatspi, Atspi = atspi()
        drive(pyatspi, Atspi, program, home, body)
        pusher.join(WAIT_GUARD)
        if not result or result[0] != 0xA0:
            raise Failure(f"the phone's final Put was answered {result!r}, not Success")

        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(WAIT_GUARD)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end on SIGTERM")
        if status != 0:
            raise Failure(f"the program ended with status {status}")
        current = [e for e in list_entries(os.path.join(home, "ParaFile", "Current.btd")) if len(e) > 4]
        if len(current) != 1 or current[0][1] != "1" or current[0][2] != NAME or \
                current[0][4] != os.path.join(home, "Received", NAME):
            raise Failure(f"Current.btd should hold the received file once, ready to send (state 1): {current}")
        print("drive: passed")
        return 0
    except Exception as e:
        print(f"drive: FAILED: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        end_children(children)


if __name__ == "__main__":
    sys.exit(main())
