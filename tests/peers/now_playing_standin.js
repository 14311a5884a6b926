// SPDX-License-Identifier: GPL-2.0-or-later
'use strict';
// A stand-in for the "Now Playing" desktop application, for Tidecall's tests: GET /config and a
// Socket.IO v4 server (polling) on the default namespace that behaves as the application does.
//
//   node now_playing_standin.js HOST PORT_FILE
//
// Three HTTP servers on HOST, ports picked by the system, written to PORT_FILE as
// "app remote control" once all three listen:
//   app      GET /config, and Socket.IO (the desktop mode)
//   remote   Socket.IO only: where "streaming" mode points (/config's nowPlayingRemote)
//   control  steering by the tests, POST with a JSON body (or none), answers JSON:
//     /reset       {config?, mode?: "desktop"|"streaming", track?}  forget clients and counters
//     /track       {track}          current track := track; trackUpdate to every receiver
//     /reload                       42["reload", {}] to every receiver
//     /disconnect                   Socket.IO disconnect of every client (the client sees 41)
//     /close                        closes every Engine.IO session (the client sees 1)
//     /refuse      {count}          the next `count` Socket.IO connections are refused (44)
//     /stats                        counters and recorded events, see `stats` below
//     /playlist    {tracks, intervalMs?}  plays `tracks` in a loop: the first at once, then the
//                                   next every intervalMs (default 10000) as by /track; /reset
//                                   or an empty list ends it
// Ping interval 300 ms and time-out 2000 ms, so every test sees pings and pongs.
const http = require('http');
const fs = require('fs');
const { Server } = require('socket.io');

const [host, portFile] = process.argv.slice(2);
const PING_INTERVAL = 300;
const PING_TIMEOUT = 2000;

let state;
let playlistTimer = null;
function stopPlaylist() {
  if (playlistTimer) clearInterval(playlistTimer);
  playlistTimer = null;
}
function reset(options) {
  stopPlaylist();
  state = {
    mode: options.mode === 'streaming' ? 'streaming' : 'desktop',
    config: options.config || {},
    track: options.track === undefined ? null : options.track,
    refuseLeft: 0,
    handshakes: { app: 0, remote: 0 },   // Engine.IO sessions opened
    handshakeTimes: [],                  // ms since start of each, both servers
    connections: 0,                      // Socket.IO connections let through
    refused: 0,
    pongs: 0,
    pings: 0,
    events: [],                          // what clients sent: {t, event, args}
    sent: [],                            // what we emitted: {t, event}
  };
}
reset({});
const started = Date.now();
const now = () => Date.now() - started;

const servers = {};
const ios = {};

function configJson() {
  const config = Object.assign({}, state.config);
  if (state.mode === 'streaming') {
    config.appType = 'streaming';
    config.nowPlayingRemote = Object.assign({ port: servers.remote.address().port, address: host },
      state.config.nowPlayingRemote || {});
  }
  return JSON.stringify(config);
}

function makeIo(name) {
  const io = new Server(servers[name], {
    transports: ['polling'],
    allowUpgrades: false,
    pingInterval: PING_INTERVAL,
    pingTimeout: PING_TIMEOUT,
    serveClient: false,
  });
  io.engine.on('connection', (socket) => {
    state.handshakes[name] += 1;
    state.handshakeTimes.push(now());
    socket.on('packet', (packet) => { if (packet.type === 'pong') state.pongs += 1; });
    socket.on('packetCreate', (packet) => { if (packet.type === 'ping') state.pings += 1; });
  });
  io.use((socket, next) => {
    if (state.refuseLeft > 0) {
      state.refuseLeft -= 1;
      state.refused += 1;
      next(new Error('refused'));
      return;
    }
    next();
  });
  io.on('connection', (socket) => {
    state.connections += 1;
    socket.onAny((event, ...args) => state.events.push({ t: now(), event, args }));
    socket.on('id', (role) => {
      if (role === 'NowPlayingTrackReceivers') socket.join('receivers');
    });
    socket.on('service-call', (call) => {
      if (call && call.fn === 'getCurrentTrack' && typeof call.responseId === 'string') {
        socket.emit(call.responseId, { result: state.track });
        state.sent.push({ t: now(), event: call.responseId });
      }
    });
  });
  ios[name] = io;
}

function everyIo(action) {
  for (const name of Object.keys(ios)) action(ios[name]);
}

function playTrack(track) {
  state.track = track;
  everyIo((io) => io.to('receivers').emit('trackUpdate', { args: [track] }));
  state.sent.push({ t: now(), event: 'trackUpdate' });
}

const control = {
  '/reset': (body) => {
    everyIo((io) => {
      io.disconnectSockets(true);
      for (const socket of Object.values(io.engine.clients)) socket.close();
    });
    reset(body);
  },
  '/track': (body) => playTrack(body.track),
  '/playlist': (body) => {
    stopPlaylist();
    const tracks = Array.isArray(body.tracks) ? body.tracks : [];
    if (tracks.length === 0) return;
    let next = 0;
    const playNext = () => {
      playTrack(tracks[next]);
      next = (next + 1) % tracks.length;
    };
    playNext();
    playlistTimer = setInterval(playNext, body.intervalMs > 0 ? body.intervalMs : 10000);
  },
  '/reload': () => {
    everyIo((io) => io.to('receivers').emit('reload', {}));
    state.sent.push({ t: now(), event: 'reload' });
  },
  '/disconnect': () => everyIo((io) => io.disconnectSockets(true)),
  '/close': () => everyIo((io) => {
    for (const socket of Object.values(io.engine.clients)) socket.close();
  }),
  '/refuse': (body) => { state.refuseLeft = body.count || 0; },
  '/stats': () => {},
};

function stats() {
  let receivers = 0;
  everyIo((io) => { const room = io.sockets.adapter.rooms.get('receivers'); receivers += room ? room.size : 0; });
  return {
    now: now(), mode: state.mode, handshakes: state.handshakes, handshakeTimes: state.handshakeTimes,
    connections: state.connections,
    refused: state.refused, receivers, pings: state.pings, pongs: state.pongs,
    events: state.events, sent: state.sent,
  };
}

function readBody(req, done) {
  const parts = [];
  req.on('data', (chunk) => parts.push(chunk));
  req.on('end', () => done(Buffer.concat(parts).toString('utf8')));
}

servers.app = http.createServer();
servers.remote = http.createServer();
servers.control = http.createServer((req, res) => {
  readBody(req, (text) => {
    const path = req.url.split('?')[0];
    const action = control[path];
    let body = {};
    try {
      body = text ? JSON.parse(text) : {};
    } catch (e) {
      res.writeHead(400).end('bad json');
      return;
    }
    if (!action) {
      res.writeHead(404).end('unknown');
      return;
    }
    action(body);
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(stats()));
  });
});
// /config on the app port; Socket.IO's own handler takes /socket.io/ first.
servers.app.on('request', (req, res) => {
  if (req.url.startsWith('/socket.io/')) return;
  if (req.method === 'GET' && req.url === '/config') {
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(configJson());
    return;
  }
  res.writeHead(404).end('not found');
});
servers.remote.on('request', (req, res) => {
  if (req.url.startsWith('/socket.io/')) return;
  res.writeHead(404).end('not found');
});
makeIo('app');
makeIo('remote');

let listening = 0;
for (const name of ['app', 'remote', 'control']) {
  servers[name].listen(0, host, () => {
    listening += 1;
    if (listening === 3) {
      const ports = ['app', 'remote', 'control'].map((n) => servers[n].address().port).join(' ');
      fs.writeFileSync(portFile + '.tmp', ports);
      fs.renameSync(portFile + '.tmp', portFile);
    }
  });
}
// A forgotten stand-in does not outlive the test run by much.
setTimeout(() => process.exit(0), 60 * 60 * 1000).unref();
process.on('SIGTERM', () => process.exit(0));
