#!/usr/bin/python3
"""Wall times of a download from the local INN, side by side in one run:

  - bare   : a bare client reading every article raw (ARTICLE by Message-ID,
             8 connections, no decoding, nothing written: road_bench --bare-fetch)
  - client : the same through the program's NNTP client alone (TIdNNTP)
  - disk   : the files' bytes written and fdatasync'ed, file by file, into
             the folder the downloads save to: the disk's share of a save
  - nzbget : NZBGet in standalone mode (8 connections, no par check, no unpack)
  - nzb    : the program, unattended, from the NZB
             (-autostart -autoquitwhenidle file.nzb: road_bench --inn-download nzb)
  - queued : the program, unattended, the files queued from a workgroup's
             rows (road_bench --inn-download workgroup)

The files (400 MB of 700 KiB yEnc parts, 20 parts a file, by default) are
fed to the INN test server once (CVP_TEST_INN_*: source /work/svc/env.sh)
and kept there for later runs (road_bench --inn-files). Each download is
checked byte for byte (sha256) against the files posted. Each round runs
all four; the medians, their ratios and the load averages are printed.
Skips (exit 0) with a message when nzbget is not installed.

usage: peer_compare.py [--rounds N] [--road-bench PATH] [--skip-nzbget]
CVP_BENCH_DIVISOR (read by road_bench) divides the size.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def find_saved(folder, name):
    for dirpath, _, names in os.walk(folder):
        if name in names:
            return os.path.join(dirpath, name)
    return None


def check(files, saves, who):
    for name, size, digest in files:
        got = find_saved(saves, name)
        if not got or os.path.getsize(got) != size or sha256(got) != digest:
            sys.exit("%s: %s missing or different" % (who, name))


def disk_floor(files, folder):
    """Seconds to write and sync files of the downloads' sizes."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    block = os.urandom(1 << 20)
    start = time.monotonic()
    for name, size, _ in files:
        fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            left = size
            while left > 0:
                left -= os.write(fd, block[:min(left, len(block))])
            os.fdatasync(fd)
        finally:
            os.close(fd)
    seconds = time.monotonic() - start
    shutil.rmtree(folder, ignore_errors=True)
    return seconds


def run(args, timeout=1800):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(args[:2]), r.returncode, r.stderr.decode(errors="replace")[-3000:]))
    return r.stdout.decode().split()


def run_nzbget(nzbget, host, port, nzb, work):
    main = os.path.join(work, "nzbget")
    shutil.rmtree(main, ignore_errors=True)
    opts = {
        "MainDir": main, "DestDir": os.path.join(main, "dst"), "InterDir": os.path.join(main, "inter"),
        "NzbDir": os.path.join(main, "nzb"), "QueueDir": os.path.join(main, "queue"),
        "TempDir": os.path.join(main, "tmp"), "ScriptDir": os.path.join(main, "scripts"),
        "LockFile": os.path.join(main, "nzbget.lock"), "LogFile": os.path.join(main, "nzbget.log"),
        "WriteLog": "none", "OutputMode": "loggable", "ParCheck": "manual", "ParRepair": "no",
        "Unpack": "no", "DirectUnpack": "no", "CrcCheck": "yes", "DirectWrite": "yes",
        "ArticleCache": "200", "WriteBuffer": "1024", "AppendCategoryDir": "no",
        "Server1.Active": "yes", "Server1.Name": "inn", "Server1.Level": "0", "Server1.Host": host,
        "Server1.Port": str(port), "Server1.Connections": "8", "Server1.Encryption": "no",
        "ControlPassword": "", "ContinuePartial": "no", "HealthCheck": "none",
    }
    args = [nzbget, "-n"]
    for k, v in opts.items():
        args += ["-o", "%s=%s" % (k, v)]
    start = time.monotonic()
    r = subprocess.run(args + [nzb], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1800)
    seconds = time.monotonic() - start
    if r.returncode != 0:
        sys.exit("nzbget ended with %d:\n%s" % (r.returncode, r.stdout.decode(errors="replace")[-3000:]))
    return seconds, os.path.join(main, "dst")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--road-bench", default=os.path.join(ROOT, "build", "bench", "road", "road_bench"))
    p.add_argument("--skip-nzbget", action="store_true")
    a = p.parse_args()
    nzbget = None if a.skip_nzbget else shutil.which("nzbget")
    if not nzbget and not a.skip_nzbget:
        print("skipped: nzbget is not installed (apt-get install nzbget)")
        return 0
    host = os.environ.get("CVP_TEST_INN_HOST")
    port = os.environ.get("CVP_TEST_INN_PORT")
    if not host or not port:
        print("skipped: CVP_TEST_INN_HOST/PORT are not set (source /work/svc/env.sh)")
        return 0
    if not os.access(a.road_bench, os.X_OK):
        sys.exit("road_bench is not built: " + a.road_bench)
    with tempfile.TemporaryDirectory(prefix="cvppeer") as work:
        files_dir = os.path.join(work, "files")
        group = run([a.road_bench, "--inn-files", files_dir])[0]
        files = []
        with open(os.path.join(files_dir, "files.tsv")) as f:
            for line in f:
                name, size, digest = line.split()
                files.append((name, int(size), digest))
        mb = sum(size for _, size, _ in files) / 1048576.0
        nzb = os.path.join(files_dir, "road.nzb")
        times = {"bare": [], "client": [], "disk": [], "nzbget": [], "nzb": [], "queued": [], "nzb_saved": [], "queued_saved": []}
        loads = []
        for _ in range(a.rounds):
            loads.append(load())
            bare = run([a.road_bench, "--bare-fetch", files_dir])
            times["bare"].append(float(bare[0]))
            times["client"].append(float(bare[2]))
            times["disk"].append(disk_floor(files, os.path.join(work, "disk")))
            if nzbget:
                s, dst = run_nzbget(nzbget, host, int(port), nzb, work)
                check(files, dst, "nzbget")
                times["nzbget"].append(s)
            for mode, key in (("nzb", "nzb"), ("workgroup", "queued")):
                saves = os.path.join(work, "saves-" + mode)
                shutil.rmtree(saves, ignore_errors=True)
                os.makedirs(saves)
                exit_s, saved_s = (float(x) for x in run([a.road_bench, "--inn-download", mode, files_dir, saves]))
                check(files, saves, "corvane " + mode)
                times[key].append(exit_s)
                times[key + "_saved"].append(saved_s)
        loads.append(load())
        med = {k: statistics.median(v) for k, v in times.items() if v}
        print("%d files, %.1f MB, group %s on INN %s:%s, %d rounds" % (len(files), mb, group, host, port, a.rounds))
        print("load averages: " + " | ".join(loads))
        for k in ("bare", "client", "disk", "nzbget", "nzb_saved", "nzb", "queued_saved", "queued"):
            if k in med:
                print("%-13s %7.2f s  %7.1f MB/s  (%s)" % (k, med[k], mb / med[k],
                                                           " ".join("%.2f" % x for x in times[k])))
        for k in ("nzb_saved", "queued_saved"):
            print("ratio %s/bare: %.2f (goal <= 1.5), %s/(bare+disk): %.2f" % (
                k, med[k] / med["bare"], k, med[k] / (med["bare"] + med["disk"])))
        if "nzbget" in med:
            print("ratio nzb/nzbget: %.2f, queued/nzbget: %.2f" % (med["nzb"] / med["nzbget"],
                                                                  med["queued"] / med["nzbget"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
