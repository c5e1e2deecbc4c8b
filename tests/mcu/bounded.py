# SPDX-License-Identifier: MIT
"""Commands run bounded in time and in the size of the files they write, and
the failures of the checks that run them, for the microcontroller checks
(harness.py) and the microcontroller benchmark (bench/mcu.py)."""
import os
import re
import resource
import signal
import subprocess
import tempfile
from pathlib import Path

BUILD_SECONDS = 300
# The largest file a run writes is the RISC-V flash bank of 32 MiB.
FILE_SIZE_LIMIT = 64 << 20
# What of a failed command's output is shown.
SHOWN_LINES = 30


class Failure(Exception):
    """A check that did not hold: its one-line reason, and the output or the
    command that shows it."""

    def __init__(self, reason, detail=""):
        super().__init__(reason)
        self.reason = reason
        self.detail = detail


class Refused(Failure):
    """A command that ended with a status other than 0."""

    def __init__(self, command, status, output):
        super().__init__("%s failed with status %d" % (Path(command[0]).name, status),
                         "%s\n%s" % (" ".join(command), output))
        self.output = output


def bound_file_size():
    """Every file this process and the programs it starts write stays below
    FILE_SIZE_LIMIT: a runaway tool fails, it does not fill the disk."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


def run(command, seconds=BUILD_SECONDS, **options):
    """The status and the output, both streams, of a command ended with its
    whole process group after seconds."""
    command = [str(part) for part in command]
    given = options.pop("input", None)
    with tempfile.TemporaryFile() as output:
        process = subprocess.Popen(command, stdin=subprocess.PIPE if given else subprocess.DEVNULL,
                                   stdout=output, stderr=subprocess.STDOUT,
                                   start_new_session=True, **options)
        try:
            process.communicate(given.encode() if given else None, timeout=seconds)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise Failure("%s ran for more than %d s" % (command[0], seconds), " ".join(command))
        output.seek(0)
        text = output.read().decode(errors="replace")
    return process.returncode, text


def last_lines(text):
    return "\n".join(text.splitlines()[-SHOWN_LINES:])


def check_run(command, seconds=BUILD_SECONDS, **options):
    """The output of a command that must succeed."""
    status, output = run(command, seconds, **options)
    if status != 0:
        raise Refused([str(part) for part in command], status, output)
    return output


def refusal_of(build):
    """The messages of a build step that must fail, or None when it built."""
    try:
        build()
    except Refused as refused:
        return refused.output
    return None


def check_refused(what, expected, build):
    """build, a step, fails, with a message that matches the expression
    expected."""
    output = refusal_of(build)
    if output is None:
        raise Failure("%s: built" % what)
    if not re.search(expected, output):
        raise Failure('%s: failed for another reason than "%s"' % (what, expected), output)
