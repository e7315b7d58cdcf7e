#!/usr/bin/python3
"""Wall time of an NZB download from the local INN: this program against NZBGet.

Posts random files as multi-part yEnc articles to the INN test server
(CVP_TEST_INN_HOST/PORT, group cvp.test.binaries: `source /work/svc/env.sh`),
writes one NZB naming them (xml.etree), then downloads it with
  - NZBGet in standalone mode (8 connections, no par check, no unpack), and
  - the program, unattended (`-autostart -autoquitwhenidle file.nzb`, 8
    connections, through road_bench --nzb-run),
checks both downloads byte for byte and prints both wall times and their
ratio. Skips (exit 0) with a message when nzbget is not installed.

usage: peer_compare.py (Debian python3 with python3-yenc) [--mb N] [--part-bytes N] [--road-bench PATH]
"""
import argparse
import datetime
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))


def post_files(host, port, group, folder, mb, part_bytes, tag):
    import inn_client
    files = []
    total = mb << 20
    count = max(1, total // (part_bytes * 20))
    reader = inn_client.Reader(host, port)
    date = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)
    try:
        for f in range(count):
            name = "%s-file%d.bin" % (tag, f)
            data = os.urandom(20 * part_bytes - f * 1000)
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
            parts = (len(data) + part_bytes - 1) // part_bytes
            segments = []
            for p in range(1, parts + 1):
                art = inn_client.yenc_article(tag, name, data, p, parts, part_bytes, [group], date)
                reader.post(art)
                mid = art.split(b"Message-ID: ", 1)[1].split(b"\r\n", 1)[0].decode()
                segments.append((p, len(art), mid[1:-1]))
            files.append((name, '%s - "%s" yEnc (1/%d)' % (tag, name, parts), segments))
    finally:
        reader.close()
    return files


def write_nzb(path, group, files):
    ns = "http://www.newzbin.com/DTD/2003/nzb"
    ET.register_namespace("", ns)
    root = ET.Element("{%s}nzb" % ns)
    stamp = str(int(time.time()) - 3600)
    for name, subject, segments in files:
        f = ET.SubElement(root, "{%s}file" % ns, poster="Peer <peer@cvp-test.invalid>", date=stamp, subject=subject)
        ET.SubElement(ET.SubElement(f, "{%s}groups" % ns), "{%s}group" % ns).text = group
        segs = ET.SubElement(f, "{%s}segments" % ns)
        for number, size, mid in segments:
            ET.SubElement(segs, "{%s}segment" % ns, bytes=str(size), number=str(number)).text = mid
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)


def find_saved(folder, name):
    for dirpath, _, names in os.walk(folder):
        if name in names:
            return os.path.join(dirpath, name)
    return None


def check(originals, files, saves, who):
    for name, _, _ in files:
        got = find_saved(saves, name)
        if not got or not filecmp.cmp(os.path.join(originals, name), got, shallow=False):
            sys.exit("%s: %s missing or different" % (who, name))


def run_nzbget(nzbget, host, port, nzb, work):
    main = os.path.join(work, "nzbget")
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
    p.add_argument("--mb", type=int, default=200)
    p.add_argument("--part-bytes", type=int, default=500000)
    p.add_argument("--road-bench", default=os.path.join(ROOT, "build", "bench", "road", "road_bench"))
    a = p.parse_args()
    nzbget = shutil.which("nzbget")
    if not nzbget:
        print("skipped: nzbget is not installed (apt-get install nzbget)")
        return 0
    host = os.environ.get("CVP_TEST_INN_HOST")
    port = os.environ.get("CVP_TEST_INN_PORT")
    if not host or not port:
        print("skipped: CVP_TEST_INN_HOST/PORT are not set (source /work/svc/env.sh)")
        return 0
    if not os.access(a.road_bench, os.X_OK):
        sys.exit("road_bench is not built: " + a.road_bench)
    groups = os.environ.get("CVP_TEST_INN_GROUPS", "cvp.test.text,cvp.test.binaries").split(",")
    group = groups[1] if len(groups) > 1 else groups[0]
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    with tempfile.TemporaryDirectory(prefix="cvppeer") as work:
        originals = os.path.join(work, "originals")
        os.makedirs(originals)
        tag = "peer%d" % int(time.time() * 1000)
        files = post_files(host, int(port), group, originals, a.mb, a.part_bytes, tag)
        size = sum(os.path.getsize(os.path.join(originals, n)) for n, _, _ in files)
        nzb = os.path.join(work, "peer.nzb")
        write_nzb(nzb, group, files)

        peer_s, peer_saves = run_nzbget(nzbget, host, int(port), nzb, work)
        check(originals, files, peer_saves, "nzbget")

        saves = os.path.join(work, "saves")
        os.makedirs(saves)
        r = subprocess.run([a.road_bench, "--nzb-run", port, group, nzb, saves], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=2000)
        if r.returncode != 0:
            sys.exit("the program's run failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")[-3000:]))
        ours_s = float(r.stdout.decode().split()[-1])
        check(originals, files, saves, "corvane")

        mb = size / 1048576.0
        print("NZB: %d files, %.1f MB, from INN %s:%s (load %s)" % (len(files), mb, host, port, load))
        print("nzbget : %7.2f s  %7.1f MB/s" % (peer_s, mb / peer_s))
        print("corvane: %7.2f s  %7.1f MB/s" % (ours_s, mb / ours_s))
        print("ratio corvane/nzbget: %.2f (goal <= 0.50)" % (ours_s / peer_s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
