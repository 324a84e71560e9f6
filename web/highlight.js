// Kel highlighting for the playground's editor: kelHighlight(text) gives
// the text as HTML, each token that has a colour in a <span> of its class
// (kw reserved word, lib built-in function, str string, num number, com
// comment, pra pragma line, op operator).  It never fails: text it cannot
// read as a token (an unterminated string, a stray character) stays plain,
// so the overlay always lines up with the text being edited.
'use strict';

const KEL_RESERVED = new Set(('and case do else elseif end function globmatch if local ' +
  'nil not of or repeat return then until while').split(' '));
const KEL_LIBRARY = new Set(('assert call dofile dostring error getglobal setglobal next ' +
  'nextvar print setfallback tonumber tostring type ' +
  'strlen strsub strtok strlower strupper strrep ascii strset format strfind gsub ' +
  'readfrom writeto writetox appendto read write remove rename tmpname execute ' +
  'getenv date exit debug print_stack ' +
  'abs sin cos tan asin acos atan atan2 ceil floor mod sqrt min max log log10 exp ' +
  'deg rad random randomseed').split(' '));

function kelEscape(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// The end of the long string that opens at `start' ([[ ... ]], nested pairs
// balanced), or the end of the text when it is not closed.
function kelLongStringEnd(text, start) {
  let depth = 0;
  for (let i = start; i < text.length - 1; i++) {
    if (text[i] === '[' && text[i + 1] === '[') { depth++; i++; }
    else if (text[i] === ']' && text[i + 1] === ']') {
      depth--; i++;
      if (depth === 0) return i + 1;
    }
  }
  return text.length;
}

// The end of the quoted string that opens at `start', which may not cross a
// line unless the newline is escaped; -1 when it is not closed.
function kelQuotedEnd(text, start) {
  const quote = text[start];
  for (let i = start + 1; i < text.length; i++) {
    const c = text[i];
    if (c === '\\') i++;
    else if (c === quote) return i + 1;
    else if (c === '\n') return -1;
  }
  return -1;
}

function kelHighlight(text) {
  let html = '';
  let i = 0;
  const span = (cls, from, to) => { html += `<span class="${cls}">${kelEscape(text.slice(from, to))}</span>`; };
  while (i < text.length) {
    const c = text[i];
    const atLineStart = i === 0 || text[i - 1] === '\n';
    let end;
    if (atLineStart && c === '$') {
      end = text.indexOf('\n', i);
      if (end < 0) end = text.length;
      span('pra', i, end);
    } else if (c === '-' && text[i + 1] === '-') {
      end = text.indexOf('\n', i);
      if (end < 0) end = text.length;
      span('com', i, end);
    } else if (c === '[' && text[i + 1] === '[') {
      end = kelLongStringEnd(text, i);
      span('str', i, end);
    } else if ((c === '"' || c === "'") && (end = kelQuotedEnd(text, i)) > 0) {
      span('str', i, end);
    } else if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(text[i + 1] || ''))) {
      const m = /^(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?/.exec(text.slice(i, i + 64));
      end = i + m[0].length;
      span('num', i, end);
    } else if (/[A-Za-z_]/.test(c)) {
      const m = /^[A-Za-z_][A-Za-z0-9_]*/.exec(text.slice(i, i + 256));
      end = i + m[0].length;
      const word = m[0];
      if (KEL_RESERVED.has(word)) span('kw', i, end);
      else if (KEL_LIBRARY.has(word)) span('lib', i, end);
      else html += kelEscape(word);
    } else if ('+-*/^=~<>.|:'.includes(c)) {
      end = i + 1;
      while (end < text.length && '=.>'.includes(text[end]) && end - i < 3) end++;
      span('op', i, end);
    } else {
      end = i + 1;
      html += kelEscape(c);
    }
    i = end;
  }
  return html;
}
