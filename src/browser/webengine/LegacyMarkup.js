// Takes one snapshot of the current document: its title and its body written
// in the legacy markup form the bot's page markers are written against
// (upper-case element names, plain-word attribute values left unquoted,
// text escaped, the page's own line breaks kept).
//
// It runs in an isolated world, so nothing the page's own scripts do to the
// prototypes or globals of the main world reaches it. The value of the
// expression is {title, body}; body is null when the document has none.
(function () {
  'use strict';

  var VOID = {
    AREA: 1, BASE: 1, BR: 1, COL: 1, EMBED: 1, HR: 1, IMG: 1, INPUT: 1,
    LINK: 1, META: 1, PARAM: 1, SOURCE: 1, TRACK: 1, WBR: 1
  };
  // Elements whose text children are written as they are, unescaped.
  var RAW_TEXT = {
    SCRIPT: 1, STYLE: 1, XMP: 1, IFRAME: 1, NOEMBED: 1, NOFRAMES: 1,
    PLAINTEXT: 1, NOSCRIPT: 1
  };
  var PLAIN_WORD = /^[A-Za-z0-9_.\-]+$/;
  var TEXT_SPECIAL = /[&<>\u00a0]/;
  var TEXT_SPECIAL_ALL = /[&<>\u00a0]/g;
  var ATTR_SPECIAL = /[&"]/;
  var ATTR_SPECIAL_ALL = /[&"]/g;
  var ENTITY = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;', '"': '&quot;' };

  var ELEMENT = 1, TEXT = 3, CDATA = 4, COMMENT = 8;

  function entityOf(c) { return ENTITY[c]; }

  function escapeText(s) {
    return TEXT_SPECIAL.test(s) ? s.replace(TEXT_SPECIAL_ALL, entityOf) : s;
  }

  function escapeAttr(s) {
    return ATTR_SPECIAL.test(s) ? s.replace(ATTR_SPECIAL_ALL, entityOf) : s;
  }

  // Upper-casing every element name is the hottest step on large pages;
  // the same few names repeat, so each is converted once.
  var upperNames = Object.create(null);
  function upperName(el) {
    var name = el.tagName;
    var upper = upperNames[name];
    if (upper === undefined) {
      upper = name.toUpperCase();
      upperNames[name] = upper;
    }
    return upper;
  }

  function startTag(el, name, out) {
    out.push('<', name);
    var attrs = el.attributes;
    for (var i = 0, n = attrs.length; i < n; i++) {
      var a = attrs[i];
      var v = a.value;
      if (PLAIN_WORD.test(v))
        out.push(' ', a.name, '=', v);
      else
        out.push(' ', a.name, '="', escapeAttr(v), '"');
    }
    out.push('>');
  }

  function textOf(node, out) {
    var parent = node.parentNode;
    if (parent && parent.nodeType === ELEMENT && RAW_TEXT[upperName(parent)] === 1)
      out.push(node.data);
    else
      out.push(escapeText(node.data));
  }

  // Walks the children of root in document order without recursion (deep
  // pages must not exhaust the stack); only template contents recurse.
  function children(root, out) {
    var node = root.firstChild;
    while (node !== null) {
      var descend = false;
      switch (node.nodeType) {
        case ELEMENT: {
          var name = upperName(node);
          startTag(node, name, out);
          if (VOID[name] === 1)
            break;
          if (name === 'TEMPLATE' && node.content) {
            children(node.content, out);
            out.push('</', name, '>');
          } else if (node.firstChild !== null) {
            descend = true;
          } else {
            out.push('</', name, '>');
          }
          break;
        }
        case TEXT:
        case CDATA:
          textOf(node, out);
          break;
        case COMMENT:
          out.push('<!--', node.data, '-->');
          break;
        default:
          break;
      }
      if (descend) {
        node = node.firstChild;
        continue;
      }
      while (node.nextSibling === null) {
        node = node.parentNode;
        if (node === root || node === null)
          return;
        out.push('</', upperName(node), '>');
      }
      node = node.nextSibling;
    }
  }

  var body = document.body;
  var markup = null;
  if (body) {
    var out = [];
    children(body, out);
    markup = out.join('');
  }
  return { title: String(document.title), body: markup };
})()
