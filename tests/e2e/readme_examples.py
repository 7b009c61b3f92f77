#!/usr/bin/env python3
"""Runs the README's vorel-host examples and checks that what the README shows
under each one is what the program prints.

Usage: readme_examples.py README VOREL_HOST PROJECT_ROOT WORK_DIR

A command is a line starting with "$ vorel-host" (continued by trailing
backslashes) or "$ head"; the lines under it up to the next "$ " line are what
it prints, "..." standing for lines left out. Each shown line must be one of
the printed ones. Commands run in WORK_DIR, where examples/ is the project's
and build/demo/ is WORK_DIR itself; plug-in paths are compared without their
folder.
"""
import os
import re
import subprocess
import sys

readme, host, root, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
if not os.path.lexists(os.path.join(work, "examples")):
    os.symlink(os.path.join(os.path.abspath(root), "examples"), os.path.join(work, "examples"))
PLUGIN_PATH = re.compile(r"\S*/lib/(?:vorel/plugins/)?librerered\.so")


def normalised(text):
    return PLUGIN_PATH.sub("librerered.so", text).replace(work + "/", "build/demo/")


def examples(text):
    for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.S | re.M):
        lines = block.split("\n")
        i = 0
        while i < len(lines):
            if not lines[i].startswith("$ "):
                i += 1
                continue
            command = lines[i][2:]
            while command.endswith("\\") and i + 1 < len(lines):
                i += 1
                command = command[:-1] + " " + lines[i].strip()
            shown = []
            i += 1
            while i < len(lines) and not lines[i].startswith("$ "):
                if lines[i].strip() and lines[i].strip() != "...":
                    shown.append(lines[i])
                i += 1
            if shown and (command.startswith("vorel-host") or command.startswith("head")):
                yield command, shown


failures = 0
checked = 0
for command, shown in examples(open(readme).read()):
    runnable = command.replace("build/demo/", work + "/")
    if runnable.startswith("vorel-host"):
        runnable = "'" + host + "'" + runnable[len("vorel-host"):]
    run = subprocess.run(["bash", "-c", runnable], cwd=work, capture_output=True, text=True)
    printed = set(normalised(run.stdout + run.stderr).split("\n"))
    missing = [line for line in shown if normalised(line) not in printed]
    checked += 1
    if missing:
        failures += 1
        print("README example prints otherwise: $ " + command)
        for line in missing[:5]:
            print("  shown, not printed: " + line)
        print("  printed: " + "\n           ".join((run.stdout + run.stderr).split("\n")[:6]))
print(f"{checked} README examples run, {failures} print otherwise")
sys.exit(1 if failures or checked == 0 else 0)
