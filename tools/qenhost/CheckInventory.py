#!/usr/bin/env python3
"""qenhost inventory --raw and --json: the diagnostic view read back from the JSON document and
held against the text form.

  CheckInventory.py sim EMULATOR HOST   on the sim, with machine files written here
  CheckInventory.py wine EMULATOR HOST  under Wine, on the prefix's own WMI and firewall
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HR = re.compile(r"^[0-9A-F]{8}$")

# Security Center is missing, SecurityCenter2 holds one product on and out of date and one
# that is off, the Windows Firewall is on.
MACHINE = """missing root\\SecurityCenter
object root\\SecurityCenter2 AntiVirusProduct displayName="Northwind Endpoint Protection" productState=0x41010
object root\\SecurityCenter2 AntiVirusProduct displayName="Contoso Antivirus" productState=0x60000
object root\\SecurityCenter2 FirewallProduct displayName="Contoso Firewall" productState=0x60000
firewall on
"""


def run(command, *args):
    done = subprocess.run(command + ["inventory", *args], capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode(
        "utf-8", "replace")


def check(failures, condition, what):
    if not condition:
        failures.append(what)


def main():
    mode, command = sys.argv[1], [a for a in sys.argv[2:] if a]
    failures = []
    with tempfile.TemporaryDirectory(prefix="qenhost-inventory-") as root:
        machine = []
        if mode == "sim":
            path = os.path.join(root, "machine.txt")
            with open(path, "w") as f:
                f.write(MACHINE)
            machine = ["--security-center", path]
        code, out, err = run(command, *machine, "--json", "NorthWind", "harbor")
        check(failures, code == 0, f"--json exit {code}: {err}")
        doc = json.loads(out)
        steps = doc["steps"]
        calls = [s for s in steps if s["kind"] == "call"]
        check(failures, calls and all(HR.match(c["hr"]) for c in calls),
              f"calls without an 8-digit HRESULT: {calls}")
        check(failures, [s["name"] for s in steps if s["kind"] == "operation"] ==
              ["Open", "RefreshAntiVirusProduct", "CheckFirewall"], "operations out of order")
        firewall_steps = [c["call"] for c in calls if c["source"] == "Windows Firewall"]
        check(failures, firewall_steps[:1] == ["pNetFwMgr.CoCreateInstance(CLSID_NetFwMgr)"],
              f"firewall steps: {firewall_steps}")
        check(failures, doc["keywords"] == ["harbor", "northwind"], f"keywords {doc['keywords']}")
        for product in doc["products"]:
            check(failures, product["legal"] == bool(product["matchedKeywords"]),
                  f"legal and matched keywords disagree: {product}")

        # The text form shows the same calls, each with its HRESULT.
        code, text, err = run(command, *machine, "--raw", "NorthWind", "harbor")
        for call in calls:
            line = f"raw {call['source']} {call['call']}: {call['hr']}"
            check(failures, line in text, f"--raw lacks {line!r}")
        plain = run(command, *machine, "NorthWind", "harbor")[1]
        check(failures, " raw " not in plain, "raw lines without --raw")

        if mode == "sim":
            connect = {c["source"]: c["hr"] for c in calls if c["call"] == "ConnectServer"}
            check(failures, connect == {"root\\SecurityCenter": "8004100E",
                                        "root\\SecurityCenter2": "00000000"},
                  f"connections {connect}")
            objects = {s["name"]: s for s in steps
                       if s["kind"] == "object" and "AntiVirus" in s["query"]}
            northwind = objects["Northwind Endpoint Protection"]
            check(failures, northwind["productState"] == "0x00041010" and
                  northwind["realTimeProtection"] and northwind["signaturesOutOfDate"],
                  f"Northwind as read: {northwind}")
            check(failures, not objects["Contoso Antivirus"]["realTimeProtection"],
                  "Contoso read as on")
            firewall_value = [s["value"] for s in steps if s["kind"] == "firewallEnabled"]
            check(failures, firewall_value == [-1], f"FirewallEnabled {firewall_value}")
            check(failures, [p["matchedKeywords"] for p in doc["products"]] == [["northwind"], []],
                  f"matched {doc['products']}")
            check(failures, (doc["installed"], doc["active"], doc["upToDate"], doc["firewall"]) ==
                  (1, 1, 0, 1), f"answers {doc}")
            check(failures, "ProductState 0x00041010 (0x00001000 real-time protection on, "
                  "0x00000010 signatures out of date on)" in text, "--raw lacks the state bits")
            check(failures, 'raw keywords matched: "northwind"' in text, "--raw lacks the match")
        else:
            # Wine's WMI has no Security Center namespace.
            check(failures, any(c["call"] == "ConnectServer" and c["hr"] == "8004100E"
                                for c in calls), f"connections {calls}")
            check(failures, doc["installed"] == -1, f"installed {doc['installed']}")

        code, out, err = run(command, "--bogus")
        check(failures, code == 2 and "unknown option --bogus" in err and not out.strip(),
              f"unknown option: exit {code}, stderr {err!r}")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
