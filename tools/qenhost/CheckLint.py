#!/usr/bin/env python3
"""qenhost check on small policy folders, one for each way a policy that looks right fails:
the warning it must raise (read back from --json), the record field that shows the effect, the
exit code; then what a new user meets: --help, a wrong path, a missing argument, a broken
policy.

  CheckLint.py [EMULATOR] HOST
"""
import json
import os
import subprocess
import sys
import tempfile

MAIN = """[group0]
cvl_tstat_enable=1
cvl_tstat_av_info_stats_enable=1
cvl_security_detect_enable=1
cvl_qen_enable=1
cvl_qen_scan_av_info=1
cvl_qen_scan_if_installed_and_started=1
cvl_other_module_key=1
cvl_qen_legal_av_count=1
cvl_qen_legal_av0=1001
cvl_qen_client_prompt_enable=1
cvl_qen_change_title=1
cvl_qen_title_text=Antivirus check
cvl_qen_show_web_link=2
cvl_qen_custom_url=http://gateway.example/help
cvl_qen_run_remote_app=1
cvl_qen_remote_app_path=C:\\Program Files\\Remedy\\remedy.exe
cvl_qen_opr=1
"""
AVLIST = """[config]
count=1

[av0]
crc=1001
name=Sentinel Antivirus
keywordcount=1
keyword0=Sentinel
"""
LATENT = """[QEN]
enable_service_repair=1
service_count=1
service0=wscsvc
"""
BASE = {"nacpolicy.ini": MAIN, "avlist.ini": AVLIST, "latentrule.ini": LATENT}


def edit(name, old, new):
    return lambda files: files.update({name: files[name].replace(old, new, 1)})


def set_key(key, value):
    def change(files):
        lines = files["nacpolicy.ini"].splitlines()
        lines = [f"{key}={value}" if line.startswith(key + "=") else line for line in lines]
        files["nacpolicy.ini"] = "\n".join(lines) + "\n"
    return change


# (case, change to the base folder, warning codes expected (all others absent), record
# fields expected, text the warnings must hold, exit code)
CASES = [
    ("clean", [], [], {"ScanEnable": 1, "cvl_qen_opr": 1}, [], 0),
    ("byte-order mark hides [group0]",
     [lambda f: f.update({"nacpolicy.ini": "\ufeff" + f["nacpolicy.ini"]})],
     ["byte-order-mark", "missing-section"], {"ScanEnable": 0}, ["[group0]"], 3),
    ("blank after ] hides [group0]", [edit("nacpolicy.ini", "[group0]", "[group0] ")],
     ["section-header", "missing-section"], {"ScanEnable": 0}, ['"group0] "'], 3),
    ("key before any section", [edit("nacpolicy.ini", "[group0]", "cvl_qen_opr=2\n[group0]")],
     ["outside-section"], {"cvl_qen_opr": 1}, ["cvl_qen_opr=2"], 3),
    ("misspelt key, nearest known",
     [edit("nacpolicy.ini", "cvl_qen_opr=1", "cvl_qen_opr=1\ncvl_qen_scan_if_out_of_dat=1")],
     ["unknown-key"], {"cvl_qen_scan_if_out_of_date": 0},
     ["nearest known key: cvl_qen_scan_if_out_of_date"], 3),
    # The product loses its only keyword, so the legal CRC is in no list and no rule is held.
    ("misspelt numbered key in a list", [edit("avlist.ini", "keyword0=", "keywrd0=")],
     ["unknown-key", "count-over-entries", "legal-crc-unlisted"], {},
     ["nearest known key: keyword0"], 1),
    ("misspelt key of the latent rules", [edit("latentrule.ini", "service0=", "servce0=")],
     ["unknown-key", "count-over-entries"], {}, ["nearest known key: service0"], 3),
    ("repeated key: the first value stays",
     [edit("nacpolicy.ini", "cvl_qen_opr=1", "cvl_qen_opr=1\ncvl_qen_opr=2")],
     ["repeated-key"], {"cvl_qen_opr": 1}, ['keeps the first value "1" and ignores "2"'], 3),
    ("legal count over the entries", [set_key("cvl_qen_legal_av_count", "3")],
     ["count-over-entries"], {}, ["cvl_qen_legal_av_count=3 but only 1"], 3),
    ("list count over the sections", [edit("avlist.ini", "count=1", "count=2")],
     ["count-over-entries"], {}, ["count=2 but only 1"], 3),
    ("entry beyond the count",
     [edit("nacpolicy.ini", "cvl_qen_legal_av0=1001", "cvl_qen_legal_av0=1001\ncvl_qen_legal_av1=1")],
     ["entries-beyond-count"], {}, [], 3),
    ("legal CRC in no list",
     [set_key("cvl_qen_legal_av_count", "2"),
      edit("nacpolicy.ini", "cvl_qen_legal_av0=1001", "cvl_qen_legal_av0=1001\ncvl_qen_legal_av1=9009")],
     ["legal-crc-unlisted"], {}, ["9009"], 3),
    ("title longer than a dialog field", [set_key("cvl_qen_title_text", "T" * 1200)],
     ["text-cut"], {}, ["1200 characters", "shows the first 998"], 3),
    ("dialog fields together over the request",
     [set_key("cvl_qen_title_text", "T" * 900), set_key("cvl_qen_custom_url", "u" * 900),
      edit("nacpolicy.ini", "cvl_qen_opr=1", "cvl_qen_opr=1\ncvl_qen_change_content=1\n"
           "cvl_qen_content_text=" + "c" * 900)],
     ["text-cut"], {}, ["2700 characters before escaping"], 3),
    ("relative remediation path", [set_key("cvl_qen_remote_app_path", "Remedy\\remedy.exe")],
     ["remote-app-path"], {}, ["not an absolute path"], 3),
    ("remediation path the request refuses", [set_key("cvl_qen_remote_app_path", "C:\\r.exe")],
     ["remote-app-refused"], {}, ["takes 10 to 104"], 3),
    ("no main policy: no rules", [lambda f: f.pop("nacpolicy.ini")], [], {}, [], 1),
]


TEXT_FORM_CASES = {"clean", "byte-order mark hides [group0]", "misspelt numbered key in a list"}


def run(command, folder, *args):
    done = subprocess.run(command + ["check", *args, folder], capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode(
        "utf-8", "replace")


def write(folder, files):
    for name, text in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text.encode("utf-8"))


def main():
    command = [a for a in sys.argv[1:] if a]
    failures = []
    with tempfile.TemporaryDirectory(prefix="qenhost-lint-") as root:
        for index, (name, changes, codes, fields, texts, exit_code) in enumerate(CASES):
            files = dict(BASE)
            for change in changes:
                change(files)
            folder = os.path.join(root, str(index))
            os.mkdir(folder)
            write(folder, files)
            code, out, err = run(command, folder, "--json")
            problems = []
            try:
                doc = json.loads(out)
            except ValueError as e:
                failures.append(f"{name}: --json printed no JSON document ({e}):\n{out}\n{err}")
                continue
            got = sorted({w["code"] for w in doc["warnings"]})
            if got != sorted(set(codes)):
                problems.append(f"warnings {got}, expected {sorted(set(codes))}")
            if code != exit_code or doc["exitCode"] != exit_code:
                problems.append(f"exit {code} (document {doc['exitCode']}), expected {exit_code}")
            for field, value in fields.items():
                if doc["record"][field] != value:
                    problems.append(f"record {field} = {doc['record'][field]}, expected {value}")
            messages = " | ".join(w["message"] for w in doc["warnings"])
            for text in texts:
                if text not in messages:
                    problems.append(f"no warning says {text!r}: {messages}")
            # The text form carries the same warnings, each with its code; one printer serves
            # every case, and each run costs seconds under Wine.
            if name in TEXT_FORM_CASES:
                text_code, text_out, _ = run(command, folder)
                if text_code != code or any(f"[{c}]" not in text_out for c in codes):
                    problems.append(f"the text form differs (exit {text_code}):\n{text_out}")
            if problems:
                failures.append(f"{name}: " + "; ".join(problems))

        # What a new user meets: each error on stderr with a non-zero exit, never a crash.
        code, out, err = run(command, os.path.join(root, "no-such-folder"))
        if code != 2 or "no-such-folder" not in err or out.strip():
            failures.append(f"wrong path: exit {code}, stdout {out!r}, stderr {err!r}")
        done = subprocess.run(command + ["check"], capture_output=True, timeout=120)
        if done.returncode != 2 or b"usage: qenhost check" not in done.stderr:
            failures.append(f"missing folder: exit {done.returncode}, stderr {done.stderr!r}")
        done = subprocess.run(command + ["check", "--help"], capture_output=True, timeout=120)
        if done.returncode != 0 or b"exit codes" not in done.stdout:
            failures.append(f"--help: exit {done.returncode}, stdout {done.stdout!r}")
        broken = os.path.join(root, "broken")
        os.mkdir(broken)
        write(broken, {"nacpolicy.ini": "\x00\x01 not an ini file", "avlist.ini": "["})
        code, out, err = run(command, broken, "--json")
        if code != 3 or "missing-section" not in {w["code"] for w in json.loads(out)["warnings"]}:
            failures.append(f"broken policy: exit {code}\n{out}\n{err}")

    for failure in failures:
        print("FAIL", failure)
    print(f"{len(CASES)} policy folders, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
