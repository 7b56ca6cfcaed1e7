// Makes tests/data/content/url-table.json with node's own URL parser: each
// row is [input, href or null]. null stands for a text that does not parse,
// or whose scheme is not http or https. Run once when cases are added:
//   node tests/core/content/make_url_table.mjs
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const inputs = [
  'http://example.com', 'HTTPS://EXAMPLE.COM/A/B', 'http://example.com:80/', 'https://example.com:443/x',
  'http://example.com:8080/x', 'http://example.com:/x', 'http://example.com:0x50/', 'http://example.com:65535/',
  'http://example.com:65536/', 'http://example.com:000080/', '  http://example.com/a  ', '\u0001http://h/\u0002',
  'http://h/a\tb\nc\rd', 'http:example.com/a', 'http:/example.com/a', 'http:\\\\example.com\\a\\b',
  'http:////example.com///a', 'http://h/a/./b/../c', 'http://h/a/%2e/b/%2E%2e/c', 'http://h/a/..', 'http://h/a/.',
  'http://h/..', 'http://h/a/b/../../..', 'http://h/.%2E/x', 'http://h/a b/c"d<e>f`g{h}i^j|k',
  'http://h/a%20b%zz', 'http://h/é/ü', 'http://h/?a b"c<d>e\'f`g{h}', 'http://h/#a b"c<d>e`f{g}#h',
  'http://h/p?q#f', 'http://h?q', 'http://h#f', 'http://h/p?', 'http://h/p#', 'http://h/%00x',
  'http://user:pass@h/', 'http://user@h/', 'http://a@b@c:p:w@h/', 'http://u s:p{w}@h/', 'http://@h/',
  'http://:@h/', 'http://user@/', 'http://user@', 'http:///', 'http://', 'http:', 'http://:80/',
  'http://EX%41mple.COM/', 'http://ex%2fmple.com/', 'http://ex ample.com/', 'http://ex<ample.com/',
  'http://exa^mple/', 'http://ex%zzample/', 'http://1.2.3.4/', 'http://1.2.3/', 'http://1.2/', 'http://16909060/',
  'http://0x7f.1/', 'http://0177.0.0.1/', 'http://127.0.0.1./', 'http://1.2.3.4.5/', 'http://256.0.0.1/',
  'http://1.256/', 'http://4294967296/', 'http://4294967295/', 'http://0x/', 'http://08/', 'http://1.2.3.09/',
  'http://foo.0x/', 'http://foo.1/', 'http://1.foo/', 'http://[::1]/', 'http://[::1]:8080/x',
  'http://[1:2:3:4:5:6:7:8]/', 'http://[1:0:0:2:0:0:0:3]/', 'http://[0:0:1:0:0:1:0:0]/', 'http://[::ffff:1.2.3.4]/',
  'http://[1::]/', 'http://[::]/', 'http://[1:2:3:4:5:6:7:8:9]/', 'http://[1::2::3]/', 'http://[::1.2.3]/',
  'http://[::1.2.3.04]/', 'http://[12345::]/', 'http://[::1]x/', 'http://[::1/', 'http://[:1]/', 'http://[1:]/',
  'http://./', 'http://h./a', 'http://a..b/', 'ftp://example.com/a.pk3', 'file:///etc/passwd', 'mailto:a@b',
  'javascript:alert(1)', 'not a url', '', '1http://h/', 'ht tp://h/', 'https://packages.invalid/mohaa/harbour sounds.pk3',
  'http://packages.invalid/mohaa/dockside_night.pk3', 'http://h/a.pk3?x=1#frag', 'http://h/dir/', 'http://h',
  'http://h/A%2FB.pk3', 'http://h/a\\b.pk3', 'http://h/%', 'http://h/%2', 'https://h:443', 'https://h:80/',
  'http://h/\u00ad', 'HtTp://H/', 'http://h:8 0/', 'http://h:-1/',
];

const rows = inputs.map((input) => {
  try {
    const url = new URL(input);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return [input, null];
    return [input, url.href];
  } catch {
    return [input, null];
  }
});
const out = fileURLToPath(new URL('../../data/content/url-table.json', import.meta.url));
writeFileSync(out, JSON.stringify(rows, null, 1) + '\n');
