// The local backend's realtime endpoint, as the JavaScript clients that hosted projects are used
// with see it: the pinned realtime client (protocol 1.0.0) and the newest full client that runs
// on Node 20, on its default settings (protocol 2.0.0). Join, row changes made over REST,
// heartbeats, and a refused key.
// Usage: node conformance.mjs PATH-TO-plotboard-server
import { RealtimeClient } from '@supabase/realtime-js'
import { createClient } from '@supabase/supabase-js'
import WebSocket from 'ws'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const serverPath = process.argv[2]
const folder = mkdtempSync(join(tmpdir(), 'plotboard-realtime-'))
const database = join(folder, 'board.sqlite')
let server

function within(ms, what, promise) {
  let timer
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms)
  })
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer))
}

function startServer() {
  server = spawn(serverPath, ['--db', database, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] })
  return within(20000, 'the server to listen', new Promise((resolve, reject) => {
    let output = ''
    server.stdout.on('data', (chunk) => {
      output += chunk
      const found = output.match(/listening on (\S+)/)
      if (found) resolve(found[1].replace(/\/$/, ''))
    })
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)))
  }))
}

async function rest(base, key, method, target, body) {
  const response = await fetch(`${base}/rest/v1/${target}`, {
    method,
    headers: { apikey: key, Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  assert.ok(response.ok, `${method} ${target} answered ${response.status}: ${await response.text()}`)
}

// Collects what a channel receives, so a test can wait for the next event of a kind.
class Inbox {
  constructor() { this.events = []; this.waiters = [] }
  push(event) {
    this.events.push(event)
    this.waiters = this.waiters.filter(({ test, resolve }) => !(test(event) && (resolve(event), true)))
  }
  next(what, test) {
    const seen = this.events.find(test)
    if (seen) return Promise.resolve(seen)
    return within(5000, what, new Promise((resolve) => this.waiters.push({ test, resolve })))
  }
}

function subscribed(channel) {
  return within(5000, 'the join', new Promise((resolve, reject) => {
    channel.subscribe((status, error) => {
      if (status === 'SUBSCRIBED') resolve()
      else if (status !== 'CLOSED') reject(new Error(`join ended ${status}: ${error}`))
    })
  }))
}

// Row changes of each type reach a channel that listens to the table, and a filtered channel
// hears only its rows. `id` keeps each client's rows apart.
async function checkChanges(base, keys, client, id) {
  const all = new Inbox()
  const onlyB = new Inbox()
  const board = client.channel(`board-${id}`)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'sms' }, (p) => all.push(p))
  const filtered = client.channel(`row-b-${id}`)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sms', filter: 'row_label=eq.B' },
      (p) => onlyB.push(p))
  await subscribed(board)
  await subscribed(filtered)

  await rest(base, keys.serviceKey, 'POST', 'sms', { id, content: 'hello', row_label: 'A', row_position: 0 })
  const inserted = await all.next('the INSERT', (p) => p.eventType === 'INSERT' && p.new.id === id)
  assert.equal(inserted.table, 'sms')
  assert.equal(inserted.schema, 'public')
  assert.equal(inserted.new.content, 'hello')
  assert.ok(!Number.isNaN(Date.parse(inserted.commit_timestamp)), 'a commit time')

  // Moved with the app's own key, as the app moves posts.
  await rest(base, keys.anonKey, 'PATCH', `sms?id=eq.${id}`, { row_label: 'B', row_position: 3 })
  const updated = await all.next('the UPDATE', (p) => p.eventType === 'UPDATE' && p.old.id === id)
  assert.equal(updated.new.row_label, 'B')
  assert.equal(updated.new.row_position, 3)

  await rest(base, keys.serviceKey, 'DELETE', `sms?id=eq.${id}`)
  await all.next('the DELETE', (p) => p.eventType === 'DELETE' && p.old.id === id)

  // The filtered channel heard only the insert into row B, not the one into row A.
  await rest(base, keys.serviceKey, 'POST', 'sms', { id: id + 1, content: 'for B', row_label: 'B', row_position: 0 })
  const intoB = await onlyB.next('the filtered INSERT', () => true)
  assert.equal(intoB.new.id, id + 1)
  assert.equal(onlyB.events.length, 1)
}

async function main() {
  const base = await startServer()
  const keys = JSON.parse(readFileSync(`${database}.keys.json`, 'utf8'))
  const socketBase = base.replace(/^http/, 'ws') + '/realtime/v1'

  // The full client, as an app creates it; Node 20 has no WebSocket of its own, so it is given
  // one, and nothing else is set.
  const full = createClient(base, keys.anonKey, { realtime: { transport: WebSocket } })
  assert.equal(full.realtime.vsn, '2.0.0', 'the full client speaks protocol 2.0.0')
  await checkChanges(base, keys, full, 9101)
  full.realtime.disconnect()

  let heartbeatsAnswered = 0
  const client = new RealtimeClient(socketBase, {
    params: { apikey: keys.anonKey },
    transport: WebSocket,
    heartbeatIntervalMs: 200,
    heartbeatCallback: (status) => { if (status === 'ok') heartbeatsAnswered++ },
  })
  await checkChanges(base, keys, client, 9001)

  await within(5000, 'heartbeat replies', new Promise((resolve) => {
    const check = setInterval(() => { if (heartbeatsAnswered >= 2) { clearInterval(check); resolve() } }, 50)
  }))
  client.disconnect()

  // A wrong key never gets a socket.
  const refusal = await within(5000, 'the refusal', new Promise((resolve) => {
    const socket = new WebSocket(`${socketBase}/websocket?apikey=wrong&vsn=1.0.0`)
    socket.on('unexpected-response', (_request, response) => resolve(response.statusCode))
    socket.on('open', () => resolve('open'))
    socket.on('error', () => {})
  }))
  assert.equal(refusal, 401)

  const stranger = new RealtimeClient(socketBase, { params: { apikey: 'wrong' }, transport: WebSocket })
  let joined = false
  stranger.channel('board')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'sms' }, () => {})
    .subscribe((status) => { if (status === 'SUBSCRIBED') joined = true })
  await new Promise((resolve) => setTimeout(resolve, 1500))
  stranger.disconnect()
  assert.equal(joined, false, 'a client with a wrong key joined')
  console.log('realtime conformance: INSERT, UPDATE, DELETE and filter with both clients (1.0.0 and 2.0.0), heartbeats and refusal as expected')
}

main().then(
  () => { server?.kill(); rmSync(folder, { recursive: true, force: true }); process.exit(0) },
  (error) => { console.error(error); server?.kill(); rmSync(folder, { recursive: true, force: true }); process.exit(1) },
)
