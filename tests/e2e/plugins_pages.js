// The page of the plugins' end-to-end harness; location.hash names the scenario.
'use strict';
const invoke = window.vorlanBridge.invoke;

function report(name, value) {
  return invoke('report', {name: name, value: String(value)});
}
function bytesOf(text) {
  return Array.from(new TextEncoder().encode(text));
}
function show(text) {
  document.getElementById('status').textContent = text;
}
async function outcome(promise) {
  try {
    return 'ok ' + JSON.stringify(await promise);
  } catch (error) {
    return 'refused ' + error;
  }
}
function sleep(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}
// The toplevel windows as the harness sees them, until one has the title.
async function windowTitled(title) {
  for (let i = 0; i < 200; i++) {
    const windows = await invoke('toplevels', {});
    const found = windows.split('; ').find(function (line) { return line.startsWith(title); });
    if (found) return found;
    await sleep(100);
  }
  return 'never shown';
}
// Notification.permission once the plugin has told the page (it reads "default" until then).
async function knownPermission() {
  for (let i = 0; i < 200 && Notification.permission === 'default'; i++) await sleep(50);
  return Notification.permission;
}

const scenarios = {
  // Notifications with a server on the bus.
  async notify() {
    await report('permission_at_start', await knownPermission());
    let fromCallback = 'not called';
    const answer = await Notification.requestPermission(function (p) { fromCallback = p; });
    await report('request_permission', answer + ' ' + fromCallback + ' ' + Notification.permission);
    const shown = await new Promise(function (resolve) {
      const notification = new Notification('Field report saved',
                                            {body: 'Unit 7: pump <b>station</b> & valve'});
      notification.onshow = function () { resolve('show ' + notification.title + ' / ' + notification.body); };
      notification.onerror = function () { resolve('error'); };
    });
    await report('notification', shown);
    await report('icon_refused', await outcome(invoke('plugin:notification|notify',
                                                      {title: 'x', icon: '/etc/passwd'})));
    show('A notification was sent.');
    await report('done', 'yes');
  },

  // A notification server that takes notifications and never answers (plugins_run.sh): the
  // shell keeps answering the page meanwhile, and each notification's call is answered when the
  // wait for the server ends.
  async notify_stalled() {
    const started = Date.now();
    let settled = false;
    const stalled = outcome(invoke('plugin:notification|notify',
                                   {title: 'T'.repeat(200), body: 'x'.repeat(5 << 20)}));
    stalled.then(function () { settled = true; });
    // The server holds it.
    for (let i = 0; i < 200 && !(await invoke('server_log', {})).includes('Notify'); i++) {
      await sleep(50);
    }
    const granted = await invoke('plugin:notification|is_permission_granted', {});
    const toplevels = await invoke('toplevels', {});
    await report('meanwhile', 'answered while the notification waited: ' +
                 (!settled && granted === true && toplevels === 'VORLAN e2e'));
    await report('stalled', await stalled);
    const waited = Date.now() - started;
    await report('waited', waited >= 4500 && waited < 20000 ? 'the timeout' : waited + ' ms');
    // More than may wait at once: the rest are refused without waiting.
    const crowd = [];
    for (let i = 0; i < 40; i++) crowd.push(outcome(invoke('plugin:notification|notify', {title: 'n' + i})));
    const answers = await Promise.all(crowd);
    const timedOut = answers.filter(function (a) { return a.endsWith('Timeout was reached'); });
    const refused = answers.filter(function (a) { return !a.endsWith('Timeout was reached'); });
    await report('crowd', timedOut.length + ' timed out, ' + refused.length + ' refused: ' +
                 Array.from(new Set(refused)).join(' | '));
    await report('done', 'yes');
  },

  // No notification server runs; the bus starts one on demand (plugins_run.sh).
  async notify_activated() {
    await report('started', await invoke('started', {}));
    await report('permission_at_start', await knownPermission());
    const shown = await new Promise(function (resolve) {
      const notification = new Notification('Field report saved', {body: 'Inspection finished'});
      notification.onshow = function () { resolve('show'); };
      notification.onerror = function () { resolve('error'); };
    });
    await report('notification', shown);
    await report('done', 'yes');
  },

  // Without a notification server: the page's own Notification is the engine's.
  async no_server() {
    const started = await invoke('started', {});
    await report('started', started);
    await report('save_reachable', await outcome(invoke('plugin:dialog|save', {title: 42})));
    await report('done', 'yes');
  },

  // The server that the bus starts hangs: as without one, once start-up has waited for it.
  async activation_stalled() {
    await scenarios.no_server();
  },

  // The server answers the first start-up call late and never the second: as without one.
  async slow_server() {
    await scenarios.no_server();
  },

  // The save dialog and the files it opens to the page.
  async files() {
    const seen = windowTitled('Save the field report');
    const saving = invoke('plugin:dialog|save', {
      title: 'Save the field report',
      default_path: 'report.csv',
      filters: [{name: 'CSV tables', extensions: ['csv']}, {name: 'All files', extensions: ['*']}]
    });
    // One dialog at a time in a window.
    const second = outcome(invoke('plugin:dialog|save', {title: 'Save twice'}));
    const path = await saving;
    await report('dialog', await seen);
    await report('second_dialog', await second);
    await report('chosen', path);
    const folder = path.slice(0, path.lastIndexOf('/'));
    const name = path.slice(path.lastIndexOf('/') + 1);
    const content = bytesOf('id,value\n7,ok\n').concat([0, 255, 10]);
    // Another name of the old report (a hard link) keeps the old content.
    await invoke('plant_hard_link', {path: path});
    await report('write_file', await outcome(invoke('plugin:fs|write_file', {path: path, data: content})));
    const rid = await invoke('plugin:fs|open', {path: path, options: {append: true}});
    const written = await invoke('plugin:fs|write', {rid: rid, data: bytesOf('more;')});
    const closed = await invoke('plugin:fs|close', {rid: rid});
    await report('append', typeof rid + ' ' + written + ' ' + closed);
    await report('closed_again', await outcome(invoke('plugin:fs|write', {rid: rid, data: [1]})));
    await report('file', await invoke('file_hex', {path: path}));
    // Left open: it is closed when the window goes.
    await invoke('plugin:fs|open', {path: path, options: {append: true}});

    const other = folder + '/other.csv';
    await report('not_chosen', await outcome(invoke('plugin:fs|write_file', {path: other, data: [1]})));
    await report('open_not_chosen', await outcome(invoke('plugin:fs|open',
                                                         {path: other, options: {write: true, create: true}})));
    await report('relative', await outcome(invoke('plugin:fs|write_file', {path: name, data: [1]})));
    const dotted = folder + '/../' + folder.slice(folder.lastIndexOf('/') + 1) + '/' + name;
    await report('dotdot', await outcome(invoke('plugin:fs|write_file', {path: dotted, data: [1]})));
    await invoke('plant_link', {path: path});
    await report('link', await outcome(invoke('plugin:fs|write_file', {path: path, data: [1]})));
    await report('link_append', await outcome(invoke('plugin:fs|open', {path: path, options: {append: true}})));

    const seenAgain = windowTitled('Save a copy');
    const cancelled = await invoke('plugin:dialog|save', {title: 'Save a copy', default_path: folder});
    await seenAgain;
    await report('cancelled', JSON.stringify(cancelled));
    show('Saved to ' + path);
    await report('done', 'yes');
    await invoke('close_main', {});
  },

  // The page proposes a file of the shell's own procfs and the user saves over it, confirming
  // the replacement (plugins_run.sh): nothing is written there.
  async kernel_file() {
    const before = await invoke('oom_score', {});
    const seen = windowTitled('Save the settings');
    const path = await invoke('plugin:dialog|save',
                              {title: 'Save the settings', default_path: '/proc/self/oom_score_adj'});
    await report('dialog', await seen);
    await report('chosen', path);
    await report('write_file', await outcome(invoke('plugin:fs|write_file',
                                                    {path: path, data: bytesOf('1000')})));
    await report('open', await outcome(invoke('plugin:fs|open',
                                              {path: path, options: {write: true}})));
    const after = await invoke('oom_score', {});
    await report('score', after === before ? 'unchanged' : 'changed from ' + before + ' to ' + after);
    await report('done', 'yes');
  },

  // The dialogs that no grant of the system gives, granted here to show that they work: each is
  // answered by a person (plugins_run.sh).
  async dialogs() {
    const shown = [];
    async function answered(title, promise) {
      shown.push(await windowTitled(title));
      return outcome(promise);
    }
    await report('confirm_ok', await answered('Delete the draft',
        invoke('plugin:dialog|confirm', {message: 'Delete the draft?', title: 'Delete the draft'})));
    await report('confirm_cancel', await answered('Delete the photo',
        invoke('plugin:dialog|confirm', {message: 'Delete the photo?', title: 'Delete the photo'})));
    await report('message', await answered('Report sent',
        invoke('plugin:dialog|message', {message: 'The report was sent.', title: 'Report sent'})));
    const opened = invoke('plugin:dialog|open', {title: 'Open a report'});
    const chosen = await answered('Open a report', opened);
    await report('open', chosen);
    await report('shown', shown.join(' | '));
    // Opening a file to read it does not let the page write it.
    const path = JSON.parse(chosen.slice(3));
    await report('write_opened', await outcome(invoke('plugin:fs|write_file', {path: path, data: [1]})));
    await report('done', 'yes');
  },

  // Six save dialogs in a row, each cancelled with an Escape sent to its window as automation
  // tools send keys, then a seventh answered with a path. The driver (plugins_run.sh) fails the
  // run when one never shows or goes before its key.
  async sent_escapes() {
    const answers = [];
    for (let round = 1; round <= 6; round++) {
      const answer = await outcome(invoke('plugin:dialog|save', {title: 'Save copy ' + round}));
      answers.push(round + ' ' + answer);
    }
    await report('cancelled', answers.join(' | '));
    await report('saved', await outcome(invoke('plugin:dialog|save', {title: 'Save the report'})));
    await report('done', 'yes');
  },

  // The window goes while its save dialog is open; the dialog goes with it.
  async window_gone() {
    const seen = windowTitled('Save the field report');
    invoke('plugin:dialog|save', {title: 'Save the field report'});
    await report('dialog', await seen);
    await invoke('close_main', {});
  },

  // The second window of window_gone, which keeps the program running.
  async idle() {},

  // A page without the plugins' grants (window "other").
  async ungranted() {
    const before = await invoke('toplevels', {});
    const alerted = window.alert('Is anybody there?');
    let confirmed = window.confirm('Delete everything?');
    const kind = confirmed instanceof Promise ? 'a promise' : typeof confirmed;
    try {
      confirmed = 'resolved ' + await confirmed;
    } catch (error) {
      confirmed = 'rejected: ' + error;
    }
    // Nothing to wait for: the check is that no dialog shows, so it gives one the time to.
    await sleep(500);
    await report('alert', String(alerted) + ', windows before: ' + before +
                 ', after: ' + await invoke('toplevels', {}));
    await report('confirm', kind + ', ' + confirmed);
    await report('permission', await knownPermission());
    await report('request', await Notification.requestPermission());
    const fired = await new Promise(function (resolve) {
      const notification = new Notification('Not for this page');
      notification.onshow = function () { resolve('show'); };
      notification.onerror = function () { resolve('error'); };
    });
    await report('notification', fired);
    await report('save', await outcome(invoke('plugin:dialog|save', {})));
    await report('write_file', await outcome(invoke('plugin:fs|write_file', {path: '/tmp/x', data: [1]})));
    await report('done', 'yes');
  },
};

(scenarios[location.hash.slice(1)] || function () {
  return report('error', 'no scenario ' + location.hash);
})().catch(function (error) { return report('error', String(error)); });
