"""Client of qv_driver.exe: one long-lived driver process in the prefix,
one tab-separated command per line, one JSON reply per line."""

import json
import queue
import subprocess
import threading
import warnings


class DriverError(RuntimeError):
    pass


class WineStartWarning(UserWarning):
    """Wine failed a start on its own side and the driver started the
    program again; scripts/test lists each."""


class Driver:
    def __init__(self, wine_env, driver_exe, reply_timeout=30.0, log=None):
        """`log` keeps what Wine writes on the driver's and its programs'
        Unix error output (a loader's complaint when a start fails)."""
        self._reply_timeout = reply_timeout
        self._log = open(log, "wb") if log else None
        self._process = subprocess.Popen(
            ["wine", driver_exe], env=wine_env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self._log or subprocess.DEVNULL, bufsize=0)
        self._replies = queue.Queue()
        # The driver answers every command in order, so a reply that comes
        # after its command timed out is recognised by its count and dropped.
        self._sent = 0
        self._received = 0
        self._reader = threading.Thread(target=self._read_replies, daemon=True)
        self._reader.start()

    def _read_replies(self):
        # Only the driver's own replies: anything else that reaches the pipe
        # (a program started in the prefix writing to its inherited output)
        # is dropped.
        for line in self._process.stdout:
            try:
                reply = json.loads(line.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                continue
            if isinstance(reply, dict) and "ok" in reply:
                self._replies.put(reply)
        self._replies.put(None)

    def call(self, *fields, timeout=None):
        return self.calls([fields], timeout=timeout)[0]

    def calls(self, commands, timeout=None):
        """Sends the commands at once, so that the driver runs each as soon
        as the one before ends, with no round trip between them; returns
        their replies, or raises for the first that failed. The time-out
        bounds the wait for each reply."""
        lines = "".join("\t".join(str(field) for field in fields) + "\n" for fields in commands)
        self._process.stdin.write(lines.encode("utf-8"))
        self._process.stdin.flush()
        first_own = self._sent
        self._sent += len(commands)
        replies = []
        while self._received < self._sent:
            try:
                reply = self._replies.get(timeout=timeout or self._reply_timeout)
            except queue.Empty:
                awaited = commands[max(0, self._received - first_own)][0]
                raise DriverError(f"no reply to {awaited} within the time-out") from None
            if reply is None:
                raise DriverError("the driver ended")
            if self._received >= first_own:
                replies.append(reply)
            self._received += 1
        for fields, reply in zip(commands, replies):
            if not reply.get("ok"):
                raise DriverError(f"{fields[0]}: {reply.get('error')}")
        return replies

    def start(self, command_line, working_folder="", environment=None):
        """Starts a program; `environment` maps variables to set in its
        environment over the driver's own."""
        settings = [f"{name}={value}" for name, value in (environment or {}).items()]
        reply = self.call("start", command_line, working_folder, *settings)
        if reply.get("retries"):
            warnings.warn(WineStartWarning(
                f"Wine ended {command_line} {reply['retries']} time(s) before it had started it, "
                "before any of its code ran; the driver started it again"))
        return reply["pid"]

    def wait_exit(self, pid, timeout_ms):
        reply = self.call("wait_exit", pid, int(timeout_ms), timeout=timeout_ms / 1000 + 10)
        return reply["code"] if reply["exited"] else None

    def attach(self, pid):
        """Takes a process started elsewhere as one of the driver's own."""
        self.call("attach", pid)

    def kill(self, pid):
        """Ends the process if it still runs; returns its exit code."""
        return self.call("kill", pid)["code"]

    def processes(self):
        return self.call("processes")["processes"]

    def windows(self, pid):
        return self.call("windows", pid)

    def settle(self, hwnd, timeout_ms=10000):
        return self.call("settle", hwnd, int(timeout_ms), timeout=timeout_ms / 1000 + 10)["settled"]

    def liveness(self, hwnd, seconds):
        """How the window answers and paints for the given seconds: the
        longest answer and paint ("longest_answer_ms", "longest_paint_ms"),
        how many looks ("looks") went unanswered within 0.5 s or unpainted
        within 1 s, and how many found the window hung."""
        return self.call("liveness", hwnd, int(seconds), timeout=seconds + 30)

    def wait_for(self, pid, what, timeout_ms, title=""):
        """Waits, looking each millisecond, until the process shows `what`:
        "box", "window" (titled `title`, with no box) or "box_or_window";
        the reply tells when ("ms", since the process was made) and the
        box's and window's handles."""
        return self.call("wait_for", pid, what, int(timeout_ms), title, timeout=timeout_ms / 1000 + 10)

    def answer(self, pid, button_id, timeout_ms=30000):
        """Answers the process's shown message box with one of its buttons
        and waits until the box is gone; the reply tells when."""
        return self.call("answer", pid, button_id, int(timeout_ms), timeout=timeout_ms / 1000 + 10)

    def timed_start(self, pid, title, button_id, timeout_ms):
        """Times a start that shows a box before its window, each moment
        seen by the driver looking each millisecond: the first box (or the
        window titled `title`), that box gone after it was answered at once
        with `button_id`, and the window shown alone. Returns the three
        replies, whose "ms" count from the process's creation; "box" and
        "window" are the handles seen. Sent at once, so no round trip falls
        between them."""
        return self.calls([("wait_for", pid, "box_or_window", int(timeout_ms), title),
                           ("answer", pid, button_id, int(timeout_ms)),
                           ("wait_for", pid, "window", int(timeout_ms), title)], timeout=timeout_ms / 1000 + 10)

    def timed_click(self, pid, window, button_id, timeout_ms):
        """Times a button's click up to the box it brings: once the program
        waits for input (WaitForInputIdle), the button's BN_CLICKED is posted
        to its window, then the box is waited for. Returns the replies of the
        post and of the box, whose "ms" count from the process's creation."""
        _, clicked, shown = self.calls([("wait_idle", pid, int(timeout_ms)), ("notify", window, button_id),
                                        ("wait_for", pid, "box", int(timeout_ms), "")],
                                       timeout=timeout_ms / 1000 + 10)
        return clicked, shown

    def notify(self, window, button_id):
        """Posts the button's click to its window, as the button tells it."""
        return self.call("notify", window, button_id)

    def click(self, hwnd):
        self.call("mouse", "click", hwnd)

    def press(self, hwnd):
        self.call("mouse", "press", hwnd)

    def release(self, hwnd):
        self.call("mouse", "release", hwnd)

    def select(self, hwnd, index):
        self.call("select", hwnd, index)

    def type(self, hwnd, text, replace=False):
        self.call("type", hwnd, text, 1 if replace else 0)

    def key(self, pid, virtual_key):
        self.call("key", pid, virtual_key)

    def press_button(self, hwnd):
        self.call("press_button", hwnd)

    def close(self, hwnd):
        """The window's frame asked to close it (a posted SC_CLOSE)."""
        self.call("close", hwnd)

    def frame_close(self, hwnd, how):
        """The window closed by real input: "button", its close button
        clicked; "alt_f4", the keys pressed while it is active."""
        self.call("frame_close", hwnd, how)

    def environment_variable(self, name):
        """The value of a variable of the driver's own environment."""
        return self.call("environment_variable", name)["value"]

    def code_pages(self):
        """The session's ANSI and OEM code pages."""
        return self.call("code_pages")

    def quit(self):
        try:
            self._process.stdin.write(b"quit\n")
            self._process.stdin.flush()
            self._process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self._process.kill()
        if self._log:
            self._log.close()
