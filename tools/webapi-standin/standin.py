#!/usr/bin/env python3
"""Starts the local stand-in of the web API: see standin_core.py for what it serves and how tests drive it."""

import os
import sys

sys.dont_write_bytecode = True  # the source tree stays clean when tests start the server
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import standin_core  # noqa: E402

if __name__ == "__main__":
    standin_core.main()
