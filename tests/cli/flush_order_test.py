#!/usr/bin/env python3
"""What zarnsign reports as signed survives a power cut: traced with strace, every rename comes
after its temporary file's flush, and every file's folder is flushed after its new names are given
and before its line is written. Then the real program is killed at chosen points of a batch:
what it had reported is on disk, signed and encrypted, and no project is torn.

Usage: flush_order_test.py ZARNSIGN SAMPLE_PROJECT. Exit 77 (skipped) without a working strace."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
FILES = 40
LINE = re.compile(r'^(\d+)\s+(.*)$')
CALL = re.compile(r'^(\w+)\((.*)$')
FD_PATH = re.compile(r'^\d+<([^>]*)>')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return text.encode('latin-1').decode('unicode_escape')


def events(log_path):
    """(order, kind, call, args, result) for each system call: 'start' where it was entered,
    'end' where it returned; a call that did not wait shows both at one place."""
    pending = {}
    order = 0
    with open(log_path, encoding='latin-1') as log:
        for raw in log:
            match = LINE.match(raw.rstrip('\n'))
            if not match:
                continue
            pid, rest = match.groups()
            order += 1
            if rest.startswith('<... '):
                name = rest[5:].split(' ', 1)[0]
                args = pending.pop((pid, name), '')
                result = rest.rsplit('= ', 1)[-1]
                yield order, 'end', name, args, result
                continue
            call = CALL.match(rest)
            if not call:
                continue
            name, args = call.groups()
            if rest.endswith('<unfinished ...>'):
                pending[(pid, name)] = args
                yield order, 'start', name, args, None
            else:
                result = rest.rsplit('= ', 1)[-1]
                yield order, 'start', name, args, result
                yield order, 'end', name, args, result


def fd_path(args):
    match = FD_PATH.match(args)
    return match.group(1) if match else None


def check_order(log_path, folder):
    temp_flushed = {}    # temporary file name -> when its flush returned
    renamed = {}         # target name -> when its rename returned
    rename_started = []  # (when, temporary name)
    folder_flushes = []  # (started, returned) of flushes of the folder
    folder_starts = {}
    writes = []          # (when it started, text written to standard output)
    for order, kind, name, args, result in events(log_path):
        ok = result is not None and result.strip().startswith('0')
        if name in ('fsync', 'fdatasync'):
            path = fd_path(args)
            if path is None:
                continue
            if path == folder:
                if kind == 'start':
                    folder_starts.setdefault(order, order)
                    folder_flushes.append([order, None])
                elif ok:
                    for flush in reversed(folder_flushes):
                        if flush[1] is None:
                            flush[1] = order
                            break
            elif kind == 'end' and ok:
                temp_flushed[os.path.basename(path)] = order
        elif name in ('rename', 'renameat', 'renameat2'):
            names = [unescape(s) for s in STRING.findall(args)]
            if len(names) < 2:
                continue
            if kind == 'start':
                rename_started.append((order, os.path.basename(names[0])))
            elif ok:
                renamed[os.path.basename(names[1])] = order
        elif name == 'write' and kind == 'start' and args.startswith('1'):
            texts = STRING.findall(args)
            if texts:
                writes.append((order, unescape(texts[0])))

    problems = []
    if not rename_started:
        problems.append('no rename traced')
    for started, temp in rename_started:
        if temp not in temp_flushed or temp_flushed[temp] > started:
            problems.append('renamed before its flush: ' + temp)
    reported = 0
    for started, text in writes:
        for line in text.splitlines():
            if ': signed with key' not in line:
                continue
            reported += 1
            project = os.path.basename(line.split(':', 1)[0])
            container = project[:-len('.zovp')] + '.zove'
            last_name = max(renamed.get(project, 1 << 60), renamed.get(container, 1 << 60))
            if last_name == 1 << 60:
                problems.append('reported without a rename: ' + project)
                continue
            if not any(begun > last_name and ended is not None and ended < started
                       for begun, ended in folder_flushes):
                problems.append('reported before its folder was flushed: ' + project)
    if reported != FILES:
        problems.append('%d files reported, %d expected' % (reported, FILES))
    return problems


def make_folder(root, sample):
    folder = os.path.join(root, 'projects')
    os.mkdir(folder)
    for i in range(FILES):
        shutil.copyfile(sample, os.path.join(folder, 'p%02d.zovp' % i))
    return os.path.realpath(folder)


def traced_environment():
    # A sanitizer build's leak check cannot work under ptrace and fails the traced program.
    env = dict(os.environ)
    env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'detect_leaks=0']))
    return env


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, env=traced_environment(), **kwargs)


def main():
    zarnsign, sample = sys.argv[1], sys.argv[2]
    if shutil.which('strace') is None or run(['strace', '-f', '-o', os.devnull, 'true']).returncode != 0:
        print('strace cannot trace here: skipped')
        return SKIPPED
    root = tempfile.mkdtemp(prefix='zarn-flush-order-')
    try:
        key = os.path.join(root, 'k.zovk')
        made = run([zarnsign, 'keygen', '--name', 'orderkey', '-q', key])
        if made.returncode != 0:
            print('keygen failed:', made.stderr)
            return 1
        sign = [zarnsign, 'sign', '--encrypt', '--key', key, '-j', '2']
        problems = []

        # The order, from the system calls of a whole batch.
        folder = make_folder(os.path.join(root), sample)
        log = os.path.join(root, 'trace.log')
        traced = run(['strace', '-f', '-y', '-s', '65536', '-o', log,
                      '-e', 'trace=fsync,fdatasync,rename,renameat,renameat2,write'] + sign + [folder])
        if traced.returncode != 0:
            problems.append('the traced run failed: ' + traced.stderr)
        problems += check_order(log, folder)

        # A crash at chosen points of a file, counted per thread: its project renamed and not
        # its container (the second rename), the container's flush, the folder's flush (the
        # third).
        for call, when in (('rename', 1), ('rename', 2), ('fsync', 2), ('fsync', 3)):
            crash_root = os.path.join(root, '%s-%d' % (call, when))
            os.mkdir(crash_root)
            folder = make_folder(crash_root, sample)
            original = open(sample, 'rb').read()
            crashed = run(['strace', '-f', '-o', os.devnull, '-e', 'trace=' + call,
                           '-e', 'inject=%s:signal=SIGKILL:when=%d' % (call, when)] + sign + [folder])
            if crashed.returncode == 0:
                problems.append('%s %d: the run was not killed' % (call, when))
            reported = [line.split(': signed', 1)[0] for line in crashed.stdout.splitlines()
                        if ': signed with key' in line]
            verified = run([zarnsign, 'verify', '--key', key] + reported) if reported else None
            if verified is not None and verified.returncode != 0:
                problems.append('%s %d: reported files do not verify: %s' % (call, when, verified.stderr))
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if name.endswith('.zovp'):
                    content = open(path, 'rb').read()
                    if content != original and run([zarnsign, 'verify', '--key', key, path]).returncode != 0:
                        problems.append('%s %d: torn project %s' % (call, when, name))
            # The rest is signed by running again.
            again = run(sign + [folder])
            if again.returncode != 0:
                problems.append('%s %d: the second run failed: %s' % (call, when, again.stderr))

        for problem in problems:
            print(problem)
        return 1 if problems else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
