#!/usr/bin/env python3
"""What a fresh Debian 12 machine meets before anything is built.

1. scripts/deps.sh under a stubbed package manager: it installs Debian's npm
   when there is none, then the node packages; without a network it leaves
   the node packages out and still succeeds, so the planner can be built.
2. The project configured from a copy of its sources without any
   node_modules: the configure succeeds and says the map library is missing,
   the page is staged without it, and vorel-host serve says how to get it.

usage: fresh_machine.py SOURCE_DIR VORELHOST WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import unittest

SOURCE, HOST, WORK = sys.argv[1:4]
del sys.argv[1:4]

STUB = """#!/bin/bash
echo "$(basename "$0") $*" >> "{log}"
{body}
"""


def stub(folder, name, log, body="exit 0"):
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(STUB.format(log=log, body=body))
    os.chmod(path, 0o755)


def copy_sources(to):
    """The project's files as a clone has them: no build, no node_modules."""
    skip = {"build", "node_modules", ".git"}
    shutil.copytree(SOURCE, to, ignore=lambda folder, names: [n for n in names if n in skip])


class DepsScript(unittest.TestCase):
    def run_deps(self, name, apt_install_npm_works, npm_ci_works):
        root = os.path.join(WORK, name)
        shutil.rmtree(root, ignore_errors=True)
        tree = os.path.join(root, "tree")
        for folder, lock in (("scripts", None), ("web", "package-lock.json"),
                             ("tests/app/mavlink", "package-lock.json")):
            os.makedirs(os.path.join(tree, folder))
            if lock:
                with open(os.path.join(tree, folder, lock), "w") as out:
                    out.write("{}\n")
        shutil.copy(os.path.join(SOURCE, "scripts", "deps.sh"), os.path.join(tree, "scripts"))
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir)
        log = os.path.join(root, "calls.log")
        # Only these commands exist: every Debian package is installed but npm.
        for tool in ("id", "dirname", "basename"):
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        stub(bin_dir, "dpkg", log)
        stub(bin_dir, "sudo", log, 'exec "$@"')
        # apt-get "installs" npm: a stub that records its calls and succeeds or fails.
        npm = ("printf '#!/bin/bash\\necho \"npm $*\" >> {log}\\nexit {status}\\n' > {bin}/npm && {chmod} +x {bin}/npm"
               ).format(bin=bin_dir, log=log, status=0 if npm_ci_works else 1, chmod=shutil.which("chmod"))
        stub(bin_dir, "apt-get", log,
             'case "$*" in *" npm") {} ;; esac'.format(npm if apt_install_npm_works else "exit 100"))
        result = subprocess.run(["/bin/bash", os.path.join(tree, "scripts", "deps.sh")],
                                env={"PATH": bin_dir, "HOME": root}, capture_output=True, text=True)
        with open(log) as calls:
            lines = [line.split() for line in calls.read().splitlines()]
        return result, lines, tree

    def test_npm_is_installed_then_the_node_packages(self):
        result, calls, tree = self.run_deps("online", True, True)
        self.assertEqual(result.returncode, 0, result.stderr)
        installs = [c for c in calls if c[0] == "apt-get" and "install" in c]
        self.assertEqual(len(installs), 1, calls)
        self.assertEqual(installs[0][-1], "npm")
        prefixes = [os.path.normpath(c[c.index("--prefix") + 1]) for c in calls if c[:2] == ["npm", "ci"]]
        self.assertEqual(prefixes, [os.path.join(tree, "web"), os.path.join(tree, "tests/app/mavlink")])

    def test_offline_the_planner_can_still_be_built(self):
        for name, apt_works, npm_works, reason in (
                ("no-apt", False, True, "cannot install npm"),
                ("no-registry", True, False, "npm ci could not install web/package-lock.json")):
            with self.subTest(name):
                result, calls, _ = self.run_deps(name, apt_works, npm_works)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertIn("the command-line planner builds without the node packages", result.stderr)
                self.assertEqual(sum(c[:2] == ["npm", "ci"] for c in calls), 0 if not apt_works else 1, calls)


class WithoutNodePackages(unittest.TestCase):
    def test_configures_stages_the_page_and_serve_says_how(self):
        root = os.path.join(WORK, "configure")
        shutil.rmtree(root, ignore_errors=True)
        sources = os.path.join(root, "src")
        copy_sources(sources)
        self.assertFalse(os.path.exists(os.path.join(sources, "web", "node_modules")))
        build = os.path.join(root, "build")
        configure = subprocess.run(["cmake", "-S", sources, "-B", build, "-DVOREL_BUILD_TESTS=OFF"],
                                   capture_output=True, text=True)
        self.assertEqual(configure.returncode, 0, configure.stderr)
        self.assertIn("map library is missing", " ".join(configure.stderr.split()))
        staged = subprocess.run(["cmake", "--build", build, "--target", "vorel_web"], capture_output=True, text=True)
        self.assertEqual(staged.returncode, 0, staged.stdout + staged.stderr)
        page = os.path.join(build, "share", "vorel", "web")
        self.assertEqual(sorted(os.listdir(page)), ["app.js", "index.html", "style.css"])

        # The built program beside that page: serve refuses, naming the fix.
        os.makedirs(os.path.join(build, "bin"), exist_ok=True)
        program = os.path.join(build, "bin", "vorel-host")
        shutil.copy(HOST, program)
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(os.path.dirname(HOST), "..", "lib"))
        served = subprocess.run([program, "serve"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(served.returncode, 1, served.stderr)
        self.assertIn("the plan view's page is missing", served.stderr)
        self.assertIn("make deps", served.stderr)


if __name__ == "__main__":
    unittest.main()
