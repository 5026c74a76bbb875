// The control page's script. Everything the bot says is put on the page as
// text (textContent), never as markup.
'use strict';

(function () {
  const key = document.body.dataset.key;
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

  async function refresh() {
    try {
      const response = await fetch('/api/state', { cache: 'no-store', credentials: 'same-origin' });
      if (response.status === 403) {
        say('Нет доступа: откройте страницу заново и введите код из файла control.token.', 'link');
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
        credentials: 'same-origin',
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

  refresh();
  setInterval(refresh, 1500);
})();
