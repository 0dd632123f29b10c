// The board load in JavaScript, for comparison with the app's: the same three selects at once
// with the common PostgREST client, then the same join and ordering in plain JavaScript.
// Usage: node loadboard.mjs <server url> <anon key>. Reads a line per load from standard input and
// answers each with the milliseconds it took and the number of posts on the board.
import { PostgrestClient } from '@supabase/postgrest-js';
import readline from 'node:readline';
import { performance } from 'node:perf_hooks';

const [url, key] = process.argv.slice(2);
const client = new PostgrestClient(`${url.replace(/\/+$/, '')}/rest/v1`, {
  headers: { apikey: key, Authorization: `Bearer ${key}` },
});

function articleKey(text) {
  let u;
  try {
    u = new URL(text.trim());
  } catch {
    return text;
  }
  let host = u.hostname.toLowerCase();
  if (host.startsWith('www.')) host = host.slice(4);
  return `https://${host}${u.pathname.replace(/\/+$/, '')}`;
}

function parseURL(text) {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function makePost(row, articles) {
  if (row.content == null) return null;
  let content;
  try {
    content = JSON.parse(row.content);
  } catch {
    return null;
  }
  const destination = content['tweet-link'] ?? content['article-link'] ?? content['image-src'];
  if (destination == null || !parseURL(destination)) return null;
  const article = content['article-link'] ? articles.get(articleKey(content['article-link'])) : undefined;
  const imageText = article?.image_url?.trim() || content['image-src'];
  const image = imageText ? parseURL(imageText) : null;
  if (!image) return null;
  return {
    id: row.id,
    users: row.users,
    rowLabel: row.row_label,
    rowPosition: row.row_position ?? 0,
    location: row.location ?? 0,
    gridSection: row.grid_section,
    type: row.type,
    destination,
    image: imageText,
    articleID: article?.id,
    articleTitle: article?.title?.trim(),
    articleDescription: article?.description?.trim(),
    articleAuthors: (article?.authors ?? []).map((a) => a.trim()).filter((a) => a),
  };
}

async function loadBoard() {
  const [posts, metadata, articles] = await Promise.all([
    client
      .from('sms')
      .select('id,content,location,row_label,row_position,users,grid_section,type')
      .is('archived_at', null)
      .order('location', { ascending: true }),
    client
      .from('archive_row_metadata')
      .select('row_label,metadata')
      .eq('archive_group', '__current__')
      .order('row_label', { ascending: true }),
    client
      .from('plotboard-articles')
      .select('id,url,canonical_url,title,image_url,description,authors')
      .order('scraped_at', { ascending: false }),
  ]);
  for (const answer of [posts, metadata, articles])
    if (answer.error) throw new Error(JSON.stringify(answer.error));

  const index = new Map();
  for (const article of articles.data)
    for (const link of [article.url, article.canonical_url])
      if (link) {
        const k = articleKey(link);
        if (!index.has(k)) index.set(k, article);
      }
  const groups = new Map();
  for (const row of posts.data) {
    const post = makePost(row, index);
    if (!post) continue;
    const label = post.rowLabel?.trim() || 'unsorted';
    if (!groups.has(label)) groups.set(label, []);
    groups.get(label).push(post);
  }
  const titles = new Map();
  for (const record of metadata.data)
    if (!titles.has(record.row_label)) titles.set(record.row_label, record.metadata);
  const collator = new Intl.Collator(undefined, { numeric: true });
  const ids = [...groups.keys()].filter((k) => k !== 'unsorted').sort(collator.compare);
  ids.push('unsorted');
  return ids.map((id) => ({
    id,
    title: titles.get(id)?.title?.trim() || id,
    description: titles.get(id)?.description?.trim() ?? '',
    posts: (groups.get(id) ?? []).sort(
      (a, b) => a.rowPosition - b.rowPosition || a.location - b.location || a.id - b.id,
    ),
  }));
}

const lines = readline.createInterface({ input: process.stdin });
for await (const _ of lines) {
  const start = performance.now();
  const rows = await loadBoard();
  const ms = performance.now() - start;
  const count = rows.reduce((n, row) => n + row.posts.length, 0);
  process.stdout.write(`${ms.toFixed(3)} ${count}\n`);
}
