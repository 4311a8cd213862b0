"""Drives the real LumenVale window the way a person does.

One Session per road: the reference service on loopback with its demo data, a virtual display
(Xvfb), a private D-Bus session bus with the accessibility bus and an unlocked secret store, a
private home, and the client started as scripts/run.sh starts it (through scripts/virtual-audio.sh,
with --server and the development certificate switch). The road acts through the X server only
(xdotool: keys and clicks at the place a control is drawn) and reads the screen through the
accessibility tree (AT-SPI), as a screen reader does. A second party (the service's admin calls,
the desktop's tray host) may act from outside, as it would on a real desktop.

At a failure the road leaves a picture of the screen, the accessibility tree and the logs in
build/window-artifacts/<road>/.
"""

import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

SOURCE_DIR = os.environ.get("LV_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("LV_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
CLIENT = os.path.join(BUILD_DIR, "src", "app", "lumenvale")
SERVER = os.path.join(BUILD_DIR, "server", "lumenvale-server")
SCREEN = (1280, 800)


class RoadFailure(AssertionError):
    pass


def log(msg):
    sys.stdout.write("[road %6.1fs] %s\n" % (time.monotonic() - _T0, msg))
    sys.stdout.flush()


_T0 = time.monotonic()


# ---------------------------------------------------------------------------------------------
# The reference service


class Service:
    """lumenvale-server --port P --data DIR --demo, as scripts/run.sh starts it."""

    def __init__(self, data_dir, log_path):
        self.data_dir = data_dir
        self.log_path = log_path
        self.proc = None
        self.port = 0
        self.origin = None
        self._ctx = ssl.create_default_context()
        self._ctx.check_hostname = False
        self._ctx.verify_mode = ssl.CERT_NONE

    def start(self, port=None):
        os.makedirs(self.data_dir, exist_ok=True)
        port = self.port if port is None else port
        start_at = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        out = open(self.log_path, "ab")
        self.proc = subprocess.Popen([SERVER, "--port", str(port), "--data", self.data_dir, "--demo"],
                                     stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.close()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with open(self.log_path, "rb") as f:
                f.seek(start_at)
                text = f.read().decode("utf-8", "replace")
            m = re.search(r"listening on (https://\S+)", text)
            if m:
                self.origin = m.group(1)
                self.port = int(self.origin.rsplit(":", 1)[1].strip("/"))
                return self.origin
            if self.proc.poll() is not None:
                raise RoadFailure("reference service exited:\n" + text)
            time.sleep(0.05)
        raise RoadFailure("reference service did not become ready")

    def log_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def pairing_code(self):
        codes = re.findall(r"Pairing code: (\d+)", self.log_text())
        if not codes:
            raise RoadFailure("no pairing code in the service's log")
        return codes[-1]

    def demo_account(self):
        m = re.search(r"Demo account: username=(\S+) password=(\S+)", self.log_text())
        if not m:
            raise RoadFailure("no demo account in the service's log")
        return m.group(1), m.group(2)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.kill()

    def request(self, method, path, body=None, token=None, admin=False):
        headers = {"Content-Type": "application/json"}
        if admin:
            with open(os.path.join(self.data_dir, "admin-secret")) as f:
                headers["X-Admin-Secret"] = f.read().strip()
        if token:
            headers["Authorization"] = "Bearer " + token
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.origin + path, data=data, method=method, headers=headers)
        with urllib.request.urlopen(req, context=self._ctx, timeout=10) as r:
            raw = r.read()
        return json.loads(raw) if raw else None

    def admin(self, method, path, body=None):
        return self.request(method, path, body, admin=True)

    def token(self, username):
        return self.admin("POST", "/admin/users/%s/token" % username)["token"]


# ---------------------------------------------------------------------------------------------
# The desktop around the client


def _free_display():
    for n in range(40, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RoadFailure("no free X display")


class Session:
    """One road's desktop: display, buses, secret store, service and client."""

    def __init__(self, road):
        self.road = road
        self.artifacts = os.path.join(BUILD_DIR, "window-artifacts", road)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="lv-window-%s." % road)
        self.home = os.path.join(self.root, "home")
        for d in ("home", "home/.config", "home/.local/share", "home/.cache", "runtime", "tmp", "files"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        self.files = os.path.join(self.root, "files")
        self.procs = []  # (name, Popen) this session started, stopped in reverse order
        self.client = None
        self.client_log = os.path.join(self.artifacts, "client.log")
        self.service = Service(os.path.join(self.root, "server-data"), os.path.join(self.artifacts, "server.log"))
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "TMPDIR": os.path.join(self.root, "tmp"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "0",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
            "LUMENVALE_DEV_ALLOW_UNTRUSTED_CERT": "1",
        })
        for k in ("WAYLAND_DISPLAY", "PULSE_SERVER", "PULSE_COOKIE", "GNOME_KEYRING_CONTROL",
                  "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORMTHEME", "LV_IN_SESSION"):
            self.env.pop(k, None)
        self.tray = None
        self.app = None
        self.faults = []

    # -- lifetime

    def __enter__(self):
        self.t_start = time.monotonic()
        try:
            self._start_desktop()
        except BaseException:
            self._fail_artifacts()
            self.close()
            raise
        return self

    def __exit__(self, etype, evalue, tb):
        if etype is not None:
            log("FAILED: %s" % evalue)
            with open(os.path.join(self.artifacts, "failure.txt"), "w") as f:
                traceback.print_exception(etype, evalue, tb, file=f)
            self._fail_artifacts()
        self.close()
        log("road took %.1f s" % (time.monotonic() - self.t_start))
        return False

    def _spawn(self, name, argv, **kw):
        out = open(os.path.join(self.artifacts, name + ".log"), "ab")
        p = subprocess.Popen(argv, env=kw.pop("env", self.env), stdout=kw.pop("stdout", out),
                             stderr=subprocess.STDOUT, stdin=kw.pop("stdin", subprocess.DEVNULL), **kw)
        out.close()
        self.procs.append((name, p))
        return p

    def _start_desktop(self):
        # The virtual display, on a display number Xvfb confirms.
        rfd, wfd = os.pipe()
        n = _free_display()
        xvfb = self._spawn("xvfb", ["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp",
                                    "-displayfd", str(wfd)], pass_fds=(wfd,))
        os.close(wfd)
        with os.fdopen(rfd) as r:
            got = r.readline().strip()
        if not got:
            raise RoadFailure("Xvfb did not start")
        self.display = ":" + got
        self.env["DISPLAY"] = self.display
        # The session bus (services such as the accessibility bus are started on demand).
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.procs.append(("dbus", bus))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        # The secret store, unlocked, as a desktop session has it.
        control = os.path.join(self.root, "keyring")
        os.makedirs(control, mode=0o700, exist_ok=True)
        os.chmod(control, 0o700)
        self.env["GNOME_KEYRING_CONTROL"] = control
        kr = self._spawn("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                                     "--control-directory=" + control], stdin=subprocess.PIPE)
        kr.stdin.write(b"lumenvale-test")
        kr.stdin.close()
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(control, "control")):
            if time.monotonic() > deadline or kr.poll() is not None:
                raise RoadFailure("the secret store did not start:\n" + tail(os.path.join(self.artifacts, "keyring.log")))
            time.sleep(0.05)
        # This process reads the accessibility tree over the same session.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = self.display

    def start_tray_host(self):
        """The desktop's panel: a StatusNotifier host that reads the tray icon's tool tip."""
        self.tray = TrayHost(self.env["DBUS_SESSION_BUS_ADDRESS"])
        return self.tray

    def start_service(self):
        origin = self.service.start(0)
        log("service %s" % origin)
        return origin

    def start_client(self, extra=()):
        self.t_client = time.monotonic()
        argv = ["bash", os.path.join(SOURCE_DIR, "scripts", "virtual-audio.sh"), CLIENT,
                "--server", self.service.origin] + list(extra)
        out = open(self.client_log, "ab")
        p = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             cwd=self.home, start_new_session=True)
        out.close()
        self.client = p
        self.app = None
        self.app = self.wait(self._find_app, 30, "the client's window in the accessibility tree")
        self.window = self.wait(lambda: self._first(self.app, role="frame"), 10, "the client's frame")
        log("client window after %.1f s" % (time.monotonic() - self.t_client))
        self.focus_window()
        return p

    def _find_app(self):
        import pyatspi
        self.check_client_alive()
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name and "lumenvale" in a.name.lower() and a.childCount > 0:
                    return a
            except Exception:
                continue
        return None

    def check_client_alive(self):
        if self.client is not None and self.client.poll() is not None:
            raise RoadFailure("the client exited with status %s (log: %s)\n%s" % (
                self.client.returncode, self.client_log, tail(self.client_log)))

    def stop_client(self):
        if self.client is None:
            return
        # The client is the child of the audio wrapper: ending the client lets the wrapper clean up.
        kids = _children(self.client.pid)
        for k in kids:
            try:
                os.kill(k, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.client.wait(8)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(self.client.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.client.wait()
        self.client = None
        self.app = None

    def close(self):
        self.stop_client()
        if self.tray:
            self.tray.stop()
        self.service.stop()
        for name, p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    # -- artifacts

    def _fail_artifacts(self):
        try:
            if getattr(self, "display", None):
                subprocess.run(["import", "-display", self.display, "-window", "root",
                                os.path.join(self.artifacts, "failure.png")], timeout=15,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except Exception as e:
            log("no picture: %s" % e)
        try:
            if self.app is not None:
                with open(os.path.join(self.artifacts, "failure-tree.txt"), "w") as f:
                    f.write(self.dump())
        except Exception as e:
            log("no tree: %s" % e)
        log("artifacts in %s" % self.artifacts)

    def soft_fail(self, msg):
        """A fault that does not stop the road: it goes on, and fails at its end."""
        log("FAULT: " + msg)
        self.faults.append(msg)
        self.screenshot("fault-%d" % len(self.faults))

    def screenshot(self, name):
        subprocess.run(["import", "-display", self.display, "-window", "root",
                        os.path.join(self.artifacts, name + ".png")], timeout=15,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # -- waiting

    def wait(self, fn, timeout, what):
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            try:
                v = fn()
                if v:
                    return v
            except RoadFailure:
                raise
            except Exception as e:  # the tree changes while it is read
                last_error = e
            if time.monotonic() > deadline:
                raise RoadFailure("timed out after %.0f s waiting for %s%s" % (
                    timeout, what, (" (last error: %r)" % last_error) if last_error else ""))
            time.sleep(0.15)

    # -- reading the screen

    def nodes(self, root=None, showing=True):
        """Every node under root (showing ones only, by default), depth first."""
        import pyatspi
        root = root or self.app
        out = []
        stack = [root]
        while stack:
            n = stack.pop()
            out.append(n)
            try:
                count = n.childCount
            except Exception:
                continue
            kids = []
            for i in range(min(count, 400)):
                try:
                    c = n.getChildAtIndex(i)
                except Exception:
                    continue
                if c is None:
                    continue
                if showing:
                    try:
                        if not c.getState().contains(pyatspi.STATE_SHOWING):
                            continue
                    except Exception:
                        continue
                kids.append(c)
            stack.extend(reversed(kids))
        return out

    def _match(self, n, role, name, text):
        try:
            if role is not None:
                r = n.getRoleName()
                if not (role(r) if callable(role) else r == role):
                    return False
            if name is not None:
                # A password field keeps its name to itself: its description names it.
                nm = n.name or n.description or ""
                if callable(name):
                    if not name(nm):
                        return False
                elif isinstance(name, re.Pattern):
                    if not name.search(nm):
                        return False
                elif nm != name:
                    return False
            if text is not None:
                t = text_of(n)
                if isinstance(text, re.Pattern):
                    if not text.search(t):
                        return False
                elif text not in t:
                    return False
            return True
        except Exception:
            return False

    def find_all(self, role=None, name=None, text=None, root=None):
        self.check_client_alive()
        return [n for n in self.nodes(root) if self._match(n, role, name, text)]

    def _first(self, root, role=None, name=None, text=None):
        for n in self.nodes(root):
            if self._match(n, role, name, text):
                return n
        return None

    def find(self, role=None, name=None, text=None, root=None):
        self.check_client_alive()
        return self._first(root or self.app, role, name, text)

    def get(self, role=None, name=None, text=None, root=None, timeout=10):
        what = "%s %r%s" % (_rn(role), name, (" with text %r" % text) if text else "")
        return self.wait(lambda: self.find(role, name, text, root), timeout, what)

    def gone(self, role=None, name=None, text=None, root=None, timeout=10):
        what = "%s %r to go" % (_rn(role), name)
        return self.wait(lambda: self.find(role, name, text, root) is None, timeout, what)

    def screen_text(self, root=None):
        """Names and texts of what is showing, one per line (what a screen reader would read)."""
        lines = []
        for n in self.nodes(root):
            try:
                nm = n.name or ""
                t = text_of(n)
            except Exception:
                continue
            for s in (nm, t):
                if s and s not in lines[-2:]:
                    lines.append(s)
        return "\n".join(lines)

    def shows(self, needle, root=None):
        return needle in self.screen_text(root)

    def wait_text(self, needle, timeout=10, root=None):
        return self.wait(lambda: self.shows(needle, root), timeout, "the text %r on screen" % needle)

    def dump(self, root=None, showing=False):
        import pyatspi
        root = root or self.app
        lines = []

        def walk(n, depth):
            try:
                st = n.getState()
                flags = "".join(c for c, s in (("S", pyatspi.STATE_SHOWING), ("F", pyatspi.STATE_FOCUSED),
                                                ("f", pyatspi.STATE_FOCUSABLE), ("c", pyatspi.STATE_CHECKED),
                                                ("d", pyatspi.STATE_SENSITIVE)) if st.contains(s))
                ext = extents(n)
                lines.append("%s[%s] %r%s desc=%r %s %s" % (
                    "  " * depth, n.getRoleName(), n.name, (" text=%r" % text_of(n)) if text_of(n) else "",
                    n.description, flags, ext))
                if showing and not st.contains(pyatspi.STATE_SHOWING):
                    return
                for i in range(min(n.childCount, 400)):
                    c = n.getChildAtIndex(i)
                    if c is not None:
                        walk(c, depth + 1)
            except Exception as e:
                lines.append("  " * depth + "<error %r>" % e)

        walk(root, 0)
        return "\n".join(lines)

    # -- acting through the X server

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL)

    def focus_window(self):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "LumenVale"], env=self.env,
                             capture_output=True, text=True).stdout.split()
        if ids:
            self.xwin = ids[0]
            self.xdo("windowfocus", "--sync", self.xwin)

    def click(self, node, button=1, dx=None, dy=None):
        x, y, w, h = extents(node)
        if w <= 0 or h <= 0:
            raise RoadFailure("%r has no place on screen" % node.name)
        px = x + (w // 2 if dx is None else dx)
        py = y + (h // 2 if dy is None else dy)
        self.xdo("mousemove", "--sync", px, py)
        time.sleep(0.05)
        self.xdo("click", button)
        time.sleep(0.15)

    def press(self, role=None, name=None, text=None, root=None, timeout=10):
        n = self.get(role, name, text, root, timeout)
        self.click(n)
        return n

    def hold(self, node, seconds):
        """Mouse down on node for seconds (press-to-talk)."""
        x, y, w, h = extents(node)
        self.xdo("mousemove", "--sync", x + w // 2, y + h // 2)
        self.xdo("mousedown", 1)
        time.sleep(seconds)
        self.xdo("mouseup", 1)

    def key(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.05)

    def type(self, text):
        self.xdo("type", "--delay", 12, "--clearmodifiers", text)

    def fill(self, node, text):
        """Click into a text field, clear it and type text."""
        self.click(node)
        self.key("ctrl+a", "BackSpace")
        self.type(text)


def extents(n):
    import pyatspi
    try:
        e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)
    except Exception:
        return (0, 0, 0, 0)


def text_of(n):
    try:
        t = n.queryText()
        return t.getText(0, -1) or ""
    except Exception:
        return ""


def tail(path, lines=40):
    try:
        with open(path, "rb") as f:
            return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-lines:])
    except OSError:
        return ""


def _children(pid):
    out = []
    try:
        for t in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, t)) as f:
                out += [int(x) for x in f.read().split()]
    except OSError:
        pass
    return out


# ---------------------------------------------------------------------------------------------
# The desktop's tray host (a StatusNotifierWatcher, as a panel provides)


class TrayHost:
    WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

    def __init__(self, address):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.items = []
        self.ready = threading.Event()
        self.ctx = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.ctx, False)
        self.thread = threading.Thread(target=self._run, args=(address,), daemon=True)
        self.thread.start()
        if not self.ready.wait(10):
            raise RoadFailure("the tray host did not start")

    def _run(self, address):
        Gio, GLib = self.Gio, self.GLib
        self.ctx.push_thread_default()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        info = Gio.DBusNodeInfo.new_for_xml(self.WATCHER_XML).interfaces[0]

        def call(conn, sender, path, iface, method, params, inv):
            if method == "RegisterStatusNotifierItem":
                svc = params.unpack()[0]
                # Either a bus name (the item at /StatusNotifierItem) or an object path of the sender.
                self.items.append((sender, svc) if svc.startswith("/") else (svc, "/StatusNotifierItem"))
            inv.return_value(None)

        def prop(conn, sender, path, iface, name):
            if name == "RegisteredStatusNotifierItems":
                return GLib.Variant("as", ["%s%s" % i for i in self.items])
            if name == "IsStatusNotifierHostRegistered":
                return GLib.Variant("b", True)
            return GLib.Variant("i", 0)

        self.bus.register_object("/StatusNotifierWatcher", info, call, prop, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       None, None)
        self.ready.set()
        self.loop.run()

    def tooltip(self):
        """The tray icon's tool tip text, as the panel shows it."""
        if not self.items:
            return None
        svc, path = self.items[-1]
        done = threading.Event()
        result = {}

        def ask():
            try:
                v = self.bus.call_sync(svc, path, "org.freedesktop.DBus.Properties", "Get",
                                       self.GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "ToolTip")),
                                       None, self.Gio.DBusCallFlags.NONE, 3000, None)
                tip = v.unpack()[0]
                result["tip"] = (tip[2] + "\n" + tip[3]).strip()
            except Exception as e:
                result["error"] = e
            done.set()
            return False

        src = self.GLib.idle_source_new()
        src.set_callback(lambda *_: ask())
        src.attach(self.ctx)
        done.wait(5)
        return result.get("tip")

    def stop(self):
        src = self.GLib.idle_source_new()
        src.set_callback(lambda *_: (self.loop.quit(), False)[1])
        src.attach(self.ctx)
        self.thread.join(3)


# ---------------------------------------------------------------------------------------------
# Roads shared by several tests


def run(road, fn):
    """Runs one road in a session; the exit status is the test's."""
    try:
        with Session(road) as s:
            fn(s)
            s.screenshot("end")
            if s.faults:
                raise RoadFailure("; ".join(s.faults))
    except Exception:
        traceback.print_exc()
        sys.exit(1)
    log("PASS")


# Text fields: plain, password and multi-line ones.
def FIELD(role):
    return role in ("text", "password text", "entry", "paragraph")


def sign_in(s, username, password):
    """The sign-in screen: user name, password, the button; waits for the shell's tabs."""
    s.fill(s.get(FIELD, "用户名", timeout=20), username)
    s.fill(s.get(FIELD, "密码"), password)
    s.press("push button", "登录")
    tab_button(s, "代理", timeout=20)
    log("signed in as %s" % username)


def tab_button(s, name, timeout=10):
    """A destination of the navigation rail (the leftmost button of that name)."""
    def find():
        found = s.find_all("push button", name)
        return min(found, key=lambda n: extents(n)[0]) if found else None
    return s.wait(find, timeout, "the tab %r" % name)


def open_tab(s, name):
    s.click(tab_button(s, name))


def open_chat(s, agent_name):
    """Opens a conversation from the agents tab; waits for its composer."""
    s.click(tab_button(s, "代理"))
    s.press("push button", agent_name, timeout=15)
    field = s.get(FIELD, "输入消息", timeout=15)
    s.get("label", agent_name)
    return field


def send_text(s, text):
    field = s.get(FIELD, "输入消息")
    s.click(field)
    s.type(text)
    s.key("Return")


def chat_body_has(s, needle):
    return needle in s.screen_text()


def _rn(role):
    if role is None:
        return "node"
    return "field" if callable(role) else role
