// Re-hashes every file a snapshot's manifest lists and exits non-zero on the first mismatch.
// usage: node verify_snapshot.mjs SNAPSHOT_DIR
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const dir = process.argv[2];
const { files } = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
let bad = 0;
for (const [name, entry] of Object.entries(files)) {
  const bytes = fs.readFileSync(path.join(dir, name));
  const sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
  const md5 = crypto.createHash('md5').update(bytes).digest('hex');
  if (sha256 !== entry.sha256 || bytes.length !== entry.size || (entry.md5 && md5 !== entry.md5)) {
    console.error(`mismatch: ${name}`);
    bad += 1;
  }
}
console.log(`${Object.keys(files).length} files checked, ${bad} mismatched`);
process.exit(bad ? 1 : 0);
