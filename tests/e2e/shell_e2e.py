#!/usr/bin/python3
"""End-to-end tests of the real vorlan-desktop program.

Each scenario starts the program (or a test build of it) with a temporary HOME and XDG_DATA_HOME,
serves a test hosted application from 127.0.0.1, reads what the launcher shows through the
accessibility tree, presses its buttons with the mouse, and checks what the program prints, exits
with and writes to disk. Runs inside a virtual display and a session bus of its own:

    shell_run.sh <scenario> <program> [<helper>]

Screenshots of the launcher's states go to $VORLAN_E2E_SHOTS when it is set.
"""

import contextlib
import hashlib
import http.server
import json
import os
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

import pyatspi

HERE = Path(__file__).resolve().parent
PAGES = HERE / "shell_hosted_app"
APP_ID = "com.vorlan.desktopshell"
NOTIFICATION_DAEMON = "/usr/lib/notification-daemon/notification-daemon"
# Each scenario takes its ports from a slice of its own, so that scenarios running at the same time
# never reach for the same one.
PORT_SLICES = {"hosted": 18100, "offline": 18110, "navigation": 18120, "plugin": 18130,
               "screenshots": 18140, "ipv6": 18150, "no_copy": 18160,
               "download_close": 18170, "frames": 18180, "unreachable": 18190,
               "second_start": 18320, "second_start_no_bus": 18330, "start_together": 18340,
               "url_faults": 18350, "page_stopped": 18360, "guard_replaced": 18370,
               "second_start_ending": 18380, "held_connections": 18390, "other_server": 18400,
               "engine_folders": 18410,
               "download_names": 18200, "typed_arrays": 18470, "download_fuse": 18560,
               "download_agreed": 18570, "download_display": 18210,
               "download_signals": 18580}
PORTS = range(18100, 18110)


# How long one step (a page shown, a report sent) may take before a run fails: an upper bound for a
# loaded machine, never a pause.
PATIENCE = 90

ENGINE_CRASH_RECOVERED = "VORLAN: the page's process ended (it crashed); the page is loaded again"


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def say(line):
    print(line, flush=True)


def wait_for(what, probe, timeout):
    """Polls `probe` until it gives something true; gives that, or fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.2)


def free_port(host="127.0.0.1"):
    """A port of the range that nothing listens on, so that the next scenario may reuse it."""
    for port in PORTS:
        with socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET) as probe:
            try:
                probe.bind((host, port))
                return port
            except OSError:
                continue
    raise Failed(f"no free port in {PORTS}")


# --- The test hosted application -----------------------------------------------------------------


class HostedApp:
    """Serves the pages of shell_hosted_app/, /manifest.json, /calls.json, /redirect?to=URL (a
    302 to URL), /hang (never answered) and /gate (answered once the test opens `gate`) on
    127.0.0.1, counts the requests per path and keeps the reports that pages POST to /report. When
    `silent`, it takes each request and never answers it, like a server that has hung.
    /attachment.bin is the `attachment` (an Attachment) when one is set, and /block.bin its random
    block; /second.bin is the `second` Attachment."""

    def __init__(self, port, silent=False, host="127.0.0.1"):
        self.port = port
        self.origin = f"http://{'[::1]' if host == '::1' else host}:{port}"
        self.calls = []
        self.requests = {}
        self.reports = []
        self.lock = threading.Condition()
        self.silent = silent
        self.attachment = None
        self.second = None
        self.stopping = threading.Event()
        self.gate = threading.Event()
        hosted = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def count(self):
                path = self.path.split("?")[0]
                with hosted.lock:
                    hosted.requests[path] = hosted.requests.get(path, 0) + 1
                    hosted.lock.notify_all()
                return path

            def answer(self, status, body, content_type):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.count()
                if hosted.silent or path == "/hang":
                    hosted.stopping.wait()  # holds the connection open, unanswered
                    return
                if path == "/gate":
                    hosted.gate.wait()
                    return self.answer(204, b"", "text/plain")
                if path == "/manifest.json":
                    return self.answer(200, b'{"name":"VORLAN test"}', "application/json")
                if path == "/attachment.bin" and hosted.attachment:
                    return hosted.attachment.send(self)
                if path == "/second.bin" and hosted.second:
                    return hosted.second.send(self)
                if path == "/block.bin" and hosted.attachment:
                    return self.answer(200, hosted.attachment.random, "application/octet-stream")
                if path == "/calls.json":
                    return self.answer(200, json.dumps(hosted.calls).encode(), "application/json")
                if path == "/redirect":
                    self.send_response(302)
                    self.send_header("Location", parse_qs(urlsplit(self.path).query)["to"][0])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                file = PAGES / path.lstrip("/")
                if file.is_dir():
                    file = file / "index.html"
                if not file.resolve().is_relative_to(PAGES) or not file.is_file():
                    return self.answer(404, b"not here", "text/plain")
                kind = "text/javascript" if file.suffix == ".js" else "text/html; charset=utf-8"
                self.answer(200, file.read_bytes(), kind)

            def do_POST(self):
                path = self.count()
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                if path == "/report":
                    with hosted.lock:
                        hosted.reports.append(json.loads(body))
                        hosted.lock.notify_all()
                self.answer(204, b"", "text/plain")

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            address_family = socket.AF_INET6 if host == "::1" else socket.AF_INET
            daemon_threads = True
            block_on_close = False
            allow_reuse_address = True

        self.server = Server((host, port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def count(self, path):
        with self.lock:
            return self.requests.get(path, 0)

    def report(self, timeout=30):
        with self.lock:
            if not self.lock.wait_for(lambda: self.reports, timeout):
                raise Failed(f"no report reached {self.origin} within {timeout} s")
            return self.reports.pop(0)

    def stop(self):
        self.stopping.set()
        self.gate.set()
        if self.attachment:
            self.attachment.release.set()
        self.server.shutdown()
        self.server.server_close()


class Attachment:
    """A large file sent as an attachment: `blocks` blocks of 1 MiB, each a random block that
    begins with its own number, so that a block lost, doubled or moved changes the whole. With
    `hold_after`, the rest is held back after that many blocks until `release` is set; then, when
    `broken` is set, the connection is closed instead. `name` is the file name that the server
    suggests."""

    BLOCK = 1 << 20

    def __init__(self, blocks, hold_after=None, name="attachment.bin"):
        self.blocks = blocks
        self.name = name
        self.hold_after = hold_after
        self.held = threading.Event()  # set once the sending stops at `hold_after` blocks
        self.release = threading.Event()
        self.broken = False
        self.size = blocks * self.BLOCK
        self.random = os.urandom(self.BLOCK)
        self.digest = hashlib.sha256()
        for number in range(blocks):
            self.digest.update(self.block(number))
        self.digest = self.digest.hexdigest()

    def block(self, number):
        return number.to_bytes(8, "big") + self.random[8:]

    def send(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", f'attachment; filename="{self.name}"')
        handler.send_header("Content-Length", str(self.size))
        handler.end_headers()
        try:
            for number in range(self.blocks):
                if number == self.hold_after:
                    handler.wfile.flush()
                    self.held.set()
                    self.release.wait()
                    if self.broken:
                        return
                handler.wfile.write(self.block(number))
        except OSError:
            pass  # the program gave the download up

    def matches(self, path):
        """True when the file at `path` holds exactly this attachment."""
        digest = hashlib.sha256()
        with open(path, "rb") as file:
            while chunk := file.read(self.BLOCK):
                digest.update(chunk)
        return digest.hexdigest() == self.digest


# --- The program -----------------------------------------------------------------------------------


class Scratch:
    """A temporary HOME and XDG folders, the program's data directory inside them."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-"))
        self.env = dict(os.environ)
        for name, sub in [("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_CONFIG_HOME", "config")]:
            (self.root / sub).mkdir()
            self.env[name] = str(self.root / sub)
        self.env.pop("VORLAN_URL", None)
        self.env.pop("NO_AT_BRIDGE", None)
        self.env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.app_data = self.root / "data" / APP_ID
        self.queue = self.app_data / "offline-queue"

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    """One run of a program, its output kept in files of the scratch folder."""

    runs = 0

    def __init__(self, scratch, argv, env=None):
        Program.runs += 1
        self.out_path = scratch.root / f"run{Program.runs}.out"
        self.err_path = scratch.root / f"run{Program.runs}.err"
        run_env = dict(scratch.env)
        run_env.update(env or {})
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(argv, env=run_env, stdout=out, stderr=err)

    def stdout(self):
        return self.out_path.read_text(errors="replace")

    def stderr(self):
        return self.err_path.read_text(errors="replace")

    def vorlan_lines(self):
        # The installed engine's page process now and then crashes as it starts (a fault of the
        # engine's own); the program then loads the page again and says so, which is not what
        # these runs look at.
        return [line for line in self.stderr().splitlines()
                if line.startswith("VORLAN: ") and line != ENGINE_CRASH_RECOVERED]

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise Failed(f"the program did not end within {timeout} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def peak_memory(pid):
    """The process's peak resident memory (VmHWM), in bytes."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    raise Failed(f"/proc/{pid}/status has no VmHWM")


def reset_peak_memory(pid):
    """Lowers the process's peak resident memory to what it holds now."""
    Path(f"/proc/{pid}/clear_refs").write_text("5")


def start_notification_daemon():
    """The notification server, once it has taken its name on the session bus: the program looks
    for one as it starts, and a busy machine can take seconds to bring the server that far."""
    daemon = subprocess.Popen([NOTIFICATION_DAEMON], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)

    def named():
        check(daemon.poll() is None, f"the notification server ended with {daemon.returncode}")
        asked = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/",
                                "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.Notifications"],
                               capture_output=True, text=True)
        return "boolean true" in asked.stdout
    wait_for("the notification server's name on the session bus", named, PATIENCE)
    return daemon


# --- What the window shows, through the accessibility tree -----------------------------------------


def find_document():
    """The web document of the program's window, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != "vorlan-desktop":
            continue
        found = pyatspi.findDescendant(app, lambda node: node.getRoleName() == "document web")
        if found is not None:
            return found
    return None


def visible(node):
    try:
        return pyatspi.STATE_SHOWING in node.getState().getStates()
    except Exception:
        return False


def screen():
    """What the launcher shows: its headings' and paragraphs' texts and its buttons' names, each as
    shown."""
    headings, paragraphs, buttons = [], [], {}
    try:
        document = find_document()
        if document is None:
            return None
        for node in pyatspi.findAllDescendants(document, visible):
            role = node.getRoleName()
            if role == "paragraph":
                paragraphs.append(node.queryText().getText(0, -1))
            elif role == "heading":
                headings.append(node.queryText().getText(0, -1))
            elif role == "push button":
                buttons[node.name] = node
        return {"title": document.name, "headings": headings, "paragraphs": paragraphs,
                "buttons": buttons}
    except Exception:
        return None  # the page, or the program, changed while it was read


def showing(paragraph, buttons=None):
    def probe():
        now = screen()
        if now is None or paragraph not in now["paragraphs"]:
            return None
        if buttons is not None and sorted(now["buttons"]) != sorted(buttons):
            return None
        return now
    return probe


def place_of(button):
    """Where the button is on the screen, or None when the program did not answer in time."""
    try:
        return button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return None  # on a loaded machine the accessibility bus may give up waiting for a reply


def click(button):
    """Presses a button as a person would: the mouse to its middle, one click."""
    extents = wait_for("the button's place on the screen", lambda: place_of(button), PATIENCE)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)


def screenshot(name):
    folder = os.environ.get("VORLAN_E2E_SHOTS")
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(Path(folder) / f"{name}.png")], check=True)


TRY_AGAIN = "Try again"
OPEN_COPY = "Open the copy on this device"


BACK = "Back"
NO_COPY_TEXT = ("No copy of VORLAN is kept on this device yet. It needs one connection to its "
                "server first; after that, it opens here offline too.")
GO_BACK = "Go back"
CONNECT_AGAIN = "Connect again"
UNREACHABLE_TEXT = "This page of VORLAN could not be loaded: its server cannot be reached."
LOAD_AGAIN = "Load again"
STOPPED_HEADINGS = ["VORLAN", "This page stopped working"]
STOPPED_TEXT = ("It stopped again soon after it was loaded once more. What is kept on this device "
                "is untouched.")
PAGE_STOPPED = ("VORLAN: the page's process ended (it crashed) soon after the page was loaded "
                "again; the window shows that the page stopped working")


def offline_text(host):
    return (f"VORLAN could not reach {host}. Check the connection and try again, or open the copy "
            "of VORLAN already on this device \u2014 work you record offline is kept and sent when "
            "the connection returns.")


# --- Scenarios --------------------------------------------------------------------------------------


def entry_json(key, kind, payload):
    return json.dumps({"key": key, "kind": kind, "payload": payload}, separators=(",", ":"),
                      ensure_ascii=False)


def bytes_message(command):
    return (f"command {command} could not read its argument payload: an array of whole numbers "
            "from 0 to 255 was expected")


def refused_by_access(command, origin):
    return (f'command {command} is not allowed for window "main" and web view "main" on origin '
            f"{origin}")


def hosted_calls(scratch, origin):
    """Every command of "hosted-app" and the two it lacks, with the exact replies: (call, ok, value)
    where value is the reply as JSON text or the rejection's message."""
    job1 = entry_json("job-1", "note", [0, 1, 127, 128, 255])
    job2 = entry_json("job-2", 'say "hi"\n\u2713', [])
    raw_why = ": the call carries raw bytes, not JSON arguments"
    capabilities = ('{"platform":"linux","durable_queue":true,"queue_get":true,"queue_stats":true,'
                    '"file_picker":false,"notifications":true,"save_file":true,'
                    '"barcode_scanner":false,"biometric":false,"app_lock":true}')
    status = ('{"available":false,"method":"none","reason":"This computer has no Windows Hello '
              'device (camera, fingerprint reader or PIN)."}')
    size = len(job1.encode()) + len(job2.encode())
    stolen = str(scratch.root / "home" / ".bashrc")
    return [
        ({"cmd": "native_capabilities", "args": {}}, True, capabilities),
        ({"cmd": "queue_location", "args": {}}, True, json.dumps(str(scratch.queue))),
        ({"cmd": "queue_stats", "args": {}}, True, '{"entries":0,"bytes_used":0}'),
        ({"cmd": "queue_get", "args": {"key": "job-1"}}, True, "null"),
        ({"cmd": "queue_list", "args": {}}, True, "[]"),
        ({"cmd": "queue_put", "args": {"key": "job-1", "kind": "note",
                                       "payload": [0, 1, 127, 128, 255]}}, True, "null"),
        ({"cmd": "queue_put", "args": {"key": "job-2", "kind": 'say "hi"\n\u2713', "payload": []}},
         True, "null"),
        ({"cmd": "queue_put", "args": {"key": "job-3", "kind": "note", "payload": [3]}}, True,
         "null"),
        ({"cmd": "queue_put", "args": {"kind": "note", "payload": []}}, False,
         "command queue_put could not read its argument key: it is missing"),
        ({"cmd": "queue_put", "args": {"key": "a", "kind": "k", "payload": [1, 256]}}, False,
         bytes_message("queue_put")),
        ({"cmd": "queue_put", "args": {"key": "a", "kind": "k", "payload": [-1]}}, False,
         bytes_message("queue_put")),
        ({"cmd": "queue_put", "args": {"key": "a", "kind": "k", "payload": [1.5]}}, False,
         bytes_message("queue_put")),
        ({"cmd": "queue_put", "args": {"key": "a", "kind": "k", "payload": "AQID"}}, False,
         bytes_message("queue_put")),
        ({"cmd": "queue_put", "raw": [1, 2, 3]}, False,
         "command queue_put could not read its argument key" + raw_why),
        ({"cmd": "queue_put", "args": {"key": "../etc", "kind": "k", "payload": []}}, False,
         "a queue key may contain only letters, digits, dash, underscore and dot"),
        ({"cmd": "queue_put", "args": {"key": "k" * 201, "kind": "k", "payload": []}}, False,
         "a queue key must be between 1 and 200 characters"),
        ({"cmd": "queue_put", "args": {"key": "..x", "kind": "k", "payload": []}}, False,
         "a queue key may not be a relative path"),
        ({"cmd": "queue_put", "args": {"key": "a", "kind": "", "payload": []}}, False,
         "a queue entry kind must be between 1 and 64 characters"),
        ({"cmd": "queue_get", "args": {"key": "job-1"}}, True, job1),
        ({"cmd": "queue_get", "args": {"key": ".."}}, False, "a queue key may not be a relative path"),
        ({"cmd": "queue_get", "raw": []}, False,
         "command queue_get could not read its argument key" + raw_why),
        ({"cmd": "queue_list", "args": {}}, True, f"[{job1},{job2},{entry_json('job-3', 'note', [3])}]"),
        ({"cmd": "queue_remove", "args": {"key": "job-3"}}, True, "null"),
        ({"cmd": "queue_remove", "args": {"key": "never-stored"}}, True, "null"),
        ({"cmd": "queue_list", "args": {"kind": None}}, True, f"[{job1},{job2}]"),
        ({"cmd": "queue_list", "args": {"kind": "note"}}, True, f"[{job1}]"),
        ({"cmd": "queue_list", "args": {"kind": ""}}, True, "[]"),
        ({"cmd": "queue_list", "args": {"kind": 3}}, False,
         "command queue_list could not read its argument kind: a text or null was expected"),
        ({"cmd": "queue_stats", "raw": [9]}, True, f'{{"entries":2,"bytes_used":{size}}}'),
        ({"cmd": "queue_location", "raw": [9]}, True, json.dumps(str(scratch.queue))),
        ({"cmd": "app_lock_status", "raw": [9]}, True, status),
        ({"cmd": "app_lock_authenticate", "args": {"reason": "Unlock the field notes"}}, True,
         "false"),
        ({"cmd": "app_lock_authenticate", "args": {}}, False,
         "command app_lock_authenticate could not read its argument reason: it is missing"),
        ({"cmd": "server_url", "args": {}}, False, refused_by_access("server_url", origin)),
        ({"cmd": "report_probe", "args": {"result": '{"__verdict":"VIABLE"}'}}, False,
         refused_by_access("report_probe", origin)),
        ({"cmd": "queue", "args": {}}, False, refused_by_access("queue", origin)),
        ({"cmd": "Queue_put", "args": {}}, False, refused_by_access("Queue_put", origin)),
        ({"cmd": "plugin:notification|is_permission_granted", "args": {}}, True, "true"),
        ({"cmd": "plugin:notification|request_permission", "args": {}}, True, '"granted"'),
        ({"cmd": "plugin:notification|notify", "args": {"title": "Job saved", "body": "job-1"}},
         True, "null"),
        ({"cmd": "plugin:fs|write_file", "args": {"path": stolen, "data": [1]}}, False,
         f'the path "{stolen}" was not chosen in a save dialog of this window; only a path '
         "chosen in a save dialog of this window is written"),
        ({"cmd": "plugin:dialog|open", "args": {}}, False,
         refused_by_access("plugin:dialog|open", origin)),
    ], job1, job2


def compare_outcomes(expected, report):
    check(report.get("bridge") == "object", f"the hosted page has no bridge: {report}")
    outcomes = report.get("outcomes", [])
    check(len(outcomes) == len(expected), f"{len(outcomes)} outcomes for {len(expected)} calls: "
          f"{report.get('error')}")
    for (call, ok, value), got in zip(expected, outcomes):
        want = value if ok else json.dumps(value, ensure_ascii=False)
        check(got["ok"] == ok and got["value"] == want,
              f"{call}: expected {'reply' if ok else 'rejection'} {want}, got {got}")


def scenario_hosted(program, scratch):
    """The launcher hands over with location.replace; the hosted page gets the exact replies of
    every command; the files on disk hold the exact bytes; a restart reads the entries back."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    try:
        server_url = f"{hosted.origin}/app/?run=1"
        calls, job1, job2 = hosted_calls(scratch, hosted.origin)
        hosted.calls = [call for call, _, _ in calls]
        shell = Program(scratch, [program], {"VORLAN_URL": server_url})
        report = hosted.report(40)
        check(report["href"] == server_url, f"the hosted page is at {report['href']}")
        check(report["historyLength"] == 1,
              f"history holds {report['historyLength']} entries: the launcher stayed in it")
        check(hosted.count("/manifest.json") == 1,
              f"{hosted.count('/manifest.json')} requests for /manifest.json")
        compare_outcomes(calls, report)
        check(shell.process.poll() is None, "report_probe ended the program")
        shell.stop()
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")

        files = sorted(path.name for path in scratch.queue.iterdir())
        check(files == ["job-1.entry", "job-2.entry"], f"queue directory holds {files}")
        check((scratch.queue / "job-1.entry").read_bytes() == job1.encode(), "job-1 bytes")
        check((scratch.queue / "job-2.entry").read_bytes() == job2.encode(), "job-2 bytes")
        check(not (scratch.root / "home" / ".bashrc").exists(), "fs wrote an unchosen path")
        say("PASS the hosted page's calls, their replies and the files")

        hosted.calls = [{"cmd": "queue_list", "args": {}}, {"cmd": "queue_get",
                                                             "args": {"key": "job-2"}}]
        again = Program(scratch, [program], {"VORLAN_URL": server_url})
        report = hosted.report(40)
        again.stop()
        compare_outcomes([(hosted.calls[0], True, f"[{job1},{job2}]"),
                          (hosted.calls[1], True, job2)], report)
        say("PASS the entries are read back after a restart")
    finally:
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def scenario_refused(program, scratch):
    """A refused VORLAN_URL: the launcher shows the shell's message and no buttons; nothing about
    it reaches standard error."""
    daemon = start_notification_daemon()
    try:
        for value, message in [
            ("http://192.168.1.20",
             "VORLAN_URL must be https unless it is this machine: http://192.168.1.20"),
            ("  app.example ", "VORLAN_URL is not a URL: app.example (relative URL without a base)"),
            ("https://app.example:99999",
             "VORLAN_URL is not a URL: https://app.example:99999 (invalid port number)"),
        ]:
            shell = Program(scratch, [program], {"VORLAN_URL": value})
            now = wait_for(f"the refusal of {value!r}", showing(message, buttons=[]), 30)
            check(now["title"] == "VORLAN", f"the window shows {now['title']}")
            shell.stop()
            check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
            check(value.strip() not in shell.stderr(), "the value reached standard error")
            say(f"PASS refused {value!r}")
    finally:
        daemon.terminate()
        daemon.wait()


def scenario_offline(program, scratch):
    """A server that does not answer: the offline panel within 8 s, "Try again" checks again without
    a new server_url, and "Open the copy on this device" opens the copy that a service worker kept,
    whose queue_put lands on disk."""
    daemon = start_notification_daemon()
    port = free_port()
    server_url = f"http://127.0.0.1:{port}/sw/"
    host = f"127.0.0.1:{port}"

    hosted = HostedApp(port)
    try:
        shell = Program(scratch, [program], {"VORLAN_URL": server_url})
        report = hosted.report(40)
        check(report == {"fromCopy": False, "put": True, "cached": True}, f"first visit: {report}")
        shell.stop()
    finally:
        hosted.stop()
    check((scratch.queue / "from-server.entry").is_file(), "the online visit stored nothing")
    say("PASS the hosted application kept a copy of itself while online")

    silent = HostedApp(port, silent=True)
    try:
        shell = Program(scratch, [program], {"VORLAN_URL": server_url})
        wait_for("the connecting panel", showing(f"Connecting to {host}\u2026"), 30)
        started = time.monotonic()
        now = wait_for("the offline panel", showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), 12)
        waited = time.monotonic() - started
        # 8 s from the check's start, plus the time it takes to read the accessibility tree.
        check(waited < 10, f"the offline panel took {waited:.1f} s")
        check(silent.count("/manifest.json") == 1, "one check before the offline panel")
        say(f"PASS the offline panel names {host} after {waited:.1f} s, with both buttons")

        click(now["buttons"][TRY_AGAIN])
        wait_for("the connecting panel again", showing(f"Connecting to {host}\u2026", []), 5)
        wait_for("the second check", lambda: silent.count("/manifest.json") == 2, 5)
        now = wait_for("the offline panel again",
                       showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), 12)
        say("PASS Try again shows the spinner and checks the server once more")

        click(now["buttons"][OPEN_COPY])
        entry = scratch.queue / "from-copy.entry"
        wait_for("the copy's queue entry", entry.is_file, 20)
        check(entry.read_bytes() == entry_json("from-copy", "note", [111, 102, 102]).encode(),
              f"from-copy.entry holds {entry.read_bytes()!r}")
        check(silent.count("/manifest.json") == 2, "opening the copy checked the server again")
        shell.stop()
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        say("PASS the copy on this device opens offline and its queue_put lands on disk")
    finally:
        silent.stop()
        daemon.terminate()
        daemon.wait()


def scenario_no_copy(program, scratch):
    """The server down and no copy kept: "Open the copy on this device" shows the shell's own page
    that says so, in light and dark, and its "Back" leads to the launcher, which checks again."""
    daemon = start_notification_daemon()
    port = free_port()  # nothing listens there
    host = f"127.0.0.1:{port}"
    try:
        for theme in ["light", "dark"]:
            env = {"VORLAN_URL": f"http://{host}/app/"}
            if theme == "dark":
                env["GTK_THEME"] = "Adwaita:dark"
            shell = Program(scratch, [program], env)
            now = wait_for("the offline panel",
                           showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), PATIENCE)
            click(now["buttons"][OPEN_COPY])
            now = wait_for("the no-copy page", showing(NO_COPY_TEXT, [BACK]), PATIENCE)
            check(now["title"] == "VORLAN", f"the window shows {now['title']}")
            check(now["paragraphs"] == [NO_COPY_TEXT], f"the page says {now['paragraphs']}")
            time.sleep(2.5)  # the accessibility tree is ahead of what the screen has painted
            screenshot(f"no-copy-{theme}")
            say(f"PASS ({theme}) the no-copy page instead of the engine's error text")

            click(now["buttons"][BACK])
            now = wait_for("the launcher's offline panel again",
                           showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), PATIENCE)
            click(now["buttons"][OPEN_COPY])
            wait_for("the no-copy page once more", showing(NO_COPY_TEXT, [BACK]), PATIENCE)
            shell.stop()
            check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
            say(f"PASS ({theme}) Back leads to the launcher, and its button here again")
    finally:
        daemon.terminate()
        daemon.wait()


def scenario_frames(program, scratch):
    """Child frames and the bridge: a frame of the server's origin calls through its own bridge and
    gets its answers; a sandboxed one there (an opaque origin) is refused by the access check; an
    about:blank frame that the page writes into is refused inside the engine, and a keyless body of
    300 MiB from it leaves the shell's peak memory where it was."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    try:
        shell = Program(scratch, [program], {"VORLAN_URL": f"{hosted.origin}/frames/"})
        report = hosted.report(PATIENCE)
        check(report.get("stage") == "frames", f"the page reported {report}")
        entry = entry_json("from-frame", "note", [1, 2])
        frame = f"{hosted.origin}/frames/frame.html"
        check(report["sameOrigin"] == {"href": frame, "origin": hosted.origin, "put": None,
                                       "stats": {"entries": 1, "bytes_used": len(entry)}},
              f"the frame of the server's origin got {report['sameOrigin']}")
        check((scratch.queue / "from-frame.entry").read_bytes() == entry.encode(),
              "the frame's entry is not on disk as sent")
        say("PASS a frame of the server's origin calls through its own bridge")

        check(report["sandboxed"] == {"href": frame, "origin": "null",
                                      "error": refused_by_access("queue_put", "null")},
              f"the sandboxed frame got {report['sandboxed']}")
        check(report["blankHref"] == "about:blank", f"the blank frame is at {report['blankHref']}")
        check(report["blankSmall"] == "failed TypeError: Load failed",
              f"the blank frame's request: {report['blankSmall']}")
        say("PASS a sandboxed frame is refused by the access check, a written frame by the engine")

        pid = shell.process.pid
        reset_peak_memory(pid)
        before = peak_memory(pid)
        hosted.gate.set()
        report = hosted.report(120)
        grown = peak_memory(pid) - before
        check(report == {"stage": "large", "blankLarge": "failed TypeError: Load failed"},
              f"the large body from the blank frame: {report}")
        body = 300 * 1024 * 1024
        check(grown < body / 4, f"the shell's peak memory grew by {grown >> 20} MiB")
        shell.stop()
        check(not (scratch.queue / "from-sandboxed-frame.entry").exists(),
              "the sandboxed frame stored an entry")
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        say(f"PASS 300 MiB from the blank frame failed in the engine; the shell grew "
            f"{grown >> 20} MiB")
    finally:
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def scenario_typed_arrays(program, scratch):
    """A typed array, an ArrayBuffer or a DataView inside queue_put's arguments, of 5 bytes to
    40 MiB, at the top or deeper, of a subclass or of a frame's realm, is refused with the message
    that any other non-array gets (a BigInt array fails before it is sent, as JSON.stringify does);
    the same bytes as an array of numbers are stored and read back whole with queue_get. None of it
    is timed: a refusal that took minutes would outlast the report's wait."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    try:
        shell = Program(scratch, [program], {"VORLAN_URL": f"{hosted.origin}/typed/"})
        report = hosted.report(PATIENCE * 2)
        check("error" not in report, f"the page failed: {report.get('error')}")
        refused = {"ok": False, "value": json.dumps(bytes_message("queue_put"))}
        for name in ["Uint8Array 5 bytes", "Uint8Array 16 MiB", "Uint8Array 40 MiB", "ArrayBuffer",
                     "DataView", "Uint8Array 16 MiB deeper", "Uint8Array 40 MiB of a subclass",
                     "Uint8Array 40 MiB of a frame", "Float64Array 5 MiB"]:
            check(report.get(name) == refused, f"{name}: {report.get(name)}")
        check(report.get("BigInt64Array") == {"ok": False, "same": True},
              f"BigInt64Array: {report.get('BigInt64Array')}")
        say("PASS typed arrays, an ArrayBuffer and a DataView in the arguments are refused as before")

        for key in ["five", "sixteen"]:
            got = report.get(f"array of numbers {key}")
            check(got == {"stored": {"ok": True, "value": "null"}, "kind": "bytes", "same": True},
                  f"the array of numbers {key}: {got}")
        five = entry_json("five", "bytes", [(i * 31 + 7) % 256 for i in range(5)])
        check((scratch.queue / "five.entry").read_bytes() == five.encode(), "five.entry bytes")
        shell.stop()
        files = sorted(path.name for path in scratch.queue.iterdir())
        check(files == ["five.entry", "sixteen.entry"], f"queue directory holds {files}")
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        say("PASS the same bytes as arrays of numbers are stored and read back")
    finally:
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def scenario_unreachable(program, scratch):
    """A copy is kept (a service worker is registered) and the server is down: a route that the
    worker does not serve shows the shell's page that says this page could not be loaded, in light
    and dark, not the no-copy page; its "Go back" returns to the kept page, and "Connect again"
    leads to the launcher."""
    daemon = start_notification_daemon()
    port = free_port()
    server_url = f"http://127.0.0.1:{port}/copy/"
    host = f"127.0.0.1:{port}"
    try:
        hosted = HostedApp(port)
        try:
            shell = Program(scratch, [program], {"VORLAN_URL": server_url})
            report = hosted.report(PATIENCE)
            check(report == {"cached": True}, f"the online visit: {report}")
            shell.stop()
        finally:
            hosted.stop()
        say("PASS the hosted application kept a copy of its page while online")

        for theme in ["light", "dark"]:
            env = {"VORLAN_URL": server_url}
            if theme == "dark":
                env["GTK_THEME"] = "Adwaita:dark"
            shell = Program(scratch, [program], env)
            now = wait_for("the offline panel",
                           showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), PATIENCE)
            click(now["buttons"][OPEN_COPY])
            now = wait_for("the kept page", showing("Field notes", ["Open the job list"]),
                           PATIENCE)
            click(now["buttons"]["Open the job list"])
            now = wait_for("the page that says this page could not be loaded",
                           showing(UNREACHABLE_TEXT, [GO_BACK, CONNECT_AGAIN]), PATIENCE)
            check(now["title"] == "VORLAN", f"the window shows {now['title']}")
            check(now["paragraphs"] == [UNREACHABLE_TEXT], f"the page says {now['paragraphs']}")
            time.sleep(2.5)  # the accessibility tree is ahead of what the screen has painted
            screenshot(f"unreachable-{theme}")
            say(f"PASS ({theme}) a route the copy does not hold: this page could not be loaded")

            click(now["buttons"][GO_BACK])
            now = wait_for("the kept page again", showing("Field notes", ["Open the job list"]),
                           PATIENCE)
            check(now["title"] == "Kept field notes", f"the window shows {now['title']}")
            click(now["buttons"]["Open the job list"])
            now = wait_for("the page once more",
                           showing(UNREACHABLE_TEXT, [GO_BACK, CONNECT_AGAIN]), PATIENCE)
            click(now["buttons"][CONNECT_AGAIN])
            wait_for("the launcher's offline panel",
                     showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), PATIENCE)
            shell.stop()
            check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
            say(f"PASS ({theme}) Go back returns to the kept page, Connect again to the launcher")
    finally:
        daemon.terminate()
        daemon.wait()


def page_processes(pid):
    """The engine's processes that the program `pid` started to show its pages."""
    found = set()
    for children in Path(f"/proc/{pid}/task").glob("*/children"):
        for number in children.read_text().split():
            try:
                if Path(f"/proc/{number}/comm").read_text().startswith("WebKitWebProces"):
                    found.add(int(number))
            except FileNotFoundError:
                pass  # ended meanwhile
    return found


def end_page_process(shell, ended):
    """Ends the program's page process as a crash of the engine would (SIGKILL), once there is one
    that is not among `ended`, and adds it there."""
    pids = wait_for("a page process", lambda: page_processes(shell.process.pid) - ended, PATIENCE)
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    ended |= pids


def scenario_page_stopped(program, scratch):
    """The page's process ends twice in a row, the second time as soon as the page runs again in a
    new one: the window shows the shell's page that says the page stopped working, in light and
    dark, and standard error says so; its "Load again" leads to the launcher, whose buttons answer,
    and starts the count afresh: the launcher's process ending as soon as it runs is loaded again.
    The server takes requests and never answers them, so that each check shows the spinner for
    8 s."""
    daemon = start_notification_daemon()
    silent = HostedApp(free_port(), silent=True)
    host = f"127.0.0.1:{silent.port}"
    try:
        for theme in ["light", "dark"]:
            env = {"VORLAN_URL": silent.origin}
            if theme == "dark":
                env["GTK_THEME"] = "Adwaita:dark"
            shell = Program(scratch, [program], env)
            wait_for("the offline panel", showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]),
                     PATIENCE)
            ended = set()
            checks = silent.count("/manifest.json")
            end_page_process(shell, ended)
            wait_for("the page loaded again", lambda: ENGINE_CRASH_RECOVERED in shell.stderr(),
                     PATIENCE)
            # Its check of the server shows that the new process runs the page; one killed before
            # it has told the engine its id takes the whole program down (a fault of the engine's).
            wait_for("the launcher's check from its new process",
                     lambda: silent.count("/manifest.json") > checks, PATIENCE)
            end_page_process(shell, ended)
            now = wait_for("the page that says the page stopped working",
                           showing(STOPPED_TEXT, [LOAD_AGAIN]), PATIENCE)
            check(now["title"] == "VORLAN", f"the window shows {now['title']}")
            check(now["headings"] == STOPPED_HEADINGS, f"the page's headings {now['headings']}")
            check(now["paragraphs"] == [STOPPED_TEXT], f"the page says {now['paragraphs']}")
            check(shell.vorlan_lines() == [PAGE_STOPPED], f"standard error: {shell.vorlan_lines()}")
            time.sleep(2.5)  # the accessibility tree is ahead of what the screen has painted
            screenshot(f"stopped-{theme}")
            say(f"PASS ({theme}) two ends in a row: the page says it stopped working")

            # "Load again" starts the count afresh: the launcher's process ending as soon as it
            # runs gets the one quiet load of a first end, not the stopped page.
            checks = silent.count("/manifest.json")
            click(now["buttons"][LOAD_AGAIN])
            wait_for("the launcher's check after Load again",
                     lambda: silent.count("/manifest.json") > checks, PATIENCE)
            checks = silent.count("/manifest.json")
            end_page_process(shell, ended)
            wait_for("what the program does about the end",
                     lambda: (shell.stderr().count(ENGINE_CRASH_RECOVERED) == 2
                              or len(shell.vorlan_lines()) > 1), PATIENCE)
            check(shell.vorlan_lines() == [PAGE_STOPPED], f"standard error: {shell.vorlan_lines()}")
            wait_for("the launcher's check from its new process",
                     lambda: silent.count("/manifest.json") > checks, PATIENCE)
            say(f"PASS ({theme}) after Load again, an end gets its one quiet load again")
            now = wait_for("the launcher's offline panel",
                           showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), PATIENCE)
            checks = silent.count("/manifest.json")
            click(now["buttons"][TRY_AGAIN])
            wait_for("the connecting panel", showing(f"Connecting to {host}\u2026", []), PATIENCE)
            wait_for("the launcher's check", lambda: silent.count("/manifest.json") == checks + 1,
                     PATIENCE)
            shell.stop()
            check(shell.vorlan_lines() == [PAGE_STOPPED], f"standard error: {shell.vorlan_lines()}")
            say(f"PASS ({theme}) Load again leads to the launcher, whose buttons answer")
    finally:
        silent.stop()
        daemon.terminate()
        daemon.wait()


def scenario_navigation(program, scratch):
    """Navigation of "main" elsewhere (another server on 127.0.0.1 and on vorlan.localhost), to the
    self-test page, to a data URL and by window.open is cancelled and the page stays; a frame of
    another origin gets no grant, and the launcher does not run in a frame."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    other = HostedApp(free_port())
    try:
        shell = Program(scratch, [program],
                        {"VORLAN_URL": f"{hosted.origin}/nav/?other={other.port}"})
        report = hosted.report(60)
        shell.stop()
        for attempt in report["attempts"]:
            check(attempt["stayed"], f"the page left for {attempt['name']}")
        check(len(report["attempts"]) == 11, f"attempts: {report['attempts']}")
        check(other.requests == {}, f"the other origin was reached: {other.requests}")
        check(hosted.count("/manifest.json") == 1,
              f"{hosted.count('/manifest.json')} requests for /manifest.json: the launcher ran in a "
              "frame")
        # The engine refuses a child frame's bridge request before the shell sees it.
        check(report["sandboxedFrame"] == {"ok": False, "value": "TypeError: Load failed"},
              f"the sandboxed frame got {report['sandboxedFrame']}")
        check(report["ownStats"] == {"entries": 0, "bytes_used": 0}, f"{report['ownStats']}")
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        say("PASS every way out of the window is refused; the frame got no grant")
    finally:
        hosted.stop()
        other.stop()
        daemon.terminate()
        daemon.wait()


def scenario_plugin(program, scratch):
    """No notification server on the session bus: the notification plugin's exact line, the window
    still opens, and native_capabilities reports it."""
    hosted = HostedApp(free_port())
    try:
        hosted.calls = [{"cmd": "native_capabilities", "args": {}}]
        shell = Program(scratch, [program], {"VORLAN_URL": f"{hosted.origin}/app/"})
        report = hosted.report(40)
        shell.stop()
        compare_outcomes([(hosted.calls[0], True,
                           '{"platform":"linux","durable_queue":true,"queue_get":true,'
                           '"queue_stats":true,"file_picker":false,"notifications":false,'
                           '"save_file":true,"barcode_scanner":false,"biometric":false,'
                           '"app_lock":true}')], report)
        lines = shell.vorlan_lines()
        check(len(lines) == 1 and lines[0].startswith(
            "VORLAN: the notification plugin did not start and is turned off: "
            "no notification server answers on the session bus"), f"standard error: {lines}")
        say("PASS " + lines[0])
    finally:
        hosted.stop()


def scenario_ipv6(program, scratch):
    """A server on the IPv6 loopback address: the launcher cannot check it (its policy allows plain
    http only to localhost, 127.0.0.1 and 10.0.2.2), but "Open the copy on this device" opens it, and
    the hosted application there gets its capability."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port("::1"), host="::1")
    try:
        hosted.calls = [{"cmd": "queue_stats", "args": {}},
                        {"cmd": "server_url", "args": {}}]
        shell = Program(scratch, [program], {"VORLAN_URL": f"{hosted.origin}/app/"})
        host = f"[::1]:{hosted.port}"
        now = wait_for("the offline panel", showing(offline_text(host), [TRY_AGAIN, OPEN_COPY]), 30)
        check(hosted.count("/manifest.json") == 0, "the launcher's check reached the server")
        click(now["buttons"][OPEN_COPY])
        report = hosted.report(30)
        shell.stop()
        compare_outcomes([(hosted.calls[0], True, '{"entries":0,"bytes_used":0}'),
                          (hosted.calls[1], False, refused_by_access("server_url", hosted.origin))],
                         report)
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        say(f"PASS the hosted application on {hosted.origin} has its capability")
    finally:
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def crash_report_text(stderr, source):
    """The crash report at the start of standard error, checked for its form, without "VORLAN: "."""
    head = "VORLAN: C++ panic in the VORLAN native library at "
    check(stderr.startswith(head), f"standard error begins {stderr[:200]!r}")
    first_line, _, rest = stderr.partition("\n")
    location = first_line[len(head):]
    path, line, column = location.rsplit(":", 2)
    check(path.endswith(source) and line.isdigit() and column.isdigit(), f"location {location}")
    message, sep, _ = rest[1:].partition("\n\n")
    check(rest.startswith("\n") and sep, f"report {stderr[:400]!r}")
    return first_line[len("VORLAN: "):] + "\n\n" + message + "\n"


def scenario_panic(program, scratch, panic_program):
    """A panic in a real run leaves the exact report on standard error and in crash/last-crash.txt;
    one on the context thread exits with 101 and the fixed line, and writes no file."""
    report_file = scratch.app_data / "crash" / "last-crash.txt"
    daemon = start_notification_daemon()
    try:
        panic_in_real_runs(program, scratch, panic_program, report_file)
    finally:
        daemon.terminate()
        daemon.wait()


def panic_in_real_runs(program, scratch, panic_program, report_file):
    run = Program(scratch, [panic_program, "main"], {"VORLAN_URL": "http://127.0.0.1:9/"})
    check(run.wait(60) == 101, f"exit code {run.process.returncode}")
    text = crash_report_text(run.stderr(), "shell_panic_run.cpp")
    check(text.endswith("\n\nthe shell failed on purpose, with its window open\n"), text)
    check(report_file.read_text() == text, f"the report file holds {report_file.read_text()!r}")
    check("thread 'main' panicked at " in run.stderr(), "the default report is missing")
    say("PASS a panic with the window open: " + text.splitlines()[0])

    shutil.rmtree(scratch.app_data / "crash")
    run = Program(scratch, [panic_program, "context"])
    check(run.wait(60) == 101, f"exit code {run.process.returncode}")
    text = crash_report_text(run.stderr(), "shell_panic_run.cpp")
    check(text.endswith("\n\nthe application context could not be built\n"), text)
    check(run.stderr().endswith(
        "creating the VORLAN application context panicked; the shell cannot start\n"),
        f"standard error ends {run.stderr()[-200:]!r}")
    check("thread 'create-app-context' panicked at " in run.stderr(), "the thread's report")
    check(not (scratch.app_data / "crash").exists(), "a crash report file was written")
    say("PASS a panic on the context thread: exit code 101, the fixed line, no file")

    env = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
    run = Program(scratch, [program], env)
    check(run.wait(60) == 101, f"exit code {run.process.returncode}")
    text = crash_report_text(run.stderr(), "run.cpp")
    check("\n\nfailed to run the VORLAN shell: the display cannot be opened" in text, text)
    check(not (scratch.app_data / "crash").exists(), "a crash report file was written")
    say("PASS no display: " + text.splitlines()[2])


# A server that nobody answers on: the launcher shows its offline panel at once.
CLOSED_SERVER = "http://127.0.0.1:9/"
FATAL_SIGNALS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGABRT,
                 signal.SIGTRAP]
# The sanitizer's own handlers of these signals were in place before the program's, and end the
# process in their own way after its report.
SANITIZER_SIGNALS = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE}


def sanitizer_build(program):
    linked = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return "libasan" in linked


def running_launcher(program, scratch, env=None):
    """The program, once its window shows the launcher's offline panel: the crash report's path is
    set by then, and the page runs in its process."""
    shell = Program(scratch, [program], {"VORLAN_URL": CLOSED_SERVER, **(env or {})})
    wait_for("the offline panel", showing(offline_text("127.0.0.1:9"), [TRY_AGAIN, OPEN_COPY]),
             PATIENCE)
    return shell


def check_fatal_report(shell, report_file, text):
    check(report_file.is_file(), f"no crash report; standard error: {shell.stderr()[-2000:]!r}")
    check(report_file.read_text() == text, f"the report file holds {report_file.read_text()!r}")
    check("VORLAN: " + text + "\n" in shell.stderr(), f"standard error: {shell.stderr()[-2000:]!r}")
    left = sorted(path.name for path in report_file.parent.iterdir())
    check(left == [report_file.name], f"the crash folder holds {left}")


def scenario_crash_signals(program, scratch):
    """Each fatal signal sent to the running program leaves its report on standard error and in
    crash/last-crash.txt, and the program ends by that signal (in a sanitizer build, SIGSEGV,
    SIGBUS and SIGFPE the way the sanitizer's handler ends it). The process is called
    vorlan-desktop."""
    report_file = scratch.app_data / "crash" / "last-crash.txt"
    sanitized = sanitizer_build(program)
    daemon = start_notification_daemon()
    try:
        for number in FATAL_SIGNALS:
            report_file.unlink(missing_ok=True)
            shell = running_launcher(program, scratch)
            comm = Path(f"/proc/{shell.process.pid}/comm").read_text().strip()
            check(comm == "vorlan-desktop", f"the process is called {comm!r}")
            os.kill(shell.process.pid, number)
            code = shell.wait(PATIENCE)
            if sanitized and number in SANITIZER_SIGNALS:
                check(code == 1 and "AddressSanitizer:DEADLYSIGNAL" in shell.stderr(),
                      f"exit code {code}")
            else:
                check(code == -number, f"exit code {code}")
            text = (f"Fatal signal in the VORLAN native library\n\n{number.name} "
                    f"({signal.strsignal(number)}) on the main thread, sent by process "
                    f"{os.getpid()}\n")
            check_fatal_report(shell, report_file, text)
            say(f"PASS {number.name}: exit code {code}, the report says "
                f"{text.splitlines()[2]!r}")
    finally:
        daemon.terminate()
        daemon.wait()


ENGINE_ABORT = ("readPIDFromPeer: Unexpected short read from PID socket. (This usually means the "
                "auxiliary process crashed immediately. Investigate that instead!)")


def scenario_engine_abort(program, scratch, dies_library):
    """The page's process ends, and the one that the engine starts in its place dies as it appears,
    before it has told the engine its id (page_process_dies.c): the engine ends the program with its
    error and a trap. The program's report names the engine's message."""
    report_file = scratch.app_data / "crash" / "last-crash.txt"
    mark = scratch.root / "page-processes-die"
    daemon = start_notification_daemon()
    try:
        # The library comes before the sanitizer's in the program's list of libraries.
        shell = running_launcher(program, scratch, {
            "LD_PRELOAD": dies_library, "VORLAN_E2E_PAGE_PROCESS_DIES": str(mark),
            "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"})
        mark.touch()
        ended = set()

        def over():
            # Ends the page process that runs and any that the engine kept ready, until one that
            # the engine starts dies as it appears and takes the program down.
            if shell.process.poll() is not None:
                return True
            for pid in page_processes(shell.process.pid) - ended:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                ended.add(pid)
            return False
        wait_for("the engine to end the program", over, PATIENCE)
        code = shell.process.returncode
        check(code == -signal.SIGTRAP, f"exit code {code}")
        check_fatal_report(shell, report_file,
                           f"Fatal error in the VORLAN native library\n\n{ENGINE_ABORT}\n")
        say(f"PASS the engine's abort: exit code {code}, the report names its message")
    finally:
        daemon.terminate()
        daemon.wait()


def scenario_screenshots(program, scratch):
    """The launcher's refused and offline states in light and dark, for a person to look at."""
    for theme in ["light", "dark"]:
        env = {"GTK_THEME": "Adwaita:dark"} if theme == "dark" else {}
        env["VORLAN_URL"] = "http://10.0.0.7:8080"
        shell = Program(scratch, [program], env)
        wait_for("the refusal", showing(
            "VORLAN_URL must be https unless it is this machine: http://10.0.0.7:8080", []), 30)
        time.sleep(2.5)  # the accessibility tree is ahead of what the screen has painted
        screenshot(f"launcher-refused-{theme}")
        shell.stop()

        env["VORLAN_URL"] = f"http://127.0.0.1:{free_port()}/"
        shell = Program(scratch, [program], env)
        wait_for("the offline panel", lambda: (screen() or {}).get("buttons"), 30)
        time.sleep(2.5)
        screenshot(f"launcher-offline-{theme}")
        shell.stop()

        silent = HostedApp(free_port(), silent=True)
        env["VORLAN_URL"] = silent.origin
        shell = Program(scratch, [program], env)
        wait_for("the connecting panel", showing(f"Connecting to 127.0.0.1:{silent.port}\u2026"), 30)
        time.sleep(2.5)
        screenshot(f"launcher-connecting-{theme}")
        shell.stop()
        silent.stop()
    say("PASS screenshots taken")


# A process that holds the lock of a file (made when missing) until it is ended: another instance
# of the program at work on its own folder or report.
LOCK_HOLDER = """
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o600)
fcntl.flock(fd, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


def hold_lock(path):
    holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, str(path)], text=True,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    check(holder.stdout.readline() == "held\n", f"no lock on {path}")
    return holder


def left_by_ended_process(path):
    """A file whose process took its lock, then was killed: what a crash leaves."""
    holder = hold_lock(path)
    holder.kill()
    holder.wait()


def file_system(path):
    return subprocess.run(["stat", "-f", "-c", "%T", str(path)], capture_output=True, text=True,
                          check=True).stdout.strip()


def main_window(pid):
    """The program's window, as a window manager finds it: a top-level window of that process,
    shown, that takes WM_DELETE_WINDOW."""
    from Xlib import X, display, error
    screen_display = display.Display()
    try:
        pid_atom = screen_display.intern_atom("_NET_WM_PID")
        delete = screen_display.intern_atom("WM_DELETE_WINDOW")

        def is_the_programs(window):
            owner = window.get_full_property(pid_atom, X.AnyPropertyType)
            return (owner is not None and list(owner.value) == [pid]
                    and window.get_attributes().map_state == X.IsViewable
                    and delete in (window.get_wm_protocols() or [])
                    and window.get_wm_name() == "VORLAN")

        for window in screen_display.screen().root.query_tree().children:
            try:
                if is_the_programs(window):
                    return window.id
            except (error.BadWindow, error.BadDrawable):
                # Another process's window, destroyed between the list and these reads (other
                # runs open and close windows on the same display); the program's own, going.
                continue
        return None
    finally:
        screen_display.close()


def close_window(window_id):
    """What a window manager's close button does: WM_DELETE_WINDOW, sent to the window."""
    from Xlib import X, display, protocol
    screen_display = display.Display()
    try:
        window = screen_display.create_resource_object("window", window_id)
        protocols = screen_display.intern_atom("WM_PROTOCOLS")
        delete = screen_display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        screen_display.sync()
    finally:
        screen_display.close()


# The download folders that the scenario plants, as ended and running processes left them.
PLANTED = {"download-ended", "download-other"}


def engine_files(folders):
    """The engine's files in the program's own download folder, by name with their sizes. For a
    download from the network it makes "download" empty, writes into "download.wkdownload", and
    renames that over "download" once the whole file is written; a file that the page made (a blob)
    it writes straight into "download"."""
    files = {}
    for folder in folders.glob("download-*"):
        for path in folder.glob("download*") if folder.name not in PLANTED else []:
            try:
                files[path.name] = path.stat().st_size
            except FileNotFoundError:
                pass  # renamed or removed meanwhile
    return files


def network_process(pid):
    """The engine's network process that the program `pid` started: it writes the downloads."""
    for child in Path(f"/proc/{pid}/task").glob("*/children"):
        for number in child.read_text().split():
            if Path(f"/proc/{number}/comm").read_text().startswith("WebKitNetwork"):
                return int(number)
    return None


# How long the program may go on finishing its downloads once its last window has gone; one that
# has not finished by then is given up.
DOWNLOAD_GRACE = 30

# What the window is closed with: where the download stands, and what the program must then leave
# at the chosen name.
CLOSES = {
    "running, the rest sent after the close": "the whole file at the chosen name",
    "running, the rest never sent": "given up, and said so",
    "running, the connection broken after the close": "given up, and said so",
    "running, the network process killed": "given up, and said so",
    "running, a blob export": "the whole file at the chosen name",
    "complete": "the whole file at the chosen name",
    "complete, the news on its way": "the whole file at the chosen name",
    "complete, its name taken": "the user's folder kept, the file beside it",
}


def download_and_close(program, scratch, env, moment):
    """Saves a 400 MiB file to saved.bin in HOME through the real save dialog and closes the window
    at `moment` (a key of CLOSES): while the server holds the rest of an attachment back (and sends
    it once the window has gone, of a 16 MiB file then, never, or closes the connection instead,
    which the engine takes for the end of the download); while the engine writes a file that the
    page made (a blob), its network process stopped at about 50 MiB so that the close comes before
    the end; as soon as the engine's file is whole; at that moment with the program stopped
    meanwhile, so that the close and the engine's news of the end reach it together; and at that
    moment with a folder of the user's put at the chosen name after the dialog (the file goes beside
    it)."""
    hosted = HostedApp(free_port())
    stopped = None
    try:
        held = moment.startswith("running, the") and not moment.endswith("blob export")
        # What is sent after the close must arrive within the grace period however busy the machine
        # is, so only a little is left for then.
        size = 16 if moment == "running, the rest sent after the close" else 400
        attachment = hosted.attachment = Attachment(size, hold_after=8 if held else None)
        home = Path(env["HOME"])
        folders = Path(env["XDG_CACHE_HOME"]) / "vorlan-desktop"
        target = home / "saved.bin"
        home_before = set(os.listdir(home))
        page = f"export/?blocks={attachment.blocks}" if moment.endswith("blob export") else "download/"
        shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/{page}"})
        pid = shell.process.pid
        driver = subprocess.run(
            [str(HERE / "drive_save_dialog.sh"), "--while", str(pid), "Save download", "pause",
             "ctrl+a", f"type:{target}", "pause", "Return"], capture_output=True, text=True,
            timeout=300)
        check(driver.returncode == 0, f"the dialog's driver: {driver.stderr}")
        window = wait_for("the program's window", lambda: main_window(pid), 30)
        if moment == "complete, its name taken":
            target.mkdir()
            (target / "kept.txt").write_text("the user's")

        def at(probe, what):
            deadline = time.monotonic() + 240
            while not probe():
                check(shell.process.poll() is None, f"the program ended before {what}")
                check(time.monotonic() < deadline, f"no {what} in 240 s")
                time.sleep(0.005)

        def whole():
            files = engine_files(folders)
            return files.get("download") == attachment.size and "download.wkdownload" not in files
        if held:
            at(attachment.held.is_set, "the held back part of the download")
        elif moment == "running, a blob export":
            at(lambda: engine_files(folders).get("download", 0) >= 50 << 20, "50 MiB of the export")
            stopped = network_process(pid)
            check(stopped is not None, "no network process of the program")
            os.kill(stopped, signal.SIGSTOP)
            check(not whole(), "the export was whole before the window could be closed")
        elif moment != "complete, the news on its way":
            at(whole, "whole download")
        else:
            at(lambda: engine_files(folders).get("download.wkdownload", 0) > 0, "download")
            shell.process.send_signal(signal.SIGSTOP)
            at(whole, "whole download")
        if moment == "running, the network process killed":
            # The engine says nothing of it, and faults when the download is cancelled.
            killed = network_process(pid)
            check(killed is not None, "no network process of the program")
            os.kill(killed, signal.SIGKILL)
        close_window(window)
        shell.process.send_signal(signal.SIGCONT)
        waiting = (f"VORLAN: the window has closed; the program ends once it is done receiving the "
                   f'download to "{target}" (for at most {DOWNLOAD_GRACE} s after the window closed)')
        if stopped is not None:
            # Only the engine's news says that the file is whole: the program waits for it.
            wait_for("the program to say that it waits for the download",
                     lambda: waiting in shell.vorlan_lines() or shell.process.poll() is not None,
                     PATIENCE)
            os.kill(stopped, signal.SIGCONT)
            stopped = None
        if moment in ("running, the rest sent after the close",
                      "running, the connection broken after the close"):
            wait_for("the window to go", lambda: main_window(pid) is None, PATIENCE)
            attachment.broken = moment.endswith("broken after the close")
            attachment.release.set()
        code = shell.wait(240)
        check(code == 0, f"exit code {code}")
        beside = home / "saved (1).bin"
        said = {
            "complete, its name taken": [saved_instead(target, beside)],
            "running, the rest never sent": [waiting, f'VORLAN: the download to "{target}" was '
                                             f"given up: it had not finished {DOWNLOAD_GRACE} s "
                                             "after the last window closed"],
            "running, a blob export": [waiting],
            "running, the network process killed": [
                f'VORLAN: the download to "{target}" was given up: the web engine\'s network '
                "process ended while it came in"],
            "running, the connection broken after the close": [
                f'VORLAN: the download to "{target}" was given up: it broke off after '
                f"{8 * Attachment.BLOCK} of its {attachment.size} bytes"],
        }.get(moment, [])
        # On a loaded machine the program may also have said, once, 10 s after the close, that it
        # is still receiving or saving the file.
        lines = [line for line in shell.vorlan_lines()
                 if line in said or not line.startswith("VORLAN: the window has closed; ")]
        check(lines == said, f"standard error: {shell.vorlan_lines()}")
        notices = [line for line in shell.vorlan_lines()
                   if line.startswith("VORLAN: the window has closed; ")]
        check(len(notices) <= 1, f"the notice said more than once: {notices}")
        new = set(os.listdir(home)) - home_before
        if moment.startswith("running, the") and moment != "running, the rest sent after the close":
            check(new == set(), f"the download given up left {sorted(new)} in HOME")
        elif moment == "complete, its name taken":
            check(os.listdir(target) == ["kept.txt"], f"{target} holds {os.listdir(target)}")
            check((target / "kept.txt").read_text() == "the user's", "the user's file changed")
            check(beside.is_file() and attachment.matches(beside), f"{beside} is not the attachment")
            check(new == {"saved.bin", beside.name}, f"in HOME: {sorted(new)}")
            shutil.rmtree(target)
            beside.unlink()
        else:
            check(target.is_file(), f"nothing at {target}")
            check(target.stat().st_size == attachment.size,
                  f"{target} holds {target.stat().st_size} bytes of {attachment.size}")
            check(attachment.matches(target), f"{target} is not the attachment")
            check(new == {"saved.bin"}, f"beside the chosen file: {sorted(new - {'saved.bin'})}")
            target.unlink()
        left = sorted(path.name for path in folders.glob("download-*"))
        check(left == ["download-other"], f"the program's cache folder holds {left}")
    finally:
        if stopped is not None:
            os.kill(stopped, signal.SIGCONT)
        hosted.stop()


def saved_instead(target, placed):
    """What the program says when a download takes a free name beside its chosen one."""
    return (f'VORLAN: the download to "{target}" was saved to "{placed}" instead: something the '
            "user did not agree to replace stands at its name")


def answer_download(pid, target, *then):
    """Answers the next download's save dialog with `target`, through the real dialog, then the
    steps `then` (such as the question whether to replace)."""
    driver = subprocess.run(
        [str(HERE / "drive_save_dialog.sh"), "--while", str(pid), "Save download", "pause",
         "ctrl+a", f"type:{target}", "pause", "Return", *then], capture_output=True, text=True,
        timeout=300)
    check(driver.returncode == 0, f"the dialog's driver: {driver.stderr}")


def name_taken(program, scratch, env, layout, twice):
    """A 24 MiB download to saved.bin in HOME from a server that holds the rest back after 8 MiB,
    with nothing at that name when the dialog is answered. While it comes in, either (`twice`) the
    page starts a second download whose dialog is given the same name, which the dialog asks
    about, the user agreeing to replace, and which ends first; or the user's own file is written at
    that name. Expected: the first download lands beside what then stands at its name, as
    "saved (1).bin", and says so; the second, or the user's file, stays at saved.bin."""
    hosted = HostedApp(free_port())
    try:
        first = hosted.attachment = Attachment(24, hold_after=8)
        second = hosted.second = Attachment(4) if twice else None
        home = Path(env["HOME"])
        folders = Path(env["XDG_CACHE_HOME"]) / "vorlan-desktop"
        target, beside = home / "saved.bin", home / "saved (1).bin"
        page = "download/?second" if twice else "download/"
        shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/{page}"})
        pid = shell.process.pid
        answer_download(pid, target)
        wait_for("the held back part of the download", first.held.is_set, PATIENCE)
        check(not target.exists(), f"{target} is there before the download has finished")
        if twice:
            hosted.gate.set()
            # The dialog asks, as for a file that exists; Return answers its default, Replace.
            answer_download(pid, target, "question", "Return")
            wait_for("the second download at the chosen name",
                     lambda: target.is_file() and target.stat().st_size == second.size, PATIENCE)
        else:
            target.write_bytes(b"the user's own file")
        first.release.set()
        line = saved_instead(target, beside)
        wait_for("the program to say where the download went",
                 lambda: line in shell.vorlan_lines() or shell.process.poll() is not None, PATIENCE)
        close_window(wait_for("the program's window", lambda: main_window(pid), 30))
        code = shell.wait(PATIENCE)
        check(code == 0, f"exit code {code}")
        check(shell.vorlan_lines() == [line], f"standard error: {shell.vorlan_lines()}")
        if twice:
            check(second.matches(target), f"{target} is not the second download")
        else:
            check(target.read_bytes() == b"the user's own file", f"the user's {target} changed")
        check(beside.is_file() and first.matches(beside), f"{beside} is not the first download")
        check(sorted(os.listdir(home)) == [beside.name, target.name],
              f"HOME holds {sorted(os.listdir(home))}")
        left = sorted(path.name for path in folders.glob("download-*"))
        check(left == [], f"the program's cache folder holds {left} ({layout})")
    finally:
        hosted.stop()


def long_name(program, scratch, env):
    """A download whose suggested name is 304 bytes long, its dialog answered at once with Return:
    the name offered is cut to fit the file system, its extension kept, and the file lands there."""
    hosted = HostedApp(free_port())
    try:
        hosted.attachment = Attachment(1, name="r" * 300 + ".pdf")
        home = Path(env["HOME"])
        fitted = home / ("r" * 251 + ".pdf")
        shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/download/"})
        driver = subprocess.run(
            [str(HERE / "drive_save_dialog.sh"), "--while", str(shell.process.pid), "Save download",
             "pause", "Return"], capture_output=True, text=True, timeout=300)
        check(driver.returncode == 0, f"the dialog's driver: {driver.stderr}")
        wait_for("the download at its name", lambda: fitted.is_file()
                 and fitted.stat().st_size == hosted.attachment.size, PATIENCE)
        check(hosted.attachment.matches(fitted), f"{fitted} is not the attachment")
        close_window(wait_for("the program's window", lambda: main_window(shell.process.pid), 30))
        code = shell.wait(PATIENCE)
        check(code == 0, f"exit code {code}")
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        check(os.listdir(home) == [fitted.name], f"HOME holds {os.listdir(home)}")
    finally:
        hosted.stop()


# What the user agreed to replace at a download's name, and which names a download may take: each
# case names what stands at saved.bin first, how each download's dialog is answered, and what
# comes between; then where each download must land and what standard error must say.
AGREED = {
    "an old file agreed to, then a second download given its name": "old file",
    "an old file agreed to and removed, then a second download given its name": "old file removed",
    "a free name held by another download": "held name",
}


def agreed_case(program, scratch, env, case):
    """Download 1 (24 MiB, held back after 8 MiB) is saved as saved.bin in HOME. For "old file",
    an old file stands there and the user agrees to replace it; download 2 (4 MiB) is then given
    the same name, and the user agrees to replace both the old file and download 1; download 2
    lands first, so download 1, which only replaces the old file, lands beside it. For "old file
    removed" the old file is removed before download 2's dialog, which asks only about download 1.
    For "held name", download 2 (held back too) is saved as "saved (1).bin", the user writes a file
    at saved.bin, and download 1 ends first: it must not take "saved (1).bin", which download 2
    holds."""
    hosted = HostedApp(free_port())
    try:
        held_name = case == "held name"
        first = hosted.attachment = Attachment(24, hold_after=8)
        second = hosted.second = Attachment(24 if held_name else 4,
                                            hold_after=8 if held_name else None)
        home = Path(env["HOME"])
        folders = Path(env["XDG_CACHE_HOME"]) / "vorlan-desktop"
        target, beside = home / "saved.bin", home / "saved (1).bin"
        if not held_name:
            target.write_bytes(b"the old file")
        shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/download/?second"})
        pid = shell.process.pid
        if held_name:
            answer_download(pid, target)
        else:
            answer_download(pid, target, "question", "Return")  # GTK's: it exists; Replace
        wait_for("the held back part of download 1", first.held.is_set, PATIENCE)
        if case == "old file removed":
            target.unlink()
        hosted.gate.set()
        if held_name:
            answer_download(pid, beside)
            wait_for("the held back part of download 2", second.held.is_set, PATIENCE)
            target.write_bytes(b"the user's own file")
            first.release.set()
            placed = home / "saved (2).bin"
            line = saved_instead(target, placed)
            wait_for("download 1 beside the user's file",
                     lambda: line in shell.vorlan_lines() or shell.process.poll() is not None,
                     PATIENCE)
            second.release.set()
            wait_for("download 2 at its name", lambda: beside.is_file()
                     and beside.stat().st_size == second.size or shell.process.poll() is not None,
                     PATIENCE)
            expected = {target.name: b"the user's own file", placed.name: first,
                        beside.name: second}
        else:
            # The old file (GTK's question), then download 1 still coming in (the program's).
            questions = [] if case == "old file removed" else ["question", "Return"]
            answer_download(pid, target, *questions, "question", "Return")
            wait_for("download 2 at the chosen name", lambda: target.is_file()
                     and target.stat().st_size == second.size or shell.process.poll() is not None,
                     PATIENCE)
            first.release.set()
            line = saved_instead(target, beside)
            wait_for("download 1 beside download 2",
                     lambda: line in shell.vorlan_lines() or shell.process.poll() is not None,
                     PATIENCE)
            expected = {target.name: second, beside.name: first}
        close_window(wait_for("the program's window", lambda: main_window(pid), 30))
        code = shell.wait(PATIENCE)
        check(code == 0, f"exit code {code}")
        check(shell.vorlan_lines() == [line], f"standard error: {shell.vorlan_lines()}")
        check(sorted(os.listdir(home)) == sorted(expected), f"HOME holds {sorted(os.listdir(home))}")
        for name, content in expected.items():
            if isinstance(content, bytes):
                check((home / name).read_bytes() == content, f"{name} changed")
            else:
                check(content.matches(home / name), f"{name} is not the download it should be")
        left = sorted(path.name for path in folders.glob("download-*"))
        check(left == [], f"the program's cache folder holds {left}")
    finally:
        hosted.stop()


def scenario_download_agreed(program, scratch):
    """Each case of AGREED (agreed_case): a download replaces only what its user agreed to replace,
    and takes no name that another download holds."""
    disk = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-", dir="/var/tmp"))
    daemon = start_notification_daemon()
    try:
        for what, case in AGREED.items():
            home = disk / "home"
            shutil.rmtree(home, ignore_errors=True)
            home.mkdir()
            agreed_case(program, scratch, {"HOME": str(home), "XDG_CACHE_HOME": str(disk / "cache")},
                        case)
            say(f"PASS {what}")
    finally:
        daemon.terminate()
        daemon.wait()
        shutil.rmtree(disk, ignore_errors=True)


def scenario_download_names(program, scratch):
    """The chosen name of a download still coming in taken meanwhile (name_taken), the cache on the
    chosen file's file system (the file is renamed into place) and on another, in memory (it is
    copied): nothing at that name is replaced without the user's word. And a suggested name too
    long for the file system (long_name)."""
    disk = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-", dir="/var/tmp"))
    memory = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-", dir="/dev/shm"))
    daemon = start_notification_daemon()
    try:
        check(disk.stat().st_dev != memory.stat().st_dev,
              f"{disk} and {memory} share a file system")
        layouts = {"one file system": disk / "cache", "two file systems": memory / "cache"}
        for layout, cache in layouts.items():
            for twice in (False, True):
                home = disk / "home"
                shutil.rmtree(home, ignore_errors=True)
                home.mkdir()
                env = {"HOME": str(home), "XDG_CACHE_HOME": str(cache)}
                name_taken(program, scratch, env, layout, twice)
                what = ("a second download given its name" if twice
                        else "the user's file written at its name")
                say(f"PASS {layout}, {what}: kept, the download saved beside it")
        shutil.rmtree(disk / "home")
        (disk / "home").mkdir()
        long_name(program, scratch, {"HOME": str(disk / "home"),
                                     "XDG_CACHE_HOME": str(disk / "cache")})
        say("PASS a suggested name too long: cut to fit, its extension kept")
    finally:
        daemon.terminate()
        daemon.wait()
        shutil.rmtree(disk, ignore_errors=True)
        shutil.rmtree(memory, ignore_errors=True)


def scenario_download_close(program, scratch):
    """The window closed at each moment of CLOSES, the cache in memory (tmpfs) and the chosen file
    on the disk, so that the file is copied, not renamed: the program ends once the file is whole at
    the chosen name (or, for a download that cannot be finished, given up and said so; for a name
    taken, the failure said), and leaves nothing in its cache or beside the file. What ended
    processes left there (a download's folder, a piece of a crash report) is removed at the start;
    what another running instance holds stays."""
    disk = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-", dir="/var/tmp"))
    memory = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-", dir="/dev/shm"))
    daemon = start_notification_daemon()
    holders = []
    try:
        check(file_system(memory) == "tmpfs", f"{memory} is on {file_system(memory)}, not tmpfs")
        check(file_system(disk) != "tmpfs" and disk.stat().st_dev != memory.stat().st_dev,
              f"{disk} is on {file_system(disk)}: not another file system than {memory}")
        env = {"HOME": str(disk / "home"), "XDG_CACHE_HOME": str(memory / "cache")}
        folders = memory / "cache" / "vorlan-desktop"
        crash = scratch.app_data / "crash"
        for folder in [disk / "home", folders / "download-ended", folders / "download-other", crash]:
            folder.mkdir(parents=True)
        (folders / "download-ended" / "download.wkdownload").write_bytes(b"x" * 4096)
        left_by_ended_process(folders / "download-ended" / "lock")
        left_by_ended_process(crash / "last-crash.txt.4242-4242.partial")
        holders.append(hold_lock(folders / "download-other" / "lock"))
        holders.append(hold_lock(crash / "last-crash.txt.4343-4343.partial"))

        only = os.environ.get("VORLAN_E2E_CLOSES")  # a few of them, by hand: "complete;running, ..."
        for moment, outcome in CLOSES.items():
            if only and moment not in only.split(";"):
                continue
            download_and_close(program, scratch, env, moment)
            say(f"PASS the window closed with the download {moment}: {outcome}, nothing left beside "
                "it or in the cache")
            if moment == "running, the rest never sent":
                check((folders / "download-other" / "lock").is_file(), "the other's lock went")
                left = sorted(os.listdir(crash))
                check(left == ["last-crash.txt.4343-4343.partial"], f"the crash folder: {left}")
                say("PASS what ended processes left is gone; what a running one holds stays")
    finally:
        for holder in holders:
            holder.kill()
            holder.wait()
        daemon.terminate()
        daemon.wait()
        shutil.rmtree(disk, ignore_errors=True)
        shutil.rmtree(memory, ignore_errors=True)


def one_download(program, scratch, env, target, expected_at, said, meanwhile=None):
    """Saves a 4 MiB download through the real dialog as `target`, held back after 1 MiB while
    `meanwhile` runs, closes the window, and checks that it is at `expected_at`, whole, that
    standard error said `said`, and that nothing else of the program's stands beside it."""
    hosted = HostedApp(free_port())
    try:
        attachment = hosted.attachment = Attachment(4, hold_after=1, name=target.name)
        before = set(os.listdir(target.parent))
        shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/download/"})
        pid = shell.process.pid
        answer_download(pid, target)
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        if meanwhile:
            meanwhile()
        attachment.release.set()
        wait_for(f"the download at {expected_at}", lambda: expected_at.is_file()
                 and expected_at.stat().st_size == attachment.size
                 or shell.process.poll() is not None, PATIENCE)
        close_window(wait_for("the program's window", lambda: main_window(pid), 30))
        code = shell.wait(PATIENCE)
        check(code == 0, f"exit code {code}")
        check(shell.vorlan_lines() == said, f"standard error: {shell.vorlan_lines()}")
        check(attachment.matches(expected_at), f"{expected_at} is not the download")
        new = set(os.listdir(target.parent)) - before
        check(new == {expected_at.name} | ({target.name} if meanwhile else set()),
              f"beside it: {sorted(new)}")
    finally:
        hosted.stop()


@contextlib.contextmanager
def plain_fuse_mounted(scratch, fuse_program):
    """plain_fuse (EINVAL to rename flags, EPERM to links) mounted over a new folder: yields the
    folder on disk that backs it, the mount and the file system's process; afterwards unmounted and
    both folders removed."""
    backing = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-", dir="/var/tmp"))
    mount = Path(tempfile.mkdtemp(prefix="vorlan-shell-e2e-mount-"))
    fuse_log = scratch.root / "plain_fuse.err"
    with open(fuse_log, "wb") as log:
        fuse = subprocess.Popen([fuse_program, str(backing), str(mount)], stderr=log)
    try:
        wait_for("the FUSE file system", lambda: os.path.ismount(mount) or fuse.poll() is not None,
                 30)
        if fuse.poll() is not None:
            raise Failed(f"plain_fuse ended: {fuse_log.read_text(errors='replace')}")
        yield backing, mount, fuse
    finally:
        subprocess.run(["fusermount3", "-u", str(mount)], check=False)
        try:
            fuse.wait(30)
        except subprocess.TimeoutExpired:
            fuse.kill()
            fuse.wait()
        shutil.rmtree(backing, ignore_errors=True)
        shutil.rmtree(mount, ignore_errors=True)


def scenario_download_fuse(program, scratch, fuse_program):
    """Downloads saved into a folder on a FUSE file system that answers EINVAL to rename flags and
    EPERM to links (plain_fuse), the cache on another file system (the file is copied) and on the
    same one (renamed): each lands at its chosen name, or beside a file that stands there, under a
    free name, and says so."""
    with plain_fuse_mounted(scratch, fuse_program) as (backing, mount, fuse):
        daemon = start_notification_daemon()
        try:
            (mount / "probe").write_text("x")
            try:
                os.link(mount / "probe", mount / "probe-link")
                raise Failed("the FUSE file system made a link")
            except PermissionError:
                pass
            os.unlink(mount / "probe")
            layouts = {"the cache on another file system": scratch.root / "cache",
                       "the cache on the same file system": mount / "cache"}
            for layout, cache in layouts.items():
                home = mount / "home"
                shutil.rmtree(home, ignore_errors=True)
                home.mkdir()
                env = {"HOME": str(home), "XDG_CACHE_HOME": str(cache)}
                target = home / "report.pdf"
                one_download(program, scratch, env, target, target, [])
                say(f"PASS {layout}: the download at its chosen name")
                target.unlink()
                beside = home / "report (1).pdf"
                one_download(program, scratch, env, target, beside, [saved_instead(target, beside)],
                             meanwhile=lambda: target.write_text("the user's"))
                check(target.read_text() == "the user's", "the user's file changed")
                say(f"PASS {layout}: the user's file kept, the download beside it")
                left = sorted(path.name for path in (cache / "vorlan-desktop").glob("download-*"))
                check(left == [], f"the program's cache folder holds {left}")
        finally:
            daemon.terminate()
            daemon.wait()


# --- The download display ------------------------------------------------------------------------


def shelf():
    """What the window's download display shows, through the accessibility tree: the rows (each a
    list item named after its download, later after its end) with their labels' texts, buttons and
    progress bars (name, value and description). None while it cannot be read."""
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != "vorlan-desktop":
                continue
            listing = pyatspi.findDescendant(
                app, lambda node: node.getRoleName() == "list" and node.name == "Downloads")
            if listing is None:
                continue
            rows = []
            for item in listing:
                if item is None or item.getRoleName() != "list item" or not visible(item):
                    continue
                row = {"name": item.name, "labels": [], "buttons": {}, "bars": []}
                for node in pyatspi.findAllDescendants(item, visible):
                    role = node.getRoleName()
                    if role == "label":
                        row["labels"].append(node.queryText().getText(0, -1))
                    elif role == "push button":
                        row["buttons"][node.name] = node
                    elif role == "progress bar":
                        row["bars"].append((node.name, node.queryValue().currentValue,
                                            node.description))
                rows.append(row)
            return rows
        return None
    except Exception:
        return None  # the window changed while it was read


def shelf_row(wanted, buttons=None, bars=None):
    """A probe for the row of the display whose labels hold `wanted`, once it shows exactly the
    `buttons` (names) and as many progress bars as `bars`, when given: the accessibility tree
    learns of each change apart."""
    def probe():
        for row in shelf() or []:
            if wanted not in row["labels"]:
                continue
            if buttons is not None and sorted(row["buttons"]) != sorted(buttons):
                continue
            if bars is not None and len(row["bars"]) != bars:
                continue
            return row
        return None
    return probe


def press(button):
    """Presses a button of the display as the keyboard and assistive tools do: its action."""
    button.queryAction().doAction(0)


class BusStandIn:
    """Stand-ins on the test's session bus, in a thread of their own: a file manager
    (org.freedesktop.FileManager1) and a notification server (org.freedesktop.Notifications), each
    recording what it was asked."""

    XML = """<node>
      <interface name="org.freedesktop.FileManager1">
        <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
      </interface>
      <interface name="org.freedesktop.Notifications">
        <method name="GetServerInformation">
          <arg type="s" direction="out"/><arg type="s" direction="out"/>
          <arg type="s" direction="out"/><arg type="s" direction="out"/>
        </method>
        <method name="GetCapabilities"><arg type="as" direction="out"/></method>
        <method name="Notify">
          <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
          <arg type="u" direction="out"/>
        </method>
      </interface>
    </node>"""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.shown = []
        self.notified = []
        self.lock = threading.Lock()
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        ready = threading.Event()
        names = []

        def serve():
            self.context.push_thread_default()
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            info = Gio.DBusNodeInfo.new_for_xml(self.XML)

            def on_call(connection, sender, path, interface, method, args, invocation):
                with self.lock:
                    if method == "ShowItems":
                        self.shown.append(list(args[0]))
                        invocation.return_value(None)
                    elif method == "Notify":
                        self.notified.append((args[3], args[4]))
                        invocation.return_value(GLib.Variant("(u)", (len(self.notified),)))
                    elif method == "GetServerInformation":
                        invocation.return_value(
                            GLib.Variant("(ssss)", ("stand-in", "VORLAN tests", "1", "1.2")))
                    else:
                        invocation.return_value(GLib.Variant("(as)", (["body"],)))

            bus.register_object("/org/freedesktop/FileManager1", info.interfaces[0], on_call)
            bus.register_object("/org/freedesktop/Notifications", info.interfaces[1], on_call)
            for name in ("org.freedesktop.FileManager1", "org.freedesktop.Notifications"):
                names.append(Gio.bus_own_name_on_connection(
                    bus, name, Gio.BusNameOwnerFlags.NONE, lambda *a: ready.set(), None))
            self.loop.run()

        threading.Thread(target=serve, daemon=True).start()
        check(ready.wait(PATIENCE), "the stand-ins took no name on the session bus")

        def named():
            asked = subprocess.run(["dbus-send", "--session", "--print-reply",
                                    "--dest=org.freedesktop.DBus", "/",
                                    "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.FileManager1"],
                                   capture_output=True, text=True)
            return "boolean true" in asked.stdout
        wait_for("the stand-ins' names on the session bus", named, PATIENCE)

    def stop(self):
        self.loop.quit()

    def calls(self):
        with self.lock:
            return list(self.shown), list(self.notified)


ANNOUNCEMENTS = """
import sys, pyatspi
def heard(event):
    print(event.any_data, flush=True)
pyatspi.Registry.registerEventListener(heard, "object:announcement")
print("listening", flush=True)
pyatspi.Registry.start()
"""


class Announcements:
    """What the accessibility bus's announcements say, as a screen reader hears them."""

    def __init__(self):
        self.listener = subprocess.Popen([sys.executable, "-c", ANNOUNCEMENTS], text=True,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        check(self.listener.stdout.readline() == "listening\n", "no announcement listener")
        self.heard = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.listener.stdout:
            self.heard.append(line.rstrip("\n"))

    def stop(self):
        self.listener.kill()
        self.listener.wait()


def start_with_download(program, scratch, env, hosted, target, page="download/"):
    """The program on the download page, its save dialog answered with `target`."""
    shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/{page}"})
    answer_download(shell.process.pid, target)
    size = os.environ.get("VORLAN_E2E_WINDOW")  # "360x560": the screenshots at that size
    if size:
        window = wait_for("the program's window", lambda: main_window(shell.process.pid), 30)
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), *size.split("x")],
                       check=True)
    return shell


def display_run(program, scratch, env, what, check_run):
    hosted = HostedApp(free_port())
    try:
        check_run(hosted)
        say(f"PASS the download display: {what}")
    finally:
        hosted.stop()


def scenario_download_display(program, scratch):
    """The download display, read through the accessibility tree of the real program: a held
    download shows its name, a progress bar and what has arrived; its end says "Saved …", and Show
    in folder asks the file manager (a stand-in on the bus) to show it; a download whose name was
    taken meanwhile says the other name; one cut off says why; Cancel leaves nothing behind; an end
    after the window has closed is told in a notification; and a download lost when the program
    was killed is told at the next start."""
    home = scratch.root / "home"
    folders = scratch.root / "cache" / "vorlan-desktop"
    env = {}
    stand_in = BusStandIn()
    theme = os.environ.get("VORLAN_E2E_THEME")
    if theme == "dark":
        env["GTK_THEME"] = "Adwaita:dark"

    def no_download_folders():
        left = sorted(path.name for path in folders.glob("download-*"))
        check(left == [], f"the program's cache folder holds {left}")

    def close_and_end(shell, pid):
        close_window(wait_for("the program's window", lambda: main_window(pid), 30))
        code = shell.wait(PATIENCE)
        check(code == 0, f"exit code {code}")

    def saved(hosted):
        attachment = hosted.attachment = Attachment(24, hold_after=8, name="report.bin")
        target = home / "report.bin"
        shell = start_with_download(program, scratch, env, hosted, target)
        pid = shell.process.pid
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        row = wait_for("the download on the display",
                       shelf_row("8.3 of 25.2 MB", ["Cancel"], 1), PATIENCE)
        check(row["name"] == "report.bin" and "report.bin" in row["labels"], f"the row: {row}")
        name, value, description = row["bars"][0]
        check(name == "Progress of report.bin" and description == "8.3 of 25.2 MB"
              and abs(value - 8 / 24) < 0.01, f"the progress bar: {row['bars']}")
        screenshot(f"download-receiving-{theme or 'light'}")
        announcements = Announcements()
        attachment.release.set()
        row = wait_for("the end on the display",
                       shelf_row("Saved report.bin in your home folder",
                                 ["Dismiss", "Open", "Show in folder"], 0), PATIENCE)
        try:
            wait_for("the end announced", lambda: "Saved report.bin in your home folder"
                     in announcements.heard, PATIENCE)
        finally:
            announcements.stop()
        screenshot(f"download-saved-{theme or 'light'}")
        press(row["buttons"]["Show in folder"])
        shown = wait_for("the file manager's call", lambda: stand_in.calls()[0], PATIENCE)
        check(shown == [[target.as_uri()]], f"the file manager was asked: {shown}")
        press(row["buttons"]["Dismiss"])
        wait_for("the display to be empty", lambda: shelf() == [], PATIENCE)
        check(attachment.matches(target), f"{target} is not the attachment")
        close_and_end(shell, pid)
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        target.unlink()

    def beside(hosted):
        attachment = hosted.attachment = Attachment(24, hold_after=8, name="saved.bin")
        target = home / "saved.bin"
        shell = start_with_download(program, scratch, env, hosted, target)
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        target.write_bytes(b"the user's own file")
        attachment.release.set()
        wait_for("the other name on the display", shelf_row(
            "Saved as saved (1).bin: a file named saved.bin was already there"), PATIENCE)
        screenshot(f"download-beside-{theme or 'light'}")
        close_and_end(shell, shell.process.pid)
        check(target.read_bytes() == b"the user's own file", "the user's file changed")
        check(attachment.matches(home / "saved (1).bin"), "saved (1).bin is not the attachment")
        for name in ("saved.bin", "saved (1).bin"):
            (home / name).unlink()

    def cut_off(hosted):
        attachment = hosted.attachment = Attachment(24, hold_after=8, name="report.bin")
        shell = start_with_download(program, scratch, env, hosted, home / "report.bin")
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        attachment.broken = True
        attachment.release.set()
        wait_for("the reason on the display", shelf_row(
            "report.bin was not saved: the server broke off after 8.3 of 25.2 MB"), PATIENCE)
        screenshot(f"download-cut-off-{theme or 'light'}")
        close_and_end(shell, shell.process.pid)
        check(os.listdir(home) == [], f"HOME holds {os.listdir(home)}")
        no_download_folders()

    def cancelled(hosted):
        attachment = hosted.attachment = Attachment(24, hold_after=8, name="report.bin")
        target = home / "report.bin"
        shell = start_with_download(program, scratch, env, hosted, target)
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        row = wait_for("the download on the display",
                       shelf_row("8.3 of 25.2 MB", ["Cancel"], 1), PATIENCE)
        press(row["buttons"]["Cancel"])
        wait_for("the cancel on the display",
                 shelf_row("report.bin was cancelled", ["Dismiss"], 0), PATIENCE)
        wait_for("the download's folder to go",
                 lambda: not list(folders.glob("download-*")), PATIENCE)
        close_and_end(shell, shell.process.pid)
        line = f'VORLAN: the download to "{target}" was given up: the user cancelled it'
        check(shell.vorlan_lines() == [line], f"standard error: {shell.vorlan_lines()}")
        check(os.listdir(home) == [], f"HOME holds {os.listdir(home)}")
        no_download_folders()

    def cancelled_network_gone(hosted):
        # The program stopped, its network process killed, Cancel clicked: when the program goes on,
        # the click and the process's end reach it together, in either order.
        attachment = hosted.attachment = Attachment(24, hold_after=8, name="report.bin")
        target = home / "report.bin"
        shell = start_with_download(program, scratch, env, hosted, target)
        pid = shell.process.pid
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        row = wait_for("the download on the display",
                       shelf_row("8.3 of 25.2 MB", ["Cancel"], 1), PATIENCE)
        extents = wait_for("Cancel's place", lambda: place_of(row["buttons"]["Cancel"]), PATIENCE)
        network = network_process(pid)
        check(network is not None, "no network process of the program")
        shell.process.send_signal(signal.SIGSTOP)
        try:
            os.kill(network, signal.SIGKILL)
            x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                           check=True)
        finally:
            shell.process.send_signal(signal.SIGCONT)
        cancelled = "report.bin was cancelled"
        lost_text = ("report.bin was not saved: the web engine's network process ended while it "
                     "came in")
        wait_for("the end on the display", lambda: shelf_row(cancelled, ["Dismiss"], 0)()
                 or shelf_row(lost_text, ["Dismiss"], 0)(), PATIENCE)
        close_and_end(shell, pid)
        lines = shell.vorlan_lines()
        check(lines in ([f'VORLAN: the download to "{target}" was given up: the user cancelled it'],
                        [f'VORLAN: the download to "{target}" was given up: the web engine\'s '
                         "network process ended while it came in"]), f"standard error: {lines}")
        check(os.listdir(home) == [], f"HOME holds {os.listdir(home)}")
        no_download_folders()

    def after_close(hosted):
        attachment = hosted.attachment = Attachment(24, hold_after=8, name="report.bin")
        target = home / "report.bin"
        shell = start_with_download(program, scratch, env, hosted, target)
        pid = shell.process.pid
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        close_window(wait_for("the program's window", lambda: main_window(pid), 30))
        wait_for("the window to go", lambda: main_window(pid) is None, PATIENCE)
        attachment.release.set()
        code = shell.wait(PATIENCE)
        check(code == 0, f"exit code {code}")
        notified = stand_in.calls()[1]
        check(notified == [("Saved report.bin in your home folder", str(target))],
              f"the notifications: {notified}")
        check(attachment.matches(target), f"{target} is not the attachment")
        target.unlink()

    def lost(hosted):
        attachment = hosted.attachment = Attachment(24, hold_after=8, name="report.bin")
        shell = start_with_download(program, scratch, env, hosted, home / "report.bin")
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        wait_for("the download on the display", shelf_row("8.3 of 25.2 MB"), PATIENCE)
        shell.process.kill()
        shell.process.wait()
        attachment.release.set()
        again = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/app/"})
        row = wait_for("the lost download on the display", shelf_row(
            "report.bin was not saved: VORLAN ended before it was done", ["Dismiss"], 0), PATIENCE)
        screenshot(f"download-lost-{theme or 'light'}")
        # The keyboard reaches it: F6 takes the focus from the page to the display.
        window = wait_for("the program's window", lambda: main_window(again.process.pid), 30)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window), "key", "F6"], check=True)
        wait_for("the focus on Dismiss", lambda: focused(row["buttons"]["Dismiss"]), PATIENCE)
        subprocess.run(["xdotool", "key", "space"], check=True)
        wait_for("the display to be empty", lambda: shelf() == [], PATIENCE)
        close_and_end(again, again.process.pid)
        check(os.listdir(home) == [], f"HOME holds {os.listdir(home)}")
        no_download_folders()

    try:
        for what, run in [("saved, and shown in its folder", saved),
                          ("saved beside a file at its name", beside),
                          ("cut off, with its reason", cut_off),
                          ("cancelled, nothing left", cancelled),
                          ("cancelled as its network process ended, nothing left",
                           cancelled_network_gone),
                          ("ended after the close, in a notification", after_close),
                          ("lost when the program was killed, told at the next start", lost)]:
            display_run(program, scratch, env, what, run)
    finally:
        stand_in.stop()


def focused(node):
    try:
        return pyatspi.STATE_FOCUSED in node.getState().getStates()
    except Exception:
        return False


# The signals that end the program as a window close does, but promptly.
END_SIGNALS = {"SIGTERM": signal.SIGTERM, "SIGINT": signal.SIGINT, "SIGHUP": signal.SIGHUP}


def asked_to_end(target, name, when):
    return (f'VORLAN: the download to "{target}" was given up: the program was asked to end '
            f"({name}) {when}")


def signal_while_receiving(program, scratch, env, name):
    """A 24 MiB download to saved.bin, held back after 8 MiB, when the signal comes: the program
    ends with 128 plus its number, gives the download up with its line, and leaves nothing in HOME
    or its cache folder."""
    hosted = HostedApp(free_port())
    try:
        attachment = hosted.attachment = Attachment(24, hold_after=8)
        home = Path(env["HOME"])
        folders = Path(env["XDG_CACHE_HOME"]) / "vorlan-desktop"
        target = home / "saved.bin"
        shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/download/"})
        answer_download(shell.process.pid, target)
        wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
        shell.process.send_signal(END_SIGNALS[name])
        code = shell.wait(PATIENCE)
        check(code == 128 + END_SIGNALS[name], f"exit code {code}")
        lines = [line for line in shell.vorlan_lines()
                 if not line.startswith("VORLAN: the window has closed; ")]
        check(lines == [asked_to_end(target, name, "before it had finished")],
              f"standard error: {shell.vorlan_lines()}")
        check(os.listdir(home) == [], f"HOME holds {os.listdir(home)}")
        left = sorted(path.name for path in folders.glob("download-*"))
        check(left == [], f"the program's cache folder holds {left}")
    finally:
        hosted.stop()


def signal_while_copying(program, scratch, env, backing_home, fuse, name):
    """A 64 MiB download saved onto the FUSE file system (HOME), its cache on another: the file
    system holds the copy's writes past 8 MiB, so that the copy is surely under way when the signal
    is sent; once the program has closed its window, the writes go on. The program ends with 128
    plus the signal's number, its private copy removed, and says that the download was given up."""
    hosted = HostedApp(free_port())
    try:
        attachment = hosted.attachment = Attachment(64)
        home = Path(env["HOME"])
        target = home / "saved.bin"
        hold = backing_home.parent / ".hold-writes"
        hold.write_text("")
        shell = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/download/"})
        pid = shell.process.pid
        answer_download(pid, target)
        wait_for("the program's window", lambda: main_window(pid), 30)

        def copying():
            # Looked at under the file system, which holds the copy's writes past 8 MiB.
            for path in backing_home.iterdir():
                if path.name.startswith(".vorlan-") and path.stat().st_size >= 8 << 20:
                    return True
            return shell.process.poll() is not None
        try:
            wait_for("the copy under way", copying, PATIENCE)
            check(shell.process.poll() is None, "the program ended before its copy")
            shell.process.send_signal(END_SIGNALS[name])
            wait_for("the window to go", lambda: main_window(pid) is None, PATIENCE)
        finally:
            hold.unlink(missing_ok=True)
        code = shell.wait(PATIENCE)
        check(code == 128 + END_SIGNALS[name], f"exit code {code}")
        lines = [line for line in shell.vorlan_lines()
                 if not line.startswith("VORLAN: the window has closed; ")]
        check(lines == [asked_to_end(target, name, "while it was being saved")],
              f"standard error: {shell.vorlan_lines()}")
        check(os.listdir(home) == [], f"HOME holds {os.listdir(home)}")
        left = sorted(path.name for path in (Path(env["XDG_CACHE_HOME"]) / "vorlan-desktop").glob(
            "download-*"))
        check(left == [], f"the program's cache folder holds {left}")
    finally:
        hosted.stop()


def scenario_download_signals(program, scratch, fuse_program):
    """Each of SIGTERM, SIGINT and SIGHUP, sent while a download comes in (signal_while_receiving)
    and while a finished one is being copied into place (signal_while_copying)."""
    with plain_fuse_mounted(scratch, fuse_program) as (backing, mount, fuse):
        daemon = start_notification_daemon()
        try:
            for name in END_SIGNALS:
                home = backing / "disk-home"
                shutil.rmtree(home, ignore_errors=True)
                home.mkdir()
                env = {"HOME": str(home), "XDG_CACHE_HOME": str(backing / "cache")}
                signal_while_receiving(program, scratch, env, name)
                say(f"PASS {name} while a download comes in: given up with its line, nothing left")
                shutil.rmtree(backing / "home", ignore_errors=True)
                (mount / "home").mkdir()
                env = {"HOME": str(mount / "home"), "XDG_CACHE_HOME": str(scratch.root / "cache")}
                signal_while_copying(program, scratch, env, backing / "home", fuse, name)
                say(f"PASS {name} while a download is copied: stopped, its private file removed")
        finally:
            daemon.terminate()
            daemon.wait()


# --- One program per set of folders ------------------------------------------------------------------


def already_running(scratch):
    return f'VORLAN: VORLAN is already running with the data folder "{scratch.app_data}"'


def handed_over(scratch):
    return already_running(scratch) + ": its window was brought to the front"


def still_starting(scratch):
    return already_running(scratch) + " and is still starting: its window comes up once it is ready"


def stacking(window_ids):
    """Those of `window_ids` that are top-level windows of the screen, from the bottom up."""
    from Xlib import display
    screen_display = display.Display()
    try:
        return [window.id for window in screen_display.screen().root.query_tree().children
                if window.id in window_ids]
    finally:
        screen_display.close()


class Cover:
    """A plain window of the test's own over the whole screen, above every other, until closed."""

    def __init__(self):
        from Xlib import X, display
        self.display = display.Display()
        screen = self.display.screen()
        self.window = screen.root.create_window(
            0, 0, screen.width_in_pixels, screen.height_in_pixels, 0, screen.root_depth,
            X.InputOutput, X.CopyFromParent, background_pixel=screen.black_pixel)
        self.window.map()
        self.window.raise_window()
        self.display.sync()
        self.id = self.window.id

    def close(self):
        self.display.close()


def next_report(hosted, wanted, timeout=PATIENCE):
    """The next report that `wanted` takes, skipping those before it."""
    deadline = time.monotonic() + timeout
    while True:
        report = hosted.report(max(1, deadline - time.monotonic()))
        if wanted(report):
            return report
        check(time.monotonic() < deadline, f"no report that was wanted within {timeout} s")


def drain_reports(hosted):
    with hosted.lock:
        hosted.reports.clear()


def engine_processes(pid):
    return [int(number) for child in Path(f"/proc/{pid}/task").glob("*/children")
            for number in child.read_text().split()]


def tree_state(root):
    """Every path under `root` with its kind, size and modification time, but the runs' output."""
    state = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = Path(folder) / name
            if path.parent == root and path.suffix in (".out", ".err"):
                continue
            try:
                status = path.lstat()
            except FileNotFoundError:
                continue
            state[str(path)] = (status.st_mode, status.st_size, status.st_mtime_ns)
    return state


PUT_KEYS = 12
PUT_SIZE = 1 << 20


def put_entry(key, round_number):
    """The entry that round `round_number` of shell_hosted_app/puts/ stores for `key`."""
    payload = [(7 * key + 13 * round_number) % 251] * PUT_SIZE
    payload[0] = key
    payload[1] = round_number % 256
    return entry_json(f"put-{key}", "round", payload)


def hand_over(program, scratch, env):
    """A second start on the same folders: it ends with 0 and the one line."""
    second = Program(scratch, [program], env)
    code = second.wait(PATIENCE)
    check(code == 0, f"the second start ended with {code}: {second.stderr()}")
    check(second.vorlan_lines() == [handed_over(scratch)] and second.stdout() == "",
          f"the second start said {second.stderr()!r}")


def front_on_second_start(program, scratch, env, first):
    """Covers the first program's window with one of the test's, starts the program again, and
    checks that the first window comes to the front."""
    window = wait_for("the first program's window", lambda: main_window(first.process.pid),
                      PATIENCE)
    cover = Cover()
    try:
        check(stacking({window, cover.id}) == [window, cover.id], "the cover is not in front")
        hand_over(program, scratch, env)
        wait_for("the first program's window in front of the cover",
                 lambda: stacking({window, cover.id}) == [cover.id, window], PATIENCE)
    finally:
        cover.close()
    check(first.process.poll() is None, "the first program ended")


def scenario_second_start(program, scratch):
    """A second start with the same folders brings the first program's window to the front, says so
    in one line, ends with 0 and writes nothing, while the first page's puts go on unharmed. After
    the program was killed with SIGKILL, a start runs, and the next one hands over to it."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    runs = []
    try:
        env = {"VORLAN_URL": f"{hosted.origin}/puts/"}
        first = Program(scratch, [program], env)
        runs.append(first)
        report = hosted.report(PATIENCE)
        check(report == {"stage": "round", "rounds": 1}, f"the page reported {report}")
        front_on_second_start(program, scratch, env, first)
        say("PASS a second start ends with 0 and the line, and the first window comes to the front")

        drain_reports(hosted)
        next_report(hosted, lambda report: report["stage"] == "round")
        hosted.gate.set()
        done = next_report(hosted, lambda report: report["stage"] == "done")
        check(done["failures"] == [], f"puts failed: {done['failures']}")
        files = sorted(path.name for path in scratch.queue.iterdir())
        check(files == sorted(f"put-{key}.entry" for key in range(PUT_KEYS)),
              f"the queue holds {files}")
        for key in range(PUT_KEYS):
            check((scratch.queue / f"put-{key}.entry").read_bytes()
                  == put_entry(key, done["rounds"] - 1).encode(),
                  f"put-{key}.entry is not what round {done['rounds'] - 1} put")
        say(f"PASS {done['rounds']} rounds of {PUT_KEYS} puts of 1 MiB went on unharmed")

        # The engine's processes of the first program stopped, nothing else writes there.
        stopped = engine_processes(first.process.pid)
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        try:
            before = tree_state(scratch.root)
            hand_over(program, scratch, env)
            after = tree_state(scratch.root)
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
        changed = sorted(path for path in before.keys() | after.keys()
                         if before.get(path) != after.get(path))
        check(changed == [], f"the second start changed {changed}")
        say(f"PASS the second start wrote nothing in the {len(before)} files and folders")

        first.process.kill()
        first.process.wait()
        hosted.calls = []
        env = {"VORLAN_URL": f"{hosted.origin}/app/"}
        after_kill = Program(scratch, [program], env)
        runs.append(after_kill)
        next_report(hosted, lambda report: report.get("bridge") == "object")
        wait_for("the window of the start after SIGKILL",
                 lambda: main_window(after_kill.process.pid), PATIENCE)
        front_on_second_start(program, scratch, env, after_kill)
        check(after_kill.vorlan_lines() == [], f"standard error: {after_kill.vorlan_lines()}")
        say("PASS a start after SIGKILL runs, and hands over to nobody; the next hands over to it")
    finally:
        for run in runs:
            run.stop()
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def scenario_second_start_no_bus(program, scratch):
    """Without a session bus, a second start reaches the first over its socket."""
    hosted = HostedApp(free_port())
    first = None
    try:
        env = {"VORLAN_URL": f"{hosted.origin}/app/", "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        first = Program(scratch, [program], env)
        front_on_second_start(program, scratch, env, first)
        say("PASS without a session bus the first window comes to the front all the same")
    finally:
        if first:
            first.stop()
        hosted.stop()


def scenario_start_together(program, scratch):
    """Two starts with the same folders at the same moment: exactly one runs, and the other hands
    over to it; three times over."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    fifo = scratch.root / "go"
    os.mkfifo(fifo)
    gate = os.open(fifo, os.O_RDWR)
    try:
        hosted.calls = []
        for attempt in range(1, 4):
            # Each waits for a line from the FIFO before it becomes the program.
            pair = [Program(scratch, ["/bin/sh", "-c", 'read -r line <"$0" && exec "$1"', str(fifo),
                                      program], {"VORLAN_URL": f"{hosted.origin}/app/"})
                    for _ in range(2)]

            def reading(run):
                return any(os.path.realpath(link) == str(fifo)
                           for link in Path(f"/proc/{run.process.pid}/fd").glob("*")
                           if os.path.islink(link))
            wait_for("both starts at the gate", lambda: all(reading(run) for run in pair), PATIENCE)
            os.write(gate, b"go\ngo\n")
            try:
                ended = wait_for("one of the two starts to end",
                                 lambda: [run for run in pair if run.process.poll() is not None],
                                 PATIENCE)
                check(len(ended) == 1, "both starts ended")
                runner = next(run for run in pair if run is not ended[0])
                lines = ended[0].vorlan_lines()
                check(ended[0].process.returncode == 0, f"exit code {ended[0].process.returncode}")
                check(lines in ([handed_over(scratch)], [still_starting(scratch)]),
                      f"the start that ended said {ended[0].stderr()!r}")
                next_report(hosted, lambda report: report.get("bridge") == "object")
                wait_for("the window of the start that runs",
                         lambda: main_window(runner.process.pid), PATIENCE)
                check(runner.process.poll() is None, "the start that ran ended")
            finally:
                for run in pair:
                    run.stop()
            check(hosted.reports == [], f"a second page reported: {hosted.reports}")
            say(f"PASS ({attempt}) of two starts at once one runs; the other said: {lines[0]}")
    finally:
        os.close(gate)
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def scenario_url_faults(program, scratch):
    """A VORLAN_URL with a user name and password is refused with its reason, its server gets no
    request, and the password shows nowhere; a refused VORLAN_URL of 100 KB shows on the launcher
    shortened around an ellipsis, with the reason after it in sight."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    try:
        value = f"http://user:secret@127.0.0.1:{hosted.port}/app/"
        message = ("VORLAN_URL must not hold a user name or password: "
                   f"http://user:****@127.0.0.1:{hosted.port}/app/")
        shell = Program(scratch, [program], {"VORLAN_URL": value})
        now = wait_for("the refusal of the credentials", showing(message, buttons=[]), PATIENCE)
        check(now["paragraphs"] == [message], f"the launcher shows {now['paragraphs']}")
        time.sleep(2.5)  # the accessibility tree is ahead of what the screen has painted
        screenshot("launcher-refused-credentials")
        shell.stop()
        check(hosted.requests == {}, f"the server was asked: {hosted.requests}")
        check("secret" not in shell.stderr() + shell.stdout(), "the password was printed")
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        say("PASS " + message)

        head, tail = "https://app.example:99999/", "/the-end"
        shown = head + "p" * (80 - len(head)) + "\u2026" + "p" * (30 - len(tail)) + tail
        message = f"VORLAN_URL is not a URL: {shown} (invalid port number)"
        shell = Program(scratch, [program], {"VORLAN_URL": head + "p" * 100 * 1024 + tail})
        now = wait_for("the shortened refusal", showing(message, buttons=[]), PATIENCE)
        check(now["paragraphs"] == [message], f"the launcher shows {now['paragraphs']}")
        time.sleep(2.5)
        screenshot("launcher-refused-long")
        shell.stop()
        check(shell.vorlan_lines() == [], f"standard error: {shell.vorlan_lines()}")
        say("PASS " + message)
    finally:
        hosted.stop()
        daemon.terminate()
        daemon.wait()


# --- One program per data folder, whatever happens around it --------------------------------------


def hands_over_or_runs(program, scratch, env, argv=None):
    """A second start on the same folders: fails if it runs beside the first (shows a window), or
    does not end with 0 and the hand-over line."""
    second = Program(scratch, argv or [program], env)
    try:
        wait_for("the second start to end or show a window",
                 lambda: second.process.poll() is not None or main_window(second.process.pid),
                 PATIENCE)
        check(second.process.poll() is not None, "two programs run on one data folder")
        check(second.process.returncode == 0 and second.vorlan_lines() == [handed_over(scratch)],
              f"the second start ended with {second.process.returncode}: {second.stderr()!r}")
    finally:
        second.stop()


def closed_runtime_folder(scratch):
    runtime = scratch.root / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    return runtime


def scenario_guard_replaced(program, scratch):
    """While the first program runs, its lock file is removed, a new file is moved over it, or its
    data folder is moved away and made again: a second start still hands over to it, over the
    session bus and over the socket alone."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    first = None
    lock = scratch.app_data / "instance.lock"

    def removed():
        lock.unlink()

    def replaced():
        planted = scratch.app_data / "planted"
        planted.write_text("")
        os.rename(planted, lock)

    def made_again():
        moved = scratch.root / f"moved-{time.monotonic_ns()}"
        os.rename(scratch.app_data, moved)
        scratch.app_data.mkdir()

    try:
        runtime = closed_runtime_folder(scratch)
        env = {"VORLAN_URL": f"{hosted.origin}/app/", "XDG_RUNTIME_DIR": str(runtime)}
        first = Program(scratch, [program], env)
        wait_for("the first program's window", lambda: main_window(first.process.pid), PATIENCE)
        for what, change in [("the lock file removed", removed),
                             ("a new file moved over the lock file", replaced),
                             ("the data folder moved away and made again", made_again)]:
            change()
            hands_over_or_runs(program, scratch, env)
            hands_over_or_runs(program, scratch, {**env, "DBUS_SESSION_BUS_ADDRESS": "disabled:"})
            check(first.process.poll() is None, "the first program ended")
            say(f"PASS {what}: a second start hands over, over the bus and over the socket")
    finally:
        if first:
            first.stop()
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def scenario_second_start_ending(program, scratch):
    """A second start while the first, its window closed, finishes a download: the first ends with
    0 once the download is in, and the second then runs; with a session bus and without."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    runs = []
    try:
        for way, extra in [("the bus", {}), ("the socket", {"DBUS_SESSION_BUS_ADDRESS": "disabled:"})]:
            attachment = hosted.attachment = Attachment(24, hold_after=8)
            target = Path(scratch.env["HOME"]) / "saved.bin"
            env = {"VORLAN_URL": f"{hosted.origin}/download/", **extra}
            first = Program(scratch, [program], env)
            runs.append(first)
            pid = first.process.pid
            driver = subprocess.run(
                [str(HERE / "drive_save_dialog.sh"), "--while", str(pid), "Save download", "pause",
                 "ctrl+a", f"type:{target}", "pause", "Return"], capture_output=True, text=True,
                timeout=300)
            check(driver.returncode == 0, f"the dialog's driver: {driver.stderr}")
            window = wait_for("the program's window", lambda: main_window(pid), PATIENCE)
            wait_for("the held back part of the download", attachment.held.is_set, PATIENCE)
            close_window(window)
            wait_for("the window to go", lambda: main_window(pid) is None, PATIENCE)
            second = Program(scratch, [program], {**env, "VORLAN_URL": f"{hosted.origin}/app/"})
            runs.append(second)
            # Not a bound: the second start asks again and again while the first finishes, and
            # runs at once if it comes after the first has ended.
            time.sleep(1)
            attachment.release.set()
            code = first.wait(240)
            check(code == 0, f"the first program ended with {code}")
            check(target.is_file() and attachment.matches(target), f"{target} is not the download")
            target.unlink()
            wait_for("the second start's window",
                     lambda: second.process.poll() is not None or main_window(second.process.pid),
                     PATIENCE)
            check(second.process.poll() is None,
                  f"the second start ended with {second.process.returncode}: {second.stderr()!r}")
            check(not [line for line in second.vorlan_lines() if "already running" in line],
                  f"the second start said {second.vorlan_lines()}")
            second.stop()
            say(f"PASS over {way}: a second start while the first finishes its download runs once "
                "the first has ended with 0")
    finally:
        for run in runs:
            run.stop()
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def listening_sockets(pid):
    """The names of the Unix sockets that `pid` listens on ("@…" for the abstract namespace)."""
    inodes = set()
    for link in Path(f"/proc/{pid}/fd").iterdir():
        try:
            target = os.readlink(link)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    names = []
    for line in Path("/proc/net/unix").read_text().splitlines()[1:]:
        fields = line.split()
        if len(fields) >= 8 and fields[6] in inodes and int(fields[3], 16) & 0x10000:
            names.append(fields[7])
    return names


def connect_many(name, count, seconds):
    """Up to `count` connections to the socket `name`, held; tries for at most `seconds`."""
    address = "\0" + name[1:] if name.startswith("@") else name
    held = []
    deadline = time.monotonic() + seconds
    while len(held) < count and time.monotonic() < deadline:
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        connection.setblocking(False)
        try:
            connection.connect(address)
            held.append(connection)
        except BlockingIOError:
            connection.close()
            time.sleep(0.01)
    return held


def open_sockets(pid):
    """How many of the process's descriptors are sockets."""
    count = 0
    for link in Path(f"/proc/{pid}/fd").iterdir():
        try:
            count += os.readlink(link).startswith("socket:")
        except OSError:
            pass
    return count


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def scenario_held_connections(program, scratch):
    """Without a session bus: the socket is a file in the closed runtime folder; 1,200 connections
    held by one of the user's processes take a few of the program's descriptors and none of its main
    thread, and a second start still hands over; with the first program stopped and the socket's
    queue full, a second start ends with 1 within its bound instead of waiting for good."""
    import resource
    hosted = HostedApp(free_port())
    first = None
    held = []
    try:
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        runtime = closed_runtime_folder(scratch)
        env = {"VORLAN_URL": f"{hosted.origin}/app/", "DBUS_SESSION_BUS_ADDRESS": "disabled:",
               "XDG_RUNTIME_DIR": str(runtime)}
        first = Program(scratch, [program], env)
        pid = first.process.pid
        wait_for("the first program's window", lambda: main_window(pid), PATIENCE)
        names = listening_sockets(pid)
        check(len(names) == 1 and names[0].startswith(f"{runtime}/"),
              f"the program listens on {names}, not in {runtime}")
        say(f"PASS the socket is {names[0]}")

        before = open_sockets(pid)
        held = connect_many(names[0], 1200, 10)
        check(held, "no connection could be made")
        spent = cpu_seconds(pid)
        time.sleep(3)
        spent = cpu_seconds(pid) - spent
        now = open_sockets(pid)
        check(now <= before + 12, f"{len(held)} held connections took the program from {before} "
              f"to {now} sockets")
        check(spent < 1.5, f"the program spent {spent:.1f} s of CPU in 3 s while they were held")
        hands_over_or_runs(program, scratch, env)
        say(f"PASS {len(held)} held connections took {now - before} sockets and "
            f"{spent:.2f} s of CPU in 3 s; a second start handed over meanwhile")
        for connection in held:
            connection.close()
        held = []

        os.kill(pid, signal.SIGSTOP)
        try:
            held = connect_many(names[0], 64, 5)
            second = Program(scratch, [program], env)
            code = second.wait(PATIENCE + 60)
            lines = second.vorlan_lines()
            check(code == 1 and len(lines) == 1 and lines[0].startswith(already_running(scratch))
                  and lines[0].endswith("it did not answer within 60 s"),
                  f"the second start ended with {code}: {second.stderr()!r}")
        finally:
            os.kill(pid, signal.SIGCONT)
        say("PASS with the first program stopped and its queue full, a second start ends with 1")
    finally:
        for connection in held:
            connection.close()
        if first:
            first.stop()
        hosted.stop()


def scenario_other_server(program, scratch):
    """A second start with another server (or with the server that the first refused, corrected)
    brings the first window to the front, says in a small window of its own and on standard error
    that the running program keeps its server, and ends with 1 once that window is closed."""
    daemon = start_notification_daemon()
    hosted = HostedApp(free_port())
    try:
        first_url = f"{hosted.origin}/app/"
        other = f"http://localhost:{hosted.port}/app/"
        cases = [
            (first_url, other,
             f"It keeps the server {first_url} until it is closed, so this start's server {other} "
             "was not opened. To open it, close VORLAN, then start it again."),
            ("htp://127.0.0.1/app/", first_url,
             "It keeps the refusal of its VORLAN_URL (VORLAN_URL must be http(s), not htp: "
             "htp://127.0.0.1/app/) until it is closed, so this start's server "
             f"{first_url} was not opened. To open it, close VORLAN, then start it again."),
        ]
        for number, (running, asked, said) in enumerate(cases, 1):
            first = Program(scratch, [program], {"VORLAN_URL": running})
            try:
                wait_for("the first program's window", lambda: main_window(first.process.pid),
                         PATIENCE)
                second = Program(scratch, [program], {"VORLAN_URL": asked})
                notice = wait_for("the second start's window or its end",
                                  lambda: second.process.poll() is not None
                                  or main_window(second.process.pid), PATIENCE)
                check(second.process.poll() is None,
                      f"the second start ended with {second.process.returncode} without a word: "
                      f"{second.stderr()!r}")
                time.sleep(2.5)  # painted
                screenshot(f"second-start-other-server-{number}")
                close_window(notice)
                code = second.wait(PATIENCE)
                line = (already_running(scratch) +
                        f", with another server: its window was brought to the front. {said}")
                check(code == 1 and second.vorlan_lines() == [line],
                      f"the second start ended with {code}: {second.vorlan_lines()}")
                check(first.process.poll() is None, "the first program ended")
            finally:
                first.stop()
            say(f"PASS ({number}) {said}")
    finally:
        hosted.stop()
        daemon.terminate()
        daemon.wait()


def tree_of(root):
    return tree_state(root) if root.exists() else {}


def scenario_engine_folders(program, scratch):
    """The engine keeps its stores in the folders that the guard uses: a relative XDG_DATA_HOME is
    ignored by both, and without a data folder the engine keeps nothing on disk."""
    import pwd
    hosted = HostedApp(free_port())
    try:
        work = scratch.root / "work"
        work.mkdir()
        in_folder = ["/bin/sh", "-c", 'cd "$0" && exec "$1"', str(work), program]
        shell = Program(scratch, in_folder, {"VORLAN_URL": f"{hosted.origin}/app/",
                                             "XDG_DATA_HOME": "rel"})
        next_report(hosted, lambda report: report.get("bridge") == "object")
        home_data = Path(scratch.env["HOME"]) / ".local" / "share"
        wait_for("the engine's folder in HOME", lambda: (home_data / "vorlan-desktop").is_dir(),
                 PATIENCE)
        shell.stop()
        check(not (work / "rel").exists(), f"the engine wrote into {work / 'rel'}")
        check((home_data / APP_ID / "instance.lock").is_file(), "the lock is not beside it")
        say("PASS a relative XDG_DATA_HOME: the engine and the lock both use HOME")

        # Without HOME the system's own home folder would be the engine's: it stays untouched.
        system_home = Path(pwd.getpwuid(os.getuid()).pw_dir) / ".local" / "share" / "vorlan-desktop"
        before = tree_of(system_home)
        shell = Program(scratch, ["/usr/bin/env", "-u", "HOME", "-u", "XDG_DATA_HOME", program],
                        {"VORLAN_URL": f"{hosted.origin}/app/"})
        next_report(hosted, lambda report: report.get("bridge") == "object")
        shell.stop()
        check(tree_of(system_home) == before, f"the engine wrote into {system_home}")
        say(f"PASS without a data folder the engine kept nothing in {system_home}")
    finally:
        hosted.stop()


SCENARIOS = {
    "hosted": scenario_hosted,
    "refused": scenario_refused,
    "offline": scenario_offline,
    "no_copy": scenario_no_copy,
    "frames": scenario_frames,
    "unreachable": scenario_unreachable,
    "page_stopped": scenario_page_stopped,
    "navigation": scenario_navigation,
    "plugin": scenario_plugin,
    "ipv6": scenario_ipv6,
    "panic": scenario_panic,
    "screenshots": scenario_screenshots,
    "download_close": scenario_download_close,
    "second_start": scenario_second_start,
    "second_start_no_bus": scenario_second_start_no_bus,
    "start_together": scenario_start_together,
    "url_faults": scenario_url_faults,
    "guard_replaced": scenario_guard_replaced,
    "second_start_ending": scenario_second_start_ending,
    "held_connections": scenario_held_connections,
    "other_server": scenario_other_server,
    "engine_folders": scenario_engine_folders,
    "download_names": scenario_download_names,
    "typed_arrays": scenario_typed_arrays,
    "download_fuse": scenario_download_fuse,
    "download_agreed": scenario_download_agreed,
    "crash_signals": scenario_crash_signals,
    "engine_abort": scenario_engine_abort,
    "download_display": scenario_download_display,
    "download_signals": scenario_download_signals,
}


def main():
    global PORTS
    name, program, *rest = sys.argv[1:]
    if name in PORT_SLICES:
        PORTS = range(PORT_SLICES[name], PORT_SLICES[name] + 10)
    scratch = Scratch()
    try:
        SCENARIOS[name](program, scratch, *rest)
    except Failed as failure:
        say(f"FAIL {name}: {failure}")
        for run in sorted(scratch.root.glob("run*.err")):
            say(f"--- {run.name}\n{run.read_text(errors='replace')[-3000:]}")
        return 1
    finally:
        scratch.remove()
    say(f"PASS {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
