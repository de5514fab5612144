// End-to-end runs of the self-test page, each checking what the page reported.
//
//   node probe_e2e.mjs chromium <probe.html>   the page in Debian's Chromium, headless, served
//                                              from 127.0.0.1: no command bridge, report over HTTP
//   node probe_e2e.mjs probe <probe runner>    the page in window "probe" of the real program, run
//                                              twice in the same profile: verdict on standard
//                                              output and in the exit code
//   node probe_e2e.mjs other <probe runner>    the page in a window with another label: the shell
//                                              refuses the report, the page falls back to HTTP
//   node probe_e2e.mjs list-never-answers <probe runner>
//   node probe_e2e.mjs accepts-escape <probe runner>
//                                              window "probe" with that fault in front of the
//                                              shell's dispatch: the verdict is "NOT VIABLE"
//
// Every run has the loopback harness at 127.0.0.1:8899 (port fixed by the page) and a temporary
// HOME and XDG folders; the program runs under a virtual display and a session bus of its own.

import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {servePage, startHarness} from './probe_harness.mjs';

// Runs a command under a virtual display of its own.
const VIRTUAL_DISPLAY = new URL('./virtual_display.sh', import.meta.url).pathname;

const REQUIRED = [
  'isSecureContext', 'crypto.getRandomValues', 'crypto.subtle.AES_GCM_roundtrip',
  'indexedDB.write_read', 'indexedDB.stores_Blob', 'indexedDB.version_upgrade', 'localStorage',
  'blob.createObjectURL', 'FileReader',
];
const NATIVE_REQUIRED = [
  'native.queue_put_then_list', 'native.payload_survives_round_trip', 'native.queue_remove',
  'native.refuses_path_traversal', 'native.queue_stats_answers_what_estimate_could_not',
];
// The keys every run sets before the native sequence, in the order the page sets them.
const WEB_KEYS = [
  'origin', 'isSecureContext', 'userAgent', 'indexedDB.write_read', 'indexedDB.stores_Blob',
  'indexedDB.stores_Date', 'indexedDB.version_upgrade', 'crypto.getRandomValues',
  'crypto.subtle.AES_GCM_roundtrip', 'serviceWorker.inNavigator',
];

const RUN_LIMIT_MS = 60000;

function scratchFolders(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vorlan-probe-${name}-`));
  const folders = {root, home: `${root}/home`, data: `${root}/data`, cache: `${root}/cache`,
                   config: `${root}/config`};
  for (const folder of [folders.home, folders.data, folders.cache, folders.config]) {
    fs.mkdirSync(folder);
  }
  return folders;
}

// Starts `command` in a process group of its own; gives its exit and everything it printed.
// `stop` ends the whole group (the engine's processes with it).
function start(command, args, env) {
  const child = spawn(command, args, {env, detached: true, stdio: ['ignore', 'pipe', 'pipe']});
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({code, signal}));
  });
  return {
    output: () => ({stdout, stderr}),
    exited,
    stop() {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
      return exited;
    },
  };
}

// The probe runner under Xvfb and a session bus, with the folders as HOME and XDG folders.
function startRunner(runner, label, folders, fault = null) {
  const env = {...process.env, HOME: folders.home, XDG_DATA_HOME: folders.data,
               XDG_CACHE_HOME: folders.cache, XDG_CONFIG_HOME: folders.config, NO_AT_BRIDGE: '1'};
  return start(VIRTUAL_DISPLAY, ['dbus-run-session', '--', runner, label, ...(fault ? [fault] : [])],
               env);
}

function withLimit(promise, ms, what) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function checkWebFeatures(result, engine) {
  assert.deepEqual(Object.keys(result).slice(0, WEB_KEYS.length), WEB_KEYS,
                   `${engine}: the first keys in the page's order`);
  for (const key of REQUIRED) assert.equal(result[key], true, `${engine}: ${key}`);
  assert.equal(result.__timed_out, undefined, `${engine}: the watchdog did not fire`);
}

// Files under `folder` (any depth) whose name passes `wanted`.
function findFiles(folder, wanted) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, {recursive: true}).map(String)
    .filter((name) => wanted(path.basename(name)));
}

async function probeInChromium(page) {
  const harness = await startHarness();
  const server = await servePage(page);
  const folders = scratchFolders('chromium');
  const browser = start('chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${folders.root}/profile`, server.url,
  ], {...process.env, HOME: folders.home});
  try {
    await harness.waitForReport(RUN_LIMIT_MS);
  } catch (error) {
    process.stderr.write(browser.output().stderr);
    throw error;
  } finally {
    await browser.stop();
    await harness.close();
    await server.close();
    fs.rmSync(folders.root, {recursive: true, force: true});
  }

  assert.deepEqual(harness.beacons, ['started'], 'one beacon');
  assert.equal(harness.reports.length, 1, 'one report');
  const result = JSON.parse(harness.reports[0]);
  console.log(JSON.stringify(result, null, 2));
  checkWebFeatures(result, 'chromium');
  assert.equal(result.origin, new URL(server.url).origin);
  assert.equal(result['native.bindings_present'], false);
  const native = Object.keys(result).filter((key) => key.startsWith('native.'));
  assert.deepEqual(native, ['native.bindings_present'], 'no other native key');
  assert.deepEqual(result.__required_missing, []);
  assert.equal(result.__verdict, 'VIABLE');
  console.log(`chromium: verdict ${result.__verdict}`);
}

// One run in window "probe": the program ends itself with the verdict, exit code 0 when it is
// viable and 1 otherwise. Gives the one result line it printed.
async function probeWindowRun(runner, folders, harness, fault = null) {
  const viable = fault === null;
  const run = startRunner(runner, 'probe', folders, fault);
  let exit;
  try {
    exit = await withLimit(run.exited, RUN_LIMIT_MS, 'the probe run');
  } finally {
    await run.stop();
  }
  const {stdout, stderr} = run.output();
  const code = viable ? 0 : 1;
  if (exit.code !== code) process.stderr.write(stderr);
  assert.equal(exit.code, code, `exit code ${code} (stdout: ${stdout})`);
  const verdict = `"__verdict":"${viable ? 'VIABLE' : 'NOT VIABLE'}"`;
  const lines = stdout.split('\n').filter((line) => line.length > 0);
  const verdictLines = lines.filter((line) => line.includes(verdict));
  assert.equal(verdictLines.length, 1, `one line with ${verdict} in: ${stdout}`);
  assert.equal(harness.reports.length, 0, 'the report went through the shell, not the harness');
  return JSON.parse(verdictLines[0]);
}

async function probeInShell(runner) {
  const harness = await startHarness();
  const folders = scratchFolders('shell');
  try {
    const first = await probeWindowRun(runner, folders, harness);
    console.log(JSON.stringify(first, null, 2));
    checkWebFeatures(first, 'shell');
    assert.equal(first.origin, 'vorlan://localhost');
    assert.equal(first['native.bindings_present'], true);
    for (const key of NATIVE_REQUIRED) assert.equal(first[key], true, key);
    assert.equal(first['native.error'], undefined);
    assert.deepEqual(first.__required_missing, []);
    assert.equal(first['native.capabilities'].platform, 'linux');
    assert.equal(first['native.queue_stats_entries'] >= 1, true, 'the probe entry was counted');

    const queue = first['native.queue_location'];
    assert.ok(queue.startsWith(folders.data + path.sep), `${queue} under ${folders.data}`);
    assert.deepEqual(findFiles(queue, (name) => name.startsWith('probe')), [],
                     'the probe entry is removed');
    assert.deepEqual(findFiles(folders.root, (name) => name.startsWith('escape')), [],
                     'nothing was written for "../escape"');
    assert.deepEqual(harness.beacons, ['started'], 'the page ran: one beacon');

    // The database left at version 2 and the queue directory from the first run stay in place.
    const second = await probeWindowRun(runner, folders, harness);
    const comparable = (result) => {
      const copy = {...result};
      delete copy['storage.estimate_quota_bytes'];  // follows the free space on the disk
      return copy;
    };
    assert.deepEqual(comparable(second), comparable(first), 'the second run reports the same');
    assert.deepEqual(findFiles(queue, (name) => name.startsWith('probe')), []);
    console.log('probe window: VIABLE twice in the same profile');
  } finally {
    await harness.close();
    fs.rmSync(folders.root, {recursive: true, force: true});
  }
}

async function probeInOtherWindow(runner) {
  const harness = await startHarness();
  const folders = scratchFolders('other');
  const run = startRunner(runner, 'other', folders);
  try {
    await withLimit(Promise.all([
      harness.waitForReport(RUN_LIMIT_MS),
      new Promise((resolve) => {
        const poll = setInterval(() => {
          if (run.output().stdout.includes('IPC report failed: ')) {
            clearInterval(poll);
            resolve();
          }
        }, 100);
      }),
    ]), RUN_LIMIT_MS, 'the report of the page in window "other"');
  } catch (error) {
    process.stderr.write(run.output().stdout + run.output().stderr);
    throw error;
  } finally {
    await run.stop();
    await harness.close();
    fs.rmSync(folders.root, {recursive: true, force: true});
  }

  const {stdout} = run.output();
  console.log(stdout);
  assert.match(stdout, /\nIPC report failed: .*report_probe/, 'the page shows the refusal');
  assert.ok(!stdout.split('\n').some((line) => line.startsWith('{"')),
            'the shell printed no result');
  assert.equal(harness.reports.length, 1, 'one report at the harness');
  const result = JSON.parse(harness.reports[0]);
  checkWebFeatures(result, 'other window');
  assert.equal(result['native.bindings_present'], true);
  assert.equal(typeof result['native.error'], 'string', 'the commands were refused');
  assert.equal(result['native.capabilities'], undefined);
  assert.deepEqual(result.__required_missing, NATIVE_REQUIRED);
  assert.equal(result.__verdict, 'NOT VIABLE');
  console.log(`other window: refused (${result['native.error']}), report at the harness`);
}

// The probe's queue entries ("probe" and the time) in the data folder, wherever the queue is.
function probeEntries(folders) {
  return findFiles(folders.data, (name) => /^probe[0-9]+\.entry$/.test(name));
}

// `queue_list` never answers: the sequence ends at the first list with the timeout's text, the
// later keys stay absent, and the entry put before it stays in the queue.
async function probeWhenListNeverAnswers(runner) {
  const harness = await startHarness();
  const folders = scratchFolders('list');
  try {
    const result = await probeWindowRun(runner, folders, harness, 'list-never-answers');
    checkWebFeatures(result, 'shell');
    assert.equal(result['native.capabilities'].platform, 'linux');
    assert.match(result['native.error'], /^(Error: )?timed out: queue_list$/);
    for (const key of ['native.queue_put_then_list', 'native.payload_survives_round_trip',
                       'native.queue_stats_entries', 'native.queue_remove',
                       'native.queue_location', 'native.refuses_path_traversal']) {
      assert.equal(key in result, false, `${key} absent`);
    }
    assert.deepEqual(result.__required_missing, NATIVE_REQUIRED);
    assert.equal(probeEntries(folders).length, 1, 'the probe entry stays in the queue');
    console.log(`list never answers: ${result['native.error']}, NOT VIABLE, exit code 1`);
  } finally {
    await harness.close();
    fs.rmSync(folders.root, {recursive: true, force: true});
  }
}

// A shell that accepts "../escape" is not viable, however well the rest works.
async function probeWhenEscapeIsAccepted(runner) {
  const harness = await startHarness();
  const folders = scratchFolders('escape');
  try {
    const result = await probeWindowRun(runner, folders, harness, 'accepts-escape');
    checkWebFeatures(result, 'shell');
    assert.equal(result['native.refuses_path_traversal'], false);
    for (const key of NATIVE_REQUIRED.filter((key) => key !== 'native.refuses_path_traversal')) {
      assert.equal(result[key], true, key);
    }
    assert.deepEqual(result.__required_missing, ['native.refuses_path_traversal']);
    assert.deepEqual(probeEntries(folders), [], 'the probe entry is removed');
    console.log('accepts "../escape": NOT VIABLE, exit code 1');
  } finally {
    await harness.close();
    fs.rmSync(folders.root, {recursive: true, force: true});
  }
}

const [mode, target] = process.argv.slice(2);
const modes = {
  chromium: probeInChromium,
  probe: probeInShell,
  other: probeInOtherWindow,
  'list-never-answers': probeWhenListNeverAnswers,
  'accepts-escape': probeWhenEscapeIsAccepted,
};
if (!modes[mode] || !target) {
  console.error(`usage: node probe_e2e.mjs chromium <probe.html> | <mode> <runner>, mode one of: ${
    Object.keys(modes).filter((name) => name !== 'chromium').join(', ')}`);
  process.exit(2);
}
await modes[mode](target);
