// Puts the page together as one file: the template with its style, the icon,
// the core's script, its WebAssembly (as base64) and the page's script
// written into it, and a Content-Security-Policy that lets in exactly these scripts
// and this style, by their hashes, and nothing from anywhere.
// With --site, the same page for the site (make_site.mjs): it names its
// manifest and theme colours, and its policy lets in those, its icons and
// the service worker from its own origin.
//
// The credits, as the window shows them, come from the release's settings
// (cmake/Release.cmake) through --credit-line and --home-page.
//
// node make_page.mjs [--site] --credit-line=TEXT --home-page=URL TEMPLATE STYLE PAGE_SCRIPT CORE_SCRIPT CORE_WASM ICON OUTPUT

import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const args = process.argv.slice(2);
const options = {};
while (args.length > 0 && args[0].startsWith('--')) {
    const [name, ...value] = args.shift().slice(2).split('=');
    options[name] = value.length > 0 ? value.join('=') : true;
}
const site = options.site === true;
const [template, style, pageScript, coreScript, coreWasm, icon, output] = args;
if (!output || typeof options['credit-line'] !== 'string' || typeof options['home-page'] !== 'string') {
    console.error(
        'usage: node make_page.mjs [--site] --credit-line=TEXT --home-page=URL TEMPLATE STYLE PAGE_SCRIPT CORE_SCRIPT CORE_WASM ICON OUTPUT',
    );
    process.exit(2);
}
const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

const read = (path) => readFileSync(path, 'utf8');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const parts = {
    STYLE: read(style),
    PAGE_SCRIPT: read(pageScript),
    CORE_SCRIPT: read(coreScript),
    CORE_WASM: readFileSync(coreWasm).toString('base64'),
    // HTML folds a run of spaces into one: all but the last of a run are no-break spaces.
    CREDIT_LINE: escapeHtml(options['credit-line']).replace(/ (?= )/g, '&nbsp;'),
    HOME_PAGE: escapeHtml(options['home-page']),
    // The icon, as an address, for the tab and the page.
    ICON: `data:image/svg+xml;base64,${readFileSync(icon).toString('base64')}`,
    // The browser fetches the manifest's icons under the page's policy.
    SITE_IMAGES: site ? " 'self'" : '',
    SITE_POLICY: site ? " manifest-src 'self'; worker-src 'self';" : '',
    // The colours of page.css's :root, light and dark.
    SITE_HEAD: site
        ? '\n<link rel="manifest" href="manifest.webmanifest">' +
          '\n<meta name="theme-color" content="#f4f4f4" media="(prefers-color-scheme: light)">' +
          '\n<meta name="theme-color" content="#1e1e1e" media="(prefers-color-scheme: dark)">'
        : '',
};
// Text that would end its element early cannot be written in as it stands;
// in a script, neither can "<!--", after which the parser may take a later
// "<script" for the start of one inside it and miss the real end.
const endings = { STYLE: ['</style'], PAGE_SCRIPT: ['</script', '<!--'], CORE_SCRIPT: ['</script', '<!--'] };
for (const [name, tags] of Object.entries(endings)) {
    for (const tag of tags) {
        if (parts[name].toLowerCase().includes(tag)) {
            console.error(`make_page: ${name} holds "${tag}"`);
            process.exit(1);
        }
    }
}
parts.SCRIPT_HASHES = `${hash(parts.CORE_SCRIPT)} ${hash(parts.PAGE_SCRIPT)}`;
parts.STYLE_HASH = hash(parts.STYLE);

const page = read(template).replace(/@([A-Z_]+)@/g, (whole, name) => {
    if (!(name in parts)) {
        console.error(`make_page: no part named ${name}`);
        process.exit(1);
    }
    return parts[name];
});
writeFileSync(output, page);
