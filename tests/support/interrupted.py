"""Ctrl-C at a chosen point of a Python program, for the tests.

Imported, interrupt_on_call() arranges it in this process. Run as a
script, it runs another script as its __main__ with that arranged:

    python3 interrupted.py FUNCTION SCRIPT ARGS...

SCRIPT gets SIGINT, as from Ctrl-C, on the first call of a function named
FUNCTION."""

import os
import runpy
import signal
import sys


def interrupt_on_call(function):
    # Python leaves SIGINT ignored when it started so (a background job of
    # a non-interactive shell, as under scripts/fresh-debian); Ctrl-C then
    # never reaches a program, and this one would go unheard.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == function:
            sys.setprofile(None)
            os.kill(os.getpid(), signal.SIGINT)
    sys.setprofile(profile)


if __name__ == "__main__":
    function, script, *arguments = sys.argv[1:]
    sys.argv = [script, *arguments]
    interrupt_on_call(function)
    runpy.run_path(script, run_name="__main__")
