// Installs the package's tarball into an empty folder, offline, as a user
// would, with entry.mjs beside it, which imports the package by its name:
//   node install_package.mjs TARBALL FOLDER
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const [tarball, folder] = process.argv.slice(2).map((path) => resolve(path));
rmSync(folder, { recursive: true, force: true });
mkdirSync(folder, { recursive: true });
writeFileSync(join(folder, 'package.json'), '{ "name": "installed-psdfilter", "private": true }\n');
execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', tarball], { cwd: folder, stdio: 'inherit' });
writeFileSync(join(folder, 'entry.mjs'), "export * from 'psdfilter';\n");
