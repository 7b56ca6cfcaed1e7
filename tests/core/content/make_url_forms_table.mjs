// Makes tests/data/content/url-forms-table.json with node's own URL and
// URLSearchParams: addresses resolved against a base, http switched to
// https, and query pairs serialised as a form. Run once when cases are added:
//   node tests/core/content/make_url_forms_table.mjs
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const httpOnly = (url) => (url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null);

const bases = ['https://storage.db.test/', 'http://h.test:8080/a/b/c?q#f', 'https://h.test/dir/'];
const relatives = [
  'shots/a.jpg', '/shots/a.jpg', 'a b/c d.png', '../x.png', '../../../../x.png', './y', '.', '..', '', '?z',
  '#frag', '?z#y', '//other.test/p', '\\\\other.test/p', '/\\other.test/p', '\\x\\y', 'https://abs.test/q',
  'http://abs.test:443/q', 'https:rel', 'http:rel', 'https:/root', 'http:/root', 'ftp://x.test/', 'file:///etc/passwd',
  'javascript:alert(1)', 'data:image/png;base64,AA', 'mailto:a@b', ' \t shots/\na.jpg ', '%2e%2E/up', 'a/%2e/b',
  'é.png', 'a?b c#d e', 'x:y', '//', '///p', 'HTTPS://ABS.TEST/Q', 'shots/a.jpg?w=1&h=2', '..\\..\\q',
  '//user:pw@other.test/', '//[::1]:9/z', '//bad host/', 'a#', 'a?',
];
const resolve = [];
for (const base of bases) {
  for (const input of relatives) {
    let href = null;
    try {
      href = httpOnly(new URL(input, base));
    } catch {}
    resolve.push([base, input, href]);
  }
}

const switched = ['http://h.test/a', 'http://h.test:443/a', 'http://h.test:80/a', 'http://h.test:8443/a?x#y',
  'https://h.test/a', 'http://user:pw@h.test/', 'http://[::1]:443/'].map((input) => {
  const url = new URL(input);
  url.protocol = 'https:';
  return [input, url.href];
});

const pairLists = [
  [['size', '48'], ['page', '0'], ['sort', 'downloads,desc'], ['mapName', 'obj/']],
  [['title', 'a b+c&d=e'], ['gameType', 'MOHAA']],
  [['mapName', 'dm\\mohdm1']],
  [['t', "!'()~*-._"]],
  [['t', 'Ünïcode ✓ 日本 😀']],
  [['t', '\u0000\u0001\u001f\u007f\t\n\r']],
  [['t', '`"<>#%{}|^[]@:;?/$,']],
  [['', ''], ['=', '&']],
  [['t', 'x'.repeat(3) + ' '.repeat(3)]],
];
const forms = pairLists.map((pairs) => [pairs, new URLSearchParams(pairs).toString()]);

const out = fileURLToPath(new URL('../../data/content/url-forms-table.json', import.meta.url));
writeFileSync(out, JSON.stringify({ resolve, switched, forms }, null, 1) + '\n');
