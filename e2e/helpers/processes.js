// Process bookkeeping through /proc: descendants, liveness, start times and PSS.
import fs from 'node:fs';

function stat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // comm is in parentheses and may itself hold spaces or parentheses.
    const close = text.lastIndexOf(')');
    const comm = text.slice(text.indexOf('(') + 1, close);
    const fields = text.slice(close + 2).split(' ');
    return { pid, comm, state: fields[0], ppid: Number(fields[1]), pgrp: Number(fields[2]), starttime: Number(fields[19]) };
  } catch {
    return null;
  }
}

function allProcesses() {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map((name) => stat(Number(name)))
    .filter(Boolean);
}

export function descendants(rootPid) {
  const all = allProcesses();
  const found = [];
  const queue = [rootPid];
  while (queue.length) {
    const parent = queue.shift();
    for (const p of all) {
      if (p.ppid === parent) {
        found.push(p);
        queue.push(p.pid);
      }
    }
  }
  return found;
}

// A zombie has ended; only its parent's wait is missing.
export function alive(pid) {
  const s = stat(pid);
  return s !== null && s.state !== 'Z';
}

export function processInfo(pid) {
  return stat(pid);
}

const clockTicks = 100; // USER_HZ on Linux
function bootTimeMs() {
  const line = fs.readFileSync('/proc/stat', 'utf8').split('\n').find((l) => l.startsWith('btime '));
  return Number(line.split(' ')[1]) * 1000;
}

// Wall-clock time (ms since the epoch) at which a process started, to 10 ms.
export function startedAtMs(pid) {
  const s = stat(pid);
  if (!s) throw new Error(`process ${pid} is gone`);
  return bootTimeMs() + (s.starttime * 1000) / clockTicks;
}

export function pssKiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const match = text.match(/^Pss:\s+(\d+) kB/m);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

export async function waitUntilGone(pids, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (!pids.some(alive)) return [];
    await new Promise((r) => setTimeout(r, 50));
  }
  return pids.filter(alive);
}
