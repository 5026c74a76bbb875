// The control page's script. Everything the bot says is put on the page as
// text (textContent), never as markup.
//
// The session's key comes in the answer to the code and is kept in this
// tab's sessionStorage, which belongs to this port alone: a reload finds it,
// a new tab asks for a code again. It goes with every request in a header;
// the program sets no cookie, since a cookie would go to every port of the
// host.
'use strict';

(function () {
  const keyName = 'kv-control-key';
  let key = sessionStorage.getItem(keyName);
  let timer = 0;
  const byId = (id) => document.getElementById(id);
  const buttons = { pause: byId('pause'), resume: byId('resume'), stop: byId('stop') };
  let busy = false;
  // What the message line says: a lost connection (gone with the next good
  // answer) or the answer to a command (kept a while).
  let saying = '';
  let quiet = 0;

  function say(text, kind) {
    const message = byId('message');
    message.textContent = text;
    message.hidden = text === '';
    saying = text === '' ? '' : kind;
    clearTimeout(quiet);
    if (kind === 'command' && text !== '') quiet = setTimeout(() => say('', ''), 8000);
  }

  function stateLabel(s) {
    if (s.resting) return 'отдыхает (тихие часы)';
    if (s.running && s.paused) return 'на паузе';
    if (s.running) return 'работает';
    return 'не запущен';
  }

  function showLines(pre, lines) {
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    pre.textContent = lines.join('\n');
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }

  function showStats(rows) {
    const body = byId('stats-body');
    const fresh = [];
    for (const row of rows) {
      const tr = document.createElement('tr');
      tr.dataset.key = String(row.key);
      for (const value of [row.title, row.run, row.today, row.all]) {
        const td = document.createElement('td');
        td.textContent = String(value);
        tr.appendChild(td);
      }
      fresh.push(tr);
    }
    body.replaceChildren(...fresh);
  }

  function show(s) {
    byId('status').textContent = s.status || '—';
    const state = byId('state');
    state.textContent = stateLabel(s);
    state.className = 'state ' + (s.resting ? 'resting' : s.paused ? 'paused' : s.running ? 'running' : 'idle');
    buttons.pause.disabled = busy || !s.running || s.paused;
    buttons.resume.disabled = busy || !s.paused;
    buttons.stop.disabled = busy || !s.running;
    showStats(s.stats || []);
    showLines(byId('log'), s.log || []);
    const hasJournal = Array.isArray(s.journal);
    byId('journal-section').hidden = !hasJournal;
    if (hasJournal) showLines(byId('journal'), s.journal);
  }

  // The form again: the session ended (unused too long, or the program
  // started anew) or there was none.
  function askForCode(text) {
    key = null;
    sessionStorage.removeItem(keyName);
    clearInterval(timer);
    timer = 0;
    byId('control').hidden = true;
    byId('state').hidden = true;
    byId('login').hidden = false;
    if (text) byId('login-message').textContent = text;
    byId('login-form').elements.code.focus();
  }

  function showControl() {
    byId('login').hidden = true;
    byId('control').hidden = false;
    byId('state').hidden = false;
    refresh();
    if (!timer) timer = setInterval(refresh, 1500);
  }

  async function logIn(code) {
    let answer = {};
    try {
      const response = await fetch('/login', {
        method: 'POST',
        cache: 'no-store',
        credentials: 'omit',
        body: new URLSearchParams({ code: code }),
      });
      answer = await response.json().catch(() => ({}));
      if (response.ok && typeof answer.key === 'string') {
        key = answer.key;
        sessionStorage.setItem(keyName, key);
        byId('login-form').reset();
        showControl();
        return;
      }
      askForCode(answer.message || 'Код не принят (ответ ' + response.status + ').');
    } catch (e) {
      askForCode('Нет связи с ботом (' + e.message + ').');
    }
  }

  async function refresh() {
    if (!key) return;
    try {
      const response = await fetch('/api/state', {
        cache: 'no-store',
        credentials: 'omit',
        headers: { 'X-Korvalen-Key': key },
      });
      if (response.status === 403) {
        askForCode('Сеанс закончился. Введите новый код из файла control.token.');
        return;
      }
      if (!response.ok) throw new Error('ответ ' + response.status);
      show(await response.json());
      if (saying === 'link') say('', '');
    } catch (e) {
      say('Нет связи с ботом (' + e.message + ').', 'link');
    }
  }

  async function command(name) {
    busy = true;
    for (const b of Object.values(buttons)) b.disabled = true;
    try {
      const response = await fetch('/api/' + name, {
        method: 'POST',
        cache: 'no-store',
        credentials: 'omit',
        headers: { 'X-Korvalen-Key': key },
      });
      const answer = await response.json().catch(() => ({}));
      say(answer.message || (response.ok ? '' : 'Команда не принята (ответ ' + response.status + ').'), 'command');
    } catch (e) {
      say('Команда не дошла до бота (' + e.message + ').', 'command');
    } finally {
      busy = false;
      await refresh();
    }
  }

  for (const [name, button] of Object.entries(buttons))
    button.addEventListener('click', () => command(name));

  byId('login-form').addEventListener('submit', (event) => {
    event.preventDefault();
    logIn(byId('login-form').elements.code.value.trim());
  });

  // An old link with ?token=CODE: the code leaves the address at once and
  // is taken as if typed.
  const linked = new URLSearchParams(location.search).get('token');
  if (location.search !== '') history.replaceState(null, '', '/');
  if (linked) logIn(linked);
  else if (key) showControl();
  else askForCode('');
})();
