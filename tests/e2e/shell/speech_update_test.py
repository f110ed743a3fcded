#!/usr/bin/env python3
"""End-to-end tests of the shell's speech and self-update commands and the speech bridge.

usage: speech_update_test.py SHELL X11_WINDOW CASE (inside the test sandbox; see shell_lib.py)

The panel page tests/e2e/pages/app/orvik-hub/speechupd.html runs a plan of commands that each case
puts on the fake host and reports the answers and the progress events it saw. Fake `which`,
`spd-say` and `cmd` on PATH record their argument lists.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

from pe_file import minimal_pe
from shell_lib import *  # noqa: F401,F403

PAGE = PANEL + "/speechupd"
CERTS = os.path.join(os.environ.get("VELRO_SANDBOX_DIR", "/nonexistent"), "certs")

RECORDER = """#!/usr/bin/env python3
import json, os, sys
with open(%r, "a") as log:
    log.write(json.dumps(sys.argv[1:]) + "\\n")
"""


def fake(folder, name, then=""):
    """A program on PATH that appends its argument list to FOLDER/NAME-calls as a JSON line."""
    fake_program(folder, name, RECORDER % os.path.join(folder, name + "-calls") + then)


def calls(folder, name):
    try:
        with open(os.path.join(folder, name + "-calls")) as f:
            return [json.loads(line) for line in f]
    except FileNotFoundError:
        return []


def answered_probes(folder):
    try:
        with open(os.path.join(folder, "which-answered")) as f:
            return f.read().split()
    except FileNotFoundError:
        return []


def put(path, body, content_type="application/json"):
    control("/__control/route", {"method": "GET", "path": path, "status": 200, "body": body,
                                 "headers": {"Content-Type": content_type}})


def run_plan(plan, folder, env=None, timeout=40):
    """Starts the shell on the test page with the plan; answers the shell and the page's report."""
    put("/speechupd/plan", json.dumps(plan))
    shell = Shell([PAGE], env=env, path_dir=folder)
    try:
        report = wait_for("the page's report", lambda: reports("speechupd"), timeout)[0]
    except AssertionError:
        shell.stop()
        raise AssertionError("no report; log:\n" + shell.output())
    if "failed" in report:
        shell.stop()
        raise AssertionError("the page failed: " + report["failed"])
    return shell, report


def invoke(cmd, **args):
    return {"invoke": cmd, "args": args}


def error(text):
    return {"ok": False, "error": text}


def value(v):
    return {"ok": True, "value": v}


def speech_fakes():
    """A folder with a `which` that records, asks the real one and then notes that it has answered
    (in FOLDER/which-answered), and a recording spd-say."""
    folder = tempfile.mkdtemp()
    answered = os.path.join(folder, "which-answered")
    fake(folder, "which", "import subprocess\ncode = subprocess.call(['/usr/bin/which', *sys.argv[1:]])\n"
         "open(%r, 'a').write('%%d\\n' %% code)\nsys.exit(code)\n" % answered)
    fake(folder, "spd-say")
    return folder


# The cases. Each runs in a fresh sandbox with the fake host reset.

def case_speech_commands():
    folder = speech_fakes()
    long_text = "b" * 401
    plan = [
        invoke("tts_available"),
        invoke("tts_speak", text="salaam"),
        invoke("tts_speak", text="-r 100 hi", lang="fa-IR", rate=0.5),
        invoke("tts_speak", text="x", lang="en_US", rate=3),
        invoke("tts_speak", text="y", lang="", rate=0),
        invoke("tts_speak", text="z", lang="de", rate=None),
        invoke("tts_speak", text=long_text),
        invoke("tts_speak", text=" \n\t\r\n "),
        invoke("tts_speak", text="q", rate="1"),
        invoke("tts_speak", lang="fa"),
        invoke("tts_stop"),
        {"wait": 500},
    ]
    shell, report = run_plan(plan, folder)
    try:
        results = report["results"]
        check(results[0] == value(True), "tts_available answers true with spd-say on PATH")
        check(all(r == value(None) for r in results[1:8]), "every speak answers null (%r)" % results[1:8])
        check(results[8]["error"].startswith("invalid args `rate` for command `tts_speak`: "),
              "a rate given as a string is refused with the framework's text (%s)" % results[8]["error"])
        check(results[9] == error("invalid args `text` for command `tts_speak`: command tts_speak missing "
                                  "required key text"), "a speak without text names the missing key")
        check(results[10] == value(None), "tts_stop answers null")
        said = calls(folder, "spd-say")
        spoken = [c for c in said if c != ["-C"]]
        expected = [["-r", "0", "--", "salaam"],
                    ["-r", "-50", "-l", "fa", "--", "-r 100 hi"],
                    ["-r", "100", "-l", "en", "--", "x"],
                    ["-r", "-90", "-l", "", "--", "y"],
                    ["-r", "0", "-l", "de", "--", "z"],
                    ["-r", "0", "--", "b" * 400]]
        # Each text is its own child, not waited for: the order of their records may differ.
        check(sorted(spoken) == sorted(expected), "spd-say gets rate, language, \"--\" and the text cut to 400 (%r)"
              % [c[:-1] + [c[-1][:12]] for c in spoken])
        check(said.count(["-C"]) == 7, "each spoken text and the stop cancel first; the blank text starts nothing")
        probes = calls(folder, "which")
        check(all(p == ["spd-say"] for p in probes) and len(probes) == 9,
              "which is asked for spd-say by tts_available, each speak whose arguments read, and the stop (%d)" % len(probes))
    finally:
        shell.stop()
        shutil.rmtree(folder)


def case_speech_install():
    folder = speech_fakes()
    os.rename(os.path.join(folder, "spd-say"), os.path.join(folder, "spd-say.later"))
    plan = [
        invoke("tts_available"),
        invoke("tts_speak", text="salaam"),
        invoke("tts_stop"),
        {"wait": 3000},
        invoke("tts_available"),
        invoke("tts_speak", text="now"),
        {"wait": 500},
    ]
    put("/speechupd/plan", json.dumps(plan))
    shell = Shell([PAGE], path_dir=folder)
    try:
        # The program appears only once the third probe has answered, not while it looks.
        wait_for("the first probes", lambda: len(answered_probes(folder)) >= 3, 30)
        os.rename(os.path.join(folder, "spd-say.later"), os.path.join(folder, "spd-say"))
        results = wait_for("the page's report", lambda: reports("speechupd"), 30)[0]["results"]
        check(results[:3] == [value(False), error("no tts backend"), value(None)],
              "no speech program: tts_available false, speak \"no tts backend\", stop null (%r)" % results[:3])
        check(results[4] == value(False), "installed later, tts_available keeps its first answer")
        check(results[5] == value(None) and calls(folder, "spd-say") == [["-C"], ["-r", "0", "--", "now"]],
              "while tts_speak already speaks (%r)" % calls(folder, "spd-say"))
    finally:
        shell.stop()
        shutil.rmtree(folder)


def case_speech_bridge():
    folder = speech_fakes()
    plan = [
        {"frame": True},
        {"post": {"type": "velro.tts.ping"}},
        {"wait": 800},
        {"post": {"type": "velro.tts.ping"}},
        {"post": {"type": "velro.tts.speak", "text": "  from the bridge  ", "lang": "en-US", "rate": 5}},
        {"post": {"type": "velro.tts.stop"}},
        {"wait": 1500},
    ]
    shell, report = run_plan(plan, folder)
    try:
        check(report["pongs"] == 2, "the top frame's two pings get two pongs (%d)" % report["pongs"])
        child = wait_for("the child frame's report", lambda: reports("pongs"))[0]
        check(child["where"] == "child" and child["desktop"] and child["pongs"] == 2,
              "the bridge runs in a child frame too and answers its pings (%r)" % child)
        said = calls(folder, "spd-say")
        check(["-r", "0", "-l", "en", "--", "from the bridge"] in said,
              "a speak message reaches spd-say trimmed, with its language and the rate of 1 (%r)" % said)
    finally:
        shell.stop()
        shutil.rmtree(folder)


# Self-update.

def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def signer(folder, name, ca):
    """A code-signing certificate and key issued by the sandbox's CA of this name."""
    key, csr, crt = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".crt"))
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + name,
            "-keyout", key, "-out", csr)
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w") as f:
        f.write("extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", csr, "-CA", os.path.join(CERTS, ca + ".crt"), "-CAkey", os.path.join(CERTS, ca + ".key"),
            "-CAcreateserial", "-days", "2", "-out", crt, "-extfile", extensions)
    return crt, key


def signed_pe(folder, name, ca):
    unsigned = os.path.join(folder, name + ".unsigned")
    with open(unsigned, "wb") as f:
        f.write(minimal_pe())
    crt, key = signer(folder, name, ca)
    out = os.path.join(folder, name + ".exe")
    subprocess.run(["osslsigncode", "sign", "-certs", crt, "-key", key, "-in", unsigned, "-out", out],
                   check=True, capture_output=True)
    with open(out, "rb") as f:
        return f.read()


def serve_installer(name, data):
    put("/speechupd/" + name + ".b64", base64.b64encode(data).decode(), "text/plain")


def install_steps(filename, route, size=None):
    return [invoke("velro_update_begin", filename=filename, total=size), {"chunks": "/speechupd/" + route + ".b64", "size": 40},
            invoke("velro_update_install")]


def case_update_refusals():
    folder = tempfile.mkdtemp()
    temp = tempfile.mkdtemp()
    fake(folder, "cmd")
    fake(folder, "xdg-open")
    good = signed_pe(folder, "trusted", "test-ca")
    tampered = bytearray(good)
    tampered[0x200] ^= 0xFF  # The section's one instruction.
    serve_installer("tampered", bytes(tampered))
    serve_installer("untrusted", signed_pe(folder, "untrusted", "untrusted-ca"))
    serve_installer("unsigned", minimal_pe())
    serve_installer("good", good)
    plan = [
        invoke("velro_update_chunk", data="QUJD"),
        invoke("velro_update_install"),
        invoke("velro_update_begin", filename="setup.exe/"),
        invoke("velro_update_begin", filename="notes.txt"),
        invoke("velro_update_begin", filename="a.exe", total=-1),
        invoke("velro_update_begin", filename="a.exe", total="3"),
        invoke("velro_update_begin", filename="../../setup/My Setup (2).EXE", total=3),
        invoke("velro_update_chunk", data="QQ"),
        invoke("velro_update_chunk", data="Qg=="),
        invoke("velro_update_chunk", data="Q\nw"),
        invoke("velro_update_chunk", data="QUJD-"),
        invoke("velro_update_begin", filename="short.exe", total=2),
        invoke("velro_update_chunk", data="QUJD"),
        invoke("velro_update_install"),
        invoke("velro_update_begin", filename="empty.exe"),
        invoke("velro_update_install"),
        *install_steps("unsigned.exe", "unsigned"),
        *install_steps("p.deb", "good"),
        *install_steps("p.AppImage", "good"),
        *install_steps("tampered.exe", "tampered"),
        *install_steps("untrusted.exe", "untrusted"),
        # The good file, under a name that lost its file before the install.
        *install_steps("gone.exe", "good"),
    ]
    # The last install runs after the file is removed: the test removes it when the chunks are in.
    plan.insert(len(plan) - 1, {"wait": 1500})
    put("/speechupd/plan", json.dumps(plan))
    shell = Shell([PAGE], env={"TMPDIR": temp}, path_dir=folder)
    try:
        gone = os.path.join(temp, "velro-update", "gone.exe")
        wait_for("the last download", lambda: os.path.exists(gone) and os.path.getsize(gone) == len(good), 40)
        os.remove(gone)
        try:
            report = wait_for("the page's report", lambda: reports("speechupd"), 30)[0]
        except AssertionError:
            raise AssertionError("no report (the program's exit status: %r); log:\n%s" % (shell.process.poll(), shell.output()))
        r = report["results"]
        folder_path = os.path.join(temp, "velro-update")
        check(r[0:2] == [error("no download in progress")] * 2, "chunk and install before any begin: no download")
        check(r[2:4] == [error("bad installer name"), error("unsupported installer kind")],
              "a name ending in a separator and a .txt are refused")
        check(r[4]["error"].startswith("invalid args `total` for command `velro_update_begin`: ")
              and r[5]["error"].startswith("invalid args `total` for command `velro_update_begin`: "),
              "a negative or string total is refused with the framework's text (%r)" % r[4:6])
        check(r[6] == value(os.path.join(folder_path, "MySetup2.EXE")),
              "../../setup/My Setup (2).EXE becomes MySetup2.EXE in velro-update of the temporary directory")
        check([x["value"] for x in r[7:10]] == [1, 2, 3], "chunks answer the bytes received so far")
        check(r[10] == error("bad base64"), "a minus sign is bad base64")
        events = report["events"]
        check(events[:3] == [{"received": 1, "total": 3, "percent": 33}, {"received": 2, "total": 3, "percent": 67},
                             {"received": 3, "total": 3, "percent": 100}],
              "the page's listener sees the progress events (%r)" % events[:3])
        check(all(list(e) == ["received", "total", "percent"] for e in events),
              "their keys arrive in the order received, total, percent")
        check(events[3] == {"received": 3, "total": 2, "percent": 100}, "a percent over 100 is capped")
        with open(os.path.join(folder_path, "MySetup2.EXE"), "rb") as f:
            check(f.read() == b"ABC", "the file holds the decoded bytes")
        check(r[13] == error("size mismatch"), "three bytes where two were announced: size mismatch")
        check(r[15] == error("incomplete download"), "an empty download is incomplete")
        refused = [r[i] for i in (18, 21, 24, 27, 30)]
        check(refused == [error("installer signature not valid")] * 5,
              "an unsigned file, a .deb, an .appimage, a tampered file and one from an untrusted CA are refused (%r)"
              % refused)
        check(r[34] == error("incomplete download"), "a download whose file was removed is incomplete")
        check(calls(folder, "cmd") == [] and calls(folder, "xdg-open") == [], "nothing was started")
        check(shell.process.poll() is None, "and the program runs on")
    finally:
        shell.stop()
        shutil.rmtree(folder)
        shutil.rmtree(temp)


def case_update_install():
    folder = tempfile.mkdtemp()
    temp = tempfile.mkdtemp()
    fake(folder, "cmd")
    good = signed_pe(folder, "trusted", "test-ca")
    serve_installer("good", good)
    plan = install_steps("Velro Setup.exe", "good", len(good))
    shell, report = run_plan(plan, folder, env={"TMPDIR": temp})
    # The page reports 0.3 s after the install's answer: the program must still run then.
    running_at_report = shell.process.poll() is None
    answered = time.time()
    try:
        path = os.path.join(temp, "velro-update", "VelroSetup.exe")
        r = report["results"]
        check(r[0] == value(path) and r[2] == value(path), "begin and install answer the installer's path")
        percents = [e["percent"] for e in report["events"]]
        check(percents[-1] == 100 and percents == sorted(percents), "progress rises to 100 in %d events" % len(percents))
        started = wait_for("cmd's record", lambda: calls(folder, "cmd"), 5)
        check(started == [["/C", "start", "", path, "/S", "/UPDATE", "/R"]],
              "a signed installer is started through cmd with the update flags (%r)" % started)
        try:
            code = shell.process.wait(10)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit after the install")
        elapsed = time.time() - answered
        check(code == 0 and running_at_report and elapsed < 3,
              "the program exits with 0 about 0.9 s after the answer (%.1f s after the page's report)" % elapsed)
    finally:
        shell.stop()
        shutil.rmtree(folder)
        shutil.rmtree(temp)


CASES = {
    "speech-commands": case_speech_commands,
    "speech-install": case_speech_install,
    "speech-bridge": case_speech_bridge,
    "update-refusals": case_update_refusals,
    "update-install": case_update_install,
}

run_cases(CASES)
