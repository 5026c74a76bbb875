// Takes one snapshot of the current document: its title and its body written
// in the legacy markup form the bot's page markers are written against:
// element names in upper case; attribute values without quotes when they are
// plain words (letters, digits, "_", "-", "."), otherwise in double quotes
// with " and & escaped; text with &, <, > and U+00A0 escaped; no end tags on
// void elements; comments, script and style contents and the page's own
// line breaks kept as they are.
//
// It runs in an isolated world, so nothing the page's own scripts do to the
// prototypes or globals of the main world reaches it. The value of the
// expression is {title, body}; body is null when the document has none.
//
// Speed: walking the DOM from script costs an engine call (and, in an
// isolated world, a new wrapper object) for every node, several times the
// engine's own serializer. So the body is serialized once by the engine
// (innerHTML) and that text is rewritten in one pass. The engine's form is
// regular: text has &, <, > and U+00A0 escaped exactly as wanted here; every
// attribute is name="value" with & " and U+00A0 escaped, so a value never
// holds a double quote; script, style and the other raw-text elements hold
// their text unescaped up to their end tag. Only the tags change: names to
// upper case, plain-word values unquoted, &nbsp; in values back to U+00A0.
(function () {
  'use strict';

  // A start or end tag, or a comment. Attribute values may hold < and >.
  var TOKEN = /<(\/?)([A-Za-z][^\s\/>]*)((?:\s[^\s"'>\/=]+="[^"]*")*)>|<!--[\s\S]*?-->/g;
  var PLAIN_VALUE = /\s([^\s"'>\/=]+)="([A-Za-z0-9_.\-]+)"/g;
  var NBSP_ENTITY = /&nbsp;/g;
  // Their text is written unescaped, so it is copied up to the end tag
  // rather than read as markup.
  var RAW_TEXT = {
    script: 1, style: 1, xmp: 1, iframe: 1, noembed: 1, noframes: 1,
    noscript: 1, plaintext: 1
  };

  // The same few names repeat on a page: each is upper-cased once.
  var upperNames = Object.create(null);
  function upper(name) {
    var u = upperNames[name];
    if (u === undefined) {
      u = name.toUpperCase();
      upperNames[name] = u;
    }
    return u;
  }

  function legacyAttributes(attrs) {
    if (attrs === '')
      return attrs;
    attrs = attrs.replace(PLAIN_VALUE, ' $1=$2');
    return attrs.indexOf('&nbsp;') < 0 ? attrs : attrs.replace(NBSP_ENTITY, '\u00a0');
  }

  function legacyMarkup(html) {
    var out = [];
    var done = 0;   // html before this index is written
    var m;
    TOKEN.lastIndex = 0;
    while ((m = TOKEN.exec(html)) !== null) {
      if (m.index > done)
        out.push(html.slice(done, m.index));
      done = TOKEN.lastIndex;
      var name = m[2];
      if (name === undefined) {       // a comment
        out.push(m[0]);
        continue;
      }
      var upperName = upper(name);
      out.push('<' + m[1] + upperName + legacyAttributes(m[3]) + '>');
      if (m[1] === '' && RAW_TEXT[name] === 1) {
        var endTag = '</' + name + '>';
        var end = html.indexOf(endTag, done);
        if (end < 0)
          end = html.length;
        if (end > done)
          out.push(html.slice(done, end));
        if (end < html.length)
          out.push('</' + upperName + '>');
        done = Math.min(end + endTag.length, html.length);
        TOKEN.lastIndex = done;
      }
    }
    if (done < html.length)
      out.push(html.slice(done));
    return out.join('');
  }

  var body = document.body;
  return {
    title: String(document.title),
    body: body ? legacyMarkup(body.innerHTML) : null
  };
})()
