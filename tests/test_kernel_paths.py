"""Kernel paths: every entry that opens a file refuses a path with an
embedded NUL byte (the operating system would see only the name before the
NUL and open another file; Python's own open refuses such paths too), and
any path that is not a regular file (a FIFO, a socket, a device, a
directory) with its open error at once, since a kernel is read at offsets:
a FIFO without a writer must not wait for one. An open that a signal
interrupts ends the call when the signal's handler raises
(KeyboardInterrupt for Ctrl-C), as Python's own open() does, and is
retried when it does not."""
import json
import os
import signal
import socket
import subprocess
import sys
import textwrap
import time

import pytest

import _zarnu_native as zn
from kit.shims import build_shared_library

OPENERS = [
    ("read_daf_catalog", lambda p: zn.read_daf_catalog(p)),
    ("open_spk_kernel", lambda p: zn.open_spk_kernel(p)),
    ("open_pck_kernel", lambda p: zn.open_pck_kernel(p)),
    ("load_spk_segment_evaluator", lambda p: zn.load_spk_segment_evaluator(p, 513, 310276, True, 2)),
    ("read_spk_chebyshev_segment_payload",
     lambda p: zn.read_spk_chebyshev_segment_payload(p, 513, 310276, True, 2)),
    ("read_spk_type13_segment_payload",
     lambda p: zn.read_spk_type13_segment_payload(p, 513, 310276, True)),
    ("load_naif_lsk", lambda p: zn.load_naif_lsk(p)),
]
NAMES = [n for n, _ in OPENERS]

# The same calls as source text, for the children below.
CALLS = {
    "read_daf_catalog": "zn.read_daf_catalog(p)",
    "open_spk_kernel": "zn.open_spk_kernel(p)",
    "open_pck_kernel": "zn.open_pck_kernel(p)",
    "load_spk_segment_evaluator": "zn.load_spk_segment_evaluator(p, 513, 310276, True, 2)",
    "read_spk_chebyshev_segment_payload":
        "zn.read_spk_chebyshev_segment_payload(p, 513, 310276, True, 2)",
    "read_spk_type13_segment_payload": "zn.read_spk_type13_segment_payload(p, 513, 310276, True)",
    "load_naif_lsk": "zn.load_naif_lsk(p)",
}
assert list(CALLS) == NAMES


def open_error(name, path):
    """The Parts' text for a path that cannot be opened."""
    return "Could not open NAIF LSK: " + path if name == "load_naif_lsk" else "unable to open DAF file"


# A child that hangs (an open waiting for a FIFO's writer, an open retried
# past Ctrl-C) is killed after this; a sound child ends in about a second.
CHILD_BOUND_S = 120.0
# What "at once" allows a refusal or a reaction to a signal: far more than
# the milliseconds it takes, on a loaded machine and under the sanitizers.
PROMPT_S = 5.0


@pytest.mark.parametrize("name, call", OPENERS, ids=NAMES)
def test_a_path_with_an_embedded_nul_is_refused(de421_path, name, call):
    # The name before the NUL is a real kernel: without the check it opens.
    with pytest.raises(ValueError, match=r"^kernel path contains an embedded NUL character$"):
        call(de421_path + "\0.ignored")


def run_child(code, env=None):
    env = dict(os.environ if env is None else env, PYTHONPATH=os.path.dirname(zn.__file__))
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=CHILD_BOUND_S, env=env)


def outcomes_in_child(path):
    """Every opener called on path in a child: {name: (error class, text,
    seconds)}. A call that waits (for a FIFO's writer) hangs the child, not
    the suite."""
    calls = "\n".join(f"    ({n!r}, lambda: {c})," for n, c in CALLS.items())
    code = f"import json, time\nimport _zarnu_native as zn\np = {path!r}\nCALLS = [\n{calls}\n]\n" + \
        textwrap.dedent("""
        out = {}
        for name, call in CALLS:
            began = time.monotonic()
            try:
                call()
                outcome = ["no error", ""]
            except Exception as e:
                outcome = [type(e).__name__, str(e)]
            out[name] = outcome + [time.monotonic() - began]
        print(json.dumps(out))
        """)
    result = run_child(code)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.fixture
def listening_socket(tmp_path):
    path = str(tmp_path / "kernel.sock")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    yield path
    server.close()


@pytest.mark.parametrize("kind", ["fifo without a writer", "unix socket", "/dev/null",
                                  "/dev/zero", "directory"])
def test_a_path_that_is_not_a_regular_file_is_refused_at_once(tmp_path, listening_socket, kind):
    if kind == "fifo without a writer":
        path = str(tmp_path / "kernel.fifo")
        os.mkfifo(path)
    elif kind == "unix socket":
        path = listening_socket
    elif kind == "directory":
        path = str(tmp_path)
    else:
        path = kind
    outcomes = outcomes_in_child(path)
    for name in NAMES:
        error, text, seconds = outcomes[name]
        assert (error, text) == ("RuntimeError", open_error(name, path)), name
        assert seconds < PROMPT_S, (name, seconds)


def test_a_symbolic_link_to_a_kernel_opens_the_kernel(de421_path, tmp_path):
    link = tmp_path / "linked.bsp"
    link.symlink_to(de421_path)
    assert zn.open_spk_kernel(str(link)).catalog() == zn.open_spk_kernel(de421_path).catalog()


# --- an open that a signal interrupts ----------------------------------------
#
# A regular file whose open blocks (a slow network or FUSE file system) is
# stood in for by a preloaded open() that blocks on one path until a signal
# comes and then fails with EINTR, as the kernel's open does; the first
# ZARNU_BLOCKING_OPENS opens of the path block (every open when unset), later
# ones open the file. Before it blocks it creates the mark file, so the
# parent knows when to signal.

BLOCKING_OPEN = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int blocked;

static int blocks(const char* path) {
    const char* target = getenv("ZARNU_BLOCKING_OPEN_PATH");
    const char* limit = getenv("ZARNU_BLOCKING_OPENS");
    if (target == NULL || strcmp(path, target) != 0 || (limit != NULL && blocked >= atoi(limit))) {
        return 0;
    }
    ++blocked;
    const char* mark = getenv("ZARNU_BLOCKING_OPEN_MARK");
    if (mark != NULL) {
        int (*real_open)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
        int fd = real_open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
    pause();  /* returns once a signal's handler has run */
    errno = EINTR;
    return 1;
}

#define SHIM(name)                                                          \
    int name(const char* path, int flags, ...) {                            \
        mode_t mode = 0;                                                    \
        if (flags & (O_CREAT | O_TMPFILE)) {                                \
            va_list args;                                                   \
            va_start(args, flags);                                          \
            mode = va_arg(args, mode_t);                                    \
            va_end(args);                                                   \
        }                                                                   \
        if (blocks(path)) {                                                 \
            return -1;                                                      \
        }                                                                   \
        int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, #name);       \
        return real(path, flags, mode);                                     \
    }

SHIM(open)
SHIM(open64)
"""


@pytest.fixture(scope="module")
def blocking_open(tmp_path_factory):
    return build_shared_library(tmp_path_factory, "blocking_open", BLOCKING_OPEN, "-ldl")


def interrupted_open(blocking_open, tmp_path, name, path, signum, opens=None):
    """Runs the opener name on path in a child whose open of path blocks
    until a signal; sends signum once the open blocks. The child reports
    (outcome, text, handler runs, seconds from the signal to the end)."""
    mark = tmp_path / "blocked.mark"
    code = textwrap.dedent(f"""
        import json, signal, time
        import _zarnu_native as zn
        p = {path!r}
        runs = []
        if {signum} != signal.SIGINT:
            signal.signal({signum}, lambda *_: runs.append(time.monotonic()))
        try:
            {CALLS[name]}
            outcome = ["no error", ""]
        except BaseException as e:
            outcome = [type(e).__name__, str(e)]
        print(json.dumps(outcome + [len(runs), time.monotonic()]))
    """)
    preload = " ".join(p for p in (os.environ.get("LD_PRELOAD"), str(blocking_open)) if p)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(zn.__file__), LD_PRELOAD=preload,
               ZARNU_BLOCKING_OPEN_PATH=path, ZARNU_BLOCKING_OPEN_MARK=str(mark))
    if opens is not None:
        env["ZARNU_BLOCKING_OPENS"] = str(opens)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        deadline = time.monotonic() + CHILD_BOUND_S
        while not mark.exists():
            assert child.poll() is None, child.communicate()
            assert time.monotonic() < deadline, "the child's open never blocked"
            time.sleep(0.01)
        time.sleep(0.05)  # into pause()
        sent = time.monotonic()
        child.send_signal(signum)
        out, err = child.communicate(timeout=CHILD_BOUND_S)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail(f"{name} was still blocked {CHILD_BOUND_S} s after the signal")
    assert child.returncode == 0, err
    error, text, runs, ended = json.loads(out)
    return error, text, runs, ended - sent


@pytest.mark.parametrize("name", NAMES)
def test_ctrl_c_ends_an_open_that_blocks(blocking_open, tmp_path, de421_path, name):
    # Every open of the path blocks until a signal: an open retried past
    # Ctrl-C would block again and never end.
    error, text, runs, seconds = interrupted_open(blocking_open, tmp_path, name, de421_path,
                                                  signal.SIGINT)
    assert (error, text) == ("KeyboardInterrupt", "")
    assert seconds < PROMPT_S


@pytest.mark.parametrize("name", ["open_spk_kernel", "read_daf_catalog", "load_naif_lsk"])
def test_an_open_interrupted_by_a_handler_that_does_not_raise_is_retried(
        blocking_open, tmp_path, de421_path, name):
    # The handler runs during the call and the open is made again; DE421 is
    # no leap-second kernel, so load_naif_lsk gets as far as reading it.
    error, text, runs, seconds = interrupted_open(blocking_open, tmp_path, name, de421_path,
                                                  signal.SIGUSR1, opens=1)
    assert runs == 1
    if name == "load_naif_lsk":
        assert error == "RuntimeError" and not text.startswith("Could not open"), text
    else:
        assert (error, text) == ("no error", "")
