#!/usr/bin/env python3
"""Ranks the mappings of one or more /proc/PID/smaps copies by PSS.

usage: smaps_rank.py FILE... [--top N] [--anon N]
Prints, per file: the total, the sum per mapped name (anonymous regions under "[anon]",
split by region size), and the largest anonymous regions one by one.
"""
import re
import sys
from collections import defaultdict

HEADER = re.compile(r'^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$')


def parse(path):
    maps = []
    cur = None
    for line in open(path):
        m = HEADER.match(line)
        if m:
            cur = {'start': int(m[1], 16), 'end': int(m[2], 16), 'perm': m[3], 'name': m[4].strip(), 'f': {}}
            maps.append(cur)
            continue
        k, _, v = line.partition(':')
        v = v.strip()
        if v.endswith(' kB'):
            cur['f'][k] = int(v[:-3])
    return maps


def bucket(m):
    name = m['name']
    size = (m['end'] - m['start']) >> 10
    if not name:
        if size >= 1 << 20:
            return '[anon >=1 GiB region]'
        if size >= 64 << 10:
            return '[anon 64 MiB..1 GiB region]'
        if size >= 8 << 10:
            return '[anon 8..64 MiB region]'
        if size >= 1 << 10:
            return '[anon 1..8 MiB region]'
        return '[anon <1 MiB region]'
    return name


def main():
    args = sys.argv[1:]
    top = 25
    anon_top = 12
    if '--top' in args:
        i = args.index('--top'); top = int(args[i + 1]); del args[i:i + 2]
    if '--anon' in args:
        i = args.index('--anon'); anon_top = int(args[i + 1]); del args[i:i + 2]
    for path in args:
        maps = parse(path)
        tot = defaultdict(int)
        groups = defaultdict(lambda: defaultdict(int))
        for m in maps:
            for k in ('Pss', 'Anonymous', 'Rss', 'Private_Dirty'):
                tot[k] += m['f'].get(k, 0)
            if m['name'].startswith('/memfd:') or m['name'].startswith('/dev/shm') or m['name'].startswith('/SYSV'):
                tot['shm'] += m['f'].get('Pss', 0)
            g = groups[bucket(m)]
            g['Pss'] += m['f'].get('Pss', 0)
            g['Pss_Anon'] += m['f'].get('Anonymous', 0)
            g['Private_Dirty'] += m['f'].get('Private_Dirty', 0)
            g['Pss_Shmem'] += m['f'].get('Pss_Shmem', 0)
            g['Rss'] += m['f'].get('Rss', 0)
            g['n'] += 1
        print(f'== {path}: PSS {tot["Pss"]/1024:.1f} MiB (anonymous pages {tot["Anonymous"]/1024:.1f} RSS, shared-memory files {tot["shm"]/1024:.1f} PSS, private dirty {tot["Private_Dirty"]/1024:.1f}), RSS {tot["Rss"]/1024:.1f}')
        for name, g in sorted(groups.items(), key=lambda kv: -kv[1]['Pss'])[:top]:
            print(f'  {g["Pss"]/1024:7.1f} MiB pss ({g["Pss_Anon"]/1024:6.1f} anon, {g["Private_Dirty"]/1024:6.1f} priv dirty, rss {g["Rss"]/1024:6.1f}) x{g["n"]:<4} {name}')
        anon = [m for m in maps if not m['name'] or m['name'].startswith('[')]
        print('  largest anonymous regions:')
        for m in sorted(anon, key=lambda m: -m['f'].get('Pss', 0))[:anon_top]:
            size = (m['end'] - m['start']) >> 10
            print(f'    {m["f"].get("Pss",0)/1024:7.1f} MiB pss of {size/1024:9.1f} MiB {m["perm"]} {m["start"]:x} {m["name"]}')


main()
